<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>ConnectionInfoDialog</name>
    <message><source>Couldn't get download connection information.</source><translation>無法取得下載的連線資訊。</translation></message>
    <message><source>There is no download in progress.</source><translation>目前沒有進行中的下載。</translation></message>
    <message><source>Completed: %1 of %2 (%3%)</source><translation>已完成：%1 / %2（%3%）</translation></message>
    <message><source>Downloaded: %1</source><translation>已下載：%1</translation></message>
    <message><source>Download Rate: %1/s</source><translation>下載速度：%1/秒</translation></message>
    <message><source>Local Address: %1</source><translation>本機位址：%1</translation></message>
    <message><source>Public Address: %1</source><translation>公用位址：%1</translation></message>
    <message><source>P2P Downloaded: %1</source><translation>P2P 已下載：%1</translation></message>
    <message><source>P2P Download Rate: %1/s</source><translation>P2P 下載速度：%1/秒</translation></message>
    <message><source>Direct Downloaded: %1</source><translation>直接下載：%1</translation></message>
    <message><source>Direct Download Rate: %1/s</source><translation>直接下載速度：%1/秒</translation></message>
    <message><source>Uploaded: %1</source><translation>已上傳：%1</translation></message>
    <message><source>Upload Rate: %1/s</source><translation>上傳速度：%1/秒</translation></message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message><source>Connection Information</source><translation>連線資訊</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>確定</translation></message>
</context>
<context>
    <name>Corvane::FlowController</name>
    <message><source>The Sorvendale Update Vedev is not running and could not be started.  Please restart %1.  If this happens again, reinstall it or contact Customer Support.</source><translation>Sorvendale Update Vedev 未執行，且無法啟動。請重新啟動 %1。如果再次發生，請重新安裝或聯絡客服。</translation></message>
    <message><source>The Sorvendale Update Vedev did not answer in time.  Please try again.  If this happens again, restart your computer.</source><translation>Sorvendale Update Vedev 未及時回應。請再試一次。如果再次發生，請重新啟動電腦。</translation></message>
    <message><source>The installation of %1 was interrupted: the Sorvendale Update Vedev stopped and did not take it up again.  Please start %2 again to install %1.</source><translation>%1 的安裝已中斷：Sorvendale Update Vedev 已停止，且未繼續安裝。請再次啟動 %2 以安裝 %1。</translation></message>
    <message><source>An internal error occurred, please restart.  If problems persist contact customer support.</source><translation>發生內部錯誤，請重新啟動。如果問題持續，請聯絡客服。</translation></message>
    <message><source>A communication error occurred, please restart.  If problems persist contact customer support.</source><translation>發生通訊錯誤，請重新啟動。如果問題持續，請聯絡客服。</translation></message>
    <message><source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?"</source><translation>無法從名稱含有下列字元的資料夾啟動%1：*&gt;&lt;|?"</translation></message>
    <message><source>Failed to retrieve %1 properties.</source><translation>無法取得%1的內容。</translation></message>
    <message><source>%1 is already running.</source><translation>%1已在執行。</translation></message>
    <message><source>The Quillmar Launcher must be in the same folder as a Quillmar game.</source><translation>Quillmar Launcher 必須與 Quillmar 遊戲位於同一個資料夾。</translation></message>
    <message><source>Unknown Tome Path Error (%1)</source><translation>未知的安裝路徑錯誤（%1）</translation></message>
    <message><source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source><translation>%1安裝程式無法在名稱含有特殊字元（例如問號）的資料夾中執行。請將其移到其他資料夾（或重新命名資料夾）後重試。</translation></message>
    <message><source>Game is already running.</source><translation>遊戲已在執行。</translation></message>
    <message><source>Failed to update tools.</source><translation>無法更新工具。</translation></message>
    <message><source>Tools</source><translation>工具</translation></message>
