<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>ConnectionInfoDialog</name>
    <message><source>Couldn't get download connection information.</source><translation>Nie udało się pobrać informacji o połączeniu pobierania.</translation></message>
    <message><source>There is no download in progress.</source><translation>Żadne pobieranie nie jest w toku.</translation></message>
    <message><source>Completed: %1 of %2 (%3%)</source><translation>Ukończono: %1 z %2 (%3%)</translation></message>
    <message><source>Downloaded: %1</source><translation>Pobrano: %1</translation></message>
    <message><source>Download Rate: %1/s</source><translation>Szybkość pobierania: %1/s</translation></message>
    <message><source>Local Address: %1</source><translation>Adres lokalny: %1</translation></message>
    <message><source>Public Address: %1</source><translation>Adres publiczny: %1</translation></message>
    <message><source>P2P Downloaded: %1</source><translation>Pobrano przez P2P: %1</translation></message>
    <message><source>P2P Download Rate: %1/s</source><translation>Szybkość P2P: %1/s</translation></message>
    <message><source>Direct Downloaded: %1</source><translation>Pobrano bezpośrednio: %1</translation></message>
    <message><source>Direct Download Rate: %1/s</source><translation>Szybkość bezpośrednia: %1/s</translation></message>
    <message><source>Uploaded: %1</source><translation>Wysłano: %1</translation></message>
    <message><source>Upload Rate: %1/s</source><translation>Szybkość wysyłania: %1/s</translation></message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message><source>Connection Information</source><translation>Informacje o połączeniu</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
</context>
<context>
    <name>Corvane::FlowController</name>
    <message><source>The Sorvendale Update Vedev is not running and could not be started.  Please restart %1.  If this happens again, reinstall it or contact Customer Support.</source><translation>Sorvendale Update Vedev nie działa i nie udało się go uruchomić. Uruchom ponownie %1. Jeśli to się powtórzy, zainstaluj go ponownie lub skontaktuj się z obsługą klienta.</translation></message>
    <message><source>The Sorvendale Update Vedev did not answer in time.  Please try again.  If this happens again, restart your computer.</source><translation>Sorvendale Update Vedev nie odpowiedział na czas. Spróbuj ponownie. Jeśli to się powtórzy, uruchom ponownie komputer.</translation></message>
    <message><source>The installation of %1 was interrupted: the Sorvendale Update Vedev stopped and did not take it up again.  Please start %2 again to install %1.</source><translation>Instalacja %1 została przerwana: Sorvendale Update Vedev zatrzymał się i jej nie wznowił. Uruchom ponownie %2, aby zainstalować %1.</translation></message>
    <message><source>An internal error occurred, please restart.  If problems persist contact customer support.</source><translation>Wystąpił błąd wewnętrzny. Uruchom program ponownie. Jeśli problem nie ustąpi, skontaktuj się z obsługą klienta.</translation></message>
    <message><source>A communication error occurred, please restart.  If problems persist contact customer support.</source><translation>Wystąpił błąd komunikacji. Uruchom program ponownie. Jeśli problem nie ustąpi, skontaktuj się z obsługą klienta.</translation></message>
    <message><source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?"</source><translation>Nie można uruchomić %1 z folderu, którego nazwa zawiera któryś z tych znaków: *&gt;&lt;|?"</translation></message>
    <message><source>Failed to retrieve %1 properties.</source><translation>Nie udało się pobrać właściwości: %1.</translation></message>
    <message><source>%1 is already running.</source><translation>%1 już działa.</translation></message>
    <message><source>The Quillmar Launcher must be in the same folder as a Quillmar game.</source><translation>Quillmar Launcher musi się znajdować w tym samym folderze co gra Quillmar.</translation></message>
    <message><source>Unknown Tome Path Error (%1)</source><translation>Nieznany błąd ścieżki instalacji (%1)</translation></message>
    <message><source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source><translation>Program instalacyjny %1 nie może działać z folderu, którego nazwa zawiera znaki specjalne (np. znaki zapytania). Przenieś go do innego folderu (lub zmień nazwę folderu) i spróbuj ponownie.</translation></message>
    <message><source>Game is already running.</source><translation>Gra już działa.</translation></message>
    <message><source>Failed to update tools.</source><translation>Nie udało się zaktualizować narzędzi.</translation></message>
    <message><source>Tools</source><translation>Narzędzia</translation></message>
