<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>ConnectionInfoDialog</name>
    <message><source>Couldn't get download connection information.</source><translation>İndirmenin bağlantı bilgileri alınamadı.</translation></message>
    <message><source>There is no download in progress.</source><translation>Devam eden bir indirme yok.</translation></message>
    <message><source>Completed: %1 of %2 (%3%)</source><translation>Tamamlanan: %1 / %2 (%%3)</translation></message>
    <message><source>Downloaded: %1</source><translation>İndirilen: %1</translation></message>
    <message><source>Download Rate: %1/s</source><translation>İndirme hızı: %1/sn</translation></message>
    <message><source>Local Address: %1</source><translation>Yerel adres: %1</translation></message>
    <message><source>Public Address: %1</source><translation>Genel adres: %1</translation></message>
    <message><source>P2P Downloaded: %1</source><translation>P2P ile indirilen: %1</translation></message>
    <message><source>P2P Download Rate: %1/s</source><translation>P2P indirme hızı: %1/sn</translation></message>
    <message><source>Direct Downloaded: %1</source><translation>Doğrudan indirilen: %1</translation></message>
    <message><source>Direct Download Rate: %1/s</source><translation>Doğrudan indirme hızı: %1/sn</translation></message>
    <message><source>Uploaded: %1</source><translation>Yüklenen: %1</translation></message>
    <message><source>Upload Rate: %1/s</source><translation>Yükleme hızı: %1/sn</translation></message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message><source>Connection Information</source><translation>Bağlantı Bilgileri</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Tamam</translation></message>
</context>
<context>
    <name>Corvane::FlowController</name>
    <message><source>The Sorvendale Update Vedev is not running and could not be started.  Please restart %1.  If this happens again, reinstall it or contact Customer Support.</source><translation>Sorvendale Update Vedev çalışmıyor ve başlatılamadı. Lütfen %1 uygulamasını yeniden başlatın. Bu yine olursa yeniden yükleyin veya Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>The Sorvendale Update Vedev did not answer in time.  Please try again.  If this happens again, restart your computer.</source><translation>Sorvendale Update Vedev zamanında yanıt vermedi. Lütfen yeniden deneyin. Bu yine olursa bilgisayarınızı yeniden başlatın.</translation></message>
    <message><source>The installation of %1 was interrupted: the Sorvendale Update Vedev stopped and did not take it up again.  Please start %2 again to install %1.</source><translation>%1 kurulumu yarıda kesildi: Sorvendale Update Vedev durdu ve kuruluma devam etmedi. %1 uygulamasını kurmak için %2 uygulamasını yeniden başlatın.</translation></message>
    <message><source>An internal error occurred, please restart.  If problems persist contact customer support.</source><translation>Dahili bir hata oluştu, lütfen yeniden başlatın. Sorun sürerse Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>A communication error occurred, please restart.  If problems persist contact customer support.</source><translation>Bir iletişim hatası oluştu, lütfen yeniden başlatın. Sorun sürerse Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?"</source><translation>%1, adında şu karakterlerden birini içeren bir klasörden başlatılamaz: *&gt;&lt;|?"</translation></message>
    <message><source>Failed to retrieve %1 properties.</source><translation>%1 özellikleri alınamadı.</translation></message>
    <message><source>%1 is already running.</source><translation>%1 zaten çalışıyor.</translation></message>
    <message><source>The Quillmar Launcher must be in the same folder as a Quillmar game.</source><translation>Quillmar Launcher bir Quillmar oyunuyla aynı klasörde olmalıdır.</translation></message>
    <message><source>Unknown Tome Path Error (%1)</source><translation>Bilinmeyen kurulum yolu hatası (%1)</translation></message>
    <message><source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source><translation>%1 Kurulum programı, adında özel karakterler (soru işareti gibi) bulunan bir klasörde çalışamaz. Lütfen programı başka bir klasöre taşıyın (veya klasörü yeniden adlandırın) ve tekrar deneyin.</translation></message>
    <message><source>Game is already running.</source><translation>Oyun zaten çalışıyor.</translation></message>
    <message><source>Failed to update tools.</source><translation>Araçlar güncellenemedi.</translation></message>
    <message><source>Tools</source><translation>Araçlar</translation></message>
