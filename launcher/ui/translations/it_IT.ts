<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>ConnectionInfoDialog</name>
    <message><source>Couldn't get download connection information.</source><translation>Impossibile ottenere le informazioni di connessione del download.</translation></message>
    <message><source>There is no download in progress.</source><translation>Nessun download in corso.</translation></message>
    <message><source>Completed: %1 of %2 (%3%)</source><translation>Completato: %1 di %2 (%3%)</translation></message>
    <message><source>Downloaded: %1</source><translation>Scaricato: %1</translation></message>
    <message><source>Download Rate: %1/s</source><translation>Velocità di download: %1/s</translation></message>
    <message><source>Local Address: %1</source><translation>Indirizzo locale: %1</translation></message>
    <message><source>Public Address: %1</source><translation>Indirizzo pubblico: %1</translation></message>
    <message><source>P2P Downloaded: %1</source><translation>Scaricato via P2P: %1</translation></message>
    <message><source>P2P Download Rate: %1/s</source><translation>Velocità P2P: %1/s</translation></message>
    <message><source>Direct Downloaded: %1</source><translation>Scaricato direttamente: %1</translation></message>
    <message><source>Direct Download Rate: %1/s</source><translation>Velocità diretta: %1/s</translation></message>
    <message><source>Uploaded: %1</source><translation>Caricato: %1</translation></message>
    <message><source>Upload Rate: %1/s</source><translation>Velocità di upload: %1/s</translation></message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message><source>Connection Information</source><translation>Informazioni sulla connessione</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
</context>
<context>
    <name>Corvane::FlowController</name>
    <message><source>The Sorvendale Update Vedev is not running and could not be started.  Please restart %1.  If this happens again, reinstall it or contact Customer Support.</source><translation>Sorvendale Update Vedev non è in esecuzione e non è stato possibile avviarlo. Riavvia %1. Se succede di nuovo, reinstallalo o contatta l'assistenza clienti.</translation></message>
    <message><source>The Sorvendale Update Vedev did not answer in time.  Please try again.  If this happens again, restart your computer.</source><translation>Sorvendale Update Vedev non ha risposto in tempo. Riprova. Se succede di nuovo, riavvia il computer.</translation></message>
    <message><source>The installation of %1 was interrupted: the Sorvendale Update Vedev stopped and did not take it up again.  Please start %2 again to install %1.</source><translation>L'installazione di %1 è stata interrotta: Sorvendale Update Vedev si è arrestato e non l'ha ripresa. Avvia di nuovo %2 per installare %1.</translation></message>
    <message><source>An internal error occurred, please restart.  If problems persist contact customer support.</source><translation>Si è verificato un errore interno, riavvia il programma. Se il problema persiste, contatta l'assistenza clienti.</translation></message>
    <message><source>A communication error occurred, please restart.  If problems persist contact customer support.</source><translation>Si è verificato un errore di comunicazione, riavvia il programma. Se il problema persiste, contatta l'assistenza clienti.</translation></message>
    <message><source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?"</source><translation>%1 non può essere avviato da una cartella il cui nome contiene uno di questi caratteri: *&gt;&lt;|?"</translation></message>
    <message><source>Failed to retrieve %1 properties.</source><translation>Impossibile ottenere le proprietà di %1.</translation></message>
    <message><source>%1 is already running.</source><translation>%1 è già in esecuzione.</translation></message>
    <message><source>The Quillmar Launcher must be in the same folder as a Quillmar game.</source><translation>Il Quillmar Launcher deve trovarsi nella stessa cartella di un gioco Quillmar.</translation></message>
    <message><source>Unknown Tome Path Error (%1)</source><translation>Errore sconosciuto del percorso di installazione (%1)</translation></message>
    <message><source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source><translation>Il programma di installazione di %1 non può essere eseguito da una cartella con caratteri speciali nel nome (come i punti interrogativi). Spostalo in un'altra cartella (o rinomina la cartella) e riprova.</translation></message>
    <message><source>Game is already running.</source><translation>Il gioco è già in esecuzione.</translation></message>
    <message><source>Failed to update tools.</source><translation>Impossibile aggiornare gli strumenti.</translation></message>
    <message><source>Tools</source><translation>Strumenti</translation></message>
