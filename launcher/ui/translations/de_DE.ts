<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ConnectionInfoDialog</name>
    <message><source>Couldn't get download connection information.</source><translation>Die Verbindungsdaten des Downloads konnten nicht abgerufen werden.</translation></message>
    <message><source>There is no download in progress.</source><translation>Es läuft gerade kein Download.</translation></message>
    <message><source>Completed: %1 of %2 (%3%)</source><translation>Abgeschlossen: %1 von %2 (%3 %)</translation></message>
    <message><source>Downloaded: %1</source><translation>Heruntergeladen: %1</translation></message>
    <message><source>Download Rate: %1/s</source><translation>Downloadrate: %1/s</translation></message>
    <message><source>Local Address: %1</source><translation>Lokale Adresse: %1</translation></message>
    <message><source>Public Address: %1</source><translation>Öffentliche Adresse: %1</translation></message>
    <message><source>P2P Downloaded: %1</source><translation>P2P heruntergeladen: %1</translation></message>
    <message><source>P2P Download Rate: %1/s</source><translation>P2P-Downloadrate: %1/s</translation></message>
    <message><source>Direct Downloaded: %1</source><translation>Direkt heruntergeladen: %1</translation></message>
    <message><source>Direct Download Rate: %1/s</source><translation>Direkte Downloadrate: %1/s</translation></message>
    <message><source>Uploaded: %1</source><translation>Hochgeladen: %1</translation></message>
    <message><source>Upload Rate: %1/s</source><translation>Uploadrate: %1/s</translation></message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message><source>Connection Information</source><translation>Verbindungsinformationen</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
</context>
<context>
    <name>Corvane::FlowController</name>
    <message><source>The Sorvendale Update Vedev is not running and could not be started.  Please restart %1.  If this happens again, reinstall it or contact Customer Support.</source><translation>Der Sorvendale Update Vedev läuft nicht und konnte nicht gestartet werden. Bitte starten Sie %1 neu. Geschieht dies wieder, installieren Sie ihn neu oder wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>The Sorvendale Update Vedev did not answer in time.  Please try again.  If this happens again, restart your computer.</source><translation>Der Sorvendale Update Vedev hat nicht rechtzeitig geantwortet. Bitte versuchen Sie es erneut. Geschieht dies wieder, starten Sie Ihren Computer neu.</translation></message>
    <message><source>The installation of %1 was interrupted: the Sorvendale Update Vedev stopped and did not take it up again.  Please start %2 again to install %1.</source><translation>Die Installation von %1 wurde unterbrochen: Der Sorvendale Update Vedev wurde beendet und hat sie nicht wieder aufgenommen. Bitte starten Sie %2 erneut, um %1 zu installieren.</translation></message>
    <message><source>An internal error occurred, please restart.  If problems persist contact customer support.</source><translation>Ein interner Fehler ist aufgetreten, bitte starten Sie neu. Besteht das Problem weiter, wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>A communication error occurred, please restart.  If problems persist contact customer support.</source><translation>Ein Kommunikationsfehler ist aufgetreten, bitte starten Sie neu. Besteht das Problem weiter, wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?"</source><translation>%1 kann nicht aus einem Ordner gestartet werden, dessen Name eines dieser Zeichen enthält: *&gt;&lt;|?"</translation></message>
    <message><source>Failed to retrieve %1 properties.</source><translation>Die Eigenschaften von %1 konnten nicht abgerufen werden.</translation></message>
    <message><source>%1 is already running.</source><translation>%1 läuft bereits.</translation></message>
    <message><source>The Quillmar Launcher must be in the same folder as a Quillmar game.</source><translation>Der Quillmar Launcher muss im selben Ordner liegen wie ein Quillmar-Spiel.</translation></message>
    <message><source>Unknown Tome Path Error (%1)</source><translation>Unbekannter Fehler im Installationspfad (%1)</translation></message>
    <message><source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source><translation>Das Setup-Programm von %1 kann nicht aus einem Ordner mit Sonderzeichen im Namen (etwa Fragezeichen) gestartet werden. Bitte verschieben Sie es in einen anderen Ordner (oder benennen Sie den Ordner um) und versuchen Sie es erneut.</translation></message>
    <message><source>Game is already running.</source><translation>Das Spiel läuft bereits.</translation></message>
    <message><source>Failed to update tools.</source><translation>Die Werkzeuge konnten nicht aktualisiert werden.</translation></message>
    <message><source>Tools</source><translation>Werkzeuge</translation></message>