</context>
<context>
    <name>Corvane::MainWindow</name>
    <message><source>Are you sure you want to reset all game preferences?</source><translation>Tüm oyun tercihlerini sıfırlamak istediğinizden emin misiniz?</translation></message>
    <message><source>The %1 launcher is already running. Please close it before running the %2 launcher.</source><translation>%1 başlatıcısı zaten çalışıyor. %2 başlatıcısını açmadan önce lütfen onu kapatın.</translation></message>
    <message><source>Options</source><translation>Seçenekler</translation></message>
    <message><source>Info</source><translation>Bilgi</translation></message>
    <message><source>Help</source><translation>Yardım</translation></message>
    <message><source>Game Preferences</source><translation>Oyun Tercihleri</translation></message>
    <message><source>Reset Game Preferences</source><translation>Oyun Tercihlerini Sıfırla</translation></message>
    <message><source>Language Preferences</source><translation>Dil Tercihleri</translation></message>
    <message><source>Downloader Preferences</source><translation>İndirici Tercihleri</translation></message>
    <message><source>Parental Controls</source><translation>Ebeveyn Denetimi</translation></message>
    <message><source>Download Public Test</source><translation>Açık Testi İndir</translation></message>
    <message><source>Play Public Test</source><translation>Açık Testi Oyna</translation></message>
    <message><source>Connection Information</source><translation>Bağlantı Bilgileri</translation></message>
    <message><source>Community Website</source><translation>Topluluk Sitesi</translation></message>
    <message><source>Forums</source><translation>Forumlar</translation></message>
    <message><source>Technical Support</source><translation>Teknik Destek</translation></message>
    <message><source>Repair Tool</source><translation>Onarım Aracı</translation></message>
    <message><source>%1 will be closed to run this repair tool.  Do you want to continue?</source><translation>Onarım aracını çalıştırmak için %1 kapatılacak. Devam etmek istiyor musunuz?</translation></message>
    <message><source>Please run the game launcher from your game directory.</source><translation>Lütfen oyun başlatıcısını oyununuzun klasöründen çalıştırın.</translation></message>
    <message><source>Product code (%1) not recognized.</source><translation>Ürün kodu (%1) tanınmadı.</translation></message>
</context>
<context>
    <name>CorvaneCommon</name>
    <message><source>Quillmar Launcher</source><translation>Quillmar Launcher</translation></message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message><source>Downloader Preferences</source><translation>İndirici Tercihleri</translation></message>
    <message><source>Enable Peer-to-Peer Transfer</source><translation>Eşler Arası Aktarımı Etkinleştir</translation></message>
    <message><source>In some situations, you may need to disable Peer-to-Peer Transfer.</source><translation>Bazı durumlarda eşler arası aktarımı devre dışı bırakmanız gerekebilir.</translation></message>
    <message><source>Allow quick play regardless of network speed</source><translation>Ağ hızından bağımsız olarak hızlı oynamaya izin ver</translation></message>
    <message><source>By checking this option you can start to play more quickly and continue to download game data while you play. If you have low bandwidth your game performance may suffer.</source><translation>Bu seçenekle daha erken oynamaya başlayabilir, oynarken oyun verilerini indirmeye devam edebilirsiniz. Bant genişliğiniz düşükse oyun performansı etkilenebilir.</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Tamam</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>İptal</translation></message>
    <message><source>Download while playing game</source><translation>Oynarken indir</translation></message>
    <message><source>Download after playing game</source><translation>Oyundan sonra indir</translation></message>
</context>
<context>
    <name>DriverCheck</name>
    <message><source>We have detected that your video driver may be out of date which may cause performance issues when playing %1.</source><translation>Ekran kartı sürücünüz güncel olmayabilir; bu, %1 oynarken performans sorunlarına yol açabilir.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with %1.</source><translation>Ekran kartı sürücünüz %1 ile uyumsuz olabilir.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with some older video cards when playing %1.</source><translation>Ekran kartı sürücünüz %1 oynarken bazı eski ekran kartlarıyla uyumsuz olabilir.</translation></message>
    <message><source>Your system does not meet our minimum recommended specs for %1 and the gameplay experience may be poor.</source><translation>Sisteminiz %1 için önerilen en düşük gereksinimleri karşılamıyor; oyun deneyimi kötü olabilir.</translation></message>
    <message><source>We have detected that your video driver is not compatible with %1.</source><translation>Ekran kartı sürücünüz %1 ile uyumlu değil.</translation></message>
    <message><source>We have detected that your video card is not supported by %1.</source><translation>Ekran kartınız %1 tarafından desteklenmiyor.</translation></message>
    <message><source>Do you want to visit the Quillmar support site for more information?</source><translation>Daha fazla bilgi için Quillmar destek sitesini ziyaret etmek ister misiniz?</translation></message>
    <message><source>Operating System</source><translation>İşletim Sistemi</translation></message>
    <message><source>: </source><translation>: </translation></message>
    <message><source>Video Card</source><translation>Ekran Kartı</translation></message>
