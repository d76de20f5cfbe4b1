<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>ConnectionInfoDialog</name>
    <message><source>Couldn't get download connection information.</source><translation>No se ha podido obtener la información de conexión de la descarga.</translation></message>
    <message><source>There is no download in progress.</source><translation>No hay ninguna descarga en curso.</translation></message>
    <message><source>Completed: %1 of %2 (%3%)</source><translation>Completado: %1 de %2 (%3 %)</translation></message>
    <message><source>Downloaded: %1</source><translation>Descargado: %1</translation></message>
    <message><source>Download Rate: %1/s</source><translation>Velocidad de descarga: %1/s</translation></message>
    <message><source>Local Address: %1</source><translation>Dirección local: %1</translation></message>
    <message><source>Public Address: %1</source><translation>Dirección pública: %1</translation></message>
    <message><source>P2P Downloaded: %1</source><translation>Descargado por P2P: %1</translation></message>
    <message><source>P2P Download Rate: %1/s</source><translation>Velocidad P2P: %1/s</translation></message>
    <message><source>Direct Downloaded: %1</source><translation>Descargado directamente: %1</translation></message>
    <message><source>Direct Download Rate: %1/s</source><translation>Velocidad directa: %1/s</translation></message>
    <message><source>Uploaded: %1</source><translation>Subido: %1</translation></message>
    <message><source>Upload Rate: %1/s</source><translation>Velocidad de subida: %1/s</translation></message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message><source>Connection Information</source><translation>Información de conexión</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Aceptar</translation></message>
</context>
<context>
    <name>Corvane::FlowController</name>
    <message><source>The Sorvendale Update Vedev is not running and could not be started.  Please restart %1.  If this happens again, reinstall it or contact Customer Support.</source><translation>Sorvendale Update Vedev no se está ejecutando y no se ha podido iniciar. Reinicia %1. Si vuelve a ocurrir, reinstálalo o ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>The Sorvendale Update Vedev did not answer in time.  Please try again.  If this happens again, restart your computer.</source><translation>Sorvendale Update Vedev no ha respondido a tiempo. Inténtalo de nuevo. Si vuelve a ocurrir, reinicia el ordenador.</translation></message>
    <message><source>The installation of %1 was interrupted: the Sorvendale Update Vedev stopped and did not take it up again.  Please start %2 again to install %1.</source><translation>La instalación de %1 se ha interrumpido: Sorvendale Update Vedev se detuvo y no la ha retomado. Vuelve a iniciar %2 para instalar %1.</translation></message>
    <message><source>An internal error occurred, please restart.  If problems persist contact customer support.</source><translation>Se ha producido un error interno; reinicia el programa. Si el problema continúa, ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>A communication error occurred, please restart.  If problems persist contact customer support.</source><translation>Se ha producido un error de comunicación; reinicia el programa. Si el problema continúa, ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?"</source><translation>%1 no se puede iniciar desde una carpeta cuyo nombre contenga alguno de estos caracteres: *&gt;&lt;|?"</translation></message>
    <message><source>Failed to retrieve %1 properties.</source><translation>No se han podido obtener las propiedades de %1.</translation></message>
    <message><source>%1 is already running.</source><translation>%1 ya se está ejecutando.</translation></message>
    <message><source>The Quillmar Launcher must be in the same folder as a Quillmar game.</source><translation>Quillmar Launcher debe estar en la misma carpeta que un juego de Quillmar.</translation></message>
    <message><source>Unknown Tome Path Error (%1)</source><translation>Error desconocido de la ruta de instalación (%1)</translation></message>
    <message><source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source><translation>El programa de instalación de %1 no se puede ejecutar desde una carpeta con caracteres especiales en el nombre (como signos de interrogación). Muévelo a otra carpeta (o cambia el nombre de la carpeta) y vuelve a intentarlo.</translation></message>
    <message><source>Game is already running.</source><translation>El juego ya se está ejecutando.</translation></message>
    <message><source>Failed to update tools.</source><translation>No se han podido actualizar las herramientas.</translation></message>
    <message><source>Tools</source><translation>Herramientas</translation></message>