</context>
<context>
    <name>Corvane::MainWindow</name>
    <message><source>Are you sure you want to reset all game preferences?</source><translation>Möchten Sie wirklich alle Spieleinstellungen zurücksetzen?</translation></message>
    <message><source>The %1 launcher is already running. Please close it before running the %2 launcher.</source><translation>Der Launcher von %1 läuft bereits. Bitte schließen Sie ihn, bevor Sie den Launcher von %2 starten.</translation></message>
    <message><source>Options</source><translation>Optionen</translation></message>
    <message><source>Info</source><translation>Info</translation></message>
    <message><source>Help</source><translation>Hilfe</translation></message>
    <message><source>Game Preferences</source><translation>Spieleinstellungen</translation></message>
    <message><source>Reset Game Preferences</source><translation>Spieleinstellungen zurücksetzen</translation></message>
    <message><source>Language Preferences</source><translation>Spracheinstellungen</translation></message>
    <message><source>Downloader Preferences</source><translation>Downloader-Einstellungen</translation></message>
    <message><source>Parental Controls</source><translation>Jugendschutz</translation></message>
    <message><source>Download Public Test</source><translation>Öffentlichen Test herunterladen</translation></message>
    <message><source>Play Public Test</source><translation>Öffentlichen Test spielen</translation></message>
    <message><source>Connection Information</source><translation>Verbindungsinformationen</translation></message>
    <message><source>Community Website</source><translation>Community-Website</translation></message>
    <message><source>Forums</source><translation>Foren</translation></message>
    <message><source>Technical Support</source><translation>Technischer Support</translation></message>
    <message><source>Repair Tool</source><translation>Reparaturprogramm</translation></message>
    <message><source>%1 will be closed to run this repair tool.  Do you want to continue?</source><translation>%1 wird geschlossen, um das Reparaturprogramm auszuführen. Möchten Sie fortfahren?</translation></message>
    <message><source>Please run the game launcher from your game directory.</source><translation>Bitte starten Sie den Launcher aus dem Ordner Ihres Spiels.</translation></message>
    <message><source>Product code (%1) not recognized.</source><translation>Produktcode (%1) nicht erkannt.</translation></message>
</context>
<context>
    <name>CorvaneCommon</name>
    <message><source>Quillmar Launcher</source><translation>Quillmar Launcher</translation></message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message><source>Downloader Preferences</source><translation>Downloader-Einstellungen</translation></message>
    <message><source>Enable Peer-to-Peer Transfer</source><translation>Peer-to-Peer-Übertragung aktivieren</translation></message>
    <message><source>In some situations, you may need to disable Peer-to-Peer Transfer.</source><translation>In manchen Situationen müssen Sie die Peer-to-Peer-Übertragung deaktivieren.</translation></message>
    <message><source>Allow quick play regardless of network speed</source><translation>Schnellstart unabhängig von der Netzwerkgeschwindigkeit erlauben</translation></message>
    <message><source>By checking this option you can start to play more quickly and continue to download game data while you play. If you have low bandwidth your game performance may suffer.</source><translation>Mit dieser Option können Sie früher spielen und die Spieldaten werden während des Spielens weiter heruntergeladen. Bei geringer Bandbreite kann die Spielleistung leiden.</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Abbrechen</translation></message>
    <message><source>Download while playing game</source><translation>Während des Spielens herunterladen</translation></message>
    <message><source>Download after playing game</source><translation>Nach dem Spielen herunterladen</translation></message>
</context>
<context>
    <name>DriverCheck</name>
    <message><source>We have detected that your video driver may be out of date which may cause performance issues when playing %1.</source><translation>Ihr Grafiktreiber ist möglicherweise veraltet. Das kann beim Spielen von %1 die Leistung beeinträchtigen.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with %1.</source><translation>Ihr Grafiktreiber ist möglicherweise nicht mit %1 kompatibel.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with some older video cards when playing %1.</source><translation>Ihr Grafiktreiber ist beim Spielen von %1 möglicherweise nicht mit einigen älteren Grafikkarten kompatibel.</translation></message>
    <message><source>Your system does not meet our minimum recommended specs for %1 and the gameplay experience may be poor.</source><translation>Ihr System erfüllt nicht unsere empfohlenen Mindestanforderungen für %1. Das Spielerlebnis kann darunter leiden.</translation></message>
    <message><source>We have detected that your video driver is not compatible with %1.</source><translation>Ihr Grafiktreiber ist nicht mit %1 kompatibel.</translation></message>
    <message><source>We have detected that your video card is not supported by %1.</source><translation>Ihre Grafikkarte wird von %1 nicht unterstützt.</translation></message>
    <message><source>Do you want to visit the Quillmar support site for more information?</source><translation>Möchten Sie die Quillmar-Supportseite mit weiteren Informationen besuchen?</translation></message>
    <message><source>Operating System</source><translation>Betriebssystem</translation></message>
    <message><source>: </source><translation>: </translation></message>
    <message><source>Video Card</source><translation>Grafikkarte</translation></message>
