<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>ConnectionInfoDialog</name>
    <message><source>Couldn't get download connection information.</source><translation>다운로드 연결 정보를 가져올 수 없습니다.</translation></message>
    <message><source>There is no download in progress.</source><translation>진행 중인 다운로드가 없습니다.</translation></message>
    <message><source>Completed: %1 of %2 (%3%)</source><translation>완료: %1 / %2 (%3%)</translation></message>
    <message><source>Downloaded: %1</source><translation>다운로드: %1</translation></message>
    <message><source>Download Rate: %1/s</source><translation>다운로드 속도: %1/초</translation></message>
    <message><source>Local Address: %1</source><translation>로컬 주소: %1</translation></message>
    <message><source>Public Address: %1</source><translation>공인 주소: %1</translation></message>
    <message><source>P2P Downloaded: %1</source><translation>P2P 다운로드: %1</translation></message>
    <message><source>P2P Download Rate: %1/s</source><translation>P2P 다운로드 속도: %1/초</translation></message>
    <message><source>Direct Downloaded: %1</source><translation>직접 다운로드: %1</translation></message>
    <message><source>Direct Download Rate: %1/s</source><translation>직접 다운로드 속도: %1/초</translation></message>
    <message><source>Uploaded: %1</source><translation>업로드: %1</translation></message>
    <message><source>Upload Rate: %1/s</source><translation>업로드 속도: %1/초</translation></message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message><source>Connection Information</source><translation>연결 정보</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>확인</translation></message>
</context>
<context>
    <name>Corvane::FlowController</name>
    <message><source>The Sorvendale Update Vedev is not running and could not be started.  Please restart %1.  If this happens again, reinstall it or contact Customer Support.</source><translation>Sorvendale Update Vedev가 실행 중이 아니며 시작할 수 없습니다. %1을(를) 다시 시작하십시오. 다시 발생하면 다시 설치하거나 고객 지원팀에 문의하십시오.</translation></message>
    <message><source>The Sorvendale Update Vedev did not answer in time.  Please try again.  If this happens again, restart your computer.</source><translation>Sorvendale Update Vedev가 제시간에 응답하지 않았습니다. 다시 시도하십시오. 다시 발생하면 컴퓨터를 다시 시작하십시오.</translation></message>
    <message><source>The installation of %1 was interrupted: the Sorvendale Update Vedev stopped and did not take it up again.  Please start %2 again to install %1.</source><translation>%1 설치가 중단되었습니다. Sorvendale Update Vedev가 멈춘 뒤 설치를 이어 가지 않았습니다. %1을(를) 설치하려면 %2을(를) 다시 시작하십시오.</translation></message>
    <message><source>An internal error occurred, please restart.  If problems persist contact customer support.</source><translation>내부 오류가 발생했습니다. 다시 시작해 주십시오. 문제가 계속되면 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>A communication error occurred, please restart.  If problems persist contact customer support.</source><translation>통신 오류가 발생했습니다. 다시 시작해 주십시오. 문제가 계속되면 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?"</source><translation>%1은(는) 이름에 다음 문자가 들어간 폴더에서 실행할 수 없습니다: *&gt;&lt;|?"</translation></message>
    <message><source>Failed to retrieve %1 properties.</source><translation>%1 속성을 가져오지 못했습니다.</translation></message>
    <message><source>%1 is already running.</source><translation>%1이(가) 이미 실행 중입니다.</translation></message>
    <message><source>The Quillmar Launcher must be in the same folder as a Quillmar game.</source><translation>Quillmar Launcher는 Quillmar 게임과 같은 폴더에 있어야 합니다.</translation></message>
    <message><source>Unknown Tome Path Error (%1)</source><translation>알 수 없는 설치 경로 오류(%1)</translation></message>
    <message><source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source><translation>%1 설치 프로그램은 이름에 특수 문자(물음표 등)가 들어간 폴더에서 실행할 수 없습니다. 다른 폴더로 옮기거나 폴더 이름을 바꾼 뒤 다시 시도해 주십시오.</translation></message>
    <message><source>Game is already running.</source><translation>게임이 이미 실행 중입니다.</translation></message>
    <message><source>Failed to update tools.</source><translation>도구를 업데이트하지 못했습니다.</translation></message>
    <message><source>Tools</source><translation>도구</translation></message>