</context>
<context>
    <name>Corvane::MainWindow</name>
    <message><source>Are you sure you want to reset all game preferences?</source><translation>¿Seguro que quieres restablecer todas las preferencias del juego?</translation></message>
    <message><source>The %1 launcher is already running. Please close it before running the %2 launcher.</source><translation>El launcher de %1 ya está abierto. Ciérralo antes de iniciar el launcher de %2.</translation></message>
    <message><source>Options</source><translation>Opciones</translation></message>
    <message><source>Info</source><translation>Información</translation></message>
    <message><source>Help</source><translation>Ayuda</translation></message>
    <message><source>Game Preferences</source><translation>Preferencias del juego</translation></message>
    <message><source>Reset Game Preferences</source><translation>Restablecer preferencias del juego</translation></message>
    <message><source>Language Preferences</source><translation>Preferencias de idioma</translation></message>
    <message><source>Downloader Preferences</source><translation>Preferencias de descarga</translation></message>
    <message><source>Parental Controls</source><translation>Control parental</translation></message>
    <message><source>Download Public Test</source><translation>Descargar la prueba pública</translation></message>
    <message><source>Play Public Test</source><translation>Jugar a la prueba pública</translation></message>
    <message><source>Connection Information</source><translation>Información de conexión</translation></message>
    <message><source>Community Website</source><translation>Web de la comunidad</translation></message>
    <message><source>Forums</source><translation>Foros</translation></message>
    <message><source>Technical Support</source><translation>Soporte técnico</translation></message>
    <message><source>Repair Tool</source><translation>Herramienta de reparación</translation></message>
    <message><source>%1 will be closed to run this repair tool.  Do you want to continue?</source><translation>%1 se cerrará para ejecutar la herramienta de reparación. ¿Quieres continuar?</translation></message>
    <message><source>Please run the game launcher from your game directory.</source><translation>Inicia el launcher desde la carpeta del juego.</translation></message>
    <message><source>Product code (%1) not recognized.</source><translation>Código de producto (%1) no reconocido.</translation></message>
</context>
<context>
    <name>CorvaneCommon</name>
    <message><source>Quillmar Launcher</source><translation>Quillmar Launcher</translation></message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message><source>Downloader Preferences</source><translation>Preferencias de descarga</translation></message>
    <message><source>Enable Peer-to-Peer Transfer</source><translation>Activar la transferencia entre pares (P2P)</translation></message>
    <message><source>In some situations, you may need to disable Peer-to-Peer Transfer.</source><translation>En algunos casos puede ser necesario desactivar la transferencia entre pares.</translation></message>
    <message><source>Allow quick play regardless of network speed</source><translation>Permitir el juego rápido sea cual sea la velocidad de la red</translation></message>
    <message><source>By checking this option you can start to play more quickly and continue to download game data while you play. If you have low bandwidth your game performance may suffer.</source><translation>Con esta opción puedes empezar a jugar antes y seguir descargando los datos del juego mientras juegas. Si tu ancho de banda es bajo, el rendimiento del juego puede verse afectado.</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Aceptar</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Cancelar</translation></message>
    <message><source>Download while playing game</source><translation>Descargar mientras se juega</translation></message>
    <message><source>Download after playing game</source><translation>Descargar después de jugar</translation></message>
