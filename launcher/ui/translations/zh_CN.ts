<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ConnectionInfoDialog</name>
    <message><source>Couldn't get download connection information.</source><translation>无法获取下载连接信息。</translation></message>
    <message><source>There is no download in progress.</source><translation>当前没有正在进行的下载。</translation></message>
    <message><source>Completed: %1 of %2 (%3%)</source><translation>已完成：%1 / %2（%3%）</translation></message>
    <message><source>Downloaded: %1</source><translation>已下载：%1</translation></message>
    <message><source>Download Rate: %1/s</source><translation>下载速度：%1/秒</translation></message>
    <message><source>Local Address: %1</source><translation>本地地址：%1</translation></message>
    <message><source>Public Address: %1</source><translation>公网地址：%1</translation></message>
    <message><source>P2P Downloaded: %1</source><translation>P2P 已下载：%1</translation></message>
    <message><source>P2P Download Rate: %1/s</source><translation>P2P 下载速度：%1/秒</translation></message>
    <message><source>Direct Downloaded: %1</source><translation>直连已下载：%1</translation></message>
    <message><source>Direct Download Rate: %1/s</source><translation>直连下载速度：%1/秒</translation></message>
    <message><source>Uploaded: %1</source><translation>已上传：%1</translation></message>
    <message><source>Upload Rate: %1/s</source><translation>上传速度：%1/秒</translation></message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message><source>Connection Information</source><translation>连接信息</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>确定</translation></message>
</context>
<context>
    <name>Corvane::FlowController</name>
    <message><source>The Sorvendale Update Vedev is not running and could not be started.  Please restart %1.  If this happens again, reinstall it or contact Customer Support.</source><translation>Sorvendale Update Vedev 未运行，且无法启动。请重新启动 %1。如果再次出现此问题，请重新安装或联系客户支持。</translation></message>
    <message><source>The Sorvendale Update Vedev did not answer in time.  Please try again.  If this happens again, restart your computer.</source><translation>Sorvendale Update Vedev 未及时响应。请重试。如果再次出现此问题，请重新启动计算机。</translation></message>
    <message><source>The installation of %1 was interrupted: the Sorvendale Update Vedev stopped and did not take it up again.  Please start %2 again to install %1.</source><translation>%1 的安装已中断：Sorvendale Update Vedev 已停止，且未继续安装。请再次启动 %2 以安装 %1。</translation></message>
    <message><source>An internal error occurred, please restart.  If problems persist contact customer support.</source><translation>发生内部错误，请重新启动。如果问题仍然存在，请联系客户支持。</translation></message>
    <message><source>A communication error occurred, please restart.  If problems persist contact customer support.</source><translation>发生通信错误，请重新启动。如果问题仍然存在，请联系客户支持。</translation></message>
    <message><source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?"</source><translation>无法从名称中含有以下字符的文件夹启动%1：*&gt;&lt;|?"</translation></message>
    <message><source>Failed to retrieve %1 properties.</source><translation>无法获取%1的属性。</translation></message>
    <message><source>%1 is already running.</source><translation>%1已在运行。</translation></message>
    <message><source>The Quillmar Launcher must be in the same folder as a Quillmar game.</source><translation>Quillmar Launcher 必须与 Quillmar 游戏位于同一文件夹。</translation></message>
    <message><source>Unknown Tome Path Error (%1)</source><translation>未知的安装路径错误（%1）</translation></message>
    <message><source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source><translation>%1安装程序无法在名称含有特殊字符（如问号）的文件夹中运行。请将其移到其他文件夹（或重命名该文件夹）后重试。</translation></message>
    <message><source>Game is already running.</source><translation>游戏已在运行。</translation></message>
    <message><source>Failed to update tools.</source><translation>无法更新工具。</translation></message>
    <message><source>Tools</source><translation>工具</translation></message>