</context>
<context>
    <name>GamePreferenceDialog</name>
    <message><source>Game Preferences</source><translation>Oyun Tercihleri</translation></message>
    <message><source>Display Mode</source><translation>Görüntü Modu</translation></message>
    <message><source>Windowed</source><translation>Pencere</translation></message>
    <message><source>Windowed (Fullscreen)</source><translation>Pencere (Tam Ekran)</translation></message>
    <message><source>Fullscreen</source><translation>Tam Ekran</translation></message>
    <message><source>Sound Hardware Acceleration</source><translation>Ses Donanım Hızlandırması</translation></message>
    <message><source>Graphics API</source><translation>Grafik API</translation></message>
    <message><source>DirectX 9</source><translation>DirectX 9</translation></message>
    <message><source>DirectX 11</source><translation>DirectX 11</translation></message>
    <message><source>Launch 32-bit client</source><translation>32 bit istemciyi başlat</translation></message>
    <message><source>Reset all game preferences</source><translation>Tüm oyun tercihlerini sıfırla</translation></message>
    <message><source>Restore Defaults</source><translation>Varsayılanları Geri Yükle</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Tamam</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>İptal</translation></message>
</context>
<context>
    <name>InstallScreenClass</name>
    <message><source>Install</source><comment>allcaps</comment><translation>Yükle</translation></message>
    <message><source>Manual</source><comment>allcaps</comment><translation>Kılavuz</translation></message>
    <message><source>Exit</source><comment>allcaps</comment><translation>Çıkış</translation></message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message><source>Language Preferences</source><translation>Dil Tercihleri</translation></message>
    <message><source>Text Language</source><translation>Metin Dili</translation></message>
    <message><source>Speech and Movie Language</source><translation>Konuşma ve Film Dili</translation></message>
    <message><source>Region</source><translation>Bölge</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Tamam</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>İptal</translation></message>
</context>
<context>
    <name>LanguageSelectionDialog</name>
    <message><source>Please choose at least one language.</source><translation>Lütfen en az bir dil seçin.</translation></message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message><source>Install Language(s)</source><translation>Kurulum Dilleri</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Tamam</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>İptal</translation></message>
</context>
<context>
    <name>MainWindowClass</name>
    <message><source>Sound</source><translation>Ses</translation></message>
</context>
<context>
    <name>MinSpecGm3</name>
    <message><source>2GB System Memory</source><translation>2 GB Sistem Belleği</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D 2.8GHz or AMD Athlon 64 X2 4400+</source><translation>Pentium D 2,8 GHz veya AMD Athlon 64 X2 4400+</translation></message>
    <message><source>1.5GB System Memory</source><translation>1,5 GB Sistem Belleği</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB Sistem Belleği</translation></message>
    <message><source>Grimor III requires a newer operating system to run.</source><translation>Grimor III daha yeni bir işletim sistemi gerektirir.</translation></message>
</context>
<context>
    <name>MinSpecKv2</name>
    <message><source>2GB System Memory</source><translation>2 GB Sistem Belleği</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>2.6GHz Pentium 4 or equivalent AMD Athlon processor</source><translation>2,6 GHz Pentium 4 veya eşdeğer AMD Athlon işlemci</translation></message>
    <message><source>1.5GB System Memory</source><translation>1,5 GB Sistem Belleği</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB Sistem Belleği</translation></message>
    <message><source>Ironspire II requires a newer operating system to run.</source><translation>Ironspire II daha yeni bir işletim sistemi gerektirir.</translation></message>