</context>
<context>
    <name>Corvane::MainWindow</name>
    <message><source>Are you sure you want to reset all game preferences?</source><translation>確定要重設所有遊戲設定嗎？</translation></message>
    <message><source>The %1 launcher is already running. Please close it before running the %2 launcher.</source><translation>%1啟動器已在執行。請先將其關閉，再執行%2啟動器。</translation></message>
    <message><source>Options</source><translation>選項</translation></message>
    <message><source>Info</source><translation>資訊</translation></message>
    <message><source>Help</source><translation>說明</translation></message>
    <message><source>Game Preferences</source><translation>遊戲設定</translation></message>
    <message><source>Reset Game Preferences</source><translation>重設遊戲設定</translation></message>
    <message><source>Language Preferences</source><translation>語言設定</translation></message>
    <message><source>Downloader Preferences</source><translation>下載器設定</translation></message>
    <message><source>Parental Controls</source><translation>家長監護</translation></message>
    <message><source>Download Public Test</source><translation>下載公開測試</translation></message>
    <message><source>Play Public Test</source><translation>進入公開測試</translation></message>
    <message><source>Connection Information</source><translation>連線資訊</translation></message>
    <message><source>Community Website</source><translation>社群網站</translation></message>
    <message><source>Forums</source><translation>論壇</translation></message>
    <message><source>Technical Support</source><translation>技術支援</translation></message>
    <message><source>Repair Tool</source><translation>修復工具</translation></message>
    <message><source>%1 will be closed to run this repair tool.  Do you want to continue?</source><translation>執行修復工具需要關閉%1。是否繼續？</translation></message>
    <message><source>Please run the game launcher from your game directory.</source><translation>請從遊戲資料夾執行遊戲啟動器。</translation></message>
    <message><source>Product code (%1) not recognized.</source><translation>無法辨識產品代碼（%1）。</translation></message>
</context>
<context>
    <name>CorvaneCommon</name>
    <message><source>Quillmar Launcher</source><translation>Quillmar Launcher</translation></message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message><source>Downloader Preferences</source><translation>下載器設定</translation></message>
    <message><source>Enable Peer-to-Peer Transfer</source><translation>啟用點對點傳輸</translation></message>
    <message><source>In some situations, you may need to disable Peer-to-Peer Transfer.</source><translation>在某些情況下，您可能需要停用點對點傳輸。</translation></message>
    <message><source>Allow quick play regardless of network speed</source><translation>不論網路速度都允許快速進入遊戲</translation></message>
    <message><source>By checking this option you can start to play more quickly and continue to download game data while you play. If you have low bandwidth your game performance may suffer.</source><translation>勾選此選項後，您可以更早開始遊戲，並在遊戲時繼續下載遊戲資料。若頻寬較低，遊戲效能可能受到影響。</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>確定</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>取消</translation></message>
    <message><source>Download while playing game</source><translation>遊戲時下載</translation></message>
    <message><source>Download after playing game</source><translation>遊戲結束後下載</translation></message>
</context>
<context>
    <name>DriverCheck</name>
    <message><source>We have detected that your video driver may be out of date which may cause performance issues when playing %1.</source><translation>您的顯示卡驅動程式可能已過時，執行%1時可能出現效能問題。</translation></message>
    <message><source>We have detected that your video driver may be incompatible with %1.</source><translation>您的顯示卡驅動程式可能與%1不相容。</translation></message>
    <message><source>We have detected that your video driver may be incompatible with some older video cards when playing %1.</source><translation>執行%1時，您的顯示卡驅動程式可能與部分舊款顯示卡不相容。</translation></message>
    <message><source>Your system does not meet our minimum recommended specs for %1 and the gameplay experience may be poor.</source><translation>您的系統未達%1的最低建議配備，遊戲體驗可能不佳。</translation></message>
    <message><source>We have detected that your video driver is not compatible with %1.</source><translation>您的顯示卡驅動程式與%1不相容。</translation></message>
    <message><source>We have detected that your video card is not supported by %1.</source><translation>%1不支援您的顯示卡。</translation></message>
    <message><source>Do you want to visit the Quillmar support site for more information?</source><translation>是否前往 Quillmar 支援網站了解詳情？</translation></message>
    <message><source>Operating System</source><translation>作業系統</translation></message>
    <message><source>: </source><translation>：</translation></message>
    <message><source>Video Card</source><translation>顯示卡</translation></message>
</context>
<context>
    <name>GamePreferenceDialog</name>
    <message><source>Game Preferences</source><translation>遊戲設定</translation></message>
    <message><source>Display Mode</source><translation>顯示模式</translation></message>
    <message><source>Windowed</source><translation>視窗</translation></message>
    <message><source>Windowed (Fullscreen)</source><translation>視窗（全螢幕）</translation></message>
    <message><source>Fullscreen</source><translation>全螢幕</translation></message>
    <message><source>Sound Hardware Acceleration</source><translation>音效硬體加速</translation></message>
    <message><source>Graphics API</source><translation>圖形 API</translation></message>
    <message><source>DirectX 9</source><translation>DirectX 9</translation></message>
    <message><source>DirectX 11</source><translation>DirectX 11</translation></message>
    <message><source>Launch 32-bit client</source><translation>啟動 32 位元用戶端</translation></message>
    <message><source>Reset all game preferences</source><translation>重設所有遊戲設定</translation></message>
    <message><source>Restore Defaults</source><translation>還原預設值</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>確定</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>取消</translation></message>