</context>
<context>
    <name>Corvane::MainWindow</name>
    <message><source>Are you sure you want to reset all game preferences?</source><translation>确定要重置所有游戏设置吗？</translation></message>
    <message><source>The %1 launcher is already running. Please close it before running the %2 launcher.</source><translation>%1启动器已在运行。请先将其关闭，再运行%2启动器。</translation></message>
    <message><source>Options</source><translation>选项</translation></message>
    <message><source>Info</source><translation>信息</translation></message>
    <message><source>Help</source><translation>帮助</translation></message>
    <message><source>Game Preferences</source><translation>游戏设置</translation></message>
    <message><source>Reset Game Preferences</source><translation>重置游戏设置</translation></message>
    <message><source>Language Preferences</source><translation>语言设置</translation></message>
    <message><source>Downloader Preferences</source><translation>下载器设置</translation></message>
    <message><source>Parental Controls</source><translation>家长控制</translation></message>
    <message><source>Download Public Test</source><translation>下载公开测试</translation></message>
    <message><source>Play Public Test</source><translation>进入公开测试</translation></message>
    <message><source>Connection Information</source><translation>连接信息</translation></message>
    <message><source>Community Website</source><translation>社区网站</translation></message>
    <message><source>Forums</source><translation>论坛</translation></message>
    <message><source>Technical Support</source><translation>技术支持</translation></message>
    <message><source>Repair Tool</source><translation>修复工具</translation></message>
    <message><source>%1 will be closed to run this repair tool.  Do you want to continue?</source><translation>运行修复工具需要关闭%1。是否继续？</translation></message>
    <message><source>Please run the game launcher from your game directory.</source><translation>请从游戏目录运行游戏启动器。</translation></message>
    <message><source>Product code (%1) not recognized.</source><translation>无法识别产品代码（%1）。</translation></message>
</context>
<context>
    <name>CorvaneCommon</name>
    <message><source>Quillmar Launcher</source><translation>Quillmar Launcher</translation></message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message><source>Downloader Preferences</source><translation>下载器设置</translation></message>
    <message><source>Enable Peer-to-Peer Transfer</source><translation>启用点对点传输</translation></message>
    <message><source>In some situations, you may need to disable Peer-to-Peer Transfer.</source><translation>在某些情况下，您可能需要停用点对点传输。</translation></message>
    <message><source>Allow quick play regardless of network speed</source><translation>无论网速如何都允许快速进入游戏</translation></message>
    <message><source>By checking this option you can start to play more quickly and continue to download game data while you play. If you have low bandwidth your game performance may suffer.</source><translation>勾选此项后，您可以更早开始游戏，并在游戏时继续下载游戏数据。如果带宽较低，游戏性能可能会受影响。</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>确定</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>取消</translation></message>
    <message><source>Download while playing game</source><translation>游戏时下载</translation></message>
    <message><source>Download after playing game</source><translation>游戏结束后下载</translation></message>
</context>
<context>
    <name>DriverCheck</name>
    <message><source>We have detected that your video driver may be out of date which may cause performance issues when playing %1.</source><translation>您的显卡驱动可能已过时，运行%1时可能出现性能问题。</translation></message>
    <message><source>We have detected that your video driver may be incompatible with %1.</source><translation>您的显卡驱动可能与%1不兼容。</translation></message>
    <message><source>We have detected that your video driver may be incompatible with some older video cards when playing %1.</source><translation>运行%1时，您的显卡驱动可能与部分旧款显卡不兼容。</translation></message>
    <message><source>Your system does not meet our minimum recommended specs for %1 and the gameplay experience may be poor.</source><translation>您的系统未达到%1的最低推荐配置，游戏体验可能不佳。</translation></message>
    <message><source>We have detected that your video driver is not compatible with %1.</source><translation>您的显卡驱动与%1不兼容。</translation></message>
    <message><source>We have detected that your video card is not supported by %1.</source><translation>%1不支持您的显卡。</translation></message>
    <message><source>Do you want to visit the Quillmar support site for more information?</source><translation>是否访问 Quillmar 支持网站了解详情？</translation></message>
    <message><source>Operating System</source><translation>操作系统</translation></message>
    <message><source>: </source><translation>：</translation></message>
    <message><source>Video Card</source><translation>显卡</translation></message>