</context>
<context>
    <name>Corvane::MainWindow</name>
    <message><source>Are you sure you want to reset all game preferences?</source><translation>Czy na pewno chcesz przywrócić wszystkie ustawienia gry?</translation></message>
    <message><source>The %1 launcher is already running. Please close it before running the %2 launcher.</source><translation>Launcher gry %1 jest już uruchomiony. Zamknij go przed uruchomieniem launchera gry %2.</translation></message>
    <message><source>Options</source><translation>Opcje</translation></message>
    <message><source>Info</source><translation>Informacje</translation></message>
    <message><source>Help</source><translation>Pomoc</translation></message>
    <message><source>Game Preferences</source><translation>Ustawienia gry</translation></message>
    <message><source>Reset Game Preferences</source><translation>Przywróć ustawienia gry</translation></message>
    <message><source>Language Preferences</source><translation>Ustawienia języka</translation></message>
    <message><source>Downloader Preferences</source><translation>Ustawienia pobierania</translation></message>
    <message><source>Parental Controls</source><translation>Kontrola rodzicielska</translation></message>
    <message><source>Download Public Test</source><translation>Pobierz test publiczny</translation></message>
    <message><source>Play Public Test</source><translation>Graj w test publiczny</translation></message>
    <message><source>Connection Information</source><translation>Informacje o połączeniu</translation></message>
    <message><source>Community Website</source><translation>Strona społeczności</translation></message>
    <message><source>Forums</source><translation>Fora</translation></message>
    <message><source>Technical Support</source><translation>Pomoc techniczna</translation></message>
    <message><source>Repair Tool</source><translation>Narzędzie naprawy</translation></message>
    <message><source>%1 will be closed to run this repair tool.  Do you want to continue?</source><translation>%1 zostanie zamknięty, aby uruchomić narzędzie naprawy. Czy chcesz kontynuować?</translation></message>
    <message><source>Please run the game launcher from your game directory.</source><translation>Uruchom launcher z folderu gry.</translation></message>
    <message><source>Product code (%1) not recognized.</source><translation>Nie rozpoznano kodu produktu (%1).</translation></message>
</context>
<context>
    <name>CorvaneCommon</name>
    <message><source>Quillmar Launcher</source><translation>Quillmar Launcher</translation></message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message><source>Downloader Preferences</source><translation>Ustawienia pobierania</translation></message>
    <message><source>Enable Peer-to-Peer Transfer</source><translation>Włącz przesyłanie peer-to-peer</translation></message>
    <message><source>In some situations, you may need to disable Peer-to-Peer Transfer.</source><translation>W niektórych sytuacjach trzeba wyłączyć przesyłanie peer-to-peer.</translation></message>
    <message><source>Allow quick play regardless of network speed</source><translation>Zezwalaj na szybką grę bez względu na szybkość sieci</translation></message>
    <message><source>By checking this option you can start to play more quickly and continue to download game data while you play. If you have low bandwidth your game performance may suffer.</source><translation>Dzięki tej opcji możesz zacząć grać wcześniej, a dane gry będą pobierane w trakcie rozgrywki. Przy słabym łączu wydajność gry może spaść.</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Anuluj</translation></message>
    <message><source>Download while playing game</source><translation>Pobieraj podczas gry</translation></message>
    <message><source>Download after playing game</source><translation>Pobieraj po zakończeniu gry</translation></message>
