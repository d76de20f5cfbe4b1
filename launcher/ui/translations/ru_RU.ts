<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>ConnectionInfoDialog</name>
    <message><source>Couldn't get download connection information.</source><translation>Не удалось получить сведения о соединении загрузки.</translation></message>
    <message><source>There is no download in progress.</source><translation>Загрузка не выполняется.</translation></message>
    <message><source>Completed: %1 of %2 (%3%)</source><translation>Завершено: %1 из %2 (%3%)</translation></message>
    <message><source>Downloaded: %1</source><translation>Загружено: %1</translation></message>
    <message><source>Download Rate: %1/s</source><translation>Скорость загрузки: %1/с</translation></message>
    <message><source>Local Address: %1</source><translation>Локальный адрес: %1</translation></message>
    <message><source>Public Address: %1</source><translation>Внешний адрес: %1</translation></message>
    <message><source>P2P Downloaded: %1</source><translation>Загружено через P2P: %1</translation></message>
    <message><source>P2P Download Rate: %1/s</source><translation>Скорость P2P: %1/с</translation></message>
    <message><source>Direct Downloaded: %1</source><translation>Загружено напрямую: %1</translation></message>
    <message><source>Direct Download Rate: %1/s</source><translation>Скорость прямой загрузки: %1/с</translation></message>
    <message><source>Uploaded: %1</source><translation>Отдано: %1</translation></message>
    <message><source>Upload Rate: %1/s</source><translation>Скорость отдачи: %1/с</translation></message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message><source>Connection Information</source><translation>Сведения о соединении</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>ОК</translation></message>
</context>
<context>
    <name>Corvane::FlowController</name>
    <message><source>The Sorvendale Update Vedev is not running and could not be started.  Please restart %1.  If this happens again, reinstall it or contact Customer Support.</source><translation>Sorvendale Update Vedev не запущен, и запустить его не удалось. Перезапустите %1. Если это повторится, переустановите его или обратитесь в службу поддержки.</translation></message>
    <message><source>The Sorvendale Update Vedev did not answer in time.  Please try again.  If this happens again, restart your computer.</source><translation>Sorvendale Update Vedev не ответил вовремя. Повторите попытку. Если это повторится, перезагрузите компьютер.</translation></message>
    <message><source>The installation of %1 was interrupted: the Sorvendale Update Vedev stopped and did not take it up again.  Please start %2 again to install %1.</source><translation>Установка %1 прервана: Sorvendale Update Vedev остановился и не возобновил её. Запустите %2 снова, чтобы установить %1.</translation></message>
    <message><source>An internal error occurred, please restart.  If problems persist contact customer support.</source><translation>Произошла внутренняя ошибка, перезапустите программу. Если проблема не исчезнет, обратитесь в службу поддержки.</translation></message>
    <message><source>A communication error occurred, please restart.  If problems persist contact customer support.</source><translation>Произошла ошибка связи, перезапустите программу. Если проблема не исчезнет, обратитесь в службу поддержки.</translation></message>
    <message><source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?"</source><translation>%1 нельзя запустить из папки, в имени которой есть один из символов: *&gt;&lt;|?"</translation></message>
    <message><source>Failed to retrieve %1 properties.</source><translation>Не удалось получить свойства: %1.</translation></message>
    <message><source>%1 is already running.</source><translation>%1 уже запущен.</translation></message>
    <message><source>The Quillmar Launcher must be in the same folder as a Quillmar game.</source><translation>Quillmar Launcher должен находиться в той же папке, что и игра Quillmar.</translation></message>
    <message><source>Unknown Tome Path Error (%1)</source><translation>Неизвестная ошибка пути установки (%1)</translation></message>
    <message><source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source><translation>Программа установки %1 не может работать из папки, в имени которой есть специальные символы (например, вопросительные знаки). Переместите её в другую папку (или переименуйте папку) и повторите попытку.</translation></message>
    <message><source>Game is already running.</source><translation>Игра уже запущена.</translation></message>
    <message><source>Failed to update tools.</source><translation>Не удалось обновить инструменты.</translation></message>
    <message><source>Tools</source><translation>Инструменты</translation></message>