</context>
<context>
    <name>MinSpecQor</name>
    <message><source>2GB System Memory</source><translation>2 GB Sistem Belleği</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D or equivalent AMD Athlon processor</source><translation>Pentium D veya eşdeğer AMD Athlon işlemci</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB Sistem Belleği</translation></message>
    <message><source>Tales of Emberfal requires a newer operating system to run.</source><translation>Tales of Emberfal daha yeni bir işletim sistemi gerektirir.</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialog</name>
    <message><source>Below Minimum Specifications</source><translation>En Düşük Gereksinimlerin Altında</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialogClass</name>
    <message><source>Unable to Install</source><translation>Kurulamıyor</translation></message>
    <message><source>Required Specifications:</source><translation>Gerekli Özellikler:</translation></message>
    <message><source>More Information</source><comment>allcaps</comment><translation>Daha Fazla Bilgi</translation></message>
    <message><source>Ok</source><translation>Tamam</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Tamam</translation></message>
</context>
<context>
    <name>OptionScreenClass</name>
    <message><source>You must scroll to the end of the agreement to continue.</source><translation>Devam etmek için sözleşmenin sonuna kadar kaydırın.</translation></message>
    <message><source>Install Directory</source><translation>Kurulum Klasörü</translation></message>
    <message><source>Change</source><comment>allcaps</comment><translation>Değiştir</translation></message>
    <message><source>Agree</source><comment>allcaps</comment><translation>Kabul Ediyorum</translation></message>
    <message><source>Selected Languages</source><translation>Seçili Diller</translation></message>
</context>
<context>
    <name>OptionsScreen</name>
    <message><source>Choose a Folder</source><translation>Bir Klasör Seçin</translation></message>
    <message><source>Could not install.</source><translation>Kurulamadı.</translation></message>
    <message><source>Invalid installation options. Please try again.</source><translation>Geçersiz kurulum seçenekleri. Lütfen tekrar deneyin.</translation></message>
    <message><source>%1 required</source><comment>8GB required</comment><translation>%1 gerekli</translation></message>
</context>
<context>
    <name>ProductGm3</name>
    <message><source>Grimor III</source><translation>Grimor III</translation></message>
    <message><source>Grimor III Beta</source><translation>Grimor III Beta</translation></message>
    <message><source>Grimor III Public Test</source><translation>Grimor III Açık Test</translation></message>
</context>
<context>
    <name>ProductKv2</name>
    <message><source>Ironspire II</source><translation>Ironspire II</translation></message>
    <message><source>Ironspire II Beta</source><translation>Ironspire II Beta</translation></message>
    <message><source>Ironspire II Public Test</source><translation>Ironspire II Açık Test</translation></message>
</context>
<context>
    <name>ProductQor</name>
    <message><source>Tales of Emberfal</source><translation>Tales of Emberfal</translation></message>
    <message><source>Tales of Emberfal Beta</source><translation>Tales of Emberfal Beta</translation></message>
    <message><source>Tales of Emberfal Public Test</source><translation>Tales of Emberfal Açık Test</translation></message>