</context>
<context>
    <name>DriverCheck</name>
    <message><source>We have detected that your video driver may be out of date which may cause performance issues when playing %1.</source><translation>Sterownik karty graficznej może być nieaktualny, co może obniżyć wydajność podczas gry w %1.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with %1.</source><translation>Sterownik karty graficznej może być niezgodny z %1.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with some older video cards when playing %1.</source><translation>Sterownik karty graficznej może być niezgodny z niektórymi starszymi kartami graficznymi podczas gry w %1.</translation></message>
    <message><source>Your system does not meet our minimum recommended specs for %1 and the gameplay experience may be poor.</source><translation>Twój system nie spełnia minimalnych zalecanych wymagań gry %1, co może pogorszyć wrażenia z rozgrywki.</translation></message>
    <message><source>We have detected that your video driver is not compatible with %1.</source><translation>Sterownik karty graficznej jest niezgodny z %1.</translation></message>
    <message><source>We have detected that your video card is not supported by %1.</source><translation>Karta graficzna nie jest obsługiwana przez %1.</translation></message>
    <message><source>Do you want to visit the Quillmar support site for more information?</source><translation>Czy chcesz odwiedzić stronę pomocy technicznej Quillmar, aby dowiedzieć się więcej?</translation></message>
    <message><source>Operating System</source><translation>System operacyjny</translation></message>
    <message><source>: </source><translation>: </translation></message>
    <message><source>Video Card</source><translation>Karta graficzna</translation></message>
</context>
<context>
    <name>GamePreferenceDialog</name>
    <message><source>Game Preferences</source><translation>Ustawienia gry</translation></message>
    <message><source>Display Mode</source><translation>Tryb wyświetlania</translation></message>
    <message><source>Windowed</source><translation>Okno</translation></message>
    <message><source>Windowed (Fullscreen)</source><translation>Okno (pełny ekran)</translation></message>
    <message><source>Fullscreen</source><translation>Pełny ekran</translation></message>
    <message><source>Sound Hardware Acceleration</source><translation>Sprzętowa akceleracja dźwięku</translation></message>
    <message><source>Graphics API</source><translation>Interfejs graficzny</translation></message>
    <message><source>DirectX 9</source><translation>DirectX 9</translation></message>
    <message><source>DirectX 11</source><translation>DirectX 11</translation></message>
    <message><source>Launch 32-bit client</source><translation>Uruchom klienta 32-bitowego</translation></message>
    <message><source>Reset all game preferences</source><translation>Przywróć wszystkie ustawienia gry</translation></message>
    <message><source>Restore Defaults</source><translation>Przywróć domyślne</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Anuluj</translation></message>
</context>
<context>
    <name>InstallScreenClass</name>
    <message><source>Install</source><comment>allcaps</comment><translation>Zainstaluj</translation></message>
    <message><source>Manual</source><comment>allcaps</comment><translation>Instrukcja</translation></message>
    <message><source>Exit</source><comment>allcaps</comment><translation>Wyjdź</translation></message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message><source>Language Preferences</source><translation>Ustawienia języka</translation></message>
    <message><source>Text Language</source><translation>Język tekstów</translation></message>
    <message><source>Speech and Movie Language</source><translation>Język dialogów i filmów</translation></message>
    <message><source>Region</source><translation>Region</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Anuluj</translation></message>
</context>
<context>
    <name>LanguageSelectionDialog</name>
    <message><source>Please choose at least one language.</source><translation>Wybierz co najmniej jeden język.</translation></message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message><source>Install Language(s)</source><translation>Języki instalacji</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Anuluj</translation></message>
</context>
<context>
    <name>MainWindowClass</name>
    <message><source>Sound</source><translation>Dźwięk</translation></message>
</context>
<context>
    <name>MinSpecGm3</name>
    <message><source>2GB System Memory</source><translation>2 GB pamięci RAM</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D 2.8GHz or AMD Athlon 64 X2 4400+</source><translation>Pentium D 2,8 GHz lub AMD Athlon 64 X2 4400+</translation></message>
    <message><source>1.5GB System Memory</source><translation>1,5 GB pamięci RAM</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB pamięci RAM</translation></message>
    <message><source>Grimor III requires a newer operating system to run.</source><translation>Grimor III wymaga nowszego systemu operacyjnego.</translation></message>
</context>
<context>
    <name>MinSpecKv2</name>
    <message><source>2GB System Memory</source><translation>2 GB pamięci RAM</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>2.6GHz Pentium 4 or equivalent AMD Athlon processor</source><translation>Pentium 4 2,6 GHz lub równoważny procesor AMD Athlon</translation></message>
    <message><source>1.5GB System Memory</source><translation>1,5 GB pamięci RAM</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB pamięci RAM</translation></message>
    <message><source>Ironspire II requires a newer operating system to run.</source><translation>Ironspire II wymaga nowszego systemu operacyjnego.</translation></message>