</context>
<context>
    <name>GamePreferenceDialog</name>
    <message><source>Game Preferences</source><translation>Spieleinstellungen</translation></message>
    <message><source>Display Mode</source><translation>Anzeigemodus</translation></message>
    <message><source>Windowed</source><translation>Fenster</translation></message>
    <message><source>Windowed (Fullscreen)</source><translation>Fenster (Vollbild)</translation></message>
    <message><source>Fullscreen</source><translation>Vollbild</translation></message>
    <message><source>Sound Hardware Acceleration</source><translation>Hardwarebeschleunigung für Ton</translation></message>
    <message><source>Graphics API</source><translation>Grafik-API</translation></message>
    <message><source>DirectX 9</source><translation>DirectX 9</translation></message>
    <message><source>DirectX 11</source><translation>DirectX 11</translation></message>
    <message><source>Launch 32-bit client</source><translation>32-Bit-Client starten</translation></message>
    <message><source>Reset all game preferences</source><translation>Alle Spieleinstellungen zurücksetzen</translation></message>
    <message><source>Restore Defaults</source><translation>Standard wiederherstellen</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Abbrechen</translation></message>
</context>
<context>
    <name>InstallScreenClass</name>
    <message><source>Install</source><comment>allcaps</comment><translation>Installieren</translation></message>
    <message><source>Manual</source><comment>allcaps</comment><translation>Handbuch</translation></message>
    <message><source>Exit</source><comment>allcaps</comment><translation>Beenden</translation></message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message><source>Language Preferences</source><translation>Spracheinstellungen</translation></message>
    <message><source>Text Language</source><translation>Textsprache</translation></message>
    <message><source>Speech and Movie Language</source><translation>Sprache für Sprachausgabe und Filme</translation></message>
    <message><source>Region</source><translation>Region</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Abbrechen</translation></message>
</context>
<context>
    <name>LanguageSelectionDialog</name>
    <message><source>Please choose at least one language.</source><translation>Bitte wählen Sie mindestens eine Sprache.</translation></message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message><source>Install Language(s)</source><translation>Installationssprache(n)</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Abbrechen</translation></message>
</context>
<context>
    <name>MainWindowClass</name>
    <message><source>Sound</source><translation>Ton</translation></message>
</context>
<context>
    <name>MinSpecGm3</name>
    <message><source>2GB System Memory</source><translation>2 GB Arbeitsspeicher</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D 2.8GHz or AMD Athlon 64 X2 4400+</source><translation>Pentium D 2,8 GHz oder AMD Athlon 64 X2 4400+</translation></message>
    <message><source>1.5GB System Memory</source><translation>1,5 GB Arbeitsspeicher</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB Arbeitsspeicher</translation></message>
    <message><source>Grimor III requires a newer operating system to run.</source><translation>Grimor III benötigt ein neueres Betriebssystem.</translation></message>
</context>
<context>
    <name>MinSpecKv2</name>
    <message><source>2GB System Memory</source><translation>2 GB Arbeitsspeicher</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>2.6GHz Pentium 4 or equivalent AMD Athlon processor</source><translation>Pentium 4 mit 2,6 GHz oder gleichwertiger AMD-Athlon-Prozessor</translation></message>
    <message><source>1.5GB System Memory</source><translation>1,5 GB Arbeitsspeicher</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB Arbeitsspeicher</translation></message>
    <message><source>Ironspire II requires a newer operating system to run.</source><translation>Ironspire II benötigt ein neueres Betriebssystem.</translation></message>