</context>
<context>
    <name>Corvane::MainWindow</name>
    <message><source>Are you sure you want to reset all game preferences?</source><translation>모든 게임 설정을 초기화하시겠습니까?</translation></message>
    <message><source>The %1 launcher is already running. Please close it before running the %2 launcher.</source><translation>%1 런처가 이미 실행 중입니다. %2 런처를 실행하기 전에 닫아 주십시오.</translation></message>
    <message><source>Options</source><translation>옵션</translation></message>
    <message><source>Info</source><translation>정보</translation></message>
    <message><source>Help</source><translation>도움말</translation></message>
    <message><source>Game Preferences</source><translation>게임 설정</translation></message>
    <message><source>Reset Game Preferences</source><translation>게임 설정 초기화</translation></message>
    <message><source>Language Preferences</source><translation>언어 설정</translation></message>
    <message><source>Downloader Preferences</source><translation>다운로더 설정</translation></message>
    <message><source>Parental Controls</source><translation>자녀 보호</translation></message>
    <message><source>Download Public Test</source><translation>공개 테스트 다운로드</translation></message>
    <message><source>Play Public Test</source><translation>공개 테스트 플레이</translation></message>
    <message><source>Connection Information</source><translation>연결 정보</translation></message>
    <message><source>Community Website</source><translation>커뮤니티 사이트</translation></message>
    <message><source>Forums</source><translation>포럼</translation></message>
    <message><source>Technical Support</source><translation>기술 지원</translation></message>
    <message><source>Repair Tool</source><translation>복구 도구</translation></message>
    <message><source>%1 will be closed to run this repair tool.  Do you want to continue?</source><translation>복구 도구를 실행하려면 %1을(를) 닫습니다. 계속하시겠습니까?</translation></message>
    <message><source>Please run the game launcher from your game directory.</source><translation>게임 폴더에서 런처를 실행해 주십시오.</translation></message>
    <message><source>Product code (%1) not recognized.</source><translation>제품 코드(%1)를 인식하지 못했습니다.</translation></message>
</context>
<context>
    <name>CorvaneCommon</name>
    <message><source>Quillmar Launcher</source><translation>Quillmar Launcher</translation></message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message><source>Downloader Preferences</source><translation>다운로더 설정</translation></message>
    <message><source>Enable Peer-to-Peer Transfer</source><translation>P2P 전송 사용</translation></message>
    <message><source>In some situations, you may need to disable Peer-to-Peer Transfer.</source><translation>경우에 따라 P2P 전송을 꺼야 할 수도 있습니다.</translation></message>
    <message><source>Allow quick play regardless of network speed</source><translation>네트워크 속도와 관계없이 빠른 플레이 허용</translation></message>
    <message><source>By checking this option you can start to play more quickly and continue to download game data while you play. If you have low bandwidth your game performance may suffer.</source><translation>이 옵션을 선택하면 더 빨리 플레이를 시작하고 플레이하는 동안 게임 데이터를 계속 다운로드할 수 있습니다. 대역폭이 낮으면 게임 성능이 떨어질 수 있습니다.</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>확인</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>취소</translation></message>
    <message><source>Download while playing game</source><translation>게임 중 다운로드</translation></message>
    <message><source>Download after playing game</source><translation>게임 후 다운로드</translation></message>
</context>
<context>
    <name>DriverCheck</name>
    <message><source>We have detected that your video driver may be out of date which may cause performance issues when playing %1.</source><translation>그래픽 드라이버가 오래되어 %1 플레이 중 성능 문제가 생길 수 있습니다.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with %1.</source><translation>그래픽 드라이버가 %1와(과) 호환되지 않을 수 있습니다.</translation></message>
    <message><source>We have detected that your video driver may be incompatible with some older video cards when playing %1.</source><translation>%1 플레이 시 그래픽 드라이버가 일부 구형 그래픽 카드와 호환되지 않을 수 있습니다.</translation></message>
    <message><source>Your system does not meet our minimum recommended specs for %1 and the gameplay experience may be poor.</source><translation>시스템이 %1의 최소 권장 사양을 충족하지 않아 게임 환경이 좋지 않을 수 있습니다.</translation></message>
    <message><source>We have detected that your video driver is not compatible with %1.</source><translation>그래픽 드라이버가 %1와(과) 호환되지 않습니다.</translation></message>
    <message><source>We have detected that your video card is not supported by %1.</source><translation>%1에서 지원하지 않는 그래픽 카드입니다.</translation></message>
    <message><source>Do you want to visit the Quillmar support site for more information?</source><translation>자세한 내용을 보려면 Quillmar 지원 사이트를 방문하시겠습니까?</translation></message>
    <message><source>Operating System</source><translation>운영 체제</translation></message>
    <message><source>: </source><translation>: </translation></message>
    <message><source>Video Card</source><translation>그래픽 카드</translation></message>