</context>
<context>
    <name>MinSpecQor</name>
    <message><source>2GB System Memory</source><translation>2 GB pamięci RAM</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D or equivalent AMD Athlon processor</source><translation>Pentium D lub równoważny procesor AMD Athlon</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB pamięci RAM</translation></message>
    <message><source>Tales of Emberfal requires a newer operating system to run.</source><translation>Tales of Emberfal wymaga nowszego systemu operacyjnego.</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialog</name>
    <message><source>Below Minimum Specifications</source><translation>Poniżej minimalnych wymagań</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialogClass</name>
    <message><source>Unable to Install</source><translation>Nie można zainstalować</translation></message>
    <message><source>Required Specifications:</source><translation>Wymagana konfiguracja:</translation></message>
    <message><source>More Information</source><comment>allcaps</comment><translation>Więcej informacji</translation></message>
    <message><source>Ok</source><translation>OK</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
</context>
<context>
    <name>OptionScreenClass</name>
    <message><source>You must scroll to the end of the agreement to continue.</source><translation>Przewiń umowę do końca, aby kontynuować.</translation></message>
    <message><source>Install Directory</source><translation>Folder instalacji</translation></message>
    <message><source>Change</source><comment>allcaps</comment><translation>Zmień</translation></message>
    <message><source>Agree</source><comment>allcaps</comment><translation>Akceptuję</translation></message>
    <message><source>Selected Languages</source><translation>Wybrane języki</translation></message>
</context>
<context>
    <name>OptionsScreen</name>
    <message><source>Choose a Folder</source><translation>Wybierz folder</translation></message>
    <message><source>Could not install.</source><translation>Nie można zainstalować.</translation></message>
    <message><source>Invalid installation options. Please try again.</source><translation>Nieprawidłowe opcje instalacji. Spróbuj ponownie.</translation></message>
    <message><source>%1 required</source><comment>8GB required</comment><translation>Wymagane: %1</translation></message>
</context>
<context>
    <name>ProductGm3</name>
    <message><source>Grimor III</source><translation>Grimor III</translation></message>
    <message><source>Grimor III Beta</source><translation>Grimor III Beta</translation></message>
    <message><source>Grimor III Public Test</source><translation>Grimor III – test publiczny</translation></message>
</context>
<context>
    <name>ProductKv2</name>
    <message><source>Ironspire II</source><translation>Ironspire II</translation></message>
    <message><source>Ironspire II Beta</source><translation>Ironspire II Beta</translation></message>
    <message><source>Ironspire II Public Test</source><translation>Ironspire II – test publiczny</translation></message>
</context>
<context>
    <name>ProductQor</name>
    <message><source>Tales of Emberfal</source><translation>Tales of Emberfal</translation></message>
    <message><source>Tales of Emberfal Beta</source><translation>Tales of Emberfal Beta</translation></message>
    <message><source>Tales of Emberfal Public Test</source><translation>Tales of Emberfal – test publiczny</translation></message>