</context>
<context>
    <name>MinSpecQor</name>
    <message><source>2GB System Memory</source><translation>2 GB Arbeitsspeicher</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D or equivalent AMD Athlon processor</source><translation>Pentium D oder gleichwertiger AMD-Athlon-Prozessor</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB Arbeitsspeicher</translation></message>
    <message><source>Tales of Emberfal requires a newer operating system to run.</source><translation>Tales of Emberfal benötigt ein neueres Betriebssystem.</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialog</name>
    <message><source>Below Minimum Specifications</source><translation>Unter den Mindestanforderungen</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialogClass</name>
    <message><source>Unable to Install</source><translation>Installation nicht möglich</translation></message>
    <message><source>Required Specifications:</source><translation>Erforderliche Systemausstattung:</translation></message>
    <message><source>More Information</source><comment>allcaps</comment><translation>Weitere Informationen</translation></message>
    <message><source>Ok</source><translation>OK</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
</context>
<context>
    <name>OptionScreenClass</name>
    <message><source>You must scroll to the end of the agreement to continue.</source><translation>Bitte scrollen Sie bis zum Ende der Vereinbarung, um fortzufahren.</translation></message>
    <message><source>Install Directory</source><translation>Installationsordner</translation></message>
    <message><source>Change</source><comment>allcaps</comment><translation>Ändern</translation></message>
    <message><source>Agree</source><comment>allcaps</comment><translation>Zustimmen</translation></message>
    <message><source>Selected Languages</source><translation>Gewählte Sprachen</translation></message>
</context>
<context>
    <name>OptionsScreen</name>
    <message><source>Choose a Folder</source><translation>Ordner wählen</translation></message>
    <message><source>Could not install.</source><translation>Installation nicht möglich.</translation></message>
    <message><source>Invalid installation options. Please try again.</source><translation>Ungültige Installationsoptionen. Bitte versuchen Sie es erneut.</translation></message>
    <message><source>%1 required</source><comment>8GB required</comment><translation>%1 erforderlich</translation></message>
</context>
<context>
    <name>ProductGm3</name>
    <message><source>Grimor III</source><translation>Grimor III</translation></message>
    <message><source>Grimor III Beta</source><translation>Grimor III Beta</translation></message>
    <message><source>Grimor III Public Test</source><translation>Grimor III – Öffentlicher Test</translation></message>
</context>
<context>
    <name>ProductKv2</name>
    <message><source>Ironspire II</source><translation>Ironspire II</translation></message>
    <message><source>Ironspire II Beta</source><translation>Ironspire II Beta</translation></message>
    <message><source>Ironspire II Public Test</source><translation>Ironspire II – Öffentlicher Test</translation></message>
</context>
<context>
    <name>ProductQor</name>
    <message><source>Tales of Emberfal</source><translation>Tales of Emberfal</translation></message>
    <message><source>Tales of Emberfal Beta</source><translation>Tales of Emberfal Beta</translation></message>
    <message><source>Tales of Emberfal Public Test</source><translation>Tales of Emberfal – Öffentlicher Test</translation></message>