</context>
<context>
    <name>GamePreferenceDialog</name>
    <message><source>Game Preferences</source><translation>게임 설정</translation></message>
    <message><source>Display Mode</source><translation>화면 모드</translation></message>
    <message><source>Windowed</source><translation>창 모드</translation></message>
    <message><source>Windowed (Fullscreen)</source><translation>창 모드(전체 화면)</translation></message>
    <message><source>Fullscreen</source><translation>전체 화면</translation></message>
    <message><source>Sound Hardware Acceleration</source><translation>사운드 하드웨어 가속</translation></message>
    <message><source>Graphics API</source><translation>그래픽 API</translation></message>
    <message><source>DirectX 9</source><translation>DirectX 9</translation></message>
    <message><source>DirectX 11</source><translation>DirectX 11</translation></message>
    <message><source>Launch 32-bit client</source><translation>32비트 클라이언트 실행</translation></message>
    <message><source>Reset all game preferences</source><translation>모든 게임 설정 초기화</translation></message>
    <message><source>Restore Defaults</source><translation>기본값 복원</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>확인</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>취소</translation></message>
</context>
<context>
    <name>InstallScreenClass</name>
    <message><source>Install</source><comment>allcaps</comment><translation>설치</translation></message>
    <message><source>Manual</source><comment>allcaps</comment><translation>설명서</translation></message>
    <message><source>Exit</source><comment>allcaps</comment><translation>종료</translation></message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message><source>Language Preferences</source><translation>언어 설정</translation></message>
    <message><source>Text Language</source><translation>텍스트 언어</translation></message>
    <message><source>Speech and Movie Language</source><translation>음성 및 동영상 언어</translation></message>
    <message><source>Region</source><translation>지역</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>확인</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>취소</translation></message>
</context>
<context>
    <name>LanguageSelectionDialog</name>
    <message><source>Please choose at least one language.</source><translation>언어를 하나 이상 선택해 주십시오.</translation></message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message><source>Install Language(s)</source><translation>설치 언어</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>확인</translation></message>
    <message><source>Cancel</source><comment>allcaps</comment><translation>취소</translation></message>
</context>
<context>
    <name>MainWindowClass</name>
    <message><source>Sound</source><translation>사운드</translation></message>
</context>
<context>
    <name>MinSpecGm3</name>
    <message><source>2GB System Memory</source><translation>시스템 메모리 2GB</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista 서비스 팩 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP 서비스 팩 3</translation></message>
    <message><source>Pentium D 2.8GHz or AMD Athlon 64 X2 4400+</source><translation>Pentium D 2.8GHz 또는 AMD Athlon 64 X2 4400+</translation></message>
    <message><source>1.5GB System Memory</source><translation>시스템 메모리 1.5GB</translation></message>
    <message><source>1GB System Memory</source><translation>시스템 메모리 1GB</translation></message>
    <message><source>Grimor III requires a newer operating system to run.</source><translation>Grimor III를 실행하려면 최신 운영 체제가 필요합니다.</translation></message>
</context>
<context>
    <name>MinSpecKv2</name>
    <message><source>2GB System Memory</source><translation>시스템 메모리 2GB</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista 서비스 팩 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP 서비스 팩 3</translation></message>
    <message><source>2.6GHz Pentium 4 or equivalent AMD Athlon processor</source><translation>2.6GHz Pentium 4 또는 동급 AMD Athlon 프로세서</translation></message>
    <message><source>1.5GB System Memory</source><translation>시스템 메모리 1.5GB</translation></message>
    <message><source>1GB System Memory</source><translation>시스템 메모리 1GB</translation></message>
    <message><source>Ironspire II requires a newer operating system to run.</source><translation>Ironspire II를 실행하려면 최신 운영 체제가 필요합니다.</translation></message>