</context>
<context>
    <name>Corvane::MainWindow</name>
    <message><source>Are you sure you want to reset all game preferences?</source><translation>Vuoi davvero ripristinare tutte le preferenze di gioco?</translation></message>
    <message><source>The %1 launcher is already running. Please close it before running the %2 launcher.</source><translation>Il launcher di %1 è già in esecuzione. Chiudilo prima di avviare il launcher di %2.</translation></message>
    <message><source>Options</source><translation>Opzioni</translation></message>
    <message><source>Info</source><translation>Info</translation></message>
    <message><source>Help</source><translation>Aiuto</translation></message>
    <message><source>Game Preferences</source><translation>Preferenze di gioco</translation></message>
    <message><source>Reset Game Preferences</source><translation>Ripristina preferenze di gioco</translation></message>
    <message><source>Language Preferences</source><translation>Preferenze della lingua</translation></message>
    <message><source>Downloader Preferences</source><translation>Preferenze del downloader</translation></message>
    <message><source>Parental Controls</source><translation>Controllo genitori</translation></message>
    <message><source>Download Public Test</source><translation>Scarica il test pubblico</translation></message>
    <message><source>Play Public Test</source><translation>Gioca al test pubblico</translation></message>
    <message><source>Connection Information</source><translation>Informazioni sulla connessione</translation></message>
    <message><source>Community Website</source><translation>Sito della community</translation></message>
    <message><source>Forums</source><translation>Forum</translation></message>
    <message><source>Technical Support</source><translation>Assistenza tecnica</translation></message>
    <message><source>Repair Tool</source><translation>Strumento di riparazione</translation></message>
    <message><source>%1 will be closed to run this repair tool.  Do you want to continue?</source><translation>%1 verrà chiuso per avviare lo strumento di riparazione. Vuoi continuare?</translation></message>
    <message><source>Please run the game launcher from your game directory.</source><translation>Avvia il launcher dalla cartella del gioco.</translation></message>
    <message><source>Product code (%1) not recognized.</source><translation>Codice prodotto (%1) non riconosciuto.</translation></message>
</context>
<context>
    <name>CorvaneCommon</name>
    <message><source>Quillmar Launcher</source><translation>Quillmar Launcher</translation></message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message><source>Downloader Preferences</source><translation>Preferenze del downloader</translation></message>
    <message><source>Enable Peer-to-Peer Transfer</source><translation>Attiva il trasferimento peer-to-peer</translation></message>
    <message><source>In some situations, you may need to disable Peer-to-Peer Transfer.</source><translation>In alcune situazioni potrebbe essere necessario disattivare il trasferimento peer-to-peer.</translation></message>
    <message><source>Allow quick play regardless of network speed</source><translation>Consenti il gioco rapido a prescindere dalla velocità della rete</translation></message>
    <message><source>By checking this option you can start to play more quickly and continue to download game data while you play. If you have low bandwidth your game performance may suffer.</source><translation>Con questa opzione puoi iniziare a giocare prima e continuare a scaricare i dati di gioco mentre giochi. Con una banda ridotta le prestazioni del gioco potrebbero risentirne.</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Annulla</translation></message>
    <message><source>Download while playing game</source><translation>Scarica durante il gioco</translation></message>
    <message><source>Download after playing game</source><translation>Scarica dopo il gioco</translation></message>
