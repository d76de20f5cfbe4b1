<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_PT">
<context>
    <name>ConnectionInfoDialog</name>
    <message><source>Couldn't get download connection information.</source><translation>Não foi possível obter as informações de ligação da transferência.</translation></message>
    <message><source>There is no download in progress.</source><translation>Nenhuma transferência em curso.</translation></message>
    <message><source>Completed: %1 of %2 (%3%)</source><translation>Concluído: %1 de %2 (%3%)</translation></message>
    <message><source>Downloaded: %1</source><translation>Transferido: %1</translation></message>
    <message><source>Download Rate: %1/s</source><translation>Taxa de transferência: %1/s</translation></message>
    <message><source>Local Address: %1</source><translation>Endereço local: %1</translation></message>
    <message><source>Public Address: %1</source><translation>Endereço público: %1</translation></message>
    <message><source>P2P Downloaded: %1</source><translation>Transferido por P2P: %1</translation></message>
    <message><source>P2P Download Rate: %1/s</source><translation>Taxa P2P: %1/s</translation></message>
    <message><source>Direct Downloaded: %1</source><translation>Transferido diretamente: %1</translation></message>
    <message><source>Direct Download Rate: %1/s</source><translation>Taxa direta: %1/s</translation></message>
    <message><source>Uploaded: %1</source><translation>Enviado: %1</translation></message>
    <message><source>Upload Rate: %1/s</source><translation>Taxa de envio: %1/s</translation></message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message><source>Connection Information</source><translation>Informações de ligação</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
</context>
<context>
    <name>Corvane::FlowController</name>
    <message><source>The Sorvendale Update Vedev is not running and could not be started.  Please restart %1.  If this happens again, reinstall it or contact Customer Support.</source><translation>O Sorvendale Update Vedev não está em execução e não foi possível iniciá-lo. Reinicie o %1. Se voltar a acontecer, reinstale-o ou contacte o atendimento ao cliente.</translation></message>
    <message><source>The Sorvendale Update Vedev did not answer in time.  Please try again.  If this happens again, restart your computer.</source><translation>O Sorvendale Update Vedev não respondeu a tempo. Tente novamente. Se voltar a acontecer, reinicie o computador.</translation></message>
    <message><source>The installation of %1 was interrupted: the Sorvendale Update Vedev stopped and did not take it up again.  Please start %2 again to install %1.</source><translation>A instalação de %1 foi interrompida: o Sorvendale Update Vedev parou e não a retomou. Inicie novamente o %2 para instalar %1.</translation></message>
    <message><source>An internal error occurred, please restart.  If problems persist contact customer support.</source><translation>Ocorreu um erro interno. Reinicie o programa. Se o problema continuar, contacte o atendimento ao cliente.</translation></message>
    <message><source>A communication error occurred, please restart.  If problems persist contact customer support.</source><translation>Ocorreu um erro de comunicação. Reinicie o programa. Se o problema continuar, contacte o atendimento ao cliente.</translation></message>
    <message><source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?"</source><translation>%1 não pode ser iniciado a partir de uma pasta cujo nome tenha um destes caracteres: *&gt;&lt;|?"</translation></message>
    <message><source>Failed to retrieve %1 properties.</source><translation>Não foi possível obter as propriedades de %1.</translation></message>
    <message><source>%1 is already running.</source><translation>%1 já está em execução.</translation></message>
    <message><source>The Quillmar Launcher must be in the same folder as a Quillmar game.</source><translation>O Quillmar Launcher precisa estar na mesma pasta que um jogo da Quillmar.</translation></message>
    <message><source>Unknown Tome Path Error (%1)</source><translation>Erro desconhecido no caminho de instalação (%1)</translation></message>
    <message><source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source><translation>O programa de instalação de %1 não pode ser executado de uma pasta com caracteres especiais no nome (como pontos de interrogação). Mova-o para outra pasta (ou mude o nome da pasta) e tente novamente.</translation></message>
    <message><source>Game is already running.</source><translation>O jogo já está em execução.</translation></message>
    <message><source>Failed to update tools.</source><translation>Não foi possível atualizar as ferramentas.</translation></message>
    <message><source>Tools</source><translation>Ferramentas</translation></message>