</context>
<context>
    <name>DriverCheck</name>
    <message><source>We have detected that your video driver may be out of date which may cause performance issues when playing %1.</source><translation>Es posible que tu controlador de vídeo esté desactualizado, lo que puede afectar al rendimiento al jugar a %1.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with %1.</source><translation>Es posible que tu controlador de vídeo no sea compatible con %1.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with some older video cards when playing %1.</source><translation>Es posible que tu controlador de vídeo no sea compatible con algunas tarjetas gráficas antiguas al jugar a %1.</translation></message>
    <message><source>Your system does not meet our minimum recommended specs for %1 and the gameplay experience may be poor.</source><translation>Tu sistema no cumple los requisitos mínimos recomendados para %1 y la experiencia de juego puede verse afectada.</translation></message>
    <message><source>We have detected that your video driver is not compatible with %1.</source><translation>Tu controlador de vídeo no es compatible con %1.</translation></message>
    <message><source>We have detected that your video card is not supported by %1.</source><translation>Tu tarjeta gráfica no es compatible con %1.</translation></message>
    <message><source>Do you want to visit the Quillmar support site for more information?</source><translation>¿Quieres visitar el sitio de soporte de Quillmar para obtener más información?</translation></message>
    <message><source>Operating System</source><translation>Sistema operativo</translation></message>
    <message><source>: </source><translation>: </translation></message>
    <message><source>Video Card</source><translation>Tarjeta gráfica</translation></message>
</context>
<context>
    <name>GamePreferenceDialog</name>
    <message><source>Game Preferences</source><translation>Preferencias del juego</translation></message>
    <message><source>Display Mode</source><translation>Modo de pantalla</translation></message>
    <message><source>Windowed</source><translation>Ventana</translation></message>
    <message><source>Windowed (Fullscreen)</source><translation>Ventana (pantalla completa)</translation></message>
    <message><source>Fullscreen</source><translation>Pantalla completa</translation></message>
    <message><source>Sound Hardware Acceleration</source><translation>Aceleración de sonido por hardware</translation></message>
    <message><source>Graphics API</source><translation>API gráfica</translation></message>
    <message><source>DirectX 9</source><translation>DirectX 9</translation></message>
    <message><source>DirectX 11</source><translation>DirectX 11</translation></message>
    <message><source>Launch 32-bit client</source><translation>Iniciar el cliente de 32 bits</translation></message>
    <message><source>Reset all game preferences</source><translation>Restablecer todas las preferencias del juego</translation></message>
    <message><source>Restore Defaults</source><translation>Restaurar valores</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Aceptar</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Cancelar</translation></message>
</context>
<context>
    <name>InstallScreenClass</name>
    <message><source>Install</source><comment>allcaps</comment><translation>Instalar</translation></message>
    <message><source>Manual</source><comment>allcaps</comment><translation>Manual</translation></message>
    <message><source>Exit</source><comment>allcaps</comment><translation>Salir</translation></message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message><source>Language Preferences</source><translation>Preferencias de idioma</translation></message>
    <message><source>Text Language</source><translation>Idioma del texto</translation></message>
    <message><source>Speech and Movie Language</source><translation>Idioma de voces y vídeos</translation></message>
    <message><source>Region</source><translation>Región</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Aceptar</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Cancelar</translation></message>
</context>
<context>
    <name>LanguageSelectionDialog</name>
    <message><source>Please choose at least one language.</source><translation>Elige al menos un idioma.</translation></message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message><source>Install Language(s)</source><translation>Idiomas de instalación</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Aceptar</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Cancelar</translation></message>
</context>
<context>
    <name>MainWindowClass</name>
    <message><source>Sound</source><translation>Sonido</translation></message>
</context>
<context>
    <name>MinSpecGm3</name>
    <message><source>2GB System Memory</source><translation>2 GB de memoria del sistema</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D 2.8GHz or AMD Athlon 64 X2 4400+</source><translation>Pentium D a 2,8 GHz o AMD Athlon 64 X2 4400+</translation></message>
    <message><source>1.5GB System Memory</source><translation>1,5 GB de memoria del sistema</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB de memoria del sistema</translation></message>
    <message><source>Grimor III requires a newer operating system to run.</source><translation>Grimor III necesita un sistema operativo más reciente.</translation></message>
</context>
<context>
    <name>MinSpecKv2</name>
    <message><source>2GB System Memory</source><translation>2 GB de memoria del sistema</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>2.6GHz Pentium 4 or equivalent AMD Athlon processor</source><translation>Pentium 4 a 2,6 GHz o procesador AMD Athlon equivalente</translation></message>
    <message><source>1.5GB System Memory</source><translation>1,5 GB de memoria del sistema</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB de memoria del sistema</translation></message>
    <message><source>Ironspire II requires a newer operating system to run.</source><translation>Ironspire II necesita un sistema operativo más reciente.</translation></message>