</context>
<context>
    <name>ProgressScreen</name>
    <message><source>TOTAL DOWNLOAD REMAINING:</source><translation>POZOSTAŁO DO POBRANIA:</translation></message>
    <message><source>/s</source><translation>/s</translation></message>
    <message><source>UPDATING FILES</source><translation>AKTUALIZACJA PLIKÓW</translation></message>
    <message><source>Install not complete.  Are you sure you wish to cancel?</source><translation>Instalacja nie została ukończona. Czy na pewno chcesz ją anulować?</translation></message>
    <message><source>The news cannot be shown right now. Check your Internet connection; installing and playing go on.</source><translation>Nie można teraz wyświetlić aktualności. Sprawdź połączenie z internetem; instalacja i gra trwają dalej.</translation></message>
    <message><source>Installing...</source><translation>Instalowanie...</translation></message>
    <message><source>Reconfiguring game files. Please wait.</source><translation>Ponowna konfiguracja plików gry. Proszę czekać.</translation></message>
    <message><source>Are you sure you want to stop the optimization process?</source><translation>Czy na pewno chcesz przerwać optymalizację?</translation></message>
    <message><source>Install complete</source><translation>Instalacja ukończona</translation></message>
    <message><source>Canceling...</source><translation>Anulowanie...</translation></message>
    <message><source>Initializing...</source><translation>Przygotowywanie...</translation></message>
    <message><source>Game is up to date</source><translation>Gra jest aktualna</translation></message>
    <message><source>Repairing...</source><translation>Naprawianie...</translation></message>
    <message><source>Skip</source><translation>Pomiń</translation></message>
    <message><source>Repair complete.</source><translation>Naprawa ukończona.</translation></message>
    <message><source>Play</source><translation>Graj</translation></message>
    <message><source>Launching...</source><translation>Uruchamianie...</translation></message>
    <message><source>Downloading data for an upcoming patch.</source><translation>Pobieranie danych nadchodzącej łatki.</translation></message>
    <message><source>Updating %1</source><translation>Aktualizowanie: %1</translation></message>
    <message><source>Recalibrating...</source><translation>Ponowne obliczanie...</translation></message>
    <message><source>An unknown error (%1) has occured when attempting to download data.</source><translation>Podczas pobierania danych wystąpił nieznany błąd (%1).</translation></message>
    <message><source>SETUP</source><translation>PRZYGOTOWANIE</translation></message>
    <message><source>PLAYABLE</source><translation>GRYWALNA</translation></message>
    <message><source>OPTIMAL</source><translation>OPTYMALNA</translation></message>
    <message><source>TIME LEFT:</source><translation>POZOSTAŁY CZAS:</translation></message>
    <message><source>INSTALLING FILES</source><translation>INSTALOWANIE PLIKÓW</translation></message>
    <message><source>The download has stalled: waiting for the network...</source><translation>Pobieranie utknęło: oczekiwanie na sieć...</translation></message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message><source>&lt;</source><comment>allcaps</comment><translation>&lt;</translation></message>
    <message><source>&gt;</source><comment>allcaps</comment><translation>&gt;</translation></message>
    <message><source>Play</source><comment>allcaps</comment><translation>Graj</translation></message>
</context>
<context>
    <name>Prompt</name>
    <message><source>Cancel</source><translation>Anuluj</translation></message>
    <message><source>Ok</source><translation>OK</translation></message>
</context>
<context>
    <name>PromptClass</name>
    <message><source>An unknown error occurred.  Please restart the program.  Contact Quillmar Technical Support if the problem persists.</source><translation>Wystąpił nieznany błąd. Uruchom program ponownie. Jeśli problem nie ustąpi, skontaktuj się z pomocą techniczną Quillmar.</translation></message>
    <message><source>Yes</source><comment>allcaps</comment><translation>Tak</translation></message>
    <message><source>No</source><comment>allcaps</comment><translation>Nie</translation></message>
</context>
<context>
    <name>Region</name>
    <message><source>Americas</source><translation>Ameryka</translation></message>
    <message><source>Europe</source><translation>Europa</translation></message>
    <message><source>Asia</source><translation>Azja</translation></message>
    <message><source>Southeast Asia</source><translation>Azja Południowo-Wschodnia</translation></message>
    <message><source>Korea / Taiwan</source><translation>Korea / Tajwan</translation></message>
    <message><source>China</source><translation>Chiny</translation></message>
</context>
<context>
    <name>Sizes</name>
    <message><source> Bytes</source><translation> B</translation></message>
    <message><source>KB</source><translation>KB</translation></message>
    <message><source>MB</source><translation>MB</translation></message>
    <message><source>GB</source><translation>GB</translation></message>
    <message><source>%1%</source><translation>%1%</translation></message>