</context>
<context>
    <name>Corvane::MainWindow</name>
    <message><source>Are you sure you want to reset all game preferences?</source><translation>Вы действительно хотите сбросить все настройки игры?</translation></message>
    <message><source>The %1 launcher is already running. Please close it before running the %2 launcher.</source><translation>Лаунчер %1 уже запущен. Закройте его, прежде чем запускать лаунчер %2.</translation></message>
    <message><source>Options</source><translation>Настройки</translation></message>
    <message><source>Info</source><translation>Сведения</translation></message>
    <message><source>Help</source><translation>Справка</translation></message>
    <message><source>Game Preferences</source><translation>Настройки игры</translation></message>
    <message><source>Reset Game Preferences</source><translation>Сбросить настройки игры</translation></message>
    <message><source>Language Preferences</source><translation>Языковые настройки</translation></message>
    <message><source>Downloader Preferences</source><translation>Настройки загрузки</translation></message>
    <message><source>Parental Controls</source><translation>Родительский контроль</translation></message>
    <message><source>Download Public Test</source><translation>Загрузить публичный тест</translation></message>
    <message><source>Play Public Test</source><translation>Играть в публичный тест</translation></message>
    <message><source>Connection Information</source><translation>Сведения о соединении</translation></message>
    <message><source>Community Website</source><translation>Сайт сообщества</translation></message>
    <message><source>Forums</source><translation>Форумы</translation></message>
    <message><source>Technical Support</source><translation>Техническая поддержка</translation></message>
    <message><source>Repair Tool</source><translation>Средство восстановления</translation></message>
    <message><source>%1 will be closed to run this repair tool.  Do you want to continue?</source><translation>%1 будет закрыт для запуска средства восстановления. Продолжить?</translation></message>
    <message><source>Please run the game launcher from your game directory.</source><translation>Запустите лаунчер из папки игры.</translation></message>
    <message><source>Product code (%1) not recognized.</source><translation>Код продукта (%1) не распознан.</translation></message>
</context>
<context>
    <name>CorvaneCommon</name>
    <message><source>Quillmar Launcher</source><translation>Quillmar Launcher</translation></message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message><source>Downloader Preferences</source><translation>Настройки загрузки</translation></message>
    <message><source>Enable Peer-to-Peer Transfer</source><translation>Включить пиринговую передачу (P2P)</translation></message>
    <message><source>In some situations, you may need to disable Peer-to-Peer Transfer.</source><translation>В некоторых случаях пиринговую передачу нужно отключить.</translation></message>
    <message><source>Allow quick play regardless of network speed</source><translation>Разрешить быстрый запуск при любой скорости сети</translation></message>
    <message><source>By checking this option you can start to play more quickly and continue to download game data while you play. If you have low bandwidth your game performance may suffer.</source><translation>С этим параметром можно начать играть раньше, а данные игры будут загружаться во время игры. При низкой скорости соединения производительность игры может снизиться.</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>ОК</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Отмена</translation></message>
    <message><source>Download while playing game</source><translation>Загружать во время игры</translation></message>
    <message><source>Download after playing game</source><translation>Загружать после игры</translation></message>
</context>
<context>
    <name>DriverCheck</name>
    <message><source>We have detected that your video driver may be out of date which may cause performance issues when playing %1.</source><translation>Возможно, драйвер видеокарты устарел. Это может снизить производительность в %1.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with %1.</source><translation>Возможно, драйвер видеокарты несовместим с %1.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with some older video cards when playing %1.</source><translation>Возможно, драйвер видеокарты несовместим с некоторыми старыми видеокартами при игре в %1.</translation></message>
    <message><source>Your system does not meet our minimum recommended specs for %1 and the gameplay experience may be poor.</source><translation>Ваша система не соответствует минимальным рекомендуемым требованиям %1, поэтому игра может работать хуже.</translation></message>
    <message><source>We have detected that your video driver is not compatible with %1.</source><translation>Драйвер видеокарты несовместим с %1.</translation></message>
    <message><source>We have detected that your video card is not supported by %1.</source><translation>Ваша видеокарта не поддерживается %1.</translation></message>
    <message><source>Do you want to visit the Quillmar support site for more information?</source><translation>Открыть сайт поддержки Quillmar с дополнительными сведениями?</translation></message>
    <message><source>Operating System</source><translation>Операционная система</translation></message>
    <message><source>: </source><translation>: </translation></message>
    <message><source>Video Card</source><translation>Видеокарта</translation></message>