</context>
<context>
    <name>Corvane::MainWindow</name>
    <message><source>Are you sure you want to reset all game preferences?</source><translation>Tem a certeza de que pretende repor todas as preferências do jogo?</translation></message>
    <message><source>The %1 launcher is already running. Please close it before running the %2 launcher.</source><translation>O launcher de %1 já está aberto. Feche-o antes de iniciar o launcher de %2.</translation></message>
    <message><source>Options</source><translation>Opções</translation></message>
    <message><source>Info</source><translation>Informações</translation></message>
    <message><source>Help</source><translation>Ajuda</translation></message>
    <message><source>Game Preferences</source><translation>Preferências do jogo</translation></message>
    <message><source>Reset Game Preferences</source><translation>Repor preferências do jogo</translation></message>
    <message><source>Language Preferences</source><translation>Preferências de idioma</translation></message>
    <message><source>Downloader Preferences</source><translation>Preferências de transferência</translation></message>
    <message><source>Parental Controls</source><translation>Controlo parental</translation></message>
    <message><source>Download Public Test</source><translation>Transferir o teste público</translation></message>
    <message><source>Play Public Test</source><translation>Jogar o teste público</translation></message>
    <message><source>Connection Information</source><translation>Informações de ligação</translation></message>
    <message><source>Community Website</source><translation>Site da comunidade</translation></message>
    <message><source>Forums</source><translation>Fóruns</translation></message>
    <message><source>Technical Support</source><translation>Suporte técnico</translation></message>
    <message><source>Repair Tool</source><translation>Ferramenta de reparo</translation></message>
    <message><source>%1 will be closed to run this repair tool.  Do you want to continue?</source><translation>%1 será fechado para executar a ferramenta de reparo. Pretende continuar?</translation></message>
    <message><source>Please run the game launcher from your game directory.</source><translation>Inicie o launcher pela pasta do jogo.</translation></message>
    <message><source>Product code (%1) not recognized.</source><translation>Código de produto (%1) não reconhecido.</translation></message>
</context>
<context>
    <name>CorvaneCommon</name>
    <message><source>Quillmar Launcher</source><translation>Quillmar Launcher</translation></message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message><source>Downloader Preferences</source><translation>Preferências de transferência</translation></message>
    <message><source>Enable Peer-to-Peer Transfer</source><translation>Ativar transferência ponto a ponto</translation></message>
    <message><source>In some situations, you may need to disable Peer-to-Peer Transfer.</source><translation>Em algumas situações, pode ser necessário desativar a transferência ponto a ponto.</translation></message>
    <message><source>Allow quick play regardless of network speed</source><translation>Permitir jogo rápido independentemente da velocidade da rede</translation></message>
    <message><source>By checking this option you can start to play more quickly and continue to download game data while you play. If you have low bandwidth your game performance may suffer.</source><translation>Com esta opção começa a jogar mais cedo e os dados do jogo continuam a ser transferidos enquanto joga. Com pouca banda, o desempenho do jogo pode cair.</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Cancelar</translation></message>
    <message><source>Download while playing game</source><translation>Transferir durante o jogo</translation></message>
    <message><source>Download after playing game</source><translation>Transferir depois de jogar</translation></message>
</context>
<context>
    <name>DriverCheck</name>
    <message><source>We have detected that your video driver may be out of date which may cause performance issues when playing %1.</source><translation>O seu controlador gráfico pode estar desatualizado, o que pode causar problemas de desempenho ao jogar %1.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with %1.</source><translation>O seu controlador gráfico pode ser incompatível com %1.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with some older video cards when playing %1.</source><translation>O seu controlador gráfico pode ser incompatível com algumas placas gráficas mais antigas ao jogar %1.</translation></message>
    <message><source>Your system does not meet our minimum recommended specs for %1 and the gameplay experience may be poor.</source><translation>O seu sistema não atende aos requisitos mínimos recomendados para %1 e a experiência de jogo pode ficar prejudicada.</translation></message>
    <message><source>We have detected that your video driver is not compatible with %1.</source><translation>O seu controlador gráfico não é compatível com %1.</translation></message>
    <message><source>We have detected that your video card is not supported by %1.</source><translation>A sua placa gráfica não é compatível com %1.</translation></message>
    <message><source>Do you want to visit the Quillmar support site for more information?</source><translation>Pretende visitar o site de suporte da Quillmar para obter mais informações?</translation></message>
    <message><source>Operating System</source><translation>Sistema operativo</translation></message>
    <message><source>: </source><translation>: </translation></message>
    <message><source>Video Card</source><translation>Placa gráfica</translation></message>
