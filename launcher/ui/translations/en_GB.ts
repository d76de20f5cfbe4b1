<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>ConnectionInfoDialog</name>
    <message><source>Couldn't get download connection information.</source><translation>Couldn't get download connection information.</translation></message>
    <message><source>There is no download in progress.</source><translation>There is no download in progress.</translation></message>
    <message><source>Completed: %1 of %2 (%3%)</source><translation>Completed: %1 of %2 (%3%)</translation></message>
    <message><source>Downloaded: %1</source><translation>Downloaded: %1</translation></message>
    <message><source>Download Rate: %1/s</source><translation>Download Rate: %1/s</translation></message>
    <message><source>Local Address: %1</source><translation>Local Address: %1</translation></message>
    <message><source>Public Address: %1</source><translation>Public Address: %1</translation></message>
    <message><source>P2P Downloaded: %1</source><translation>P2P Downloaded: %1</translation></message>
    <message><source>P2P Download Rate: %1/s</source><translation>P2P Download Rate: %1/s</translation></message>
    <message><source>Direct Downloaded: %1</source><translation>Direct Downloaded: %1</translation></message>
    <message><source>Direct Download Rate: %1/s</source><translation>Direct Download Rate: %1/s</translation></message>
    <message><source>Uploaded: %1</source><translation>Uploaded: %1</translation></message>
    <message><source>Upload Rate: %1/s</source><translation>Upload Rate: %1/s</translation></message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message><source>Connection Information</source><translation>Connection Information</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Ok</translation></message>
</context>
<context>
    <name>Corvane::FlowController</name>
    <message><source>The Sorvendale Update Vedev is not running and could not be started.  Please restart %1.  If this happens again, reinstall it or contact Customer Support.</source><translation>The Sorvendale Update Vedev is not running and could not be started.  Please restart %1.  If this happens again, reinstall it or contact Customer Support.</translation></message>
    <message><source>The Sorvendale Update Vedev did not answer in time.  Please try again.  If this happens again, restart your computer.</source><translation>The Sorvendale Update Vedev did not answer in time.  Please try again.  If this happens again, restart your computer.</translation></message>
    <message><source>The installation of %1 was interrupted: the Sorvendale Update Vedev stopped and did not take it up again.  Please start %2 again to install %1.</source><translation>The installation of %1 was interrupted: the Sorvendale Update Vedev stopped and did not take it up again.  Please start %2 again to install %1.</translation></message>
    <message><source>An internal error occurred, please restart.  If problems persist contact customer support.</source><translation>An internal error occurred, please restart.  If problems persist contact customer support.</translation></message>
    <message><source>A communication error occurred, please restart.  If problems persist contact customer support.</source><translation>A communication error occurred, please restart.  If problems persist contact customer support.</translation></message>
    <message><source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?"</source><translation>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?"</translation></message>
    <message><source>Failed to retrieve %1 properties.</source><translation>Failed to retrieve %1 properties.</translation></message>
    <message><source>%1 is already running.</source><translation>%1 is already running.</translation></message>
    <message><source>The Quillmar Launcher must be in the same folder as a Quillmar game.</source><translation>The Quillmar Launcher must be in the same folder as a Quillmar game.</translation></message>
    <message><source>Unknown Tome Path Error (%1)</source><translation>Unknown Tome Path Error (%1)</translation></message>
    <message><source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source><translation>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</translation></message>
    <message><source>Game is already running.</source><translation>Game is already running.</translation></message>
    <message><source>Failed to update tools.</source><translation>Failed to update tools.</translation></message>
    <message><source>Tools</source><translation>Tools</translation></message>