</context>
<context>
    <name>ProgressScreen</name>
    <message><source>TOTAL DOWNLOAD REMAINING:</source><translation>KALAN İNDİRME:</translation></message>
    <message><source>/s</source><translation>/sn</translation></message>
    <message><source>UPDATING FILES</source><translation>DOSYALAR GÜNCELLENİYOR</translation></message>
    <message><source>Install not complete.  Are you sure you wish to cancel?</source><translation>Kurulum tamamlanmadı. İptal etmek istediğinizden emin misiniz?</translation></message>
    <message><source>The news cannot be shown right now. Check your Internet connection; installing and playing go on.</source><translation>Haberler şu an gösterilemiyor. İnternet bağlantınızı kontrol edin; kurulum ve oyun devam ediyor.</translation></message>
    <message><source>Installing...</source><translation>Kuruluyor...</translation></message>
    <message><source>Reconfiguring game files. Please wait.</source><translation>Oyun dosyaları yeniden yapılandırılıyor. Lütfen bekleyin.</translation></message>
    <message><source>Are you sure you want to stop the optimization process?</source><translation>İyileştirme işlemini durdurmak istediğinizden emin misiniz?</translation></message>
    <message><source>Install complete</source><translation>Kurulum tamamlandı</translation></message>
    <message><source>Canceling...</source><translation>İptal ediliyor...</translation></message>
    <message><source>Initializing...</source><translation>Hazırlanıyor...</translation></message>
    <message><source>Game is up to date</source><translation>Oyun güncel</translation></message>
    <message><source>Repairing...</source><translation>Onarılıyor...</translation></message>
    <message><source>Skip</source><translation>Atla</translation></message>
    <message><source>Repair complete.</source><translation>Onarım tamamlandı.</translation></message>
    <message><source>Play</source><translation>Oyna</translation></message>
    <message><source>Launching...</source><translation>Başlatılıyor...</translation></message>
    <message><source>Downloading data for an upcoming patch.</source><translation>Yaklaşan bir yamanın verileri indiriliyor.</translation></message>
    <message><source>Updating %1</source><translation>%1 güncelleniyor</translation></message>
    <message><source>Recalibrating...</source><translation>Yeniden hesaplanıyor...</translation></message>
    <message><source>An unknown error (%1) has occured when attempting to download data.</source><translation>Veriler indirilirken bilinmeyen bir hata (%1) oluştu.</translation></message>
    <message><source>SETUP</source><translation>KURULUM</translation></message>
    <message><source>PLAYABLE</source><translation>OYNANABİLİR</translation></message>
    <message><source>OPTIMAL</source><translation>EN İYİ</translation></message>
    <message><source>TIME LEFT:</source><translation>KALAN SÜRE:</translation></message>
    <message><source>INSTALLING FILES</source><translation>DOSYALAR YÜKLENİYOR</translation></message>
    <message><source>The download has stalled: waiting for the network...</source><translation>İndirme durdu: ağ bekleniyor...</translation></message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message><source>&lt;</source><comment>allcaps</comment><translation>&lt;</translation></message>
    <message><source>&gt;</source><comment>allcaps</comment><translation>&gt;</translation></message>
    <message><source>Play</source><comment>allcaps</comment><translation>Oyna</translation></message>
</context>
<context>
    <name>Prompt</name>
    <message><source>Cancel</source><translation>İptal</translation></message>
    <message><source>Ok</source><translation>Tamam</translation></message>
</context>
<context>
    <name>PromptClass</name>
    <message><source>An unknown error occurred.  Please restart the program.  Contact Quillmar Technical Support if the problem persists.</source><translation>Bilinmeyen bir hata oluştu. Lütfen programı yeniden başlatın. Sorun sürerse Quillmar Teknik Destek ile iletişime geçin.</translation></message>
    <message><source>Yes</source><comment>allcaps</comment><translation>Evet</translation></message>
    <message><source>No</source><comment>allcaps</comment><translation>Hayır</translation></message>
</context>
<context>
    <name>Region</name>
    <message><source>Americas</source><translation>Amerika</translation></message>
    <message><source>Europe</source><translation>Avrupa</translation></message>
    <message><source>Asia</source><translation>Asya</translation></message>
    <message><source>Southeast Asia</source><translation>Güneydoğu Asya</translation></message>
    <message><source>Korea / Taiwan</source><translation>Kore / Tayvan</translation></message>
    <message><source>China</source><translation>Çin</translation></message>
</context>
<context>
    <name>Sizes</name>
    <message><source> Bytes</source><translation> Bayt</translation></message>
    <message><source>KB</source><translation>KB</translation></message>
    <message><source>MB</source><translation>MB</translation></message>
    <message><source>GB</source><translation>GB</translation></message>
    <message><source>%1%</source><translation>%%1</translation></message>