</context>
<context>
    <name>GamePreferenceDialog</name>
    <message><source>Game Preferences</source><translation>Preferências do jogo</translation></message>
    <message><source>Display Mode</source><translation>Modo de exibição</translation></message>
    <message><source>Windowed</source><translation>Janela</translation></message>
    <message><source>Windowed (Fullscreen)</source><translation>Janela (ecrã inteiro)</translation></message>
    <message><source>Fullscreen</source><translation>Ecrã inteiro</translation></message>
    <message><source>Sound Hardware Acceleration</source><translation>Aceleração de som por hardware</translation></message>
    <message><source>Graphics API</source><translation>API gráfica</translation></message>
    <message><source>DirectX 9</source><translation>DirectX 9</translation></message>
    <message><source>DirectX 11</source><translation>DirectX 11</translation></message>
    <message><source>Launch 32-bit client</source><translation>Iniciar o cliente de 32 bits</translation></message>
    <message><source>Reset all game preferences</source><translation>Repor todas as preferências do jogo</translation></message>
    <message><source>Restore Defaults</source><translation>Repor predefinições</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Cancelar</translation></message>
</context>
<context>
    <name>InstallScreenClass</name>
    <message><source>Install</source><comment>allcaps</comment><translation>Instalar</translation></message>
    <message><source>Manual</source><comment>allcaps</comment><translation>Manual</translation></message>
    <message><source>Exit</source><comment>allcaps</comment><translation>Sair</translation></message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message><source>Language Preferences</source><translation>Preferências de idioma</translation></message>
    <message><source>Text Language</source><translation>Idioma do texto</translation></message>
    <message><source>Speech and Movie Language</source><translation>Idioma de falas e vídeos</translation></message>
    <message><source>Region</source><translation>Região</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Cancelar</translation></message>
</context>
<context>
    <name>LanguageSelectionDialog</name>
    <message><source>Please choose at least one language.</source><translation>Escolha pelo menos um idioma.</translation></message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message><source>Install Language(s)</source><translation>Idiomas de instalação</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Cancelar</translation></message>
</context>
<context>
    <name>MainWindowClass</name>
    <message><source>Sound</source><translation>Som</translation></message>
</context>
<context>
    <name>MinSpecGm3</name>
    <message><source>2GB System Memory</source><translation>2 GB de memória do sistema</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D 2.8GHz or AMD Athlon 64 X2 4400+</source><translation>Pentium D de 2,8 GHz ou AMD Athlon 64 X2 4400+</translation></message>
    <message><source>1.5GB System Memory</source><translation>1,5 GB de memória do sistema</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB de memória do sistema</translation></message>
    <message><source>Grimor III requires a newer operating system to run.</source><translation>Grimor III requer um sistema operativo mais recente.</translation></message>
</context>
<context>
    <name>MinSpecKv2</name>
    <message><source>2GB System Memory</source><translation>2 GB de memória do sistema</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>2.6GHz Pentium 4 or equivalent AMD Athlon processor</source><translation>Pentium 4 de 2,6 GHz ou processador AMD Athlon equivalente</translation></message>
    <message><source>1.5GB System Memory</source><translation>1,5 GB de memória do sistema</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB de memória do sistema</translation></message>
    <message><source>Ironspire II requires a newer operating system to run.</source><translation>Ironspire II requer um sistema operativo mais recente.</translation></message>