</context>
<context>
    <name>MinSpecQor</name>
    <message><source>2GB System Memory</source><translation>2 GB de memoria del sistema</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D or equivalent AMD Athlon processor</source><translation>Pentium D o procesador AMD Athlon equivalente</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB de memoria del sistema</translation></message>
    <message><source>Tales of Emberfal requires a newer operating system to run.</source><translation>Tales of Emberfal necesita un sistema operativo más reciente.</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialog</name>
    <message><source>Below Minimum Specifications</source><translation>Por debajo de los requisitos mínimos</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialogClass</name>
    <message><source>Unable to Install</source><translation>No se puede instalar</translation></message>
    <message><source>Required Specifications:</source><translation>Requisitos necesarios:</translation></message>
    <message><source>More Information</source><comment>allcaps</comment><translation>Más información</translation></message>
    <message><source>Ok</source><translation>Aceptar</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>Aceptar</translation></message>
</context>
<context>
    <name>OptionScreenClass</name>
    <message><source>You must scroll to the end of the agreement to continue.</source><translation>Desplázate hasta el final del acuerdo para continuar.</translation></message>
    <message><source>Install Directory</source><translation>Carpeta de instalación</translation></message>
    <message><source>Change</source><comment>allcaps</comment><translation>Cambiar</translation></message>
    <message><source>Agree</source><comment>allcaps</comment><translation>Aceptar</translation></message>
    <message><source>Selected Languages</source><translation>Idiomas seleccionados</translation></message>
</context>
<context>
    <name>OptionsScreen</name>
    <message><source>Choose a Folder</source><translation>Elegir una carpeta</translation></message>
    <message><source>Could not install.</source><translation>No se ha podido instalar.</translation></message>
    <message><source>Invalid installation options. Please try again.</source><translation>Opciones de instalación no válidas. Vuelve a intentarlo.</translation></message>
    <message><source>%1 required</source><comment>8GB required</comment><translation>Se necesitan %1</translation></message>
</context>
<context>
    <name>ProductGm3</name>
    <message><source>Grimor III</source><translation>Grimor III</translation></message>
    <message><source>Grimor III Beta</source><translation>Grimor III Beta</translation></message>
    <message><source>Grimor III Public Test</source><translation>Grimor III: prueba pública</translation></message>
</context>
<context>
    <name>ProductKv2</name>
    <message><source>Ironspire II</source><translation>Ironspire II</translation></message>
    <message><source>Ironspire II Beta</source><translation>Ironspire II Beta</translation></message>
    <message><source>Ironspire II Public Test</source><translation>Ironspire II: prueba pública</translation></message>
</context>
<context>
    <name>ProductQor</name>
    <message><source>Tales of Emberfal</source><translation>Tales of Emberfal</translation></message>
    <message><source>Tales of Emberfal Beta</source><translation>Tales of Emberfal Beta</translation></message>
    <message><source>Tales of Emberfal Public Test</source><translation>Tales of Emberfal: prueba pública</translation></message>