</context>
<context>
    <name>ZozuvEzaroz</name>
    <message><source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source><translation>Kurulum sırasında beklenmeyen bir hata oluştu. Lütfen tekrar deneyin veya Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>Bu oyunu kurmak için gereken veriler bulunamadı. Lütfen tekrar deneyin. Hata yinelenirse %1 oyununu Sorvendale üzerinden dijital indirme olarak kurun.</translation></message>
    <message><source>An unexpected disk error occurred.  Please contact Customer Support.</source><translation>Beklenmeyen bir disk hatası oluştu. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>The disk doesn't have enough free space to install %1. Please free up space.</source><translation>Diskte %1 kurulumu için yeterli boş alan yok. Lütfen yer açın.</translation></message>
    <message><source>An unexpected file management error has occurred.  Please try again.</source><translation>Dosya yönetiminde beklenmeyen bir hata oluştu. Lütfen tekrar deneyin.</translation></message>
    <message><source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Gerekli bir dosya okunamadı. Lütfen diğer tüm uygulamaları kapatın, virüs korumanızı geçici olarak devre dışı bırakın ve tekrar deneyin.</translation></message>
    <message><source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Gerekli bir dosyaya yazılamadı. Lütfen diğer tüm uygulamaları kapatın, virüs korumanızı geçici olarak devre dışı bırakın ve tekrar deneyin.</translation></message>
    <message><source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source><translation>Önemli bir dosyanın izinleri değiştirilemedi. Lütfen yönetici olarak oturum açıp tekrar deneyin.</translation></message>
    <message><source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>Önemli bir dosya başlatılamadı. Lütfen diğer tüm uygulamaları kapatın, virüs korumanızı geçici olarak devre dışı bırakın ve tekrar deneyin. Ya da yönetici olarak oturum açıp tekrar deneyin.</translation></message>
    <message><source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Gerekli bir dosya başka bir uygulama tarafından kilitlenmiş. Lütfen diğer tüm uygulamaları kapatın, virüs korumanızı geçici olarak devre dışı bırakın ve tekrar deneyin.</translation></message>
    <message><source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Bir klasöre erişilemedi çünkü başka bir uygulama onu kilitlemiş. Lütfen diğer tüm uygulamaları kapatın, virüs korumanızı geçici olarak devre dışı bırakın ve tekrar deneyin.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>Sorvendale Update Vedev kayıt defterinde beklenmeyen bir hata oluştu. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>Failed to read from the Sorvendale Update Vedev registry. Please contact Customer Support.</source><translation>Sorvendale Update Vedev kayıt defteri okunamadı. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>Failed to write to the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>Sorvendale Update Vedev kayıt defterine yazılamadı. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>An unexpected decryption error occurred.  Please contact Customer Support.</source><translation>Beklenmeyen bir şifre çözme hatası oluştu. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>An unexpected threading error has occurred.  Please restart your computer and try again.</source><translation>Beklenmeyen bir iş parçacığı hatası oluştu. Lütfen bilgisayarınızı yeniden başlatıp tekrar deneyin.</translation></message>
    <message><source>Failed to create thread.  Please restart your computer and try again.</source><translation>İş parçacığı oluşturulamadı. Lütfen bilgisayarınızı yeniden başlatıp tekrar deneyin.</translation></message>
    <message><source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source><translation>Bu işlem için gerekli yetkilere sahip değilsiniz. Lütfen bu programı yönetici olarak çalıştırıp tekrar deneyin. Windows kullanıyorsanız, bilgisayarınızda değişiklik yapılmasına izin isteyen bir pencere açılırsa "Evet"i seçin.