</context>
<context>
    <name>MinSpecQor</name>
    <message><source>2GB System Memory</source><translation>2 GB de memória do sistema</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D or equivalent AMD Athlon processor</source><translation>Pentium D ou processador AMD Athlon equivalente</translation></message>
    <message><source>1GB System Memory</source><translation>1 GB de memória do sistema</translation></message>
    <message><source>Tales of Emberfal requires a newer operating system to run.</source><translation>Tales of Emberfal requer um sistema operativo mais recente.</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialog</name>
    <message><source>Below Minimum Specifications</source><translation>Abaixo dos requisitos mínimos</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialogClass</name>
    <message><source>Unable to Install</source><translation>Não é possível instalar</translation></message>
    <message><source>Required Specifications:</source><translation>Requisitos necessários:</translation></message>
    <message><source>More Information</source><comment>allcaps</comment><translation>Mais informações</translation></message>
    <message><source>Ok</source><translation>OK</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>OK</translation></message>
</context>
<context>
    <name>OptionScreenClass</name>
    <message><source>You must scroll to the end of the agreement to continue.</source><translation>Percorra até ao fim do contrato para continuar.</translation></message>
    <message><source>Install Directory</source><translation>Pasta de instalação</translation></message>
    <message><source>Change</source><comment>allcaps</comment><translation>Alterar</translation></message>
    <message><source>Agree</source><comment>allcaps</comment><translation>Aceitar</translation></message>
    <message><source>Selected Languages</source><translation>Idiomas selecionados</translation></message>
</context>
<context>
    <name>OptionsScreen</name>
    <message><source>Choose a Folder</source><translation>Escolher uma pasta</translation></message>
    <message><source>Could not install.</source><translation>Não foi possível instalar.</translation></message>
    <message><source>Invalid installation options. Please try again.</source><translation>Opções de instalação inválidas. Tente novamente.</translation></message>
    <message><source>%1 required</source><comment>8GB required</comment><translation>%1 necessários</translation></message>
</context>
<context>
    <name>ProductGm3</name>
    <message><source>Grimor III</source><translation>Grimor III</translation></message>
    <message><source>Grimor III Beta</source><translation>Grimor III Beta</translation></message>
    <message><source>Grimor III Public Test</source><translation>Grimor III – Teste público</translation></message>
</context>
<context>
    <name>ProductKv2</name>
    <message><source>Ironspire II</source><translation>Ironspire II</translation></message>
    <message><source>Ironspire II Beta</source><translation>Ironspire II Beta</translation></message>
    <message><source>Ironspire II Public Test</source><translation>Ironspire II – Teste público</translation></message>
</context>
<context>
    <name>ProductQor</name>
    <message><source>Tales of Emberfal</source><translation>Tales of Emberfal</translation></message>
    <message><source>Tales of Emberfal Beta</source><translation>Tales of Emberfal Beta</translation></message>
    <message><source>Tales of Emberfal Public Test</source><translation>Tales of Emberfal – Teste público</translation></message>