</context>
<context>
    <name>GamePreferenceDialog</name>
    <message><source>Game Preferences</source><translation>Настройки игры</translation></message>
    <message><source>Display Mode</source><translation>Режим экрана</translation></message>
    <message><source>Windowed</source><translation>В окне</translation></message>
    <message><source>Windowed (Fullscreen)</source><translation>В окне (полный экран)</translation></message>
    <message><source>Fullscreen</source><translation>Полный экран</translation></message>
    <message><source>Sound Hardware Acceleration</source><translation>Аппаратное ускорение звука</translation></message>
    <message><source>Graphics API</source><translation>Графический API</translation></message>
    <message><source>DirectX 9</source><translation>DirectX 9</translation></message>
    <message><source>DirectX 11</source><translation>DirectX 11</translation></message>
    <message><source>Launch 32-bit client</source><translation>Запускать 32-битный клиент</translation></message>
    <message><source>Reset all game preferences</source><translation>Сбросить все настройки игры</translation></message>
    <message><source>Restore Defaults</source><translation>По умолчанию</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>ОК</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Отмена</translation></message>
</context>
<context>
    <name>InstallScreenClass</name>
    <message><source>Install</source><comment>allcaps</comment><translation>Установить</translation></message>
    <message><source>Manual</source><comment>allcaps</comment><translation>Руководство</translation></message>
    <message><source>Exit</source><comment>allcaps</comment><translation>Выход</translation></message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message><source>Language Preferences</source><translation>Языковые настройки</translation></message>
    <message><source>Text Language</source><translation>Язык текста</translation></message>
    <message><source>Speech and Movie Language</source><translation>Язык озвучки и роликов</translation></message>
    <message><source>Region</source><translation>Регион</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>ОК</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Отмена</translation></message>
</context>
<context>
    <name>LanguageSelectionDialog</name>
    <message><source>Please choose at least one language.</source><translation>Выберите хотя бы один язык.</translation></message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message><source>Install Language(s)</source><translation>Языки установки</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>ОК</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>Отмена</translation></message>
</context>
<context>
    <name>MainWindowClass</name>
    <message><source>Sound</source><translation>Звук</translation></message>
</context>
<context>
    <name>MinSpecGm3</name>
    <message><source>2GB System Memory</source><translation>2 ГБ оперативной памяти</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D 2.8GHz or AMD Athlon 64 X2 4400+</source><translation>Pentium D 2,8 ГГц или AMD Athlon 64 X2 4400+</translation></message>
    <message><source>1.5GB System Memory</source><translation>1,5 ГБ оперативной памяти</translation></message>
    <message><source>1GB System Memory</source><translation>1 ГБ оперативной памяти</translation></message>
    <message><source>Grimor III requires a newer operating system to run.</source><translation>Для Grimor III нужна более новая операционная система.</translation></message>
</context>
<context>
    <name>MinSpecKv2</name>
    <message><source>2GB System Memory</source><translation>2 ГБ оперативной памяти</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>2.6GHz Pentium 4 or equivalent AMD Athlon processor</source><translation>Pentium 4 2,6 ГГц или аналогичный процессор AMD Athlon</translation></message>
    <message><source>1.5GB System Memory</source><translation>1,5 ГБ оперативной памяти</translation></message>
    <message><source>1GB System Memory</source><translation>1 ГБ оперативной памяти</translation></message>
    <message><source>Ironspire II requires a newer operating system to run.</source><translation>Для Ironspire II нужна более новая операционная система.</translation></message>