</context>
<context>
    <name>ProgressScreen</name>
    <message><source>TOTAL DOWNLOAD REMAINING:</source><translation>DESCARGA RESTANTE:</translation></message>
    <message><source>/s</source><translation>/s</translation></message>
    <message><source>UPDATING FILES</source><translation>ACTUALIZANDO ARCHIVOS</translation></message>
    <message><source>Install not complete.  Are you sure you wish to cancel?</source><translation>La instalación no ha terminado. ¿Seguro que quieres cancelarla?</translation></message>
    <message><source>The news cannot be shown right now. Check your Internet connection; installing and playing go on.</source><translation>Las noticias no se pueden mostrar ahora. Comprueba tu conexión a Internet; la instalación y el juego continúan.</translation></message>
    <message><source>Installing...</source><translation>Instalando...</translation></message>
    <message><source>Reconfiguring game files. Please wait.</source><translation>Reconfigurando los archivos del juego. Espera, por favor.</translation></message>
    <message><source>Are you sure you want to stop the optimization process?</source><translation>¿Seguro que quieres detener la optimización?</translation></message>
    <message><source>Install complete</source><translation>Instalación completada</translation></message>
    <message><source>Canceling...</source><translation>Cancelando...</translation></message>
    <message><source>Initializing...</source><translation>Iniciando...</translation></message>
    <message><source>Game is up to date</source><translation>El juego está actualizado</translation></message>
    <message><source>Repairing...</source><translation>Reparando...</translation></message>
    <message><source>Skip</source><translation>Omitir</translation></message>
    <message><source>Repair complete.</source><translation>Reparación completada.</translation></message>
    <message><source>Play</source><translation>Jugar</translation></message>
    <message><source>Launching...</source><translation>Iniciando el juego...</translation></message>
    <message><source>Downloading data for an upcoming patch.</source><translation>Descargando datos de un próximo parche.</translation></message>
    <message><source>Updating %1</source><translation>Actualizando %1</translation></message>
    <message><source>Recalibrating...</source><translation>Recalibrando...</translation></message>
    <message><source>An unknown error (%1) has occured when attempting to download data.</source><translation>Se ha producido un error desconocido (%1) al descargar los datos.</translation></message>
    <message><source>SETUP</source><translation>PREPARACIÓN</translation></message>
    <message><source>PLAYABLE</source><translation>JUGABLE</translation></message>
    <message><source>OPTIMAL</source><translation>ÓPTIMO</translation></message>
    <message><source>TIME LEFT:</source><translation>TIEMPO RESTANTE:</translation></message>
    <message><source>INSTALLING FILES</source><translation>INSTALANDO ARCHIVOS</translation></message>
    <message><source>The download has stalled: waiting for the network...</source><translation>La descarga se ha detenido: esperando a la red...</translation></message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message><source>&lt;</source><comment>allcaps</comment><translation>&lt;</translation></message>
    <message><source>&gt;</source><comment>allcaps</comment><translation>&gt;</translation></message>
    <message><source>Play</source><comment>allcaps</comment><translation>Jugar</translation></message>
</context>
<context>
    <name>Prompt</name>
    <message><source>Cancel</source><translation>Cancelar</translation></message>
    <message><source>Ok</source><translation>Aceptar</translation></message>
</context>
<context>
    <name>PromptClass</name>
    <message><source>An unknown error occurred.  Please restart the program.  Contact Quillmar Technical Support if the problem persists.</source><translation>Se ha producido un error desconocido. Reinicia el programa. Si el problema continúa, ponte en contacto con el soporte técnico de Quillmar.</translation></message>
    <message><source>Yes</source><comment>allcaps</comment><translation>Sí</translation></message>
    <message><source>No</source><comment>allcaps</comment><translation>No</translation></message>
</context>
<context>
    <name>Region</name>
    <message><source>Americas</source><translation>América</translation></message>
    <message><source>Europe</source><translation>Europa</translation></message>
    <message><source>Asia</source><translation>Asia</translation></message>
    <message><source>Southeast Asia</source><translation>Sudeste Asiático</translation></message>
    <message><source>Korea / Taiwan</source><translation>Corea / Taiwán</translation></message>
    <message><source>China</source><translation>China</translation></message>
</context>
<context>
    <name>Sizes</name>
    <message><source> Bytes</source><translation> bytes</translation></message>
    <message><source>KB</source><translation>KB</translation></message>
    <message><source>MB</source><translation>MB</translation></message>
    <message><source>GB</source><translation>GB</translation></message>
    <message><source>%1%</source><translation>%1 %</translation></message>