</context>
<context>
    <name>DriverCheck</name>
    <message><source>We have detected that your video driver may be out of date which may cause performance issues when playing %1.</source><translation>Il driver video potrebbe non essere aggiornato e causare problemi di prestazioni durante il gioco a %1.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with %1.</source><translation>Il driver video potrebbe non essere compatibile con %1.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with some older video cards when playing %1.</source><translation>Il driver video potrebbe non essere compatibile con alcune schede video meno recenti durante il gioco a %1.</translation></message>
    <message><source>Your system does not meet our minimum recommended specs for %1 and the gameplay experience may be poor.</source><translation>Il sistema non soddisfa i requisiti minimi consigliati per %1 e l'esperienza di gioco potrebbe risentirne.</translation></message>
    <message><source>We have detected that your video driver is not compatible with %1.</source><translation>Il driver video non è compatibile con %1.</translation></message>
    <message><source>We have detected that your video card is not supported by %1.</source><translation>La scheda video non è supportata da %1.</translation></message>
    <message><source>Do you want to visit the Quillmar support site for more information?</source><translation>Vuoi visitare il sito di assistenza Quillmar per maggiori informazioni?</translation></message>
    <message><source>Operating System</source><translation>Sistema operativo</translation></message>
    <message><source>: </source><translation>: </translation></message>
    <message><source>Video Card</source><translation>Scheda video</translation></message>
</context>
<context>
    <name>GamePreferenceDialog</name>
    <message><source>Game Preferences</source><translation>Preferenze di gioco</translation></message>
    <message><source>Display Mode</source><translation>Modalità di visualizzazione</translation></message>
    <message><source>Windowed</source><translation>Finestra</translation></message>
    <message><source>Windowed (Fullscreen)</source><translation>Finestra (schermo intero)</translation></message>
    <message><source>Fullscreen</source><translation>Schermo intero</translation></message>
    <message><source>Sound Hardware Acceleration</source><translation>Accelerazione hardware dell'audio</translation></message>
    <message><source>Graphics API</source><translation>API grafica</translation></message>
    <message><source>DirectX 9</source><translation>DirectX 9</translation></message>
    <message><source>DirectX 11</source><translation>DirectX 11</translation></message>
    <message><source>Launch 32-bit client</source><translation>Avvia il client a 32 bit</translation></message>
    <message><source>Reset all game preferences</source><translation>Ripristina tutte le preferenze di gioco</translation></message>
    <message><source>Restore Defaults</source><translation>Valori predefiniti</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Annulla</translation></message>
</context>
<context>
    <name>InstallScreenClass</name>
    <message><source>Install</source><comment>allcaps</comment><translation>Installa</translation></message>
    <message><source>Manual</source><comment>allcaps</comment><translation>Manuale</translation></message>
    <message><source>Exit</source><comment>allcaps</comment><translation>Esci</translation></message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message><source>Language Preferences</source><translation>Preferenze della lingua</translation></message>
    <message><source>Text Language</source><translation>Lingua dei testi</translation></message>
    <message><source>Speech and Movie Language</source><translation>Lingua di voci e filmati</translation></message>
    <message><source>Region</source><translation>Regione</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Annulla</translation></message>
</context>
<context>
    <name>LanguageSelectionDialog</name>
    <message><source>Please choose at least one language.</source><translation>Scegli almeno una lingua.</translation></message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message><source>Install Language(s)</source><translation>Lingue di installazione</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Annulla</translation></message>
</context>
<context>
    <name>MainWindowClass</name>
    <message><source>Sound</source><translation>Audio</translation></message>
</context>
<context>
    <name>MinSpecGm3</name>
    <message><source>2GB System Memory</source><translation>2 GB di memoria di sistema</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D 2.8GHz or AMD Athlon 64 X2 4400+</source><translation>Pentium D a 2,8 GHz o AMD Athlon 64 X2 4400+</translation></message>
    <message><source>1.5GB System Memory</source><translation>1,5 GB di memoria di sistema</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB di memoria di sistema</translation></message>
    <message><source>Grimor III requires a newer operating system to run.</source><translation>Grimor III richiede un sistema operativo più recente.</translation></message>
</context>
<context>
    <name>MinSpecKv2</name>
    <message><source>2GB System Memory</source><translation>2 GB di memoria di sistema</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>2.6GHz Pentium 4 or equivalent AMD Athlon processor</source><translation>Pentium 4 a 2,6 GHz o processore AMD Athlon equivalente</translation></message>
    <message><source>1.5GB System Memory</source><translation>1,5 GB di memoria di sistema</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB di memoria di sistema</translation></message>
    <message><source>Ironspire II requires a newer operating system to run.</source><translation>Ironspire II richiede un sistema operativo più recente.</translation></message>