</context>
<context>
    <name>InstallScreenClass</name>
    <message><source>Install</source><comment>allcaps</comment><translation>安裝</translation></message>
    <message><source>Manual</source><comment>allcaps</comment><translation>說明書</translation></message>
    <message><source>Exit</source><comment>allcaps</comment><translation>離開</translation></message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message><source>Language Preferences</source><translation>語言設定</translation></message>
    <message><source>Text Language</source><translation>文字語言</translation></message>
    <message><source>Speech and Movie Language</source><translation>語音與影片語言</translation></message>
    <message><source>Region</source><translation>地區</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>確定</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>取消</translation></message>
</context>
<context>
    <name>LanguageSelectionDialog</name>
    <message><source>Please choose at least one language.</source><translation>請至少選擇一種語言。</translation></message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message><source>Install Language(s)</source><translation>安裝語言</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>確定</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>取消</translation></message>
</context>
<context>
    <name>MainWindowClass</name>
    <message><source>Sound</source><translation>音效</translation></message>
</context>
<context>
    <name>MinSpecGm3</name>
    <message><source>2GB System Memory</source><translation>2GB 系統記憶體</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D 2.8GHz or AMD Athlon 64 X2 4400+</source><translation>Pentium D 2.8GHz 或 AMD Athlon 64 X2 4400+</translation></message>
    <message><source>1.5GB System Memory</source><translation>1.5GB 系統記憶體</translation></message>
    <message><source>1GB System Memory</source><translation>1GB 系統記憶體</translation></message>
    <message><source>Grimor III requires a newer operating system to run.</source><translation>Grimor III 需要較新的作業系統。</translation></message>
</context>
<context>
    <name>MinSpecKv2</name>
    <message><source>2GB System Memory</source><translation>2GB 系統記憶體</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>2.6GHz Pentium 4 or equivalent AMD Athlon processor</source><translation>2.6GHz Pentium 4 或同等級 AMD Athlon 處理器</translation></message>
    <message><source>1.5GB System Memory</source><translation>1.5GB 系統記憶體</translation></message>
    <message><source>1GB System Memory</source><translation>1GB 系統記憶體</translation></message>
    <message><source>Ironspire II requires a newer operating system to run.</source><translation>Ironspire II 需要較新的作業系統。</translation></message>
</context>
<context>
    <name>MinSpecQor</name>
    <message><source>2GB System Memory</source><translation>2GB 系統記憶體</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D or equivalent AMD Athlon processor</source><translation>Pentium D 或同等級 AMD Athlon 處理器</translation></message>
    <message><source>1GB System Memory</source><translation>1GB 系統記憶體</translation></message>
    <message><source>Tales of Emberfal requires a newer operating system to run.</source><translation>Tales of Emberfal 需要較新的作業系統。</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialog</name>
    <message><source>Below Minimum Specifications</source><translation>低於最低配備</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialogClass</name>
    <message><source>Unable to Install</source><translation>無法安裝</translation></message>
    <message><source>Required Specifications:</source><translation>所需配備：</translation></message>
    <message><source>More Information</source><comment>allcaps</comment><translation>更多資訊</translation></message>
    <message><source>Ok</source><translation>確定</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>確定</translation></message>
</context>
<context>
    <name>OptionScreenClass</name>
    <message><source>You must scroll to the end of the agreement to continue.</source><translation>請捲動到合約結尾以繼續。</translation></message>
    <message><source>Install Directory</source><translation>安裝資料夾</translation></message>
    <message><source>Change</source><comment>allcaps</comment><translation>變更</translation></message>
    <message><source>Agree</source><comment>allcaps</comment><translation>同意</translation></message>
    <message><source>Selected Languages</source><translation>已選語言</translation></message>