</context>
<context>
    <name>ProgressScreen</name>
    <message><source>TOTAL DOWNLOAD REMAINING:</source><translation>TRANSFERÊNCIA RESTANTE:</translation></message>
    <message><source>/s</source><translation>/s</translation></message>
    <message><source>UPDATING FILES</source><translation>A ATUALIZAR FICHEIROS</translation></message>
    <message><source>Install not complete.  Are you sure you wish to cancel?</source><translation>A instalação não terminou. Tem a certeza de que pretende cancelar?</translation></message>
    <message><source>The news cannot be shown right now. Check your Internet connection; installing and playing go on.</source><translation>As notícias não podem ser apresentadas agora. Verifique a sua ligação à internet; a instalação e o jogo continuam.</translation></message>
    <message><source>Installing...</source><translation>A instalar...</translation></message>
    <message><source>Reconfiguring game files. Please wait.</source><translation>A reconfigurar os ficheiros do jogo. Aguarde, por favor.</translation></message>
    <message><source>Are you sure you want to stop the optimization process?</source><translation>Tem a certeza de que pretende interromper a otimização?</translation></message>
    <message><source>Install complete</source><translation>Instalação concluída</translation></message>
    <message><source>Canceling...</source><translation>A cancelar...</translation></message>
    <message><source>Initializing...</source><translation>A inicializar...</translation></message>
    <message><source>Game is up to date</source><translation>O jogo está atualizado</translation></message>
    <message><source>Repairing...</source><translation>A reparar...</translation></message>
    <message><source>Skip</source><translation>Ignorar</translation></message>
    <message><source>Repair complete.</source><translation>Reparo concluído.</translation></message>
    <message><source>Play</source><translation>Jogar</translation></message>
    <message><source>Launching...</source><translation>A iniciar...</translation></message>
    <message><source>Downloading data for an upcoming patch.</source><translation>A transferir dados de um próximo patch.</translation></message>
    <message><source>Updating %1</source><translation>A atualizar %1</translation></message>
    <message><source>Recalibrating...</source><translation>A recalibrar...</translation></message>
    <message><source>An unknown error (%1) has occured when attempting to download data.</source><translation>Ocorreu um erro desconhecido (%1) ao transferir os dados.</translation></message>
    <message><source>SETUP</source><translation>PREPARAÇÃO</translation></message>
    <message><source>PLAYABLE</source><translation>JOGÁVEL</translation></message>
    <message><source>OPTIMAL</source><translation>IDEAL</translation></message>
    <message><source>TIME LEFT:</source><translation>TEMPO RESTANTE:</translation></message>
    <message><source>INSTALLING FILES</source><translation>A INSTALAR FICHEIROS</translation></message>
    <message><source>The download has stalled: waiting for the network...</source><translation>A transferência parou: a aguardar pela rede...</translation></message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message><source>&lt;</source><comment>allcaps</comment><translation>&lt;</translation></message>
    <message><source>&gt;</source><comment>allcaps</comment><translation>&gt;</translation></message>
    <message><source>Play</source><comment>allcaps</comment><translation>Jogar</translation></message>
</context>
<context>
    <name>Prompt</name>
    <message><source>Cancel</source><translation>Cancelar</translation></message>
    <message><source>Ok</source><translation>OK</translation></message>
</context>
<context>
    <name>PromptClass</name>
    <message><source>An unknown error occurred.  Please restart the program.  Contact Quillmar Technical Support if the problem persists.</source><translation>Ocorreu um erro desconhecido. Reinicie o programa. Se o problema continuar, contacte o suporte técnico da Quillmar.</translation></message>
    <message><source>Yes</source><comment>allcaps</comment><translation>Sim</translation></message>
    <message><source>No</source><comment>allcaps</comment><translation>Não</translation></message>
</context>
<context>
    <name>Region</name>
    <message><source>Americas</source><translation>Américas</translation></message>
    <message><source>Europe</source><translation>Europa</translation></message>
    <message><source>Asia</source><translation>Ásia</translation></message>
    <message><source>Southeast Asia</source><translation>Sudeste Asiático</translation></message>
    <message><source>Korea / Taiwan</source><translation>Coreia / Taiwan</translation></message>
    <message><source>China</source><translation>China</translation></message>
</context>
<context>
    <name>Sizes</name>
    <message><source> Bytes</source><translation> bytes</translation></message>
    <message><source>KB</source><translation>KB</translation></message>
    <message><source>MB</source><translation>MB</translation></message>
    <message><source>GB</source><translation>GB</translation></message>
    <message><source>%1%</source><translation>%1%</translation></message>
