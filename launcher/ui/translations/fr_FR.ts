<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>ConnectionInfoDialog</name>
    <message><source>Couldn't get download connection information.</source><translation>Impossible d'obtenir les informations de connexion du téléchargement.</translation></message>
    <message><source>There is no download in progress.</source><translation>Aucun téléchargement en cours.</translation></message>
    <message><source>Completed: %1 of %2 (%3%)</source><translation>Terminé : %1 sur %2 (%3 %)</translation></message>
    <message><source>Downloaded: %1</source><translation>Téléchargé : %1</translation></message>
    <message><source>Download Rate: %1/s</source><translation>Débit de téléchargement : %1/s</translation></message>
    <message><source>Local Address: %1</source><translation>Adresse locale : %1</translation></message>
    <message><source>Public Address: %1</source><translation>Adresse publique : %1</translation></message>
    <message><source>P2P Downloaded: %1</source><translation>Téléchargé en P2P : %1</translation></message>
    <message><source>P2P Download Rate: %1/s</source><translation>Débit P2P : %1/s</translation></message>
    <message><source>Direct Downloaded: %1</source><translation>Téléchargé en direct : %1</translation></message>
    <message><source>Direct Download Rate: %1/s</source><translation>Débit direct : %1/s</translation></message>
    <message><source>Uploaded: %1</source><translation>Envoyé : %1</translation></message>
    <message><source>Upload Rate: %1/s</source><translation>Débit d'envoi : %1/s</translation></message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message><source>Connection Information</source><translation>Informations de connexion</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