</context>
<context>
    <name>GamePreferenceDialog</name>
    <message><source>Game Preferences</source><translation>游戏设置</translation></message>
    <message><source>Display Mode</source><translation>显示模式</translation></message>
    <message><source>Windowed</source><translation>窗口</translation></message>
    <message><source>Windowed (Fullscreen)</source><translation>窗口（全屏）</translation></message>
    <message><source>Fullscreen</source><translation>全屏</translation></message>
    <message><source>Sound Hardware Acceleration</source><translation>声音硬件加速</translation></message>
    <message><source>Graphics API</source><translation>图形 API</translation></message>
    <message><source>DirectX 9</source><translation>DirectX 9</translation></message>
    <message><source>DirectX 11</source><translation>DirectX 11</translation></message>
    <message><source>Launch 32-bit client</source><translation>启动 32 位客户端</translation></message>
    <message><source>Reset all game preferences</source><translation>重置所有游戏设置</translation></message>
    <message><source>Restore Defaults</source><translation>恢复默认值</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>确定</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>取消</translation></message>
</context>
<context>
    <name>InstallScreenClass</name>
    <message><source>Install</source><comment>allcaps</comment><translation>安装</translation></message>
    <message><source>Manual</source><comment>allcaps</comment><translation>手册</translation></message>
    <message><source>Exit</source><comment>allcaps</comment><translation>退出</translation></message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message><source>Language Preferences</source><translation>语言设置</translation></message>
    <message><source>Text Language</source><translation>文字语言</translation></message>
    <message><source>Speech and Movie Language</source><translation>语音和影片语言</translation></message>
    <message><source>Region</source><translation>区域</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>确定</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>取消</translation></message>
</context>
<context>
    <name>LanguageSelectionDialog</name>
    <message><source>Please choose at least one language.</source><translation>请至少选择一种语言。</translation></message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message><source>Install Language(s)</source><translation>安装语言</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>确定</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>取消</translation></message>
</context>
<context>
    <name>MainWindowClass</name>
    <message><source>Sound</source><translation>声音</translation></message>
</context>
<context>
    <name>MinSpecGm3</name>
    <message><source>2GB System Memory</source><translation>2GB 系统内存</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D 2.8GHz or AMD Athlon 64 X2 4400+</source><translation>Pentium D 2.8GHz 或 AMD Athlon 64 X2 4400+</translation></message>
    <message><source>1.5GB System Memory</source><translation>1.5GB 系统内存</translation></message>
    <message><source>1GB System Memory</source><translation>1GB 系统内存</translation></message>
    <message><source>Grimor III requires a newer operating system to run.</source><translation>Grimor III 需要更新的操作系统。</translation></message>
</context>
<context>
    <name>MinSpecKv2</name>
    <message><source>2GB System Memory</source><translation>2GB 系统内存</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>2.6GHz Pentium 4 or equivalent AMD Athlon processor</source><translation>2.6GHz Pentium 4 或同等 AMD Athlon 处理器</translation></message>
    <message><source>1.5GB System Memory</source><translation>1.5GB 系统内存</translation></message>
    <message><source>1GB System Memory</source><translation>1GB 系统内存</translation></message>
    <message><source>Ironspire II requires a newer operating system to run.</source><translation>Ironspire II 需要更新的操作系统。</translation></message>
</context>
<context>
    <name>MinSpecQor</name>
    <message><source>2GB System Memory</source><translation>2GB 系统内存</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D or equivalent AMD Athlon processor</source><translation>Pentium D 或同等 AMD Athlon 处理器</translation></message>
    <message><source>1GB System Memory</source><translation>1GB 系统内存</translation></message>
    <message><source>Tales of Emberfal requires a newer operating system to run.</source><translation>Tales of Emberfal 需要更新的操作系统。</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialog</name>
    <message><source>Below Minimum Specifications</source><translation>低于最低配置</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialogClass</name>
    <message><source>Unable to Install</source><translation>无法安装</translation></message>
    <message><source>Required Specifications:</source><translation>所需配置：</translation></message>
    <message><source>More Information</source><comment>allcaps</comment><translation>更多信息</translation></message>
    <message><source>Ok</source><translation>确定</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>确定</translation></message>
</context>
<context>
    <name>OptionScreenClass</name>
    <message><source>You must scroll to the end of the agreement to continue.</source><translation>请滚动到协议末尾以继续。</translation></message>
    <message><source>Install Directory</source><translation>安装目录</translation></message>
    <message><source>Change</source><comment>allcaps</comment><translation>更改</translation></message>
    <message><source>Agree</source><comment>allcaps</comment><translation>同意</translation></message>
    <message><source>Selected Languages</source><translation>已选语言</translation></message>