</context>
<context>
    <name>ZozuvEzaroz</name>
    <message><source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source><translation>Ocorreu um erro inesperado durante a instalação. Tente novamente ou contacte o atendimento ao cliente.</translation></message>
    <message><source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>Não foi possível encontrar os dados necessários para instalar este jogo. Tente novamente. Se o erro se repetir, instale %1 como transferência digital na Sorvendale.</translation></message>
    <message><source>An unexpected disk error occurred.  Please contact Customer Support.</source><translation>Ocorreu um erro de disco inesperado. Contacte o atendimento ao cliente.</translation></message>
    <message><source>The disk doesn't have enough free space to install %1. Please free up space.</source><translation>O disco não tem espaço livre suficiente para instalar %1. Liberte espaço.</translation></message>
    <message><source>An unexpected file management error has occurred.  Please try again.</source><translation>Ocorreu um erro inesperado no gerenciamento de ficheiros. Tente novamente.</translation></message>
    <message><source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Não foi possível ler um ficheiro necessário. Feche todas as outras aplicações, desative temporariamente o antivírus e tente novamente.</translation></message>
    <message><source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Não foi possível gravar em um ficheiro necessário. Feche todas as outras aplicações, desative temporariamente o antivírus e tente novamente.</translation></message>
    <message><source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source><translation>Não foi possível alterar as permissões de um ficheiro essencial. Inicie sessão como administrador e tente novamente.</translation></message>
    <message><source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>Não foi possível iniciar um ficheiro essencial. Feche todas as outras aplicações, desative temporariamente o antivírus e tente novamente. Também pode iniciar sessão como administrador e tentar novamente.</translation></message>
    <message><source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Um ficheiro necessário está bloqueado por outra aplicação. Feche todas as outras aplicações, desative temporariamente o antivírus e tente novamente.</translation></message>
    <message><source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Não foi possível aceder a uma pasta porque outra aplicação a bloqueou. Feche todas as outras aplicações, desative temporariamente o antivírus e tente novamente.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>Ocorreu um erro inesperado no registo do Sorvendale Update Vedev. Contacte o atendimento ao cliente.</translation></message>
    <message><source>Failed to read from the Sorvendale Update Vedev registry. Please contact Customer Support.</source><translation>Não foi possível ler o registo do Sorvendale Update Vedev. Contacte o atendimento ao cliente.</translation></message>
    <message><source>Failed to write to the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>Não foi possível gravar no registo do Sorvendale Update Vedev. Contacte o atendimento ao cliente.</translation></message>
    <message><source>An unexpected decryption error occurred.  Please contact Customer Support.</source><translation>Ocorreu um erro inesperado de descriptografia. Contacte o atendimento ao cliente.</translation></message>
    <message><source>An unexpected threading error has occurred.  Please restart your computer and try again.</source><translation>Ocorreu um erro inesperado de thread. Reinicie o computador e tente novamente.</translation></message>
    <message><source>Failed to create thread.  Please restart your computer and try again.</source><translation>Não foi possível criar uma thread. Reinicie o computador e tente novamente.</translation></message>
    <message><source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source><translation>Não tem permissão para realizar esta ação porque não possui os privilégios necessários. Execute este programa como administrador e tente novamente. No Windows, escolha "Sim" se uma janela pedir permissão para fazer alterações no computador.