</context>
<context>
    <name>ZozuvEzaroz</name>
    <message><source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source><translation>Se ha producido un error inesperado durante la instalación. Vuelve a intentarlo o ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>No se han encontrado datos necesarios para instalar este juego. Vuelve a intentarlo. Si el error se repite, instala %1 como descarga digital desde Sorvendale.</translation></message>
    <message><source>An unexpected disk error occurred.  Please contact Customer Support.</source><translation>Se ha producido un error de disco inesperado. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>The disk doesn't have enough free space to install %1. Please free up space.</source><translation>El disco no tiene espacio libre suficiente para instalar %1. Libera espacio.</translation></message>
    <message><source>An unexpected file management error has occurred.  Please try again.</source><translation>Se ha producido un error inesperado al gestionar los archivos. Vuelve a intentarlo.</translation></message>
    <message><source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>No se ha podido leer un archivo necesario. Cierra las demás aplicaciones, desactiva temporalmente el antivirus y vuelve a intentarlo.</translation></message>
    <message><source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>No se ha podido escribir en un archivo necesario. Cierra las demás aplicaciones, desactiva temporalmente el antivirus y vuelve a intentarlo.</translation></message>
    <message><source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source><translation>No se han podido cambiar los permisos de un archivo esencial. Inicia sesión como administrador y vuelve a intentarlo.</translation></message>
    <message><source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>No se ha podido iniciar un archivo esencial. Cierra las demás aplicaciones, desactiva temporalmente el antivirus y vuelve a intentarlo. También puedes iniciar sesión como administrador y volver a intentarlo.</translation></message>
    <message><source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Otra aplicación ha bloqueado un archivo necesario. Cierra las demás aplicaciones, desactiva temporalmente el antivirus y vuelve a intentarlo.</translation></message>
    <message><source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>No se ha podido acceder a una carpeta porque otra aplicación la ha bloqueado. Cierra las demás aplicaciones, desactiva temporalmente el antivirus y vuelve a intentarlo.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>Se ha producido un error inesperado en el registro de Sorvendale Update Vedev. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>Failed to read from the Sorvendale Update Vedev registry. Please contact Customer Support.</source><translation>No se ha podido leer el registro de Sorvendale Update Vedev. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>Failed to write to the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>No se ha podido escribir en el registro de Sorvendale Update Vedev. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>An unexpected decryption error occurred.  Please contact Customer Support.</source><translation>Se ha producido un error de descifrado inesperado. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>An unexpected threading error has occurred.  Please restart your computer and try again.</source><translation>Se ha producido un error de subproceso inesperado. Reinicia el ordenador y vuelve a intentarlo.</translation></message>
    <message><source>Failed to create thread.  Please restart your computer and try again.</source><translation>No se ha podido crear un subproceso. Reinicia el ordenador y vuelve a intentarlo.</translation></message>
    <message><source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source><translation>No tienes permiso para realizar esta acción porque te faltan los privilegios necesarios. Ejecuta este programa como administrador y vuelve a intentarlo. En Windows, selecciona «Sí» si aparece una ventana que pide permiso para hacer cambios en el equipo.