</context>
<context>
    <name>Corvane::MainWindow</name>
    <message><source>Are you sure you want to reset all game preferences?</source><translation>Are you sure you want to reset all game preferences?</translation></message>
    <message><source>The %1 launcher is already running. Please close it before running the %2 launcher.</source><translation>The %1 launcher is already running. Please close it before running the %2 launcher.</translation></message>
    <message><source>Options</source><translation>Options</translation></message>
    <message><source>Info</source><translation>Info</translation></message>
    <message><source>Help</source><translation>Help</translation></message>
    <message><source>Game Preferences</source><translation>Game Preferences</translation></message>
    <message><source>Reset Game Preferences</source><translation>Reset Game Preferences</translation></message>
    <message><source>Language Preferences</source><translation>Language Preferences</translation></message>
    <message><source>Downloader Preferences</source><translation>Downloader Preferences</translation></message>
    <message><source>Parental Controls</source><translation>Parental Controls</translation></message>
    <message><source>Download Public Test</source><translation>Download Public Test</translation></message>
    <message><source>Play Public Test</source><translation>Play Public Test</translation></message>
    <message><source>Connection Information</source><translation>Connection Information</translation></message>
    <message><source>Community Website</source><translation>Community Website</translation></message>
    <message><source>Forums</source><translation>Forums</translation></message>
    <message><source>Technical Support</source><translation>Technical Support</translation></message>
    <message><source>Repair Tool</source><translation>Repair Tool</translation></message>
    <message><source>%1 will be closed to run this repair tool.  Do you want to continue?</source><translation>%1 will be closed to run this repair tool.  Do you want to continue?</translation></message>
    <message><source>Please run the game launcher from your game directory.</source><translation>Please run the game launcher from your game directory.</translation></message>
    <message><source>Product code (%1) not recognized.</source><translation>Product code (%1) not recognized.</translation></message>
</context>
<context>
    <name>CorvaneCommon</name>
    <message><source>Quillmar Launcher</source><translation>Quillmar Launcher</translation></message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message><source>Downloader Preferences</source><translation>Downloader Preferences</translation></message>
    <message><source>Enable Peer-to-Peer Transfer</source><translation>Enable Peer-to-Peer Transfer</translation></message>
    <message><source>In some situations, you may need to disable Peer-to-Peer Transfer.</source><translation>In some situations, you may need to disable Peer-to-Peer Transfer.</translation></message>
    <message><source>Allow quick play regardless of network speed</source><translation>Allow quick play regardless of network speed</translation></message>
    <message><source>By checking this option you can start to play more quickly and continue to download game data while you play. If you have low bandwidth your game performance may suffer.</source><translation>By checking this option you can start to play more quickly and continue to download game data while you play. If you have low bandwidth your game performance may suffer.</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Ok</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Cancel</translation></message>
    <message><source>Download while playing game</source><translation>Download while playing game</translation></message>
    <message><source>Download after playing game</source><translation>Download after playing game</translation></message>
</context>
<context>
    <name>DriverCheck</name>
    <message><source>We have detected that your video driver may be out of date which may cause performance issues when playing %1.</source><translation>We have detected that your video driver may be out of date which may cause performance issues when playing %1.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with %1.</source><translation>We have detected that your video driver may be incompatible with %1.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with some older video cards when playing %1.</source><translation>We have detected that your video driver may be incompatible with some older video cards when playing %1.</translation></message>
    <message><source>Your system does not meet our minimum recommended specs for %1 and the gameplay experience may be poor.</source><translation>Your system does not meet our minimum recommended specs for %1 and the gameplay experience may be poor.</translation></message>
    <message><source>We have detected that your video driver is not compatible with %1.</source><translation>We have detected that your video driver is not compatible with %1.</translation></message>
    <message><source>We have detected that your video card is not supported by %1.</source><translation>We have detected that your video card is not supported by %1.</translation></message>
    <message><source>Do you want to visit the Quillmar support site for more information?</source><translation>Do you want to visit the Quillmar support site for more information?</translation></message>
    <message><source>Operating System</source><translation>Operating System</translation></message>
    <message><source>: </source><translation>: </translation></message>
    <message><source>Video Card</source><translation>Video Card</translation></message>