Se o erro se repetir, fale com o administrador do sistema ou contacte o atendimento ao cliente.</translation></message>
    <message><source>Failed to connect to the internet.  Please check your internet connection and try again.</source><translation>Não foi possível conectar à internet. Verifique a sua ligação à internet e tente novamente.</translation></message>
    <message><source>Failed to download a required file.  Please check your internet connection and try again.</source><translation>Não foi possível transferir um ficheiro necessário. Verifique a sua ligação à internet e tente novamente.</translation></message>
    <message><source>This download isn't authorized by the Quillmar Tracker.  Please contact Customer Support.</source><translation>Esta transferência não foi autorizada pelo Quillmar Tracker. Contacte o atendimento ao cliente.</translation></message>
    <message><source>Failed to download information about the next patch. Check your network connection.</source><translation>Não foi possível transferir as informações do próximo patch. Verifique a sua ligação de rede.</translation></message>
    <message><source>An unexpected streaming error occurred.  Please contact Customer Support.</source><translation>Ocorreu um erro inesperado de streaming. Contacte o atendimento ao cliente.</translation></message>
    <message><source>Failed to start the streaming download. Please check your internet connection and try again.</source><translation>Não foi possível iniciar a transferência por streaming. Verifique a sua ligação à internet e tente novamente.</translation></message>
    <message><source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source><translation>Ocorreu um erro de comunicação inesperado. Tente novamente ou contacte o atendimento ao cliente.</translation></message>
    <message><source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source><translation>Ocorreu um erro inesperado de comunicação JSON. Contacte o atendimento ao cliente.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev.  Please contact Customer Support.</source><translation>Ocorreu um erro inesperado no Sorvendale Update Vedev. Contacte o atendimento ao cliente.</translation></message>
    <message><source>This product or game identifier was not recognized. Please contact Customer Support.</source><translation>O identificador do produto ou do jogo não foi reconhecido. Contacte o atendimento ao cliente.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found.  Please try again.</source><translation>As informações necessárias para o registo do Sorvendale Update Vedev não foram encontradas. Tente novamente.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not understood.  Please contact Customer Support.</source><translation>As informações necessárias para o registo do Sorvendale Update Vedev não foram compreendidas. Contacte o atendimento ao cliente.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found or was not understood.  Please contact Customer Support.</source><translation>As informações necessárias para o registo do Sorvendale Update Vedev não foram encontradas ou compreendidas. Contacte o atendimento ao cliente.</translation></message>
    <message><source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source><translation>Ocorreu um erro inesperado ao transferir um ficheiro de backup. Contacte o atendimento ao cliente.</translation></message>
    <message><source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source><translation>Ocorreu um erro inesperado ao processar um recurso. Contacte o atendimento ao cliente.</translation></message>
    <message><source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source><translation>Ocorreu um erro inesperado ao adicionar um recurso filho. Contacte o atendimento ao cliente.</translation></message>
    <message><source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source><translation>Ocorreu um erro inesperado ao procurar uma tarefa para este recurso. Contacte o atendimento ao cliente.</translation></message>
    <message><source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source><translation>Ocorreu um erro inesperado ao criar um recurso. Contacte o atendimento ao cliente.</translation></message>
    <message><source>An unexpected system error occurred. Please contact customer support.</source><translation>Ocorreu um erro inesperado do sistema. Contacte o atendimento ao cliente.</translation></message>
    <message><source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source><translation>O seu sistema operativo não atende aos requisitos mínimos de %1. A instalação será cancelada.</translation></message>
    <message><source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Quillmar Vedev from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>O serviço Início de Sessão Secundário (Executar como...) do computador está desativado e impede o Quillmar Vedev de funcionar corretamente. Feche todas as outras aplicações, desative temporariamente o antivírus e tente novamente. Também pode iniciar sessão como administrador e tentar novamente.</translation></message>
    <message><source>The folder you selected cannot be used. Please select a different folder.</source><translation>A pasta selecionada não pode ser usada. Selecione outra pasta.</translation></message>
    <message><source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source><translation>Não há espaço suficiente no disco rígido. Liberte espaço ou selecione outra unidade e tente novamente.</translation></message>
    <message><source>Please insert the disc labeled %1.</source><translation>Insira o disco com o rótulo %1.</translation></message>
    <message><source>Failed to download a required update. Please check your internet connection and try again.</source><translation>Não foi possível transferir uma atualização necessária. Verifique a sua ligação à internet e tente novamente.</translation></message>
    <message><source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source><translation>Já existe uma pasta chamada %1 neste local. Ela será substituída e todos os ficheiros dela serão eliminados. Pretende continuar?</translation></message>
    <message><source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source><translation>Não tem permissão para usar esta pasta. Escolha outra pasta ou execute este programa como administrador e tente novamente.</translation></message>
    <message><source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source><translation>O caminho do ficheiro excede o tamanho máximo de %1 caracteres. Tente instalar em um caminho com nome mais curto.</translation></message>
    <message><source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source><translation>Não foi possível transferir um ficheiro de instalação necessário (%1). Verifique a sua ligação à internet e tente novamente.</translation></message>
    <message><source>Failed to download a required installation file.  Please check your internet connection and try again.</source><translation>Não foi possível transferir um ficheiro de instalação necessário. Verifique a sua ligação à internet e tente novamente.</translation></message>
    <message><source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source><translation>A aplicação (%1) e o servidor (%2) não conseguiram se comunicar corretamente. Tente novamente ou contacte o atendimento ao cliente.</translation></message>
    <message><source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>Não foi possível iniciar a instalação. Tente novamente. Se o erro se repetir, instale %1 como transferência digital na Sorvendale.</translation></message>
</context>
</TS>