</context>
<context>
    <name>ProgressScreen</name>
    <message><source>TOTAL DOWNLOAD REMAINING:</source><translation>VERBLEIBENDER DOWNLOAD:</translation></message>
    <message><source>/s</source><translation>/s</translation></message>
    <message><source>UPDATING FILES</source><translation>DATEIEN WERDEN AKTUALISIERT</translation></message>
    <message><source>Install not complete.  Are you sure you wish to cancel?</source><translation>Die Installation ist nicht abgeschlossen. Möchten Sie wirklich abbrechen?</translation></message>
    <message><source>The news cannot be shown right now. Check your Internet connection; installing and playing go on.</source><translation>Die Neuigkeiten können gerade nicht angezeigt werden. Prüfen Sie Ihre Internetverbindung; Installieren und Spielen gehen weiter.</translation></message>
    <message><source>Installing...</source><translation>Installation läuft ...</translation></message>
    <message><source>Reconfiguring game files. Please wait.</source><translation>Spieldateien werden neu eingerichtet. Bitte warten.</translation></message>
    <message><source>Are you sure you want to stop the optimization process?</source><translation>Möchten Sie die Optimierung wirklich beenden?</translation></message>
    <message><source>Install complete</source><translation>Installation abgeschlossen</translation></message>
    <message><source>Canceling...</source><translation>Wird abgebrochen ...</translation></message>
    <message><source>Initializing...</source><translation>Wird vorbereitet ...</translation></message>
    <message><source>Game is up to date</source><translation>Das Spiel ist aktuell</translation></message>
    <message><source>Repairing...</source><translation>Wird repariert ...</translation></message>
    <message><source>Skip</source><translation>Überspringen</translation></message>
    <message><source>Repair complete.</source><translation>Reparatur abgeschlossen.</translation></message>
    <message><source>Play</source><translation>Spielen</translation></message>
    <message><source>Launching...</source><translation>Wird gestartet ...</translation></message>
    <message><source>Downloading data for an upcoming patch.</source><translation>Daten für einen kommenden Patch werden heruntergeladen.</translation></message>
    <message><source>Updating %1</source><translation>%1 wird aktualisiert</translation></message>
    <message><source>Recalibrating...</source><translation>Wird neu berechnet ...</translation></message>
    <message><source>An unknown error (%1) has occured when attempting to download data.</source><translation>Beim Herunterladen der Daten ist ein unbekannter Fehler (%1) aufgetreten.</translation></message>
    <message><source>SETUP</source><translation>EINRICHTUNG</translation></message>
    <message><source>PLAYABLE</source><translation>SPIELBAR</translation></message>
    <message><source>OPTIMAL</source><translation>OPTIMAL</translation></message>
    <message><source>TIME LEFT:</source><translation>VERBLEIBENDE ZEIT:</translation></message>
    <message><source>INSTALLING FILES</source><translation>DATEIEN WERDEN INSTALLIERT</translation></message>
    <message><source>The download has stalled: waiting for the network...</source><translation>Der Download stockt: Warten auf das Netzwerk ...</translation></message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message><source>&lt;</source><comment>allcaps</comment><translation>&lt;</translation></message>
    <message><source>&gt;</source><comment>allcaps</comment><translation>&gt;</translation></message>
    <message><source>Play</source><comment>allcaps</comment><translation>Spielen</translation></message>
</context>
<context>
    <name>Prompt</name>
    <message><source>Cancel</source><translation>Abbrechen</translation></message>
    <message><source>Ok</source><translation>OK</translation></message>
</context>
<context>
    <name>PromptClass</name>
    <message><source>An unknown error occurred.  Please restart the program.  Contact Quillmar Technical Support if the problem persists.</source><translation>Ein unbekannter Fehler ist aufgetreten. Bitte starten Sie das Programm neu. Besteht das Problem weiter, wenden Sie sich an den technischen Support von Quillmar.</translation></message>
    <message><source>Yes</source><comment>allcaps</comment><translation>Ja</translation></message>
    <message><source>No</source><comment>allcaps</comment><translation>Nein</translation></message>
</context>
<context>
    <name>Region</name>
    <message><source>Americas</source><translation>Amerika</translation></message>
    <message><source>Europe</source><translation>Europa</translation></message>
    <message><source>Asia</source><translation>Asien</translation></message>
    <message><source>Southeast Asia</source><translation>Südostasien</translation></message>
    <message><source>Korea / Taiwan</source><translation>Korea / Taiwan</translation></message>
    <message><source>China</source><translation>China</translation></message>
</context>
<context>
    <name>Sizes</name>
    <message><source> Bytes</source><translation> Byte</translation></message>
    <message><source>KB</source><translation>KB</translation></message>
    <message><source>MB</source><translation>MB</translation></message>
    <message><source>GB</source><translation>GB</translation></message>
    <message><source>%1%</source><translation>%1 %</translation></message>