</context>
<context>
    <name>MinSpecQor</name>
    <message><source>2GB System Memory</source><translation>2 GB di memoria di sistema</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D or equivalent AMD Athlon processor</source><translation>Pentium D o processore AMD Athlon equivalente</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB di memoria di sistema</translation></message>
    <message><source>Tales of Emberfal requires a newer operating system to run.</source><translation>Tales of Emberfal richiede un sistema operativo più recente.</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialog</name>
    <message><source>Below Minimum Specifications</source><translation>Sotto i requisiti minimi</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialogClass</name>
    <message><source>Unable to Install</source><translation>Impossibile installare</translation></message>
    <message><source>Required Specifications:</source><translation>Requisiti necessari:</translation></message>
    <message><source>More Information</source><comment>allcaps</comment><translation>Altre informazioni</translation></message>
    <message><source>Ok</source><translation>OK</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
</context>
<context>
    <name>OptionScreenClass</name>
    <message><source>You must scroll to the end of the agreement to continue.</source><translation>Scorri fino alla fine del contratto per continuare.</translation></message>
    <message><source>Install Directory</source><translation>Cartella di installazione</translation></message>
    <message><source>Change</source><comment>allcaps</comment><translation>Cambia</translation></message>
    <message><source>Agree</source><comment>allcaps</comment><translation>Accetto</translation></message>
    <message><source>Selected Languages</source><translation>Lingue scelte</translation></message>
</context>
<context>
    <name>OptionsScreen</name>
    <message><source>Choose a Folder</source><translation>Scegli una cartella</translation></message>
    <message><source>Could not install.</source><translation>Impossibile installare.</translation></message>
    <message><source>Invalid installation options. Please try again.</source><translation>Opzioni di installazione non valide. Riprova.</translation></message>
    <message><source>%1 required</source><comment>8GB required</comment><translation>%1 necessari</translation></message>
</context>
<context>
    <name>ProductGm3</name>
    <message><source>Grimor III</source><translation>Grimor III</translation></message>
    <message><source>Grimor III Beta</source><translation>Grimor III Beta</translation></message>
    <message><source>Grimor III Public Test</source><translation>Grimor III - Test pubblico</translation></message>
</context>
<context>
    <name>ProductKv2</name>
    <message><source>Ironspire II</source><translation>Ironspire II</translation></message>
    <message><source>Ironspire II Beta</source><translation>Ironspire II Beta</translation></message>
    <message><source>Ironspire II Public Test</source><translation>Ironspire II - Test pubblico</translation></message>
</context>
<context>
    <name>ProductQor</name>
    <message><source>Tales of Emberfal</source><translation>Tales of Emberfal</translation></message>
    <message><source>Tales of Emberfal Beta</source><translation>Tales of Emberfal Beta</translation></message>
    <message><source>Tales of Emberfal Public Test</source><translation>Tales of Emberfal - Test pubblico</translation></message>