</context>
<context>
    <name>MinSpecQor</name>
    <message><source>2GB System Memory</source><translation>시스템 메모리 2GB</translation></message>
    <message><source>Windows Vista Service Pack 2</source><translation>Windows Vista 서비스 팩 2</translation></message>
    <message><source>Windows XP Service Pack 3</source><translation>Windows XP 서비스 팩 3</translation></message>
    <message><source>Pentium D or equivalent AMD Athlon processor</source><translation>Pentium D 또는 동급 AMD Athlon 프로세서</translation></message>
    <message><source>1GB System Memory</source><translation>시스템 메모리 1GB</translation></message>
    <message><source>Tales of Emberfal requires a newer operating system to run.</source><translation>Tales of Emberfal을 실행하려면 최신 운영 체제가 필요합니다.</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialog</name>
    <message><source>Below Minimum Specifications</source><translation>최소 사양 미달</translation></message>
</context>
<context>
    <name>MinimumSpecificationsDialogClass</name>
    <message><source>Unable to Install</source><translation>설치할 수 없음</translation></message>
    <message><source>Required Specifications:</source><translation>필요 사양:</translation></message>
    <message><source>More Information</source><comment>allcaps</comment><translation>자세한 정보</translation></message>
    <message><source>Ok</source><translation>확인</translation></message>
    <message><source>Ok</source><comment>allcaps</comment><translation>확인</translation></message>
</context>
<context>
    <name>OptionScreenClass</name>
    <message><source>You must scroll to the end of the agreement to continue.</source><translation>계속하려면 약관을 끝까지 스크롤해 주십시오.</translation></message>
    <message><source>Install Directory</source><translation>설치 폴더</translation></message>
    <message><source>Change</source><comment>allcaps</comment><translation>변경</translation></message>
    <message><source>Agree</source><comment>allcaps</comment><translation>동의</translation></message>
    <message><source>Selected Languages</source><translation>선택한 언어</translation></message>
</context>
<context>
    <name>OptionsScreen</name>
    <message><source>Choose a Folder</source><translation>폴더 선택</translation></message>
    <message><source>Could not install.</source><translation>설치할 수 없습니다.</translation></message>
    <message><source>Invalid installation options. Please try again.</source><translation>설치 옵션이 올바르지 않습니다. 다시 시도해 주십시오.</translation></message>
    <message><source>%1 required</source><comment>8GB required</comment><translation>%1 필요</translation></message>
</context>
<context>
    <name>ProductGm3</name>
    <message><source>Grimor III</source><translation>Grimor III</translation></message>
    <message><source>Grimor III Beta</source><translation>Grimor III 베타</translation></message>
    <message><source>Grimor III Public Test</source><translation>Grimor III 공개 테스트</translation></message>
</context>
<context>
    <name>ProductKv2</name>
    <message><source>Ironspire II</source><translation>Ironspire II</translation></message>
    <message><source>Ironspire II Beta</source><translation>Ironspire II 베타</translation></message>
    <message><source>Ironspire II Public Test</source><translation>Ironspire II 공개 테스트</translation></message>
</context>
<context>
    <name>ProductQor</name>
    <message><source>Tales of Emberfal</source><translation>Tales of Emberfal</translation></message>
    <message><source>Tales of Emberfal Beta</source><translation>Tales of Emberfal 베타</translation></message>
    <message><source>Tales of Emberfal Public Test</source><translation>Tales of Emberfal 공개 테스트</translation></message>