</context>
<context>
    <name>ZozuvEzaroz</name>
    <message><source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source><translation>Bei der Installation ist ein unerwarteter Fehler aufgetreten. Bitte versuchen Sie es erneut oder wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>Für die Installation benötigte Daten wurden nicht gefunden. Bitte versuchen Sie es erneut. Tritt der Fehler wieder auf, installieren Sie %1 bitte als digitalen Download über Sorvendale.</translation></message>
    <message><source>An unexpected disk error occurred.  Please contact Customer Support.</source><translation>Ein unerwarteter Datenträgerfehler ist aufgetreten. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>The disk doesn't have enough free space to install %1. Please free up space.</source><translation>Auf dem Datenträger ist nicht genug Platz, um %1 zu installieren. Bitte geben Sie Speicherplatz frei.</translation></message>
    <message><source>An unexpected file management error has occurred.  Please try again.</source><translation>Bei der Dateiverwaltung ist ein unerwarteter Fehler aufgetreten. Bitte versuchen Sie es erneut.</translation></message>
    <message><source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Eine benötigte Datei konnte nicht gelesen werden. Bitte schließen Sie alle anderen Programme, deaktivieren Sie vorübergehend Ihr Antivirenprogramm und versuchen Sie es erneut.</translation></message>
    <message><source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>In eine benötigte Datei konnte nicht geschrieben werden. Bitte schließen Sie alle anderen Programme, deaktivieren Sie vorübergehend Ihr Antivirenprogramm und versuchen Sie es erneut.</translation></message>
    <message><source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source><translation>Die Zugriffsrechte einer wichtigen Datei konnten nicht geändert werden. Bitte melden Sie sich als Administrator an und versuchen Sie es erneut.</translation></message>
    <message><source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>Eine wichtige Datei konnte nicht gestartet werden. Bitte schließen Sie alle anderen Programme, deaktivieren Sie vorübergehend Ihr Antivirenprogramm und versuchen Sie es erneut. Sie können sich auch als Administrator anmelden und es erneut versuchen.</translation></message>
    <message><source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Eine benötigte Datei wird von einem anderen Programm gesperrt. Bitte schließen Sie alle anderen Programme, deaktivieren Sie vorübergehend Ihr Antivirenprogramm und versuchen Sie es erneut.</translation></message>
    <message><source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Auf einen Ordner kann nicht zugegriffen werden, weil ein anderes Programm ihn sperrt. Bitte schließen Sie alle anderen Programme, deaktivieren Sie vorübergehend Ihr Antivirenprogramm und versuchen Sie es erneut.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>In der Registrierung des Sorvendale Update Vedev ist ein unerwarteter Fehler aufgetreten. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>Failed to read from the Sorvendale Update Vedev registry. Please contact Customer Support.</source><translation>Die Registrierung des Sorvendale Update Vedev konnte nicht gelesen werden. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>Failed to write to the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>In die Registrierung des Sorvendale Update Vedev konnte nicht geschrieben werden. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>An unexpected decryption error occurred.  Please contact Customer Support.</source><translation>Beim Entschlüsseln ist ein unerwarteter Fehler aufgetreten. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>An unexpected threading error has occurred.  Please restart your computer and try again.</source><translation>Ein unerwarteter Thread-Fehler ist aufgetreten. Bitte starten Sie Ihren Computer neu und versuchen Sie es erneut.</translation></message>
    <message><source>Failed to create thread.  Please restart your computer and try again.</source><translation>Ein Thread konnte nicht erstellt werden. Bitte starten Sie Ihren Computer neu und versuchen Sie es erneut.</translation></message>
    <message><source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source><translation>Ihnen fehlen die nötigen Rechte für diese Aktion. Bitte führen Sie dieses Programm als Administrator aus und versuchen Sie es erneut. Unter Windows wählen Sie „Ja“, wenn ein Fenster fragt, ob Änderungen an Ihrem Computer erlaubt werden sollen.