</context>
<context>
    <name>OptionsScreen</name>
    <message><source>Choose a Folder</source><translation>選擇資料夾</translation></message>
    <message><source>Could not install.</source><translation>無法安裝。</translation></message>
    <message><source>Invalid installation options. Please try again.</source><translation>安裝選項無效。請重試。</translation></message>
    <message><source>%1 required</source><comment>8GB required</comment><translation>需要 %1</translation></message>
</context>
<context>
    <name>ProductGm3</name>
    <message><source>Grimor III</source><translation>Grimor III</translation></message>
    <message><source>Grimor III Beta</source><translation>Grimor III 測試版</translation></message>
    <message><source>Grimor III Public Test</source><translation>Grimor III 公開測試</translation></message>
</context>
<context>
    <name>ProductKv2</name>
    <message><source>Ironspire II</source><translation>Ironspire II</translation></message>
    <message><source>Ironspire II Beta</source><translation>Ironspire II 測試版</translation></message>
    <message><source>Ironspire II Public Test</source><translation>Ironspire II 公開測試</translation></message>
</context>
<context>
    <name>ProductQor</name>
    <message><source>Tales of Emberfal</source><translation>Tales of Emberfal</translation></message>
    <message><source>Tales of Emberfal Beta</source><translation>Tales of Emberfal 測試版</translation></message>
    <message><source>Tales of Emberfal Public Test</source><translation>Tales of Emberfal 公開測試</translation></message>
</context>
<context>
    <name>ProgressScreen</name>
    <message><source>TOTAL DOWNLOAD REMAINING:</source><translation>剩餘下載量：</translation></message>
    <message><source>/s</source><translation>/秒</translation></message>
    <message><source>UPDATING FILES</source><translation>正在更新檔案</translation></message>
    <message><source>Install not complete.  Are you sure you wish to cancel?</source><translation>安裝尚未完成。確定要取消嗎？</translation></message>
    <message><source>The news cannot be shown right now. Check your Internet connection; installing and playing go on.</source><translation>目前無法顯示最新消息。請檢查網路連線；安裝與遊戲不受影響。</translation></message>
    <message><source>Installing...</source><translation>正在安裝...</translation></message>
    <message><source>Reconfiguring game files. Please wait.</source><translation>正在重新設定遊戲檔案，請稍候。</translation></message>
    <message><source>Are you sure you want to stop the optimization process?</source><translation>確定要停止最佳化嗎？</translation></message>
    <message><source>Install complete</source><translation>安裝完成</translation></message>
    <message><source>Canceling...</source><translation>正在取消...</translation></message>
    <message><source>Initializing...</source><translation>正在初始化...</translation></message>
    <message><source>Game is up to date</source><translation>遊戲已是最新版本</translation></message>
    <message><source>Repairing...</source><translation>正在修復...</translation></message>
    <message><source>Skip</source><translation>略過</translation></message>
    <message><source>Repair complete.</source><translation>修復完成。</translation></message>
    <message><source>Play</source><translation>開始遊戲</translation></message>
    <message><source>Launching...</source><translation>正在啟動...</translation></message>
    <message><source>Downloading data for an upcoming patch.</source><translation>正在下載即將推出的修補程式資料。</translation></message>
    <message><source>Updating %1</source><translation>正在更新%1</translation></message>
    <message><source>Recalibrating...</source><translation>正在重新計算...</translation></message>
    <message><source>An unknown error (%1) has occured when attempting to download data.</source><translation>下載資料時發生未知的錯誤（%1）。</translation></message>
    <message><source>SETUP</source><translation>準備</translation></message>
    <message><source>PLAYABLE</source><translation>可遊玩</translation></message>
    <message><source>OPTIMAL</source><translation>最佳</translation></message>
    <message><source>TIME LEFT:</source><translation>剩餘時間：</translation></message>
    <message><source>INSTALLING FILES</source><translation>正在安裝檔案</translation></message>
    <message><source>The download has stalled: waiting for the network...</source><translation>下載已停滯：正在等待網路...</translation></message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message><source>&lt;</source><comment>allcaps</comment><translation>&lt;</translation></message>
    <message><source>&gt;</source><comment>allcaps</comment><translation>&gt;</translation></message>
    <message><source>Play</source><comment>allcaps</comment><translation>開始遊戲</translation></message>
</context>
<context>
    <name>Prompt</name>
    <message><source>Cancel</source><translation>取消</translation></message>
    <message><source>Ok</source><translation>確定</translation></message>