</context>
<context>
    <name>OptionsScreen</name>
    <message><source>Choose a Folder</source><translation>选择文件夹</translation></message>
    <message><source>Could not install.</source><translation>无法安装。</translation></message>
    <message><source>Invalid installation options. Please try again.</source><translation>安装选项无效。请重试。</translation></message>
    <message><source>%1 required</source><comment>8GB required</comment><translation>需要 %1</translation></message>
</context>
<context>
    <name>ProductGm3</name>
    <message><source>Grimor III</source><translation>Grimor III</translation></message>
    <message><source>Grimor III Beta</source><translation>Grimor III 测试版</translation></message>
    <message><source>Grimor III Public Test</source><translation>Grimor III 公开测试</translation></message>
</context>
<context>
    <name>ProductKv2</name>
    <message><source>Ironspire II</source><translation>Ironspire II</translation></message>
    <message><source>Ironspire II Beta</source><translation>Ironspire II 测试版</translation></message>
    <message><source>Ironspire II Public Test</source><translation>Ironspire II 公开测试</translation></message>
</context>
<context>
    <name>ProductQor</name>
    <message><source>Tales of Emberfal</source><translation>Tales of Emberfal</translation></message>
    <message><source>Tales of Emberfal Beta</source><translation>Tales of Emberfal 测试版</translation></message>
    <message><source>Tales of Emberfal Public Test</source><translation>Tales of Emberfal 公开测试</translation></message>
</context>
<context>
    <name>ProgressScreen</name>
    <message><source>TOTAL DOWNLOAD REMAINING:</source><translation>剩余下载量：</translation></message>
    <message><source>/s</source><translation>/秒</translation></message>
    <message><source>UPDATING FILES</source><translation>正在更新文件</translation></message>
    <message><source>Install not complete.  Are you sure you wish to cancel?</source><translation>安装尚未完成。确定要取消吗？</translation></message>
    <message><source>The news cannot be shown right now. Check your Internet connection; installing and playing go on.</source><translation>暂时无法显示新闻。请检查网络连接；安装和游戏不受影响。</translation></message>
    <message><source>Installing...</source><translation>正在安装...</translation></message>
    <message><source>Reconfiguring game files. Please wait.</source><translation>正在重新配置游戏文件，请稍候。</translation></message>
    <message><source>Are you sure you want to stop the optimization process?</source><translation>确定要停止优化吗？</translation></message>
    <message><source>Install complete</source><translation>安装完成</translation></message>
    <message><source>Canceling...</source><translation>正在取消...</translation></message>
    <message><source>Initializing...</source><translation>正在初始化...</translation></message>
    <message><source>Game is up to date</source><translation>游戏已是最新版本</translation></message>
    <message><source>Repairing...</source><translation>正在修复...</translation></message>
    <message><source>Skip</source><translation>跳过</translation></message>
    <message><source>Repair complete.</source><translation>修复完成。</translation></message>
    <message><source>Play</source><translation>开始游戏</translation></message>
    <message><source>Launching...</source><translation>正在启动...</translation></message>
    <message><source>Downloading data for an upcoming patch.</source><translation>正在下载即将推出的补丁数据。</translation></message>
    <message><source>Updating %1</source><translation>正在更新%1</translation></message>
    <message><source>Recalibrating...</source><translation>正在重新计算...</translation></message>
    <message><source>An unknown error (%1) has occured when attempting to download data.</source><translation>下载数据时发生未知错误（%1）。</translation></message>
    <message><source>SETUP</source><translation>准备</translation></message>
    <message><source>PLAYABLE</source><translation>可玩</translation></message>
    <message><source>OPTIMAL</source><translation>最佳</translation></message>
    <message><source>TIME LEFT:</source><translation>剩余时间：</translation></message>
    <message><source>INSTALLING FILES</source><translation>正在安装文件</translation></message>
    <message><source>The download has stalled: waiting for the network...</source><translation>下载已停滞：正在等待网络...</translation></message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message><source>&lt;</source><comment>allcaps</comment><translation>&lt;</translation></message>
    <message><source>&gt;</source><comment>allcaps</comment><translation>&gt;</translation></message>
    <message><source>Play</source><comment>allcaps</comment><translation>开始游戏</translation></message>
</context>
<context>
    <name>Prompt</name>
    <message><source>Cancel</source><translation>取消</translation></message>
    <message><source>Ok</source><translation>确定</translation></message>