</context>
<context>
    <name>Corvane::FlowController</name>
    <message><source>The Sorvendale Update Vedev is not running and could not be started.  Please restart %1.  If this happens again, reinstall it or contact Customer Support.</source><translation>Le Sorvendale Update Vedev ne fonctionne pas et n'a pas pu être démarré. Redémarrez %1. Si cela se reproduit, réinstallez-le ou contactez le service client.</translation></message>
    <message><source>The Sorvendale Update Vedev did not answer in time.  Please try again.  If this happens again, restart your computer.</source><translation>Le Sorvendale Update Vedev n'a pas répondu à temps. Veuillez réessayer. Si cela se reproduit, redémarrez votre ordinateur.</translation></message>
    <message><source>The installation of %1 was interrupted: the Sorvendale Update Vedev stopped and did not take it up again.  Please start %2 again to install %1.</source><translation>L'installation de %1 a été interrompue : le Sorvendale Update Vedev s'est arrêté et ne l'a pas reprise. Relancez %2 pour installer %1.</translation></message>
    <message><source>An internal error occurred, please restart.  If problems persist contact customer support.</source><translation>Une erreur interne s'est produite, veuillez redémarrer. Si le problème persiste, contactez le service client.</translation></message>
    <message><source>A communication error occurred, please restart.  If problems persist contact customer support.</source><translation>Une erreur de communication s'est produite, veuillez redémarrer. Si le problème persiste, contactez le service client.</translation></message>
    <message><source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?"</source><translation>%1 ne peut pas être lancé depuis un dossier dont le nom contient l'un de ces caractères : *&gt;&lt;|?"</translation></message>
    <message><source>Failed to retrieve %1 properties.</source><translation>Impossible d'obtenir les propriétés de %1.</translation></message>
    <message><source>%1 is already running.</source><translation>%1 est déjà ouvert.</translation></message>
    <message><source>The Quillmar Launcher must be in the same folder as a Quillmar game.</source><translation>Le Quillmar Launcher doit se trouver dans le même dossier qu'un jeu Quillmar.</translation></message>
    <message><source>Unknown Tome Path Error (%1)</source><translation>Erreur inconnue du chemin d'installation (%1)</translation></message>
    <message><source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source><translation>Le programme d'installation de %1 ne peut pas s'exécuter depuis un dossier dont le nom contient des caractères spéciaux (comme des points d'interrogation). Déplacez-le dans un autre dossier (ou renommez le dossier) et réessayez.</translation></message>
    <message><source>Game is already running.</source><translation>Le jeu est déjà en cours d'exécution.</translation></message>
    <message><source>Failed to update tools.</source><translation>Impossible de mettre à jour les outils.</translation></message>
    <message><source>Tools</source><translation>Outils</translation></message>
</context>
<context>
    <name>Corvane::MainWindow</name>
    <message><source>Are you sure you want to reset all game preferences?</source><translation>Voulez-vous vraiment réinitialiser toutes les préférences du jeu ?</translation></message>
    <message><source>The %1 launcher is already running. Please close it before running the %2 launcher.</source><translation>Le launcher de %1 est déjà ouvert. Fermez-le avant de lancer celui de %2.</translation></message>
    <message><source>Options</source><translation>Options</translation></message>
    <message><source>Info</source><translation>Infos</translation></message>
    <message><source>Help</source><translation>Aide</translation></message>
    <message><source>Game Preferences</source><translation>Préférences du jeu</translation></message>
    <message><source>Reset Game Preferences</source><translation>Réinitialiser les préférences du jeu</translation></message>
    <message><source>Language Preferences</source><translation>Préférences de langue</translation></message>
    <message><source>Downloader Preferences</source><translation>Préférences du téléchargeur</translation></message>
    <message><source>Parental Controls</source><translation>Contrôle parental</translation></message>
    <message><source>Download Public Test</source><translation>Télécharger le test public</translation></message>
    <message><source>Play Public Test</source><translation>Jouer au test public</translation></message>
    <message><source>Connection Information</source><translation>Informations de connexion</translation></message>
    <message><source>Community Website</source><translation>Site de la communauté</translation></message>
    <message><source>Forums</source><translation>Forums</translation></message>
    <message><source>Technical Support</source><translation>Assistance technique</translation></message>
    <message><source>Repair Tool</source><translation>Outil de réparation</translation></message>
    <message><source>%1 will be closed to run this repair tool.  Do you want to continue?</source><translation>%1 va être fermé pour lancer l'outil de réparation. Voulez-vous continuer ?</translation></message>
    <message><source>Please run the game launcher from your game directory.</source><translation>Lancez le launcher depuis le dossier de votre jeu.</translation></message>
    <message><source>Product code (%1) not recognized.</source><translation>Code de produit (%1) non reconnu.</translation></message>
</context>
<context>
    <name>CorvaneCommon</name>
    <message><source>Quillmar Launcher</source><translation>Quillmar Launcher</translation></message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message><source>Downloader Preferences</source><translation>Préférences du téléchargeur</translation></message>
    <message><source>Enable Peer-to-Peer Transfer</source><translation>Activer le transfert pair à pair</translation></message>
    <message><source>In some situations, you may need to disable Peer-to-Peer Transfer.</source><translation>Dans certains cas, il peut être nécessaire de désactiver le transfert pair à pair.</translation></message>
    <message><source>Allow quick play regardless of network speed</source><translation>Autoriser le jeu rapide quelle que soit la vitesse du réseau</translation></message>
    <message><source>By checking this option you can start to play more quickly and continue to download game data while you play. If you have low bandwidth your game performance may suffer.</source><translation>Avec cette option, vous pouvez jouer plus tôt : les données du jeu continuent de se télécharger pendant que vous jouez. Avec une faible bande passante, les performances du jeu peuvent en souffrir.</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Annuler</translation></message>
    <message><source>Download while playing game</source><translation>Télécharger pendant le jeu</translation></message>
    <message><source>Download after playing game</source><translation>Télécharger après le jeu</translation></message>
</context>
<context>
    <name>DriverCheck</name>
    <message><source>We have detected that your video driver may be out of date which may cause performance issues when playing %1.</source><translation>Votre pilote graphique n'est peut-être plus à jour, ce qui peut nuire aux performances de %1.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with %1.</source><translation>Votre pilote graphique est peut-être incompatible avec %1.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with some older video cards when playing %1.</source><translation>Votre pilote graphique est peut-être incompatible avec certaines cartes graphiques anciennes pour jouer à %1.</translation></message>
    <message><source>Your system does not meet our minimum recommended specs for %1 and the gameplay experience may be poor.</source><translation>Votre système n'atteint pas la configuration minimale recommandée pour %1 ; l'expérience de jeu risque d'en souffrir.</translation></message>
    <message><source>We have detected that your video driver is not compatible with %1.</source><translation>Votre pilote graphique n'est pas compatible avec %1.</translation></message>
    <message><source>We have detected that your video card is not supported by %1.</source><translation>Votre carte graphique n'est pas prise en charge par %1.</translation></message>
    <message><source>Do you want to visit the Quillmar support site for more information?</source><translation>Voulez-vous consulter le site d'assistance Quillmar pour en savoir plus ?</translation></message>
    <message><source>Operating System</source><translation>Système d'exploitation</translation></message>
    <message><source>: </source><translation> : </translation></message>
    <message><source>Video Card</source><translation>Carte graphique</translation></message>
</context>
<context>
    <name>GamePreferenceDialog</name>
    <message><source>Game Preferences</source><translation>Préférences du jeu</translation></message>
    <message><source>Display Mode</source><translation>Mode d'affichage</translation></message>
    <message><source>Windowed</source><translation>Fenêtré</translation></message>
    <message><source>Windowed (Fullscreen)</source><translation>Fenêtré (plein écran)</translation></message>
    <message><source>Fullscreen</source><translation>Plein écran</translation></message>
    <message><source>Sound Hardware Acceleration</source><translation>Accélération matérielle du son</translation></message>
    <message><source>Graphics API</source><translation>API graphique</translation></message>
    <message><source>DirectX 9</source><translation>DirectX 9</translation></message>
    <message><source>DirectX 11</source><translation>DirectX 11</translation></message>
    <message><source>Launch 32-bit client</source><translation>Lancer le client 32 bits</translation></message>
    <message><source>Reset all game preferences</source><translation>Réinitialiser toutes les préférences du jeu</translation></message>
    <message><source>Restore Defaults</source><translation>Valeurs par défaut</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Annuler</translation></message>
</context>
<context>
    <name>InstallScreenClass</name>
    <message><source>Install</source><comment>allcaps</comment><translation>Installer</translation></message>
    <message><source>Manual</source><comment>allcaps</comment><translation>Manuel</translation></message>
    <message><source>Exit</source><comment>allcaps</comment><translation>Quitter</translation></message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message><source>Language Preferences</source><translation>Préférences de langue</translation></message>
    <message><source>Text Language</source><translation>Langue des textes</translation></message>
    <message><source>Speech and Movie Language</source><translation>Langue des voix et des cinématiques</translation></message>
    <message><source>Region</source><translation>Région</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Annuler</translation></message>
</context>
<context>
    <name>LanguageSelectionDialog</name>
    <message><source>Please choose at least one language.</source><translation>Choisissez au moins une langue.</translation></message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message><source>Install Language(s)</source><translation>Langue(s) d'installation</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Annuler</translation></message>
</context>
<context>
    <name>MainWindowClass</name>
    <message><source>Sound</source><translation>Son</translation></message>
</context>
<context>
    <name>MinSpecGm3</name>
    <message><source>2GB System Memory</source><translation>2 Go de mémoire vive</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D 2.8GHz or AMD Athlon 64 X2 4400+</source><translation>Pentium D 2,8 GHz ou AMD Athlon 64 X2 4400+</translation></message>
    <message><source>1.5GB System Memory</source><translation>1,5 Go de mémoire vive</translation></message>
    <message><source>1GB System Memory</source><translation>1 Go de mémoire vive</translation></message>
    <message><source>Grimor III requires a newer operating system to run.</source><translation>Grimor III nécessite un système d'exploitation plus récent.</translation></message>
</context>
<context>
    <name>MinSpecKv2</name>
    <message><source>2GB System Memory</source><translation>2 Go de mémoire vive</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>2.6GHz Pentium 4 or equivalent AMD Athlon processor</source><translation>Pentium 4 à 2,6 GHz ou processeur AMD Athlon équivalent</translation></message>
    <message><source>1.5GB System Memory</source><translation>1,5 Go de mémoire vive</translation></message>
    <message><source>1GB System Memory</source><translation>1 Go de mémoire vive</translation></message>
    <message><source>Ironspire II requires a newer operating system to run.</source><translation>Ironspire II nécessite un système d'exploitation plus récent.</translation></message>
</context>
<context>
    <name>MinSpecQor</name>
    <message><source>2GB System Memory</source><translation>2 Go de mémoire vive</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D or equivalent AMD Athlon processor</source><translation>Pentium D ou processeur AMD Athlon équivalent</translation></message>
    <message><source>1GB System Memory</source><translation>1 Go de mémoire vive</translation></message>
    <message><source>Tales of Emberfal requires a newer operating system to run.</source><translation>Tales of Emberfal nécessite un système d'exploitation plus récent.</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialog</name>
    <message><source>Below Minimum Specifications</source><translation>Configuration inférieure au minimum</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialogClass</name>
    <message><source>Unable to Install</source><translation>Installation impossible</translation></message>
    <message><source>Required Specifications:</source><translation>Configuration requise :</translation></message>
    <message><source>More Information</source><comment>allcaps</comment><translation>Plus d'informations</translation></message>
    <message><source>Ok</source><translation>OK</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
</context>
<context>
    <name>OptionScreenClass</name>
    <message><source>You must scroll to the end of the agreement to continue.</source><translation>Faites défiler le contrat jusqu'à la fin pour continuer.</translation></message>
    <message><source>Install Directory</source><translation>Dossier d'installation</translation></message>
    <message><source>Change</source><comment>allcaps</comment><translation>Modifier</translation></message>
    <message><source>Agree</source><comment>allcaps</comment><translation>Accepter</translation></message>
    <message><source>Selected Languages</source><translation>Langues choisies</translation></message>
</context>
<context>
    <name>OptionsScreen</name>
    <message><source>Choose a Folder</source><translation>Choisir un dossier</translation></message>
    <message><source>Could not install.</source><translation>Installation impossible.</translation></message>
    <message><source>Invalid installation options. Please try again.</source><translation>Options d'installation non valides. Réessayez.</translation></message>
    <message><source>%1 required</source><comment>8GB required</comment><translation>%1 nécessaires</translation></message>
</context>
<context>
    <name>ProductGm3</name>
    <message><source>Grimor III</source><translation>Grimor III</translation></message>
    <message><source>Grimor III Beta</source><translation>Grimor III Bêta</translation></message>
    <message><source>Grimor III Public Test</source><translation>Grimor III – Test public</translation></message>
</context>
<context>
    <name>ProductKv2</name>
    <message><source>Ironspire II</source><translation>Ironspire II</translation></message>
    <message><source>Ironspire II Beta</source><translation>Ironspire II Bêta</translation></message>
    <message><source>Ironspire II Public Test</source><translation>Ironspire II – Test public</translation></message>
</context>
<context>
    <name>ProductQor</name>
    <message><source>Tales of Emberfal</source><translation>Tales of Emberfal</translation></message>
    <message><source>Tales of Emberfal Beta</source><translation>Tales of Emberfal Bêta</translation></message>
    <message><source>Tales of Emberfal Public Test</source><translation>Tales of Emberfal – Test public</translation></message>
</context>
<context>
    <name>ProgressScreen</name>
    <message><source>TOTAL DOWNLOAD REMAINING:</source><translation>TÉLÉCHARGEMENT RESTANT :</translation></message>
    <message><source>/s</source><translation>/s</translation></message>
    <message><source>UPDATING FILES</source><translation>MISE À JOUR DES FICHIERS</translation></message>
    <message><source>Install not complete.  Are you sure you wish to cancel?</source><translation>L'installation n'est pas terminée. Voulez-vous vraiment annuler ?</translation></message>
    <message><source>The news cannot be shown right now. Check your Internet connection; installing and playing go on.</source><translation>Les actualités ne peuvent pas s'afficher pour l'instant. Vérifiez votre connexion Internet ; l'installation et le jeu continuent.</translation></message>
    <message><source>Installing...</source><translation>Installation...</translation></message>
    <message><source>Reconfiguring game files. Please wait.</source><translation>Reconfiguration des fichiers du jeu. Veuillez patienter.</translation></message>
    <message><source>Are you sure you want to stop the optimization process?</source><translation>Voulez-vous vraiment arrêter l'optimisation ?</translation></message>
    <message><source>Install complete</source><translation>Installation terminée</translation></message>
    <message><source>Canceling...</source><translation>Annulation...</translation></message>
    <message><source>Initializing...</source><translation>Initialisation...</translation></message>
    <message><source>Game is up to date</source><translation>Le jeu est à jour</translation></message>
    <message><source>Repairing...</source><translation>Réparation...</translation></message>
    <message><source>Skip</source><translation>Passer</translation></message>
    <message><source>Repair complete.</source><translation>Réparation terminée.</translation></message>
    <message><source>Play</source><translation>Jouer</translation></message>
    <message><source>Launching...</source><translation>Lancement...</translation></message>
    <message><source>Downloading data for an upcoming patch.</source><translation>Téléchargement des données d'un prochain patch.</translation></message>
    <message><source>Updating %1</source><translation>Mise à jour de %1</translation></message>
    <message><source>Recalibrating...</source><translation>Recalibrage...</translation></message>
    <message><source>An unknown error (%1) has occured when attempting to download data.</source><translation>Une erreur inconnue (%1) s'est produite lors du téléchargement des données.</translation></message>
    <message><source>SETUP</source><translation>PRÉPARATION</translation></message>
    <message><source>PLAYABLE</source><translation>JOUABLE</translation></message>
    <message><source>OPTIMAL</source><translation>OPTIMAL</translation></message>
    <message><source>TIME LEFT:</source><translation>TEMPS RESTANT :</translation></message>
    <message><source>INSTALLING FILES</source><translation>INSTALLATION DES FICHIERS</translation></message>
    <message><source>The download has stalled: waiting for the network...</source><translation>Le téléchargement est bloqué : en attente du réseau...</translation></message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message><source>&lt;</source><comment>allcaps</comment><translation>&lt;</translation></message>
    <message><source>&gt;</source><comment>allcaps</comment><translation>&gt;</translation></message>
    <message><source>Play</source><comment>allcaps</comment><translation>Jouer</translation></message>
</context>
<context>
    <name>Prompt</name>
    <message><source>Cancel</source><translation>Annuler</translation></message>
    <message><source>Ok</source><translation>OK</translation></message>
</context>
<context>
    <name>PromptClass</name>
    <message><source>An unknown error occurred.  Please restart the program.  Contact Quillmar Technical Support if the problem persists.</source><translation>Une erreur inconnue s'est produite. Redémarrez le programme. Si le problème persiste, contactez l'assistance technique Quillmar.</translation></message>
    <message><source>Yes</source><comment>allcaps</comment><translation>Oui</translation></message>
    <message><source>No</source><comment>allcaps</comment><translation>Non</translation></message>
</context>
<context>
    <name>Region</name>
    <message><source>Americas</source><translation>Amériques</translation></message>
    <message><source>Europe</source><translation>Europe</translation></message>
    <message><source>Asia</source><translation>Asie</translation></message>
    <message><source>Southeast Asia</source><translation>Asie du Sud-Est</translation></message>
    <message><source>Korea / Taiwan</source><translation>Corée / Taïwan</translation></message>
    <message><source>China</source><translation>Chine</translation></message>
</context>
<context>
    <name>Sizes</name>
    <message><source> Bytes</source><translation> octets</translation></message>
    <message><source>KB</source><translation>Ko</translation></message>
    <message><source>MB</source><translation>Mo</translation></message>
    <message><source>GB</source><translation>Go</translation></message>
    <message><source>%1%</source><translation>%1 %</translation></message>
</context>
<context>
    <name>ZozuvEzaroz</name>
    <message><source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source><translation>Une erreur inattendue s'est produite pendant l'installation. Réessayez ou contactez le service client.</translation></message>
    <message><source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>Des données nécessaires à l'installation sont introuvables. Réessayez. Si l'erreur se reproduit, installez %1 en téléchargement numérique sur Sorvendale.</translation></message>
    <message><source>An unexpected disk error occurred.  Please contact Customer Support.</source><translation>Une erreur de disque inattendue s'est produite. Contactez le service client.</translation></message>
    <message><source>The disk doesn't have enough free space to install %1. Please free up space.</source><translation>Le disque n'a pas assez d'espace libre pour installer %1. Libérez de l'espace.</translation></message>
    <message><source>An unexpected file management error has occurred.  Please try again.</source><translation>Une erreur inattendue de gestion des fichiers s'est produite. Réessayez.</translation></message>
    <message><source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Impossible de lire un fichier nécessaire. Fermez toutes les autres applications, désactivez temporairement votre antivirus et réessayez.</translation></message>
    <message><source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Impossible d'écrire dans un fichier nécessaire. Fermez toutes les autres applications, désactivez temporairement votre antivirus et réessayez.</translation></message>
    <message><source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source><translation>Impossible de modifier les autorisations d'un fichier essentiel. Connectez-vous en tant qu'administrateur et réessayez.</translation></message>
    <message><source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>Impossible de lancer un fichier essentiel. Fermez toutes les autres applications, désactivez temporairement votre antivirus et réessayez. Vous pouvez aussi vous connecter en tant qu'administrateur et réessayer.</translation></message>
    <message><source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Un fichier nécessaire est verrouillé par une autre application. Fermez toutes les autres applications, désactivez temporairement votre antivirus et réessayez.</translation></message>
    <message><source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Un dossier est inaccessible car une autre application le verrouille. Fermez toutes les autres applications, désactivez temporairement votre antivirus et réessayez.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>Une erreur inattendue s'est produite dans le registre du Sorvendale Update Vedev. Contactez le service client.</translation></message>
    <message><source>Failed to read from the Sorvendale Update Vedev registry. Please contact Customer Support.</source><translation>Impossible de lire le registre du Sorvendale Update Vedev. Contactez le service client.</translation></message>
    <message><source>Failed to write to the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>Impossible d'écrire dans le registre du Sorvendale Update Vedev. Contactez le service client.</translation></message>
    <message><source>An unexpected decryption error occurred.  Please contact Customer Support.</source><translation>Une erreur de déchiffrement inattendue s'est produite. Contactez le service client.</translation></message>
    <message><source>An unexpected threading error has occurred.  Please restart your computer and try again.</source><translation>Une erreur inattendue de thread s'est produite. Redémarrez votre ordinateur et réessayez.</translation></message>
    <message><source>Failed to create thread.  Please restart your computer and try again.</source><translation>Impossible de créer un thread. Redémarrez votre ordinateur et réessayez.</translation></message>
    <message><source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source><translation>Vous n'avez pas les droits nécessaires pour effectuer cette action. Lancez ce programme en tant qu'administrateur et réessayez. Sous Windows, choisissez « Oui » si une fenêtre vous demande d'autoriser des modifications sur votre ordinateur.

Si l'erreur se reproduit, adressez-vous à votre administrateur système ou contactez le service client.</translation></message>
    <message><source>Failed to connect to the internet.  Please check your internet connection and try again.</source><translation>Impossible de se connecter à Internet. Vérifiez votre connexion Internet et réessayez.</translation></message>
    <message><source>Failed to download a required file.  Please check your internet connection and try again.</source><translation>Impossible de télécharger un fichier nécessaire. Vérifiez votre connexion Internet et réessayez.</translation></message>
    <message><source>This download isn't authorized by the Quillmar Tracker.  Please contact Customer Support.</source><translation>Ce téléchargement n'est pas autorisé par le Quillmar Tracker. Contactez le service client.</translation></message>
    <message><source>Failed to download information about the next patch. Check your network connection.</source><translation>Impossible de télécharger les informations du prochain patch. Vérifiez votre connexion réseau.</translation></message>
    <message><source>An unexpected streaming error occurred.  Please contact Customer Support.</source><translation>Une erreur de streaming inattendue s'est produite. Contactez le service client.</translation></message>
    <message><source>Failed to start the streaming download. Please check your internet connection and try again.</source><translation>Impossible de démarrer le téléchargement en streaming. Vérifiez votre connexion Internet et réessayez.</translation></message>
    <message><source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source><translation>Une erreur de communication inattendue s'est produite. Réessayez ou contactez le service client.</translation></message>
    <message><source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source><translation>Une erreur de communication JSON inattendue s'est produite. Contactez le service client.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev.  Please contact Customer Support.</source><translation>Une erreur inattendue s'est produite dans le Sorvendale Update Vedev. Contactez le service client.</translation></message>
    <message><source>This product or game identifier was not recognized. Please contact Customer Support.</source><translation>Cet identifiant de produit ou de jeu n'a pas été reconnu. Contactez le service client.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found.  Please try again.</source><translation>Des informations nécessaires au registre du Sorvendale Update Vedev sont introuvables. Réessayez.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not understood.  Please contact Customer Support.</source><translation>Des informations nécessaires au registre du Sorvendale Update Vedev n'ont pas été comprises. Contactez le service client.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found or was not understood.  Please contact Customer Support.</source><translation>Des informations nécessaires au registre du Sorvendale Update Vedev sont introuvables ou n'ont pas été comprises. Contactez le service client.</translation></message>
    <message><source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source><translation>Une erreur inattendue s'est produite lors du téléchargement d'un fichier de sauvegarde. Contactez le service client.</translation></message>
    <message><source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source><translation>Une erreur inattendue s'est produite lors du traitement d'une ressource. Contactez le service client.</translation></message>
    <message><source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source><translation>Une erreur inattendue s'est produite lors de l'ajout d'une ressource enfant. Contactez le service client.</translation></message>
    <message><source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source><translation>Une erreur inattendue s'est produite lors de la recherche d'une tâche pour cette ressource. Contactez le service client.</translation></message>
    <message><source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source><translation>Une erreur inattendue s'est produite lors de la création d'une ressource. Contactez le service client.</translation></message>
    <message><source>An unexpected system error occurred. Please contact customer support.</source><translation>Une erreur système inattendue s'est produite. Contactez le service client.</translation></message>
    <message><source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source><translation>Votre système d'exploitation n'atteint pas la configuration minimale de %1. L'installation va être annulée.</translation></message>
    <message><source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Quillmar Vedev from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>Le service « Ouverture de session secondaire » (Exécuter en tant que...) de votre ordinateur est désactivé, ce qui empêche le Quillmar Vedev de fonctionner correctement. Fermez toutes les autres applications, désactivez temporairement votre antivirus et réessayez. Vous pouvez aussi vous connecter en tant qu'administrateur et réessayer.</translation></message>
    <message><source>The folder you selected cannot be used. Please select a different folder.</source><translation>Le dossier choisi ne peut pas être utilisé. Choisissez un autre dossier.</translation></message>
    <message><source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source><translation>L'espace sur votre disque dur est insuffisant. Libérez de l'espace ou choisissez un autre disque, puis réessayez.</translation></message>
    <message><source>Please insert the disc labeled %1.</source><translation>Insérez le disque intitulé %1.</translation></message>
    <message><source>Failed to download a required update. Please check your internet connection and try again.</source><translation>Impossible de télécharger une mise à jour nécessaire. Vérifiez votre connexion Internet et réessayez.</translation></message>
    <message><source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source><translation>Un dossier nommé %1 existe déjà à cet emplacement. Il sera remplacé et tous les fichiers qu'il contient seront supprimés. Continuer ?</translation></message>
    <message><source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source><translation>Vous n'avez pas l'autorisation d'utiliser ce dossier. Choisissez-en un autre ou lancez ce programme en tant qu'administrateur, puis réessayez.</translation></message>
    <message><source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source><translation>La longueur du chemin dépasse la limite de %1 caractères. Installez le jeu dans un dossier au chemin plus court.</translation></message>
    <message><source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source><translation>Impossible de télécharger un fichier d'installation nécessaire (%1). Vérifiez votre connexion Internet et réessayez.</translation></message>
    <message><source>Failed to download a required installation file.  Please check your internet connection and try again.</source><translation>Impossible de télécharger un fichier d'installation nécessaire. Vérifiez votre connexion Internet et réessayez.</translation></message>
    <message><source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source><translation>L'application (%1) et le serveur (%2) n'ont pas pu communiquer correctement. Réessayez ou contactez le service client.</translation></message>
    <message><source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>Votre installation n'a pas pu démarrer. Réessayez. Si l'erreur se reproduit, installez %1 en téléchargement numérique sur Sorvendale.</translation></message>
</context>
</TS>