</context>
<context>
    <name>ZozuvEzaroz</name>
    <message><source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source><translation>Podczas instalacji wystąpił nieoczekiwany błąd. Spróbuj ponownie lub skontaktuj się z obsługą klienta.</translation></message>
    <message><source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>Nie znaleziono danych potrzebnych do instalacji tej gry. Spróbuj ponownie. Jeśli błąd się powtórzy, zainstaluj %1 jako wersję cyfrową z Sorvendale.</translation></message>
    <message><source>An unexpected disk error occurred.  Please contact Customer Support.</source><translation>Wystąpił nieoczekiwany błąd dysku. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>The disk doesn't have enough free space to install %1. Please free up space.</source><translation>Na dysku brakuje wolnego miejsca na instalację %1. Zwolnij miejsce.</translation></message>
    <message><source>An unexpected file management error has occurred.  Please try again.</source><translation>Wystąpił nieoczekiwany błąd zarządzania plikami. Spróbuj ponownie.</translation></message>
    <message><source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Nie udało się odczytać wymaganego pliku. Zamknij wszystkie inne aplikacje, tymczasowo wyłącz program antywirusowy i spróbuj ponownie.</translation></message>
    <message><source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Nie udało się zapisać wymaganego pliku. Zamknij wszystkie inne aplikacje, tymczasowo wyłącz program antywirusowy i spróbuj ponownie.</translation></message>
    <message><source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source><translation>Nie udało się zmienić uprawnień ważnego pliku. Zaloguj się jako administrator i spróbuj ponownie.</translation></message>
    <message><source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>Nie udało się uruchomić ważnego pliku. Zamknij wszystkie inne aplikacje, tymczasowo wyłącz program antywirusowy i spróbuj ponownie. Możesz też zalogować się jako administrator i spróbować ponownie.</translation></message>
    <message><source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Wymagany plik jest zablokowany przez inną aplikację. Zamknij wszystkie inne aplikacje, tymczasowo wyłącz program antywirusowy i spróbuj ponownie.</translation></message>
    <message><source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Nie można otworzyć folderu, ponieważ blokuje go inna aplikacja. Zamknij wszystkie inne aplikacje, tymczasowo wyłącz program antywirusowy i spróbuj ponownie.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>W rejestrze Sorvendale Update Vedev wystąpił nieoczekiwany błąd. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>Failed to read from the Sorvendale Update Vedev registry. Please contact Customer Support.</source><translation>Nie udało się odczytać rejestru Sorvendale Update Vedev. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>Failed to write to the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>Nie udało się zapisać rejestru Sorvendale Update Vedev. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>An unexpected decryption error occurred.  Please contact Customer Support.</source><translation>Wystąpił nieoczekiwany błąd odszyfrowywania. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>An unexpected threading error has occurred.  Please restart your computer and try again.</source><translation>Wystąpił nieoczekiwany błąd wątku. Uruchom ponownie komputer i spróbuj jeszcze raz.</translation></message>
    <message><source>Failed to create thread.  Please restart your computer and try again.</source><translation>Nie udało się utworzyć wątku. Uruchom ponownie komputer i spróbuj jeszcze raz.</translation></message>
    <message><source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source><translation>Nie masz uprawnień do wykonania tej czynności. Uruchom ten program jako administrator i spróbuj ponownie. W systemie Windows wybierz „Tak”, gdy pojawi się okno z prośbą o zezwolenie na zmiany w komputerze.