Si el error se repite, consulta al administrador del sistema o ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>Failed to connect to the internet.  Please check your internet connection and try again.</source><translation>No se ha podido conectar a Internet. Comprueba tu conexión a Internet y vuelve a intentarlo.</translation></message>
    <message><source>Failed to download a required file.  Please check your internet connection and try again.</source><translation>No se ha podido descargar un archivo necesario. Comprueba tu conexión a Internet y vuelve a intentarlo.</translation></message>
    <message><source>This download isn't authorized by the Quillmar Tracker.  Please contact Customer Support.</source><translation>Quillmar Tracker no ha autorizado esta descarga. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>Failed to download information about the next patch. Check your network connection.</source><translation>No se ha podido descargar la información del próximo parche. Comprueba tu conexión de red.</translation></message>
    <message><source>An unexpected streaming error occurred.  Please contact Customer Support.</source><translation>Se ha producido un error de streaming inesperado. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>Failed to start the streaming download. Please check your internet connection and try again.</source><translation>No se ha podido iniciar la descarga por streaming. Comprueba tu conexión a Internet y vuelve a intentarlo.</translation></message>
    <message><source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source><translation>Se ha producido un error de comunicación inesperado. Vuelve a intentarlo o ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source><translation>Se ha producido un error inesperado de comunicación JSON. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev.  Please contact Customer Support.</source><translation>Se ha producido un error inesperado en Sorvendale Update Vedev. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>This product or game identifier was not recognized. Please contact Customer Support.</source><translation>No se ha reconocido este identificador de producto o de juego. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found.  Please try again.</source><translation>No se ha encontrado información necesaria para el registro de Sorvendale Update Vedev. Vuelve a intentarlo.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not understood.  Please contact Customer Support.</source><translation>No se ha entendido información necesaria para el registro de Sorvendale Update Vedev. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found or was not understood.  Please contact Customer Support.</source><translation>No se ha encontrado o no se ha entendido información necesaria para el registro de Sorvendale Update Vedev. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source><translation>Se ha producido un error inesperado al descargar un archivo de copia de seguridad. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source><translation>Se ha producido un error inesperado al procesar un recurso. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source><translation>Se ha producido un error inesperado al añadir un recurso secundario. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source><translation>Se ha producido un error inesperado al buscar una tarea para este recurso. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source><translation>Se ha producido un error inesperado al crear un recurso. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>An unexpected system error occurred. Please contact customer support.</source><translation>Se ha producido un error inesperado del sistema. Ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source><translation>Tu sistema operativo no cumple los requisitos mínimos de %1. Se cancelará la instalación.</translation></message>
    <message><source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Quillmar Vedev from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>El servicio de inicio de sesión secundario (Ejecutar como...) de tu equipo está desactivado, lo que impide que Quillmar Vedev funcione correctamente. Cierra las demás aplicaciones, desactiva temporalmente el antivirus y vuelve a intentarlo. También puedes iniciar sesión como administrador y volver a intentarlo.</translation></message>
    <message><source>The folder you selected cannot be used. Please select a different folder.</source><translation>No se puede usar la carpeta seleccionada. Selecciona otra carpeta.</translation></message>
    <message><source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source><translation>No hay espacio suficiente en el disco duro. Libera espacio o selecciona otra unidad y vuelve a intentarlo.</translation></message>
    <message><source>Please insert the disc labeled %1.</source><translation>Inserta el disco con la etiqueta %1.</translation></message>
    <message><source>Failed to download a required update. Please check your internet connection and try again.</source><translation>No se ha podido descargar una actualización necesaria. Comprueba tu conexión a Internet y vuelve a intentarlo.</translation></message>
    <message><source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source><translation>Ya existe una carpeta llamada %1 en esta ubicación. Se sustituirá y se eliminarán todos sus archivos. ¿Quieres continuar?</translation></message>
    <message><source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source><translation>No tienes permiso para usar esta carpeta. Elige otra carpeta o ejecuta este programa como administrador y vuelve a intentarlo.</translation></message>
    <message><source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source><translation>La ruta del archivo supera la longitud máxima de %1 caracteres. Prueba a instalar en una ruta con un nombre más corto.</translation></message>
    <message><source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source><translation>No se ha podido descargar un archivo de instalación necesario (%1). Comprueba tu conexión a Internet y vuelve a intentarlo.</translation></message>
    <message><source>Failed to download a required installation file.  Please check your internet connection and try again.</source><translation>No se ha podido descargar un archivo de instalación necesario. Comprueba tu conexión a Internet y vuelve a intentarlo.</translation></message>
    <message><source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source><translation>La aplicación (%1) y el servidor (%2) no han podido comunicarse correctamente. Vuelve a intentarlo o ponte en contacto con el servicio de atención al cliente.</translation></message>
    <message><source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>No se ha podido iniciar la instalación. Vuelve a intentarlo. Si el error se repite, instala %1 como descarga digital desde Sorvendale.</translation></message>
</context>
</TS>