</context>
<context>
    <name>ProgressScreen</name>
    <message><source>TOTAL DOWNLOAD REMAINING:</source><translation>남은 다운로드:</translation></message>
    <message><source>/s</source><translation>/초</translation></message>
    <message><source>UPDATING FILES</source><translation>파일 업데이트 중</translation></message>
    <message><source>Install not complete.  Are you sure you wish to cancel?</source><translation>설치가 끝나지 않았습니다. 정말 취소하시겠습니까?</translation></message>
    <message><source>The news cannot be shown right now. Check your Internet connection; installing and playing go on.</source><translation>지금은 소식을 표시할 수 없습니다. 인터넷 연결을 확인해 주십시오. 설치와 게임은 계속 진행됩니다.</translation></message>
    <message><source>Installing...</source><translation>설치 중...</translation></message>
    <message><source>Reconfiguring game files. Please wait.</source><translation>게임 파일을 다시 구성하는 중입니다. 잠시 기다려 주십시오.</translation></message>
    <message><source>Are you sure you want to stop the optimization process?</source><translation>최적화를 정말 중단하시겠습니까?</translation></message>
    <message><source>Install complete</source><translation>설치 완료</translation></message>
    <message><source>Canceling...</source><translation>취소 중...</translation></message>
    <message><source>Initializing...</source><translation>준비 중...</translation></message>
    <message><source>Game is up to date</source><translation>게임이 최신 상태입니다</translation></message>
    <message><source>Repairing...</source><translation>복구 중...</translation></message>
    <message><source>Skip</source><translation>건너뛰기</translation></message>
    <message><source>Repair complete.</source><translation>복구를 마쳤습니다.</translation></message>
    <message><source>Play</source><translation>게임 시작</translation></message>
    <message><source>Launching...</source><translation>실행 중...</translation></message>
    <message><source>Downloading data for an upcoming patch.</source><translation>다음 패치의 데이터를 다운로드하는 중입니다.</translation></message>
    <message><source>Updating %1</source><translation>%1 업데이트 중</translation></message>
    <message><source>Recalibrating...</source><translation>다시 계산하는 중...</translation></message>
    <message><source>An unknown error (%1) has occured when attempting to download data.</source><translation>데이터를 다운로드하는 중 알 수 없는 오류(%1)가 발생했습니다.</translation></message>
    <message><source>SETUP</source><translation>준비</translation></message>
    <message><source>PLAYABLE</source><translation>플레이 가능</translation></message>
    <message><source>OPTIMAL</source><translation>최적</translation></message>
    <message><source>TIME LEFT:</source><translation>남은 시간:</translation></message>
    <message><source>INSTALLING FILES</source><translation>파일 설치 중</translation></message>
    <message><source>The download has stalled: waiting for the network...</source><translation>다운로드가 멈췄습니다. 네트워크를 기다리는 중...</translation></message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message><source>&lt;</source><comment>allcaps</comment><translation>&lt;</translation></message>
    <message><source>&gt;</source><comment>allcaps</comment><translation>&gt;</translation></message>
    <message><source>Play</source><comment>allcaps</comment><translation>게임 시작</translation></message>
</context>
<context>
    <name>Prompt</name>
    <message><source>Cancel</source><translation>취소</translation></message>
    <message><source>Ok</source><translation>확인</translation></message>
</context>
<context>
    <name>PromptClass</name>
    <message><source>An unknown error occurred.  Please restart the program.  Contact Quillmar Technical Support if the problem persists.</source><translation>알 수 없는 오류가 발생했습니다. 프로그램을 다시 시작해 주십시오. 문제가 계속되면 Quillmar 기술 지원팀에 문의해 주십시오.</translation></message>
    <message><source>Yes</source><comment>allcaps</comment><translation>예</translation></message>
    <message><source>No</source><comment>allcaps</comment><translation>아니요</translation></message>
</context>
<context>
    <name>Region</name>
    <message><source>Americas</source><translation>아메리카</translation></message>
    <message><source>Europe</source><translation>유럽</translation></message>
    <message><source>Asia</source><translation>아시아</translation></message>
    <message><source>Southeast Asia</source><translation>동남아시아</translation></message>
    <message><source>Korea / Taiwan</source><translation>한국 / 대만</translation></message>
    <message><source>China</source><translation>중국</translation></message>
</context>
<context>
    <name>Sizes</name>
    <message><source> Bytes</source><translation> 바이트</translation></message>
    <message><source>KB</source><translation>KB</translation></message>
    <message><source>MB</source><translation>MB</translation></message>
    <message><source>GB</source><translation>GB</translation></message>
    <message><source>%1%</source><translation>%1%</translation></message>