</context>
<context>
    <name>GamePreferenceDialog</name>
    <message><source>Game Preferences</source><translation>Game Preferences</translation></message>
    <message><source>Display Mode</source><translation>Display Mode</translation></message>
    <message><source>Windowed</source><translation>Windowed</translation></message>
    <message><source>Windowed (Fullscreen)</source><translation>Windowed (Fullscreen)</translation></message>
    <message><source>Fullscreen</source><translation>Fullscreen</translation></message>
    <message><source>Sound Hardware Acceleration</source><translation>Sound Hardware Acceleration</translation></message>
    <message><source>Graphics API</source><translation>Graphics API</translation></message>
    <message><source>DirectX 9</source><translation>DirectX 9</translation></message>
    <message><source>DirectX 11</source><translation>DirectX 11</translation></message>
    <message><source>Launch 32-bit client</source><translation>Launch 32-bit client</translation></message>
    <message><source>Reset all game preferences</source><translation>Reset all game preferences</translation></message>
    <message><source>Restore Defaults</source><translation>Restore Defaults</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Ok</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Cancel</translation></message>
</context>
<context>
    <name>InstallScreenClass</name>
    <message><source>Install</source><comment>allcaps</comment><translation>Install</translation></message>
    <message><source>Manual</source><comment>allcaps</comment><translation>Manual</translation></message>
    <message><source>Exit</source><comment>allcaps</comment><translation>Exit</translation></message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message><source>Language Preferences</source><translation>Language Preferences</translation></message>
    <message><source>Text Language</source><translation>Text Language</translation></message>
    <message><source>Speech and Movie Language</source><translation>Speech and Movie Language</translation></message>
    <message><source>Region</source><translation>Region</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Ok</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Cancel</translation></message>
</context>
<context>
    <name>LanguageSelectionDialog</name>
    <message><source>Please choose at least one language.</source><translation>Please choose at least one language.</translation></message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message><source>Install Language(s)</source><translation>Install Language(s)</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Ok</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Cancel</translation></message>
</context>
<context>
    <name>MainWindowClass</name>
    <message><source>Sound</source><translation>Sound</translation></message>
</context>
<context>
    <name>MinSpecGm3</name>
    <message><source>2GB System Memory</source><translation>2GB System Memory</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D 2.8GHz or AMD Athlon 64 X2 4400+</source><translation>Pentium D 2.8GHz or AMD Athlon 64 X2 4400+</translation></message>
    <message><source>1.5GB System Memory</source><translation>1.5GB System Memory</translation></message>
    <message><source>1GB System Memory</source><translation>1GB System Memory</translation></message>
    <message><source>Grimor III requires a newer operating system to run.</source><translation>Grimor III requires a newer operating system to run.</translation></message>
</context>
<context>
    <name>MinSpecKv2</name>
    <message><source>2GB System Memory</source><translation>2GB System Memory</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>2.6GHz Pentium 4 or equivalent AMD Athlon processor</source><translation>2.6GHz Pentium 4 or equivalent AMD Athlon processor</translation></message>
    <message><source>1.5GB System Memory</source><translation>1.5GB System Memory</translation></message>
    <message><source>1GB System Memory</source><translation>1GB System Memory</translation></message>
    <message><source>Ironspire II requires a newer operating system to run.</source><translation>Ironspire II requires a newer operating system to run.</translation></message>
</context>
<context>
    <name>MinSpecQor</name>
    <message><source>2GB System Memory</source><translation>2GB System Memory</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D or equivalent AMD Athlon processor</source><translation>Pentium D or equivalent AMD Athlon processor</translation></message>
    <message><source>1GB System Memory</source><translation>1GB System Memory</translation></message>
    <message><source>Tales of Emberfal requires a newer operating system to run.</source><translation>Tales of Emberfal requires a newer operating system to run.</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialog</name>
    <message><source>Below Minimum Specifications</source><translation>Below Minimum Specifications</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialogClass</name>
    <message><source>Unable to Install</source><translation>Unable to Install</translation></message>
    <message><source>Required Specifications:</source><translation>Required Specifications:</translation></message>
    <message><source>More Information</source><comment>allcaps</comment><translation>More Information</translation></message>
    <message><source>Ok</source><translation>Ok</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Ok</translation></message>