Jeśli błąd się powtórzy, porozmawiaj z administratorem systemu lub skontaktuj się z obsługą klienta.</translation></message>
    <message><source>Failed to connect to the internet.  Please check your internet connection and try again.</source><translation>Nie udało się połączyć z internetem. Sprawdź połączenie z internetem i spróbuj ponownie.</translation></message>
    <message><source>Failed to download a required file.  Please check your internet connection and try again.</source><translation>Nie udało się pobrać wymaganego pliku. Sprawdź połączenie z internetem i spróbuj ponownie.</translation></message>
    <message><source>This download isn't authorized by the Quillmar Tracker.  Please contact Customer Support.</source><translation>To pobieranie nie ma zgody Quillmar Tracker. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>Failed to download information about the next patch. Check your network connection.</source><translation>Nie udało się pobrać informacji o następnej łatce. Sprawdź połączenie sieciowe.</translation></message>
    <message><source>An unexpected streaming error occurred.  Please contact Customer Support.</source><translation>Wystąpił nieoczekiwany błąd strumieniowania. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>Failed to start the streaming download. Please check your internet connection and try again.</source><translation>Nie udało się rozpocząć pobierania strumieniowego. Sprawdź połączenie z internetem i spróbuj ponownie.</translation></message>
    <message><source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source><translation>Wystąpił nieoczekiwany błąd komunikacji. Spróbuj ponownie lub skontaktuj się z obsługą klienta.</translation></message>
    <message><source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source><translation>Wystąpił nieoczekiwany błąd komunikacji JSON. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev.  Please contact Customer Support.</source><translation>W Sorvendale Update Vedev wystąpił nieoczekiwany błąd. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>This product or game identifier was not recognized. Please contact Customer Support.</source><translation>Nie rozpoznano identyfikatora produktu lub gry. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found.  Please try again.</source><translation>Nie znaleziono informacji potrzebnych dla rejestru Sorvendale Update Vedev. Spróbuj ponownie.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not understood.  Please contact Customer Support.</source><translation>Nie zrozumiano informacji potrzebnych dla rejestru Sorvendale Update Vedev. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found or was not understood.  Please contact Customer Support.</source><translation>Nie znaleziono lub nie zrozumiano informacji potrzebnych dla rejestru Sorvendale Update Vedev. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source><translation>Podczas pobierania pliku kopii zapasowej wystąpił nieoczekiwany błąd. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source><translation>Podczas obsługi zasobu wystąpił nieoczekiwany błąd. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source><translation>Podczas dodawania zasobu podrzędnego wystąpił nieoczekiwany błąd. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source><translation>Podczas szukania zadania dla tego zasobu wystąpił nieoczekiwany błąd. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source><translation>Podczas tworzenia zasobu wystąpił nieoczekiwany błąd. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>An unexpected system error occurred. Please contact customer support.</source><translation>Wystąpił nieoczekiwany błąd systemu. Skontaktuj się z obsługą klienta.</translation></message>
    <message><source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source><translation>Twój system operacyjny nie spełnia minimalnych wymagań gry %1. Instalacja zostanie anulowana.</translation></message>
    <message><source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Quillmar Vedev from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>Usługa Logowanie pomocnicze (Uruchom jako...) jest wyłączona, przez co Quillmar Vedev nie działa prawidłowo. Zamknij wszystkie inne aplikacje, tymczasowo wyłącz program antywirusowy i spróbuj ponownie. Możesz też zalogować się jako administrator i spróbować ponownie.</translation></message>
    <message><source>The folder you selected cannot be used. Please select a different folder.</source><translation>Nie można użyć wybranego folderu. Wybierz inny folder.</translation></message>
    <message><source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source><translation>Na dysku twardym brakuje miejsca. Zwolnij miejsce lub wybierz inny dysk i spróbuj ponownie.</translation></message>
    <message><source>Please insert the disc labeled %1.</source><translation>Włóż płytę z napisem %1.</translation></message>
    <message><source>Failed to download a required update. Please check your internet connection and try again.</source><translation>Nie udało się pobrać wymaganej aktualizacji. Sprawdź połączenie z internetem i spróbuj ponownie.</translation></message>
    <message><source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source><translation>W tym miejscu istnieje już folder o nazwie %1. Zostanie zastąpiony, a wszystkie pliki w nim usunięte. Czy kontynuować?</translation></message>
    <message><source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source><translation>Nie masz uprawnień do tego folderu. Wybierz inny folder albo uruchom ten program jako administrator i spróbuj ponownie.</translation></message>
    <message><source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source><translation>Ścieżka pliku przekracza maksymalną długość %1 znaków. Spróbuj zainstalować w folderze o krótszej ścieżce.</translation></message>
    <message><source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source><translation>Nie udało się pobrać wymaganego pliku instalacyjnego (%1). Sprawdź połączenie z internetem i spróbuj ponownie.</translation></message>
    <message><source>Failed to download a required installation file.  Please check your internet connection and try again.</source><translation>Nie udało się pobrać wymaganego pliku instalacyjnego. Sprawdź połączenie z internetem i spróbuj ponownie.</translation></message>
    <message><source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source><translation>Aplikacja (%1) i serwer (%2) nie mogły się poprawnie porozumieć. Spróbuj ponownie lub skontaktuj się z obsługą klienta.</translation></message>
    <message><source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>Nie udało się rozpocząć instalacji. Spróbuj ponownie. Jeśli błąd się powtórzy, zainstaluj %1 jako wersję cyfrową z Sorvendale.</translation></message>
</context>
</TS>