</context>
<context>
    <name>ProgressScreen</name>
    <message><source>TOTAL DOWNLOAD REMAINING:</source><translation>DOWNLOAD RIMANENTE:</translation></message>
    <message><source>/s</source><translation>/s</translation></message>
    <message><source>UPDATING FILES</source><translation>AGGIORNAMENTO DEI FILE</translation></message>
    <message><source>Install not complete.  Are you sure you wish to cancel?</source><translation>L'installazione non è completa. Vuoi davvero annullarla?</translation></message>
    <message><source>The news cannot be shown right now. Check your Internet connection; installing and playing go on.</source><translation>Le notizie non possono essere mostrate in questo momento. Controlla la connessione a Internet; l'installazione e il gioco proseguono.</translation></message>
    <message><source>Installing...</source><translation>Installazione in corso...</translation></message>
    <message><source>Reconfiguring game files. Please wait.</source><translation>Riconfigurazione dei file di gioco. Attendi.</translation></message>
    <message><source>Are you sure you want to stop the optimization process?</source><translation>Vuoi davvero interrompere l'ottimizzazione?</translation></message>
    <message><source>Install complete</source><translation>Installazione completata</translation></message>
    <message><source>Canceling...</source><translation>Annullamento...</translation></message>
    <message><source>Initializing...</source><translation>Inizializzazione...</translation></message>
    <message><source>Game is up to date</source><translation>Il gioco è aggiornato</translation></message>
    <message><source>Repairing...</source><translation>Riparazione in corso...</translation></message>
    <message><source>Skip</source><translation>Salta</translation></message>
    <message><source>Repair complete.</source><translation>Riparazione completata.</translation></message>
    <message><source>Play</source><translation>Gioca</translation></message>
    <message><source>Launching...</source><translation>Avvio...</translation></message>
    <message><source>Downloading data for an upcoming patch.</source><translation>Download dei dati per una prossima patch.</translation></message>
    <message><source>Updating %1</source><translation>Aggiornamento di %1</translation></message>
    <message><source>Recalibrating...</source><translation>Ricalibrazione...</translation></message>
    <message><source>An unknown error (%1) has occured when attempting to download data.</source><translation>Si è verificato un errore sconosciuto (%1) durante il download dei dati.</translation></message>
    <message><source>SETUP</source><translation>PREPARAZIONE</translation></message>
    <message><source>PLAYABLE</source><translation>GIOCABILE</translation></message>
    <message><source>OPTIMAL</source><translation>OTTIMALE</translation></message>
    <message><source>TIME LEFT:</source><translation>TEMPO RIMANENTE:</translation></message>
    <message><source>INSTALLING FILES</source><translation>INSTALLAZIONE DEI FILE</translation></message>
    <message><source>The download has stalled: waiting for the network...</source><translation>Il download si è bloccato: in attesa della rete...</translation></message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message><source>&lt;</source><comment>allcaps</comment><translation>&lt;</translation></message>
    <message><source>&gt;</source><comment>allcaps</comment><translation>&gt;</translation></message>
    <message><source>Play</source><comment>allcaps</comment><translation>Gioca</translation></message>
</context>
<context>
    <name>Prompt</name>
    <message><source>Cancel</source><translation>Annulla</translation></message>
    <message><source>Ok</source><translation>OK</translation></message>
</context>
<context>
    <name>PromptClass</name>
    <message><source>An unknown error occurred.  Please restart the program.  Contact Quillmar Technical Support if the problem persists.</source><translation>Si è verificato un errore sconosciuto. Riavvia il programma. Se il problema persiste, contatta l'assistenza tecnica di Quillmar.</translation></message>
    <message><source>Yes</source><comment>allcaps</comment><translation>Sì</translation></message>
    <message><source>No</source><comment>allcaps</comment><translation>No</translation></message>
</context>
<context>
    <name>Region</name>
    <message><source>Americas</source><translation>Americhe</translation></message>
    <message><source>Europe</source><translation>Europa</translation></message>
    <message><source>Asia</source><translation>Asia</translation></message>
    <message><source>Southeast Asia</source><translation>Sud-est asiatico</translation></message>
    <message><source>Korea / Taiwan</source><translation>Corea / Taiwan</translation></message>
    <message><source>China</source><translation>Cina</translation></message>
</context>
<context>
    <name>Sizes</name>
    <message><source> Bytes</source><translation> byte</translation></message>
    <message><source>KB</source><translation>KB</translation></message>
    <message><source>MB</source><translation>MB</translation></message>
    <message><source>GB</source><translation>GB</translation></message>
    <message><source>%1%</source><translation>%1%</translation></message>