</context>
<context>
    <name>PromptClass</name>
    <message><source>An unknown error occurred.  Please restart the program.  Contact Quillmar Technical Support if the problem persists.</source><translation>發生未知的錯誤。請重新啟動程式。如果問題持續，請聯絡 Quillmar 技術支援。</translation></message>
    <message><source>Yes</source><comment>allcaps</comment><translation>是</translation></message>
    <message><source>No</source><comment>allcaps</comment><translation>否</translation></message>
</context>
<context>
    <name>Region</name>
    <message><source>Americas</source><translation>美洲</translation></message>
    <message><source>Europe</source><translation>歐洲</translation></message>
    <message><source>Asia</source><translation>亞洲</translation></message>
    <message><source>Southeast Asia</source><translation>東南亞</translation></message>
    <message><source>Korea / Taiwan</source><translation>韓國 / 台灣</translation></message>
    <message><source>China</source><translation>中國</translation></message>
</context>
<context>
    <name>Sizes</name>
    <message><source> Bytes</source><translation> 位元組</translation></message>
    <message><source>KB</source><translation>KB</translation></message>
    <message><source>MB</source><translation>MB</translation></message>
    <message><source>GB</source><translation>GB</translation></message>
    <message><source>%1%</source><translation>%1%</translation></message>
</context>
<context>
    <name>ZozuvEzaroz</name>
    <message><source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source><translation>安裝時發生未預期的錯誤。請重試或聯絡客服。</translation></message>
    <message><source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>找不到安裝此遊戲所需的資料。請重試。如果錯誤再次發生，請透過 Sorvendale 以數位下載方式安裝%1。</translation></message>
    <message><source>An unexpected disk error occurred.  Please contact Customer Support.</source><translation>發生未預期的磁碟錯誤。請聯絡客服。</translation></message>
    <message><source>The disk doesn't have enough free space to install %1. Please free up space.</source><translation>磁碟空間不足，無法安裝%1。請釋放空間。</translation></message>
    <message><source>An unexpected file management error has occurred.  Please try again.</source><translation>管理檔案時發生未預期的錯誤。請重試。</translation></message>
    <message><source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>無法讀取所需的檔案。請關閉其他所有應用程式，暫時停用防毒軟體後重試。</translation></message>
    <message><source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>無法寫入所需的檔案。請關閉其他所有應用程式，暫時停用防毒軟體後重試。</translation></message>
    <message><source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source><translation>無法變更重要檔案的權限。請以系統管理員身分登入後重試。</translation></message>
    <message><source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>無法啟動重要檔案。請關閉其他所有應用程式，暫時停用防毒軟體後重試。您也可以以系統管理員身分登入後重試。</translation></message>
    <message><source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>所需的檔案被其他應用程式鎖定。請關閉其他所有應用程式，暫時停用防毒軟體後重試。</translation></message>
    <message><source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>資料夾被其他應用程式鎖定，無法存取。請關閉其他所有應用程式，暫時停用防毒軟體後重試。</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>Sorvendale Update Vedev 登錄檔發生未預期的錯誤。請聯絡客服。</translation></message>
    <message><source>Failed to read from the Sorvendale Update Vedev registry. Please contact Customer Support.</source><translation>無法讀取 Sorvendale Update Vedev 登錄檔。請聯絡客服。</translation></message>
    <message><source>Failed to write to the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>無法寫入 Sorvendale Update Vedev 登錄檔。請聯絡客服。</translation></message>
    <message><source>An unexpected decryption error occurred.  Please contact Customer Support.</source><translation>發生未預期的解密錯誤。請聯絡客服。</translation></message>
    <message><source>An unexpected threading error has occurred.  Please restart your computer and try again.</source><translation>發生未預期的執行緒錯誤。請重新啟動電腦後重試。</translation></message>
    <message><source>Failed to create thread.  Please restart your computer and try again.</source><translation>無法建立執行緒。請重新啟動電腦後重試。</translation></message>
    <message><source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source><translation>您沒有執行此動作所需的權限。請以系統管理員身分執行本程式後重試。若您使用 Windows，當視窗詢問是否允許變更電腦時，請選擇「是」。