</context>
<context>
    <name>OptionScreenClass</name>
    <message><source>You must scroll to the end of the agreement to continue.</source><translation>You must scroll to the end of the agreement to continue.</translation></message>
    <message><source>Install Directory</source><translation>Install Directory</translation></message>
    <message><source>Change</source><comment>allcaps</comment><translation>Change</translation></message>
    <message><source>Agree</source><comment>allcaps</comment><translation>Agree</translation></message>
    <message><source>Selected Languages</source><translation>Selected Languages</translation></message>
</context>
<context>
    <name>OptionsScreen</name>
    <message><source>Choose a Folder</source><translation>Choose a Folder</translation></message>
    <message><source>Could not install.</source><translation>Could not install.</translation></message>
    <message><source>Invalid installation options. Please try again.</source><translation>Invalid installation options. Please try again.</translation></message>
    <message><source>%1 required</source><comment>8GB required</comment><translation>%1 required</translation></message>
</context>
<context>
    <name>ProductGm3</name>
    <message><source>Grimor III</source><translation>Grimor III</translation></message>
    <message><source>Grimor III Beta</source><translation>Grimor III Beta</translation></message>
    <message><source>Grimor III Public Test</source><translation>Grimor III Public Test</translation></message>
</context>
<context>
    <name>ProductKv2</name>
    <message><source>Ironspire II</source><translation>Ironspire II</translation></message>
    <message><source>Ironspire II Beta</source><translation>Ironspire II Beta</translation></message>
    <message><source>Ironspire II Public Test</source><translation>Ironspire II Public Test</translation></message>
</context>
<context>
    <name>ProductQor</name>
    <message><source>Tales of Emberfal</source><translation>Tales of Emberfal</translation></message>
    <message><source>Tales of Emberfal Beta</source><translation>Tales of Emberfal Beta</translation></message>
    <message><source>Tales of Emberfal Public Test</source><translation>Tales of Emberfal Public Test</translation></message>
</context>
<context>
    <name>ProgressScreen</name>
    <message><source>TOTAL DOWNLOAD REMAINING:</source><translation>TOTAL DOWNLOAD REMAINING:</translation></message>
    <message><source>/s</source><translation>/s</translation></message>
    <message><source>UPDATING FILES</source><translation>UPDATING FILES</translation></message>
    <message><source>Install not complete.  Are you sure you wish to cancel?</source><translation>Install not complete.  Are you sure you wish to cancel?</translation></message>
    <message><source>The news cannot be shown right now. Check your Internet connection; installing and playing go on.</source><translation>The news cannot be shown right now. Check your Internet connection; installing and playing go on.</translation></message>
    <message><source>Installing...</source><translation>Installing...</translation></message>
    <message><source>Reconfiguring game files. Please wait.</source><translation>Reconfiguring game files. Please wait.</translation></message>
    <message><source>Are you sure you want to stop the optimization process?</source><translation>Are you sure you want to stop the optimisation process?</translation></message>
    <message><source>Install complete</source><translation>Install complete</translation></message>
    <message><source>Canceling...</source><translation>Cancelling...</translation></message>
    <message><source>Initializing...</source><translation>Initialising...</translation></message>
    <message><source>Game is up to date</source><translation>Game is up to date</translation></message>
    <message><source>Repairing...</source><translation>Repairing...</translation></message>
    <message><source>Skip</source><translation>Skip</translation></message>
    <message><source>Repair complete.</source><translation>Repair complete.</translation></message>
    <message><source>Play</source><translation>Play</translation></message>
    <message><source>Launching...</source><translation>Launching...</translation></message>
    <message><source>Downloading data for an upcoming patch.</source><translation>Downloading data for an upcoming patch.</translation></message>
    <message><source>Updating %1</source><translation>Updating %1</translation></message>
    <message><source>Recalibrating...</source><translation>Recalibrating...</translation></message>
    <message><source>An unknown error (%1) has occured when attempting to download data.</source><translation>An unknown error (%1) has occured when attempting to download data.</translation></message>
    <message><source>SETUP</source><translation>SETUP</translation></message>
    <message><source>PLAYABLE</source><translation>PLAYABLE</translation></message>
    <message><source>OPTIMAL</source><translation>OPTIMAL</translation></message>
    <message><source>TIME LEFT:</source><translation>TIME LEFT:</translation></message>
    <message><source>INSTALLING FILES</source><translation>INSTALLING FILES</translation></message>
    <message><source>The download has stalled: waiting for the network...</source><translation>The download has stalled: waiting for the network...</translation></message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message><source>&lt;</source><comment>allcaps</comment><translation>&lt;</translation></message>
    <message><source>&gt;</source><comment>allcaps</comment><translation>&gt;</translation></message>
    <message><source>Play</source><comment>allcaps</comment><translation>Play</translation></message>