</context>
<context>
    <name>ZozuvEzaroz</name>
    <message><source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source><translation>Si è verificato un errore imprevisto durante l'installazione. Riprova o contatta l'assistenza clienti.</translation></message>
    <message><source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>Impossibile trovare i dati necessari per installare il gioco. Riprova. Se l'errore si ripete, installa %1 come download digitale da Sorvendale.</translation></message>
    <message><source>An unexpected disk error occurred.  Please contact Customer Support.</source><translation>Si è verificato un errore imprevisto del disco. Contatta l'assistenza clienti.</translation></message>
    <message><source>The disk doesn't have enough free space to install %1. Please free up space.</source><translation>Sul disco non c'è abbastanza spazio libero per installare %1. Libera spazio.</translation></message>
    <message><source>An unexpected file management error has occurred.  Please try again.</source><translation>Si è verificato un errore imprevisto nella gestione dei file. Riprova.</translation></message>
    <message><source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Impossibile leggere un file necessario. Chiudi tutte le altre applicazioni, disattiva temporaneamente l'antivirus e riprova.</translation></message>
    <message><source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Impossibile scrivere in un file necessario. Chiudi tutte le altre applicazioni, disattiva temporaneamente l'antivirus e riprova.</translation></message>
    <message><source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source><translation>Impossibile modificare i permessi di un file essenziale. Accedi come amministratore e riprova.</translation></message>
    <message><source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>Impossibile avviare un file essenziale. Chiudi tutte le altre applicazioni, disattiva temporaneamente l'antivirus e riprova. In alternativa, accedi come amministratore e riprova.</translation></message>
    <message><source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Un file necessario è bloccato da un'altra applicazione. Chiudi tutte le altre applicazioni, disattiva temporaneamente l'antivirus e riprova.</translation></message>
    <message><source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Impossibile accedere a una cartella perché è bloccata da un'altra applicazione. Chiudi tutte le altre applicazioni, disattiva temporaneamente l'antivirus e riprova.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>Si è verificato un errore imprevisto nel registro di Sorvendale Update Vedev. Contatta l'assistenza clienti.</translation></message>
    <message><source>Failed to read from the Sorvendale Update Vedev registry. Please contact Customer Support.</source><translation>Impossibile leggere il registro di Sorvendale Update Vedev. Contatta l'assistenza clienti.</translation></message>
    <message><source>Failed to write to the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>Impossibile scrivere nel registro di Sorvendale Update Vedev. Contatta l'assistenza clienti.</translation></message>
    <message><source>An unexpected decryption error occurred.  Please contact Customer Support.</source><translation>Si è verificato un errore imprevisto di decrittazione. Contatta l'assistenza clienti.</translation></message>
    <message><source>An unexpected threading error has occurred.  Please restart your computer and try again.</source><translation>Si è verificato un errore imprevisto nei thread. Riavvia il computer e riprova.</translation></message>
    <message><source>Failed to create thread.  Please restart your computer and try again.</source><translation>Impossibile creare un thread. Riavvia il computer e riprova.</translation></message>
    <message><source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source><translation>Non hai l'autorizzazione per questa operazione perché ti mancano i privilegi necessari. Avvia questo programma come amministratore e riprova. Su Windows, scegli "Sì" se una finestra chiede di consentire modifiche al computer.