</context>
<context>
    <name>PromptClass</name>
    <message><source>An unknown error occurred.  Please restart the program.  Contact Quillmar Technical Support if the problem persists.</source><translation>发生未知错误。请重新启动程序。如果问题仍然存在，请联系 Quillmar 技术支持。</translation></message>
    <message><source>Yes</source><comment>allcaps</comment><translation>是</translation></message>
    <message><source>No</source><comment>allcaps</comment><translation>否</translation></message>
</context>
<context>
    <name>Region</name>
    <message><source>Americas</source><translation>美洲</translation></message>
    <message><source>Europe</source><translation>欧洲</translation></message>
    <message><source>Asia</source><translation>亚洲</translation></message>
    <message><source>Southeast Asia</source><translation>东南亚</translation></message>
    <message><source>Korea / Taiwan</source><translation>韩国 / 台湾</translation></message>
    <message><source>China</source><translation>中国</translation></message>
</context>
<context>
    <name>Sizes</name>
    <message><source> Bytes</source><translation> 字节</translation></message>
    <message><source>KB</source><translation>KB</translation></message>
    <message><source>MB</source><translation>MB</translation></message>
    <message><source>GB</source><translation>GB</translation></message>
    <message><source>%1%</source><translation>%1%</translation></message>
</context>
<context>
    <name>ZozuvEzaroz</name>
    <message><source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source><translation>安装时发生意外错误。请重试或联系客户支持。</translation></message>
    <message><source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>找不到安装此游戏所需的数据。请重试。如果错误再次出现，请通过 Sorvendale 以数字下载方式安装%1。</translation></message>
    <message><source>An unexpected disk error occurred.  Please contact Customer Support.</source><translation>发生意外的磁盘错误。请联系客户支持。</translation></message>
    <message><source>The disk doesn't have enough free space to install %1. Please free up space.</source><translation>磁盘空间不足，无法安装%1。请释放空间。</translation></message>
    <message><source>An unexpected file management error has occurred.  Please try again.</source><translation>文件管理时发生意外错误。请重试。</translation></message>
    <message><source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>无法读取所需文件。请关闭其他所有应用程序，暂时停用杀毒软件后重试。</translation></message>
    <message><source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>无法写入所需文件。请关闭其他所有应用程序，暂时停用杀毒软件后重试。</translation></message>
    <message><source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source><translation>无法更改关键文件的权限。请以管理员身份登录后重试。</translation></message>
    <message><source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>无法启动关键文件。请关闭其他所有应用程序，暂时停用杀毒软件后重试。您也可以以管理员身份登录后重试。</translation></message>
    <message><source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>所需文件被其他应用程序锁定。请关闭其他所有应用程序，暂时停用杀毒软件后重试。</translation></message>
    <message><source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>文件夹被其他应用程序锁定，无法访问。请关闭其他所有应用程序，暂时停用杀毒软件后重试。</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>Sorvendale Update Vedev 注册表发生意外错误。请联系客户支持。</translation></message>
    <message><source>Failed to read from the Sorvendale Update Vedev registry. Please contact Customer Support.</source><translation>无法读取 Sorvendale Update Vedev 注册表。请联系客户支持。</translation></message>
    <message><source>Failed to write to the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>无法写入 Sorvendale Update Vedev 注册表。请联系客户支持。</translation></message>
    <message><source>An unexpected decryption error occurred.  Please contact Customer Support.</source><translation>发生意外的解密错误。请联系客户支持。</translation></message>
    <message><source>An unexpected threading error has occurred.  Please restart your computer and try again.</source><translation>发生意外的线程错误。请重新启动电脑后重试。</translation></message>
    <message><source>Failed to create thread.  Please restart your computer and try again.</source><translation>无法创建线程。请重新启动电脑后重试。</translation></message>
    <message><source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source><translation>您没有执行此操作所需的权限。请以管理员身份运行本程序后重试。如果您使用 Windows，当弹出窗口询问是否允许更改电脑时，请选择“是”。