</context>
<context>
    <name>MinSpecQor</name>
    <message><source>2GB System Memory</source><translation>2 ГБ оперативной памяти</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista Service Pack 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP Service Pack 3</translation></message>
    <message><source>Pentium D or equivalent AMD Athlon processor</source><translation>Pentium D или аналогичный процессор AMD Athlon</translation></message>
    <message><source>1GB System Memory</source><translation>1 ГБ оперативной памяти</translation></message>
    <message><source>Tales of Emberfal requires a newer operating system to run.</source><translation>Для Tales of Emberfal нужна более новая операционная система.</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialog</name>
    <message><source>Below Minimum Specifications</source><translation>Ниже минимальных требований</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialogClass</name>
    <message><source>Unable to Install</source><translation>Установка невозможна</translation></message>
    <message><source>Required Specifications:</source><translation>Необходимые характеристики:</translation></message>
    <message><source>More Information</source><comment>allcaps</comment><translation>Подробнее</translation></message>
    <message><source>Ok</source><translation>ОК</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>ОК</translation></message>
</context>
<context>
    <name>OptionScreenClass</name>
    <message><source>You must scroll to the end of the agreement to continue.</source><translation>Прокрутите соглашение до конца, чтобы продолжить.</translation></message>
    <message><source>Install Directory</source><translation>Папка установки</translation></message>
    <message><source>Change</source><comment>allcaps</comment><translation>Изменить</translation></message>
    <message><source>Agree</source><comment>allcaps</comment><translation>Принимаю</translation></message>
    <message><source>Selected Languages</source><translation>Выбранные языки</translation></message>
</context>
<context>
    <name>OptionsScreen</name>
    <message><source>Choose a Folder</source><translation>Выберите папку</translation></message>
    <message><source>Could not install.</source><translation>Установка невозможна.</translation></message>
    <message><source>Invalid installation options. Please try again.</source><translation>Недопустимые параметры установки. Повторите попытку.</translation></message>
    <message><source>%1 required</source><comment>8GB required</comment><translation>Требуется %1</translation></message>
</context>
<context>
    <name>ProductGm3</name>
    <message><source>Grimor III</source><translation>Grimor III</translation></message>
    <message><source>Grimor III Beta</source><translation>Grimor III Beta</translation></message>
    <message><source>Grimor III Public Test</source><translation>Grimor III — публичный тест</translation></message>
</context>
<context>
    <name>ProductKv2</name>
    <message><source>Ironspire II</source><translation>Ironspire II</translation></message>
    <message><source>Ironspire II Beta</source><translation>Ironspire II Beta</translation></message>
    <message><source>Ironspire II Public Test</source><translation>Ironspire II — публичный тест</translation></message>
</context>
<context>
    <name>ProductQor</name>
    <message><source>Tales of Emberfal</source><translation>Tales of Emberfal</translation></message>
    <message><source>Tales of Emberfal Beta</source><translation>Tales of Emberfal Beta</translation></message>
    <message><source>Tales of Emberfal Public Test</source><translation>Tales of Emberfal — публичный тест</translation></message>