</context>
<context>
    <name>ZozuvEzaroz</name>
    <message><source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source><translation>설치 중 예기치 않은 오류가 발생했습니다. 다시 시도하거나 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>이 게임을 설치하는 데 필요한 데이터를 찾을 수 없습니다. 다시 시도해 주십시오. 오류가 계속되면 Sorvendale에서 디지털 다운로드로 %1을(를) 설치해 주십시오.</translation></message>
    <message><source>An unexpected disk error occurred.  Please contact Customer Support.</source><translation>예기치 않은 디스크 오류가 발생했습니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>The disk doesn't have enough free space to install %1. Please free up space.</source><translation>디스크에 %1을(를) 설치할 여유 공간이 부족합니다. 공간을 확보해 주십시오.</translation></message>
    <message><source>An unexpected file management error has occurred.  Please try again.</source><translation>파일을 관리하는 중 예기치 않은 오류가 발생했습니다. 다시 시도해 주십시오.</translation></message>
    <message><source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>필요한 파일을 읽지 못했습니다. 다른 프로그램을 모두 닫고 백신 프로그램을 잠시 끈 뒤 다시 시도해 주십시오.</translation></message>
    <message><source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>필요한 파일에 쓰지 못했습니다. 다른 프로그램을 모두 닫고 백신 프로그램을 잠시 끈 뒤 다시 시도해 주십시오.</translation></message>
    <message><source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source><translation>중요한 파일의 권한을 바꾸지 못했습니다. 관리자 계정으로 로그인한 뒤 다시 시도해 주십시오.</translation></message>
    <message><source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>중요한 파일을 실행하지 못했습니다. 다른 프로그램을 모두 닫고 백신 프로그램을 잠시 끈 뒤 다시 시도해 주십시오. 관리자 계정으로 로그인해 다시 시도할 수도 있습니다.</translation></message>
    <message><source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>필요한 파일이 다른 프로그램에 의해 잠겨 있습니다. 다른 프로그램을 모두 닫고 백신 프로그램을 잠시 끈 뒤 다시 시도해 주십시오.</translation></message>
    <message><source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source><translation>다른 프로그램이 폴더를 잠그고 있어 접근할 수 없습니다. 다른 프로그램을 모두 닫고 백신 프로그램을 잠시 끈 뒤 다시 시도해 주십시오.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>Sorvendale Update Vedev 레지스트리에서 예기치 않은 오류가 발생했습니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>Failed to read from the Sorvendale Update Vedev registry. Please contact Customer Support.</source><translation>Sorvendale Update Vedev 레지스트리를 읽지 못했습니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>Failed to write to the Sorvendale Update Vedev registry.  Please contact Customer Support.</source><translation>Sorvendale Update Vedev 레지스트리에 쓰지 못했습니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>An unexpected decryption error occurred.  Please contact Customer Support.</source><translation>예기치 않은 암호 해독 오류가 발생했습니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>An unexpected threading error has occurred.  Please restart your computer and try again.</source><translation>예기치 않은 스레드 오류가 발생했습니다. 컴퓨터를 다시 시작한 뒤 다시 시도해 주십시오.</translation></message>
    <message><source>Failed to create thread.  Please restart your computer and try again.</source><translation>스레드를 만들지 못했습니다. 컴퓨터를 다시 시작한 뒤 다시 시도해 주십시오.</translation></message>
    <message><source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source><translation>이 작업에 필요한 권한이 없습니다. 이 프로그램을 관리자 권한으로 실행한 뒤 다시 시도해 주십시오. Windows에서 컴퓨터 변경을 허용할지 묻는 창이 나타나면 "예"를 선택해 주십시오.