Se l'errore si ripete, rivolgiti all'amministratore di sistema o contatta l'assistenza clienti.</translation></message>
    <message><source>Failed to connect to the internet.  Please check your internet connection and try again.</source><translation>Impossibile connettersi a Internet. Controlla la connessione a Internet e riprova.</translation></message>
    <message><source>Failed to download a required file.  Please check your internet connection and try again.</source><translation>Impossibile scaricare un file necessario. Controlla la connessione a Internet e riprova.</translation></message>
    <message><source>This download isn't authorized by the Quillmar Tracker.  Please contact Customer Support.</source><translation>Questo download non è autorizzato dal Quillmar Tracker. Contatta l'assistenza clienti.</translation></message>
    <message><source>Failed to download information about the next patch. Check your network connection.</source><translation>Impossibile scaricare le informazioni sulla prossima patch. Controlla la connessione di rete.</translation></message>
    <message><source>An unexpected streaming error occurred.  Please contact Customer Support.</source><translation>Si è verificato un errore imprevisto nello streaming. Contatta l'assistenza clienti.</translation></message>
    <message><source>Failed to start the streaming download. Please check your internet connection and try again.</source><translation>Impossibile avviare il download in streaming. Controlla la connessione a Internet e riprova.</translation></message>
    <message><source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source><translation>Si è verificato un errore di comunicazione imprevisto. Riprova o contatta l'assistenza clienti.</translation></message>
    <message><source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source><translation>Si è verificato un errore imprevisto nella comunicazione JSON. Contatta l'assistenza clienti.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev.  Please contact Customer Support.</source><translation>Si è verificato un errore imprevisto in Sorvendale Update Vedev. Contatta l'assistenza clienti.</translation></message>
    <message><source>This product or game identifier was not recognized. Please contact Customer Support.</source><translation>L'identificativo del prodotto o del gioco non è stato riconosciuto. Contatta l'assistenza clienti.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found.  Please try again.</source><translation>Impossibile trovare le informazioni necessarie per il registro di Sorvendale Update Vedev. Riprova.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not understood.  Please contact Customer Support.</source><translation>Le informazioni necessarie per il registro di Sorvendale Update Vedev non sono state comprese. Contatta l'assistenza clienti.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found or was not understood.  Please contact Customer Support.</source><translation>Le informazioni necessarie per il registro di Sorvendale Update Vedev non sono state trovate o comprese. Contatta l'assistenza clienti.</translation></message>
    <message><source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source><translation>Si è verificato un errore imprevisto durante il download di un file di backup. Contatta l'assistenza clienti.</translation></message>
    <message><source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source><translation>Si è verificato un errore imprevisto durante la gestione di una risorsa. Contatta l'assistenza clienti.</translation></message>
    <message><source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source><translation>Si è verificato un errore imprevisto durante l'aggiunta di una risorsa figlia. Contatta l'assistenza clienti.</translation></message>
    <message><source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source><translation>Si è verificato un errore imprevisto durante la ricerca di un'attività per questa risorsa. Contatta l'assistenza clienti.</translation></message>
    <message><source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source><translation>Si è verificato un errore imprevisto durante la creazione di una risorsa. Contatta l'assistenza clienti.</translation></message>
    <message><source>An unexpected system error occurred. Please contact customer support.</source><translation>Si è verificato un errore di sistema imprevisto. Contatta l'assistenza clienti.</translation></message>
    <message><source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source><translation>Il sistema operativo non soddisfa i requisiti minimi di %1. L'installazione verrà annullata.</translation></message>
    <message><source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Quillmar Vedev from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>Il servizio Accesso secondario (Esegui come...) del computer è disattivato e impedisce a Quillmar Vedev di funzionare correttamente. Chiudi tutte le altre applicazioni, disattiva temporaneamente l'antivirus e riprova. In alternativa, accedi come amministratore e riprova.</translation></message>
    <message><source>The folder you selected cannot be used. Please select a different folder.</source><translation>Non è possibile usare la cartella selezionata. Selezionane un'altra.</translation></message>
    <message><source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source><translation>Lo spazio sul disco rigido non è sufficiente. Libera spazio o seleziona un'altra unità e riprova.</translation></message>
    <message><source>Please insert the disc labeled %1.</source><translation>Inserisci il disco con l'etichetta %1.</translation></message>
    <message><source>Failed to download a required update. Please check your internet connection and try again.</source><translation>Impossibile scaricare un aggiornamento necessario. Controlla la connessione a Internet e riprova.</translation></message>
    <message><source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source><translation>In questa posizione esiste già una cartella di nome %1. Verrà sostituita e tutti i file che contiene verranno eliminati. Continuare?</translation></message>
    <message><source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source><translation>Non hai l'autorizzazione per usare questa cartella. Scegline un'altra o avvia questo programma come amministratore e riprova.</translation></message>
    <message><source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source><translation>Il percorso del file supera la lunghezza massima di %1 caratteri. Prova a installare in un percorso più corto.</translation></message>
    <message><source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source><translation>Impossibile scaricare un file di installazione necessario (%1). Controlla la connessione a Internet e riprova.</translation></message>
    <message><source>Failed to download a required installation file.  Please check your internet connection and try again.</source><translation>Impossibile scaricare un file di installazione necessario. Controlla la connessione a Internet e riprova.</translation></message>
    <message><source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source><translation>L'applicazione (%1) e il server (%2) non sono riusciti a comunicare correttamente. Riprova o contatta l'assistenza clienti.</translation></message>
    <message><source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>Impossibile avviare l'installazione. Riprova. Se l'errore si ripete, installa %1 come download digitale da Sorvendale.</translation></message>
</context>
</TS>