</context>
<context>
    <name>ProgressScreen</name>
    <message><source>TOTAL DOWNLOAD REMAINING:</source><translation>ОСТАЛОСЬ ЗАГРУЗИТЬ:</translation></message>
    <message><source>/s</source><translation>/с</translation></message>
    <message><source>UPDATING FILES</source><translation>ОБНОВЛЕНИЕ ФАЙЛОВ</translation></message>
    <message><source>Install not complete.  Are you sure you wish to cancel?</source><translation>Установка не завершена. Вы действительно хотите её отменить?</translation></message>
    <message><source>The news cannot be shown right now. Check your Internet connection; installing and playing go on.</source><translation>Новости сейчас недоступны. Проверьте подключение к интернету; установка и игра продолжаются.</translation></message>
    <message><source>Installing...</source><translation>Установка...</translation></message>
    <message><source>Reconfiguring game files. Please wait.</source><translation>Перенастройка файлов игры. Подождите.</translation></message>
    <message><source>Are you sure you want to stop the optimization process?</source><translation>Вы действительно хотите прервать оптимизацию?</translation></message>
    <message><source>Install complete</source><translation>Установка завершена</translation></message>
    <message><source>Canceling...</source><translation>Отмена...</translation></message>
    <message><source>Initializing...</source><translation>Подготовка...</translation></message>
    <message><source>Game is up to date</source><translation>Игра обновлена</translation></message>
    <message><source>Repairing...</source><translation>Восстановление...</translation></message>
    <message><source>Skip</source><translation>Пропустить</translation></message>
    <message><source>Repair complete.</source><translation>Восстановление завершено.</translation></message>
    <message><source>Play</source><translation>Играть</translation></message>
    <message><source>Launching...</source><translation>Запуск...</translation></message>
    <message><source>Downloading data for an upcoming patch.</source><translation>Загрузка данных для будущего патча.</translation></message>
    <message><source>Updating %1</source><translation>Обновление: %1</translation></message>
    <message><source>Recalibrating...</source><translation>Перерасчёт...</translation></message>
    <message><source>An unknown error (%1) has occured when attempting to download data.</source><translation>При загрузке данных произошла неизвестная ошибка (%1).</translation></message>
    <message><source>SETUP</source><translation>ПОДГОТОВКА</translation></message>
    <message><source>PLAYABLE</source><translation>МОЖНО ИГРАТЬ</translation></message>
    <message><source>OPTIMAL</source><translation>ОПТИМАЛЬНО</translation></message>
    <message><source>TIME LEFT:</source><translation>ОСТАЛОСЬ ВРЕМЕНИ:</translation></message>
    <message><source>INSTALLING FILES</source><translation>УСТАНОВКА ФАЙЛОВ</translation></message>
    <message><source>The download has stalled: waiting for the network...</source><translation>Загрузка остановилась: ожидание сети...</translation></message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message><source>&lt;</source><comment>allcaps</comment><translation>&lt;</translation></message>
    <message><source>&gt;</source><comment>allcaps</comment><translation>&gt;</translation></message>
    <message><source>Play</source><comment>allcaps</comment><translation>Играть</translation></message>
</context>
<context>
    <name>Prompt</name>
    <message><source>Cancel</source><translation>Отмена</translation></message>
    <message><source>Ok</source><translation>ОК</translation></message>
</context>
<context>
    <name>PromptClass</name>
    <message><source>An unknown error occurred.  Please restart the program.  Contact Quillmar Technical Support if the problem persists.</source><translation>Произошла неизвестная ошибка. Перезапустите программу. Если проблема не исчезнет, обратитесь в техническую поддержку Quillmar.</translation></message>
    <message><source>Yes</source><comment>allcaps</comment><translation>Да</translation></message>
    <message><source>No</source><comment>allcaps</comment><translation>Нет</translation></message>
</context>
<context>
    <name>Region</name>
    <message><source>Americas</source><translation>Америка</translation></message>
    <message><source>Europe</source><translation>Европа</translation></message>
    <message><source>Asia</source><translation>Азия</translation></message>
    <message><source>Southeast Asia</source><translation>Юго-Восточная Азия</translation></message>
    <message><source>Korea / Taiwan</source><translation>Корея / Тайвань</translation></message>
    <message><source>China</source><translation>Китай</translation></message>
</context>
<context>
    <name>Sizes</name>
    <message><source> Bytes</source><translation> Б</translation></message>
    <message><source>KB</source><translation>КБ</translation></message>
    <message><source>MB</source><translation>МБ</translation></message>
    <message><source>GB</source><translation>ГБ</translation></message>
    <message><source>%1%</source><translation>%1%</translation></message>