오류가 계속되면 시스템 관리자나 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>Failed to connect to the internet.  Please check your internet connection and try again.</source><translation>인터넷에 연결하지 못했습니다. 인터넷 연결을 확인한 뒤 다시 시도해 주십시오.</translation></message>
    <message><source>Failed to download a required file.  Please check your internet connection and try again.</source><translation>필요한 파일을 다운로드하지 못했습니다. 인터넷 연결을 확인한 뒤 다시 시도해 주십시오.</translation></message>
    <message><source>This download isn't authorized by the Quillmar Tracker.  Please contact Customer Support.</source><translation>Quillmar Tracker에서 승인되지 않은 다운로드입니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>Failed to download information about the next patch. Check your network connection.</source><translation>다음 패치 정보를 다운로드하지 못했습니다. 네트워크 연결을 확인해 주십시오.</translation></message>
    <message><source>An unexpected streaming error occurred.  Please contact Customer Support.</source><translation>예기치 않은 스트리밍 오류가 발생했습니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>Failed to start the streaming download. Please check your internet connection and try again.</source><translation>스트리밍 다운로드를 시작하지 못했습니다. 인터넷 연결을 확인한 뒤 다시 시도해 주십시오.</translation></message>
    <message><source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source><translation>예기치 않은 통신 오류가 발생했습니다. 다시 시도하거나 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source><translation>예기치 않은 JSON 통신 오류가 발생했습니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>An unexpected error occurred in the Sorvendale Update Vedev.  Please contact Customer Support.</source><translation>Sorvendale Update Vedev에서 예기치 않은 오류가 발생했습니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>This product or game identifier was not recognized. Please contact Customer Support.</source><translation>제품 또는 게임 식별자를 인식하지 못했습니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found.  Please try again.</source><translation>Sorvendale Update Vedev 레지스트리에 필요한 정보를 찾지 못했습니다. 다시 시도해 주십시오.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not understood.  Please contact Customer Support.</source><translation>Sorvendale Update Vedev 레지스트리에 필요한 정보를 해석하지 못했습니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>Information needed for the Sorvendale Update Vedev registry was not found or was not understood.  Please contact Customer Support.</source><translation>Sorvendale Update Vedev 레지스트리에 필요한 정보를 찾지 못했거나 해석하지 못했습니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source><translation>백업 파일을 다운로드하는 중 예기치 않은 오류가 발생했습니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source><translation>리소스를 처리하는 중 예기치 않은 오류가 발생했습니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source><translation>하위 리소스를 추가하는 중 예기치 않은 오류가 발생했습니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source><translation>이 리소스의 작업을 찾는 중 예기치 않은 오류가 발생했습니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source><translation>리소스를 만드는 중 예기치 않은 오류가 발생했습니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>An unexpected system error occurred. Please contact customer support.</source><translation>예기치 않은 시스템 오류가 발생했습니다. 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source><translation>운영 체제가 %1의 최소 사양을 충족하지 않습니다. 설치를 취소합니다.</translation></message>
    <message><source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Quillmar Vedev from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source><translation>컴퓨터의 보조 로그온(다른 사용자로 실행) 서비스가 꺼져 있어 Quillmar Vedev가 제대로 동작할 수 없습니다. 다른 프로그램을 모두 닫고 백신 프로그램을 잠시 끈 뒤 다시 시도해 주십시오. 관리자 계정으로 로그인해 다시 시도할 수도 있습니다.</translation></message>
    <message><source>The folder you selected cannot be used. Please select a different folder.</source><translation>선택한 폴더는 사용할 수 없습니다. 다른 폴더를 선택해 주십시오.</translation></message>
    <message><source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source><translation>하드 디스크 공간이 부족합니다. 공간을 확보하거나 다른 드라이브를 선택한 뒤 다시 시도해 주십시오.</translation></message>
    <message><source>Please insert the disc labeled %1.</source><translation>%1 디스크를 넣어 주십시오.</translation></message>
    <message><source>Failed to download a required update. Please check your internet connection and try again.</source><translation>필요한 업데이트를 다운로드하지 못했습니다. 인터넷 연결을 확인한 뒤 다시 시도해 주십시오.</translation></message>
    <message><source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source><translation>이 위치에 이미 %1 폴더가 있습니다. 기존 폴더를 대체하며 그 안의 파일은 모두 삭제됩니다. 계속하시겠습니까?</translation></message>
    <message><source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source><translation>이 폴더를 사용할 권한이 없습니다. 다른 폴더를 선택하거나 이 프로그램을 관리자 권한으로 실행한 뒤 다시 시도해 주십시오.</translation></message>
    <message><source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source><translation>파일 경로가 최대 길이 %1자를 넘습니다. 더 짧은 경로에 설치해 주십시오.</translation></message>
    <message><source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source><translation>필요한 설치 파일(%1)을 다운로드하지 못했습니다. 인터넷 연결을 확인한 뒤 다시 시도해 주십시오.</translation></message>
    <message><source>Failed to download a required installation file.  Please check your internet connection and try again.</source><translation>필요한 설치 파일을 다운로드하지 못했습니다. 인터넷 연결을 확인한 뒤 다시 시도해 주십시오.</translation></message>
    <message><source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source><translation>애플리케이션(%1)과 서버(%2)가 제대로 통신하지 못했습니다. 다시 시도하거나 고객 지원팀에 문의해 주십시오.</translation></message>
    <message><source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Sorvendale.</source><translation>설치를 시작하지 못했습니다. 다시 시도해 주십시오. 오류가 계속되면 Sorvendale에서 디지털 다운로드로 %1을(를) 설치해 주십시오.</translation></message>
</context>
</TS>