如果錯誤再次發生，請洽詢系統管理員或聯絡客服。</translation></message>
    <message><source>Failed to connect to the internet.  Please check your internet connection and try again.</source><translation>無法連線到網際網路。請檢查網路連線後重試。</translation></message>
    <message><source>Failed to download a required file.  Please check your internet connection and try again.</source><translation>無法下載所需的檔案。請檢查網路連線後重試。</translation></message>
    <message><source>This download isn't authorized by the Quillmar Tracker.  Please contact Customer Support.</source><translation>此下載未獲 Quillmar Tracker 授權。請聯絡客服。</translation></message>
    <message><source>Failed to download information about the next patch. Check your network connection.</source><translation>無法下載下一個修補程式的資訊。請檢查網路連線。</translation></message>
    <message><source>An unexpected streaming error occurred.  Please contact Customer Support.</source><translation>發生未預期的串流錯誤。請聯絡客服。</translation></message>
    <message><source>Failed to start the streaming download. Please check your internet connection and try again.</source><translation>無法開始串流下載。請檢查網路連線後重試。</translation></message>
    <message><source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source><translation>發生未預期的通訊錯誤。請重試或聯絡客服。</translation></message>
    <message><source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source><translation>發生未預期的 JSON 通訊錯誤。請聯絡客服。</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev.  Please contact Customer Support.</source><translation>Sorvendale Update Vedev 發生未預期的錯誤。請聯絡客服。</translation></message>
    <message><source>This product or game identifier was not recognized. Please contact Customer Support.</source><translation>無法辨識此產品或遊戲識別碼。請聯絡客服。</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found.  Please try again.</source><translation>找不到 Sorvendale Update Vedev 登錄檔所需的資訊。請重試。</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not understood.  Please contact Customer Support.</source><translation>無法解析 Sorvendale Update Vedev 登錄檔所需的資訊。請聯絡客服。</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found or was not understood.  Please contact Customer Support.</source><translation>找不到或無法解析 Sorvendale Update Vedev 登錄檔所需的資訊。請聯絡客服。</translation></message>
    <message><source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source><translation>下載備份檔案時發生未預期的錯誤。請聯絡客服。</translation></message>
    <message><source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source><translation>處理資源時發生未預期的錯誤。請聯絡客服。</translation></message>
    <message><source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source><translation>新增子資源時發生未預期的錯誤。請聯絡客服。</translation></message>
    <message><source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source><translation>為此資源尋找工作時發生未預期的錯誤。請聯絡客服。</translation></message>
    <message><source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source><translation>建立資源時發生未預期的錯誤。請聯絡客服。</translation></message>
    <message><source>An unexpected system error occurred. Please contact customer support.</source><translation>發生未預期的系統錯誤。請聯絡客服。</translation></message>
    <message><source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source><translation>您的作業系統未達%1的最低配備需求。安裝將會取消。</translation></message>
    <message><source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Quillmar Vedev from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>您電腦的次要登入（執行身分...）服務已停用，導致 Quillmar Vedev 無法正常運作。請關閉其他所有應用程式，暫時停用防毒軟體後重試。您也可以以系統管理員身分登入後重試。</translation></message>
    <message><source>The folder you selected cannot be used. Please select a different folder.</source><translation>無法使用選取的資料夾。請選擇其他資料夾。</translation></message>
    <message><source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source><translation>硬碟空間不足。請釋放空間或選擇其他磁碟機後重試。</translation></message>
    <message><source>Please insert the disc labeled %1.</source><translation>請放入標示為%1的光碟。</translation></message>
    <message><source>Failed to download a required update. Please check your internet connection and try again.</source><translation>無法下載所需的更新。請檢查網路連線後重試。</translation></message>
    <message><source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source><translation>此位置已有名為%1的資料夾。現有資料夾將被取代，其中的所有檔案都會被刪除。確定要繼續嗎？</translation></message>
    <message><source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source><translation>您沒有使用此資料夾的權限。請選擇其他資料夾，或以系統管理員身分執行本程式後重試。</translation></message>
    <message><source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source><translation>檔案路徑長度超過上限 %1 個字元。請嘗試安裝到路徑較短的位置。</translation></message>
    <message><source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source><translation>無法下載所需的安裝檔案（%1）。請檢查網路連線後重試。</translation></message>
    <message><source>Failed to download a required installation file.  Please check your internet connection and try again.</source><translation>無法下載所需的安裝檔案。請檢查網路連線後重試。</translation></message>
    <message><source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source><translation>應用程式（%1）與伺服器（%2）無法正常通訊。請重試或聯絡客服。</translation></message>
    <message><source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>無法開始安裝。請重試。如果錯誤再次發生，請透過 Sorvendale 以數位下載方式安裝%1。</translation></message>
</context>
</TS>