</context>
<context>
    <name>ZozuvEzaroz</name>
    <message><source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source><translation>При установке произошла непредвиденная ошибка. Повторите попытку или обратитесь в службу поддержки.</translation></message>
    <message><source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>Не найдены данные, необходимые для установки игры. Повторите попытку. Если ошибка повторится, установите %1 как цифровую версию через Sorvendale.</translation></message>
    <message><source>An unexpected disk error occurred.  Please contact Customer Support.</source><translation>Произошла непредвиденная ошибка диска. Обратитесь в службу поддержки.</translation></message>
    <message><source>The disk doesn't have enough free space to install %1. Please free up space.</source><translation>На диске недостаточно свободного места для установки %1. Освободите место.</translation></message>
    <message><source>An unexpected file management error has occurred.  Please try again.</source><translation>Произошла непредвиденная ошибка при работе с файлами. Повторите попытку.</translation></message>
    <message><source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Не удалось прочитать нужный файл. Закройте все другие приложения, временно отключите антивирус и повторите попытку.</translation></message>
    <message><source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Не удалось записать нужный файл. Закройте все другие приложения, временно отключите антивирус и повторите попытку.</translation></message>
    <message><source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source><translation>Не удалось изменить права доступа к важному файлу. Войдите в систему как администратор и повторите попытку.</translation></message>
    <message><source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>Не удалось запустить важный файл. Закройте все другие приложения, временно отключите антивирус и повторите попытку. Можно также войти в систему как администратор и повторить попытку.</translation></message>
    <message><source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Нужный файл заблокирован другим приложением. Закройте все другие приложения, временно отключите антивирус и повторите попытку.</translation></message>
    <message><source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>Нет доступа к папке: её заблокировало другое приложение. Закройте все другие приложения, временно отключите антивирус и повторите попытку.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>В реестре Sorvendale Update Vedev произошла непредвиденная ошибка. Обратитесь в службу поддержки.</translation></message>
    <message><source>Failed to read from the Sorvendale Update Vedev registry. Please contact Customer Support.</source><translation>Не удалось прочитать реестр Sorvendale Update Vedev. Обратитесь в службу поддержки.</translation></message>
    <message><source>Failed to write to the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>Не удалось записать в реестр Sorvendale Update Vedev. Обратитесь в службу поддержки.</translation></message>
    <message><source>An unexpected decryption error occurred.  Please contact Customer Support.</source><translation>Произошла непредвиденная ошибка расшифровки. Обратитесь в службу поддержки.</translation></message>
    <message><source>An unexpected threading error has occurred.  Please restart your computer and try again.</source><translation>Произошла непредвиденная ошибка потока. Перезагрузите компьютер и повторите попытку.</translation></message>
    <message><source>Failed to create thread.  Please restart your computer and try again.</source><translation>Не удалось создать поток. Перезагрузите компьютер и повторите попытку.</translation></message>
    <message><source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source><translation>У вас нет прав на это действие. Запустите программу от имени администратора и повторите попытку. В Windows нажмите «Да», если появится окно с запросом на разрешение изменений на компьютере.