</context>
<context>
    <name>Prompt</name>
    <message><source>Cancel</source><translation>Cancel</translation></message>
    <message><source>Ok</source><translation>Ok</translation></message>
</context>
<context>
    <name>PromptClass</name>
    <message><source>An unknown error occurred.  Please restart the program.  Contact Quillmar Technical Support if the problem persists.</source><translation>An unknown error occurred.  Please restart the program.  Contact Quillmar Technical Support if the problem persists.</translation></message>
    <message><source>Yes</source><comment>allcaps</comment><translation>Yes</translation></message>
    <message><source>No</source><comment>allcaps</comment><translation>No</translation></message>
</context>
<context>
    <name>Region</name>
    <message><source>Americas</source><translation>Americas</translation></message>
    <message><source>Europe</source><translation>Europe</translation></message>
    <message><source>Asia</source><translation>Asia</translation></message>
    <message><source>Southeast Asia</source><translation>Southeast Asia</translation></message>
    <message><source>Korea / Taiwan</source><translation>Korea / Taiwan</translation></message>
    <message><source>China</source><translation>China</translation></message>
</context>
<context>
    <name>Sizes</name>
    <message><source> Bytes</source><translation> Bytes</translation></message>
    <message><source>KB</source><translation>KB</translation></message>
    <message><source>MB</source><translation>MB</translation></message>
    <message><source>GB</source><translation>GB</translation></message>
    <message><source>%1%</source><translation>%1%</translation></message>