如果错误再次出现，请咨询系统管理员或联系客户支持。</translation></message>
    <message><source>Failed to connect to the internet.  Please check your internet connection and try again.</source><translation>无法连接到互联网。请检查网络连接后重试。</translation></message>
    <message><source>Failed to download a required file.  Please check your internet connection and try again.</source><translation>无法下载所需文件。请检查网络连接后重试。</translation></message>
    <message><source>This download isn't authorized by the Quillmar Tracker.  Please contact Customer Support.</source><translation>此下载未获 Quillmar Tracker 授权。请联系客户支持。</translation></message>
    <message><source>Failed to download information about the next patch. Check your network connection.</source><translation>无法下载下一个补丁的信息。请检查网络连接。</translation></message>
    <message><source>An unexpected streaming error occurred.  Please contact Customer Support.</source><translation>发生意外的流式传输错误。请联系客户支持。</translation></message>
    <message><source>Failed to start the streaming download. Please check your internet connection and try again.</source><translation>无法开始流式下载。请检查网络连接后重试。</translation></message>
    <message><source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source><translation>发生意外的通信错误。请重试或联系客户支持。</translation></message>
    <message><source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source><translation>发生意外的 JSON 通信错误。请联系客户支持。</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev.  Please contact Customer Support.</source><translation>Sorvendale Update Vedev 发生意外错误。请联系客户支持。</translation></message>
    <message><source>This product or game identifier was not recognized. Please contact Customer Support.</source><translation>无法识别此产品或游戏标识。请联系客户支持。</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found.  Please try again.</source><translation>找不到 Sorvendale Update Vedev 注册表所需的信息。请重试。</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not understood.  Please contact Customer Support.</source><translation>无法解析 Sorvendale Update Vedev 注册表所需的信息。请联系客户支持。</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found or was not understood.  Please contact Customer Support.</source><translation>找不到或无法解析 Sorvendale Update Vedev 注册表所需的信息。请联系客户支持。</translation></message>
    <message><source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source><translation>下载备份文件时发生意外错误。请联系客户支持。</translation></message>
    <message><source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source><translation>处理资源时发生意外错误。请联系客户支持。</translation></message>
    <message><source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source><translation>添加子资源时发生意外错误。请联系客户支持。</translation></message>
    <message><source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source><translation>为此资源查找任务时发生意外错误。请联系客户支持。</translation></message>
    <message><source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source><translation>创建资源时发生意外错误。请联系客户支持。</translation></message>
    <message><source>An unexpected system error occurred. Please contact customer support.</source><translation>发生意外的系统错误。请联系客户支持。</translation></message>
    <message><source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source><translation>您的操作系统未达到%1的最低配置要求。安装将被取消。</translation></message>
    <message><source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Quillmar Vedev from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>您电脑的辅助登录（运行方式...）服务已禁用，导致 Quillmar Vedev 无法正常工作。请关闭其他所有应用程序，暂时停用杀毒软件后重试。您也可以以管理员身份登录后重试。</translation></message>
    <message><source>The folder you selected cannot be used. Please select a different folder.</source><translation>无法使用所选文件夹。请选择其他文件夹。</translation></message>
    <message><source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source><translation>硬盘空间不足。请释放空间或选择其他驱动器后重试。</translation></message>
    <message><source>Please insert the disc labeled %1.</source><translation>请插入标有%1的光盘。</translation></message>
    <message><source>Failed to download a required update. Please check your internet connection and try again.</source><translation>无法下载所需更新。请检查网络连接后重试。</translation></message>
    <message><source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source><translation>此位置已有名为%1的文件夹。现有文件夹将被替换，其中的所有文件都将被删除。确定继续吗？</translation></message>
    <message><source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source><translation>您没有使用此文件夹的权限。请选择其他文件夹，或以管理员身份运行本程序后重试。</translation></message>
    <message><source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source><translation>文件路径长度超过了上限 %1 个字符。请尝试安装到路径较短的位置。</translation></message>
    <message><source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source><translation>无法下载所需的安装文件（%1）。请检查网络连接后重试。</translation></message>
    <message><source>Failed to download a required installation file.  Please check your internet connection and try again.</source><translation>无法下载所需的安装文件。请检查网络连接后重试。</translation></message>
    <message><source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source><translation>应用程序（%1）与服务器（%2）无法正常通信。请重试或联系客户支持。</translation></message>
    <message><source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>无法开始安装。请重试。如果错误再次出现，请通过 Sorvendale 以数字下载方式安装%1。</translation></message>
</context>
</TS>