Если ошибка повторится, обратитесь к системному администратору или в службу поддержки.</translation></message>
    <message><source>Failed to connect to the internet.  Please check your internet connection and try again.</source><translation>Не удалось подключиться к интернету. Проверьте подключение к интернету и повторите попытку.</translation></message>
    <message><source>Failed to download a required file.  Please check your internet connection and try again.</source><translation>Не удалось загрузить нужный файл. Проверьте подключение к интернету и повторите попытку.</translation></message>
    <message><source>This download isn't authorized by the Quillmar Tracker.  Please contact Customer Support.</source><translation>Эта загрузка не разрешена Quillmar Tracker. Обратитесь в службу поддержки.</translation></message>
    <message><source>Failed to download information about the next patch. Check your network connection.</source><translation>Не удалось загрузить сведения о следующем патче. Проверьте сетевое подключение.</translation></message>
    <message><source>An unexpected streaming error occurred.  Please contact Customer Support.</source><translation>Произошла непредвиденная ошибка потоковой передачи. Обратитесь в службу поддержки.</translation></message>
    <message><source>Failed to start the streaming download. Please check your internet connection and try again.</source><translation>Не удалось начать потоковую загрузку. Проверьте подключение к интернету и повторите попытку.</translation></message>
    <message><source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source><translation>Произошла непредвиденная ошибка связи. Повторите попытку или обратитесь в службу поддержки.</translation></message>
    <message><source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source><translation>Произошла непредвиденная ошибка обмена данными JSON. Обратитесь в службу поддержки.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev.  Please contact Customer Support.</source><translation>В Sorvendale Update Vedev произошла непредвиденная ошибка. Обратитесь в службу поддержки.</translation></message>
    <message><source>This product or game identifier was not recognized. Please contact Customer Support.</source><translation>Идентификатор продукта или игры не распознан. Обратитесь в службу поддержки.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found.  Please try again.</source><translation>Не найдены сведения, нужные реестру Sorvendale Update Vedev. Повторите попытку.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not understood.  Please contact Customer Support.</source><translation>Сведения, нужные реестру Sorvendale Update Vedev, не удалось разобрать. Обратитесь в службу поддержки.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found or was not understood.  Please contact Customer Support.</source><translation>Сведения, нужные реестру Sorvendale Update Vedev, не найдены или не разобраны. Обратитесь в службу поддержки.</translation></message>
    <message><source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source><translation>При загрузке файла резервной копии произошла непредвиденная ошибка. Обратитесь в службу поддержки.</translation></message>
    <message><source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source><translation>При обработке ресурса произошла непредвиденная ошибка. Обратитесь в службу поддержки.</translation></message>
    <message><source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source><translation>При добавлении дочернего ресурса произошла непредвиденная ошибка. Обратитесь в службу поддержки.</translation></message>
    <message><source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source><translation>При поиске задачи для этого ресурса произошла непредвиденная ошибка. Обратитесь в службу поддержки.</translation></message>
    <message><source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source><translation>При создании ресурса произошла непредвиденная ошибка. Обратитесь в службу поддержки.</translation></message>
    <message><source>An unexpected system error occurred. Please contact customer support.</source><translation>Произошла непредвиденная системная ошибка. Обратитесь в службу поддержки.</translation></message>
    <message><source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source><translation>Ваша операционная система не соответствует минимальным требованиям %1. Установка будет отменена.</translation></message>
    <message><source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Quillmar Vedev from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>Служба «Вторичный вход в систему» (Запуск от имени...) отключена, поэтому Quillmar Vedev не может работать правильно. Закройте все другие приложения, временно отключите антивирус и повторите попытку. Можно также войти в систему как администратор и повторить попытку.</translation></message>
    <message><source>The folder you selected cannot be used. Please select a different folder.</source><translation>Выбранную папку нельзя использовать. Выберите другую папку.</translation></message>
    <message><source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source><translation>На жёстком диске недостаточно места. Освободите место или выберите другой диск и повторите попытку.</translation></message>
    <message><source>Please insert the disc labeled %1.</source><translation>Вставьте диск с надписью %1.</translation></message>
    <message><source>Failed to download a required update. Please check your internet connection and try again.</source><translation>Не удалось загрузить нужное обновление. Проверьте подключение к интернету и повторите попытку.</translation></message>
    <message><source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source><translation>В этом месте уже есть папка %1. Она будет заменена, а все файлы в ней — удалены. Продолжить?</translation></message>
    <message><source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source><translation>У вас нет прав на использование этой папки. Выберите другую папку или запустите программу от имени администратора и повторите попытку.</translation></message>
    <message><source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source><translation>Длина пути к файлу превышает допустимые %1 символов. Установите игру в папку с более коротким путём.</translation></message>
    <message><source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source><translation>Не удалось загрузить нужный установочный файл (%1). Проверьте подключение к интернету и повторите попытку.</translation></message>
    <message><source>Failed to download a required installation file.  Please check your internet connection and try again.</source><translation>Не удалось загрузить нужный установочный файл. Проверьте подключение к интернету и повторите попытку.</translation></message>
    <message><source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source><translation>Приложению (%1) и серверу (%2) не удалось связаться. Повторите попытку или обратитесь в службу поддержки.</translation></message>
    <message><source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>Не удалось начать установку. Повторите попытку. Если ошибка повторится, установите %1 как цифровую версию через Sorvendale.</translation></message>
</context>
</TS>