</context>
<context>
    <name>ZozuvEzaroz</name>
    <message><source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source><translation>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</translation></message>
    <message><source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</translation></message>
    <message><source>An unexpected disk error occurred.  Please contact Customer Support.</source><translation>An unexpected disk error occurred.  Please contact Customer Support.</translation></message>
    <message><source>The disk doesn't have enough free space to install %1. Please free up space.</source><translation>The disk doesn't have enough free space to install %1. Please free up space.</translation></message>
    <message><source>An unexpected file management error has occurred.  Please try again.</source><translation>An unexpected file management error has occurred.  Please try again.</translation></message>
    <message><source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</translation></message>
    <message><source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</translation></message>
    <message><source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source><translation>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</translation></message>
    <message><source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</translation></message>
    <message><source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</translation></message>
    <message><source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>An unexpected error occurred in the Sorvendale Update Vedev registry.  Please contact Customer Support.</translation></message>
    <message><source>Failed to read from the Sorvendale Update Vedev registry. Please contact Customer Support.</source><translation>Failed to read from the Sorvendale Update Vedev registry. Please contact Customer Support.</translation></message>
    <message><source>Failed to write to the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>Failed to write to the Sorvendale Update Vedev registry.  Please contact Customer Support.</translation></message>
    <message><source>An unexpected decryption error occurred.  Please contact Customer Support.</source><translation>An unexpected decryption error occurred.  Please contact Customer Support.</translation></message>
    <message><source>An unexpected threading error has occurred.  Please restart your computer and try again.</source><translation>An unexpected threading error has occurred.  Please restart your computer and try again.</translation></message>
    <message><source>Failed to create thread.  Please restart your computer and try again.</source><translation>Failed to create thread.  Please restart your computer and try again.</translation></message>
    <message><source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source><translation>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</translation></message>
    <message><source>Failed to connect to the internet.  Please check your internet connection and try again.</source><translation>Failed to connect to the internet.  Please check your internet connection and try again.</translation></message>
    <message><source>Failed to download a required file.  Please check your internet connection and try again.</source><translation>Failed to download a required file.  Please check your internet connection and try again.</translation></message>
    <message><source>This download isn't authorized by the Quillmar Tracker.  Please contact Customer Support.</source><translation>This download isn't authorized by the Quillmar Tracker.  Please contact Customer Support.</translation></message>
    <message><source>Failed to download information about the next patch. Check your network connection.</source><translation>Failed to download information about the next patch. Check your network connection.</translation></message>
    <message><source>An unexpected streaming error occurred.  Please contact Customer Support.</source><translation>An unexpected streaming error occurred.  Please contact Customer Support.</translation></message>
    <message><source>Failed to start the streaming download. Please check your internet connection and try again.</source><translation>Failed to start the streaming download. Please check your internet connection and try again.</translation></message>
    <message><source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source><translation>An unexpected communication error occurred.  Please try again or contact Customer Support.</translation></message>
    <message><source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source><translation>An unexpected JSON communication error occurred.  Please contact Customer Support.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev.  Please contact Customer Support.</source><translation>An unexpected error occurred in the Sorvendale Update Vedev.  Please contact Customer Support.</translation></message>
    <message><source>This product or game identifier was not recognized. Please contact Customer Support.</source><translation>This product or game identifier was not recognized. Please contact Customer Support.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found.  Please try again.</source><translation>Information needed for the Sorvendale Update Vedev registry was not found.  Please try again.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not understood.  Please contact Customer Support.</source><translation>Information needed for the Sorvendale Update Vedev registry was not understood.  Please contact Customer Support.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found or was not understood.  Please contact Customer Support.</source><translation>Information needed for the Sorvendale Update Vedev registry was not found or was not understood.  Please contact Customer Support.</translation></message>
    <message><source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source><translation>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</translation></message>
    <message><source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source><translation>An unexpected error occurred while handling a resource. Please contact Customer Support.</translation></message>
    <message><source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source><translation>An unexpected error occurred while adding a child resource. Please contact Customer Support.</translation></message>
    <message><source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source><translation>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</translation></message>
    <message><source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source><translation>An unexpected error occurred while creating a resource. Please contact Customer Support.</translation></message>
    <message><source>An unexpected system error occurred. Please contact customer support.</source><translation>An unexpected system error occurred. Please contact customer support.</translation></message>
    <message><source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source><translation>Your operating system does not meet the minimum specs for %1. This installation will be cancelled.</translation></message>
    <message><source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Quillmar Vedev from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>Your computer's Secondary Logon (Run As....) service is disabled, preventing Quillmar Vedev from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</translation></message>
    <message><source>The folder you selected cannot be used. Please select a different folder.</source><translation>The folder you selected cannot be used. Please select a different folder.</translation></message>
    <message><source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source><translation>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</translation></message>
    <message><source>Please insert the disc labeled %1.</source><translation>Please insert the disc labeled %1.</translation></message>
    <message><source>Failed to download a required update. Please check your internet connection and try again.</source><translation>Failed to download a required update. Please check your internet connection and try again.</translation></message>
    <message><source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source><translation>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</translation></message>
    <message><source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source><translation>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</translation></message>
    <message><source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source><translation>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</translation></message>
    <message><source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source><translation>Failed to download a required installation file (%1).  Please check your internet connection and try again.</translation></message>
    <message><source>Failed to download a required installation file.  Please check your internet connection and try again.</source><translation>Failed to download a required installation file.  Please check your internet connection and try again.</translation></message>
    <message><source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source><translation>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</translation></message>
    <message><source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</translation></message>
</context>
</TS>