Hata yinelenirse sistem yöneticinize danışın veya Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>Failed to connect to the internet.  Please check your internet connection and try again.</source><translation>İnternete bağlanılamadı. Lütfen internet bağlantınızı kontrol edip tekrar deneyin.</translation></message>
    <message><source>Failed to download a required file.  Please check your internet connection and try again.</source><translation>Gerekli bir dosya indirilemedi. Lütfen internet bağlantınızı kontrol edip tekrar deneyin.</translation></message>
    <message><source>This download isn't authorized by the Quillmar Tracker.  Please contact Customer Support.</source><translation>Bu indirme Quillmar Tracker tarafından onaylanmadı. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>Failed to download information about the next patch. Check your network connection.</source><translation>Sonraki yamanın bilgileri indirilemedi. Ağ bağlantınızı kontrol edin.</translation></message>
    <message><source>An unexpected streaming error occurred.  Please contact Customer Support.</source><translation>Beklenmeyen bir akış hatası oluştu. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>Failed to start the streaming download. Please check your internet connection and try again.</source><translation>Akışlı indirme başlatılamadı. Lütfen internet bağlantınızı kontrol edip tekrar deneyin.</translation></message>
    <message><source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source><translation>Beklenmeyen bir iletişim hatası oluştu. Lütfen tekrar deneyin veya Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source><translation>Beklenmeyen bir JSON iletişim hatası oluştu. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev.  Please contact Customer Support.</source><translation>Sorvendale Update Vedev içinde beklenmeyen bir hata oluştu. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>This product or game identifier was not recognized. Please contact Customer Support.</source><translation>Bu ürün veya oyun kimliği tanınmadı. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found.  Please try again.</source><translation>Sorvendale Update Vedev kayıt defteri için gereken bilgiler bulunamadı. Lütfen tekrar deneyin.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not understood.  Please contact Customer Support.</source><translation>Sorvendale Update Vedev kayıt defteri için gereken bilgiler anlaşılamadı. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found or was not understood.  Please contact Customer Support.</source><translation>Sorvendale Update Vedev kayıt defteri için gereken bilgiler bulunamadı veya anlaşılamadı. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source><translation>Bir yedek dosya indirilirken beklenmeyen bir hata oluştu. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source><translation>Bir kaynak işlenirken beklenmeyen bir hata oluştu. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source><translation>Bir alt kaynak eklenirken beklenmeyen bir hata oluştu. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source><translation>Bu kaynak için görev aranırken beklenmeyen bir hata oluştu. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source><translation>Bir kaynak oluşturulurken beklenmeyen bir hata oluştu. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>An unexpected system error occurred. Please contact customer support.</source><translation>Beklenmeyen bir sistem hatası oluştu. Lütfen Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source><translation>İşletim sisteminiz %1 için en düşük gereksinimleri karşılamıyor. Kurulum iptal edilecek.</translation></message>
    <message><source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Quillmar Vedev from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>Bilgisayarınızın İkincil Oturum Açma (Farklı Çalıştır...) hizmeti devre dışı; bu yüzden Quillmar Vedev düzgün çalışamıyor. Lütfen diğer tüm uygulamaları kapatın, virüs korumanızı geçici olarak devre dışı bırakın ve tekrar deneyin. Ya da yönetici olarak oturum açıp tekrar deneyin.</translation></message>
    <message><source>The folder you selected cannot be used. Please select a different folder.</source><translation>Seçtiğiniz klasör kullanılamıyor. Lütfen başka bir klasör seçin.</translation></message>
    <message><source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source><translation>Sabit diskinizde yeterli alan yok. Lütfen yer açın veya başka bir sürücü seçip tekrar deneyin.</translation></message>
    <message><source>Please insert the disc labeled %1.</source><translation>Lütfen %1 etiketli diski takın.</translation></message>
    <message><source>Failed to download a required update. Please check your internet connection and try again.</source><translation>Gerekli bir güncelleme indirilemedi. Lütfen internet bağlantınızı kontrol edip tekrar deneyin.</translation></message>
    <message><source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source><translation>Bu konumda %1 adlı bir klasör zaten var. Mevcut klasör değiştirilecek ve içindeki tüm dosyalar silinecek. Onaylıyor musunuz?</translation></message>
    <message><source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source><translation>Bu klasörü kullanma izniniz yok. Lütfen başka bir klasör seçin veya bu programı yönetici olarak çalıştırıp tekrar deneyin.</translation></message>
    <message><source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source><translation>Dosya yolunun uzunluğu en fazla %1 karakter olabilir. Lütfen daha kısa bir yola kurmayı deneyin.</translation></message>
    <message><source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source><translation>Gerekli bir kurulum dosyası (%1) indirilemedi. Lütfen internet bağlantınızı kontrol edip tekrar deneyin.</translation></message>
    <message><source>Failed to download a required installation file.  Please check your internet connection and try again.</source><translation>Gerekli bir kurulum dosyası indirilemedi. Lütfen internet bağlantınızı kontrol edip tekrar deneyin.</translation></message>
    <message><source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source><translation>Uygulama (%1) ile sunucu (%2) düzgün iletişim kuramadı. Lütfen tekrar deneyin veya Müşteri Desteği ile iletişime geçin.</translation></message>
    <message><source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>Kurulumunuz başlatılamadı. Lütfen tekrar deneyin. Hata yinelenirse %1 oyununu Sorvendale üzerinden dijital indirme olarak kurun.</translation></message>
</context>
</TS>