Tritt der Fehler wieder auf, wenden Sie sich bitte an Ihren Systemadministrator oder an den Kundendienst.</translation></message>
    <message><source>Failed to connect to the internet.  Please check your internet connection and try again.</source><translation>Es konnte keine Verbindung zum Internet hergestellt werden. Bitte prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation></message>
    <message><source>Failed to download a required file.  Please check your internet connection and try again.</source><translation>Eine benötigte Datei konnte nicht heruntergeladen werden. Bitte prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation></message>
    <message><source>This download isn't authorized by the Quillmar Tracker.  Please contact Customer Support.</source><translation>Dieser Download ist vom Quillmar Tracker nicht freigegeben. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>Failed to download information about the next patch. Check your network connection.</source><translation>Die Informationen zum nächsten Patch konnten nicht heruntergeladen werden. Bitte prüfen Sie Ihre Netzwerkverbindung.</translation></message>
    <message><source>An unexpected streaming error occurred.  Please contact Customer Support.</source><translation>Beim Streaming ist ein unerwarteter Fehler aufgetreten. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>Failed to start the streaming download. Please check your internet connection and try again.</source><translation>Der Streaming-Download konnte nicht gestartet werden. Bitte prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation></message>
    <message><source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source><translation>Bei der Kommunikation ist ein unerwarteter Fehler aufgetreten. Bitte versuchen Sie es erneut oder wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source><translation>Bei der JSON-Kommunikation ist ein unerwarteter Fehler aufgetreten. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev.  Please contact Customer Support.</source><translation>Im Sorvendale Update Vedev ist ein unerwarteter Fehler aufgetreten. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>This product or game identifier was not recognized. Please contact Customer Support.</source><translation>Diese Produkt- oder Spielkennung wurde nicht erkannt. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found.  Please try again.</source><translation>Für die Registrierung des Sorvendale Update Vedev benötigte Informationen wurden nicht gefunden. Bitte versuchen Sie es erneut.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not understood.  Please contact Customer Support.</source><translation>Für die Registrierung des Sorvendale Update Vedev benötigte Informationen wurden nicht verstanden. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found or was not understood.  Please contact Customer Support.</source><translation>Für die Registrierung des Sorvendale Update Vedev benötigte Informationen wurden nicht gefunden oder nicht verstanden. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source><translation>Beim Herunterladen einer Sicherungsdatei ist ein unerwarteter Fehler aufgetreten. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source><translation>Beim Bearbeiten einer Ressource ist ein unerwarteter Fehler aufgetreten. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source><translation>Beim Hinzufügen einer untergeordneten Ressource ist ein unerwarteter Fehler aufgetreten. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source><translation>Bei der Suche nach einer Aufgabe für diese Ressource ist ein unerwarteter Fehler aufgetreten. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source><translation>Beim Erstellen einer Ressource ist ein unerwarteter Fehler aufgetreten. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>An unexpected system error occurred. Please contact customer support.</source><translation>Ein unerwarteter Systemfehler ist aufgetreten. Bitte wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source><translation>Ihr Betriebssystem erfüllt nicht die Mindestanforderungen für %1. Die Installation wird abgebrochen.</translation></message>
    <message><source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Quillmar Vedev from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>Der Dienst „Sekundäre Anmeldung“ (Ausführen als ...) Ihres Computers ist deaktiviert, daher kann der Quillmar Vedev nicht richtig arbeiten. Bitte schließen Sie alle anderen Programme, deaktivieren Sie vorübergehend Ihr Antivirenprogramm und versuchen Sie es erneut. Sie können sich auch als Administrator anmelden und es erneut versuchen.</translation></message>
    <message><source>The folder you selected cannot be used. Please select a different folder.</source><translation>Der gewählte Ordner kann nicht verwendet werden. Bitte wählen Sie einen anderen Ordner.</translation></message>
    <message><source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source><translation>Auf Ihrer Festplatte ist nicht genug Platz. Bitte geben Sie Speicherplatz frei oder wählen Sie ein anderes Laufwerk und versuchen Sie es erneut.</translation></message>
    <message><source>Please insert the disc labeled %1.</source><translation>Bitte legen Sie den Datenträger mit der Aufschrift %1 ein.</translation></message>
    <message><source>Failed to download a required update. Please check your internet connection and try again.</source><translation>Ein benötigtes Update konnte nicht heruntergeladen werden. Bitte prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation></message>
    <message><source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source><translation>An diesem Ort gibt es bereits einen Ordner namens %1. Der vorhandene Ordner wird ersetzt und alle Dateien darin werden gelöscht. Ist das in Ordnung?</translation></message>
    <message><source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source><translation>Sie haben keine Berechtigung, diesen Ordner zu verwenden. Bitte wählen Sie einen anderen Ordner oder führen Sie dieses Programm als Administrator aus und versuchen Sie es erneut.</translation></message>
    <message><source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source><translation>Der Dateipfad ist länger als die zulässigen %1 Zeichen. Bitte installieren Sie in einen Ordner mit kürzerem Pfad.</translation></message>
    <message><source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source><translation>Eine benötigte Installationsdatei (%1) konnte nicht heruntergeladen werden. Bitte prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation></message>
    <message><source>Failed to download a required installation file.  Please check your internet connection and try again.</source><translation>Eine benötigte Installationsdatei konnte nicht heruntergeladen werden. Bitte prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation></message>
    <message><source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source><translation>Die Anwendung (%1) und der Server (%2) konnten sich nicht verständigen. Bitte versuchen Sie es erneut oder wenden Sie sich an den Kundendienst.</translation></message>
    <message><source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>Ihre Installation konnte nicht gestartet werden. Bitte versuchen Sie es erneut. Tritt der Fehler wieder auf, installieren Sie %1 bitte als digitalen Download über Sorvendale.</translation></message>
</context>
</TS>
