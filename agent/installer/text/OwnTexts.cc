#include "agent/installer/text/OwnTexts.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace Installer {
namespace {

struct OwnEntry {
  const char* key;
  const char* english;
  const char* german;
  const char* chinese;
};

// Sorted by key (a test checks), so that a look-up is a binary search.
constexpr OwnEntry kTexts[] = {
    {"%.1fGB", "%.1f GB", "%.1f GB", "%.1f GB"},
    {"%.1fMB", "%.1f MB", "%.1f MB", "%.1f MB"},
    {"%sAlreadyInstalled", "%s is already installed.", "%s ist bereits installiert.",
     "%s 已安装。"},
    {"CannotInstallInSystemDirectory",
     "The game cannot be installed in a system folder. Please choose another folder.",
     "Das Spiel kann nicht in einem Systemordner installiert werden. Bitte wählen Sie einen "
     "anderen Ordner.",
     "无法将游戏安装到系统文件夹中。请选择其他文件夹。"},
    {"CantInstall%sOnCaseSensitiveVolume",
     "%s cannot be installed on a volume that tells capitals from small letters. Please choose "
     "another disk.",
     "%s kann nicht auf einem Volume installiert werden, das Groß- und Kleinschreibung "
     "unterscheidet. Bitte wählen Sie einen anderen Datenträger.",
     "无法将 %s 安装到区分大小写的卷上。请选择其他磁盘。"},
    {"CantInstallOnCaseSensitiveVolume",
     "The game cannot be installed on a volume that tells capitals from small letters. Please "
     "choose another disk.",
     "Das Spiel kann nicht auf einem Volume installiert werden, das Groß- und Kleinschreibung "
     "unterscheidet. Bitte wählen Sie einen anderen Datenträger.",
     "无法将游戏安装到区分大小写的卷上。请选择其他磁盘。"},
    {"CertainDiskHas%sButNeeds%sToInstall%s",
     "The disk has %2$s free, but %3$s are needed to install %1$s. Please free up space.",
     "Auf dem Datenträger sind %2$s frei, für die Installation von %1$s werden aber %3$s "
     "benötigt. Bitte schaffen Sie Platz.",
     "磁盘上只有 %2$s 可用空间，但安装 %1$s 需要 %3$s。请释放空间。"},
    {"ContactTechSupport", "If this keeps happening, please contact Customer Support.",
     "Wenn dies weiterhin geschieht, wenden Sie sich bitte an den Kundendienst.",
     "如果此问题持续出现，请联系客户支持。"},
    {"CouldntCreateFile%s", "The file %s could not be created.",
     "Die Datei %s konnte nicht erstellt werden.", "无法创建文件 %s。"},
    {"CouldntCreateFolder%s", "The folder %s could not be created.",
     "Der Ordner %s konnte nicht erstellt werden.", "无法创建文件夹 %s。"},
    {"CouldntCreateShortcut%s", "The shortcut %s could not be created.",
     "Die Verknüpfung %s konnte nicht erstellt werden.", "无法创建快捷方式 %s。"},
    {"CouldntOpenFile%s", "The file %s could not be opened.",
     "Die Datei %s konnte nicht geöffnet werden.", "无法打开文件 %s。"},
    {"CouldntRename%sTo%s", "%s could not be renamed to %s.",
     "%s konnte nicht in %s umbenannt werden.", "无法将 %s 重命名为 %s。"},
    {"Disk%sHas%sNeeds%s", "The disk of %1$s has %2$s free but needs %3$s. Please free up space.",
     "Auf dem Datenträger von %1$s sind %2$s frei, benötigt werden %3$s. Bitte schaffen Sie "
     "Platz.",
     "%1$s 所在的磁盘只有 %2$s 可用空间，需要 %3$s。请释放空间。"},
    {"DiskIsTooFullFor%s", "The disk is too full to write %s. Please free up space.",
     "Der Datenträger ist zu voll, um %s zu schreiben. Bitte schaffen Sie Platz.",
     "磁盘空间不足，无法写入 %s。请释放空间。"},
    {"Error", "Error", "Fehler", "错误"},
    {"Error%dClosing%s", "Error %d while closing %s.", "Fehler %d beim Schließen von %s.",
     "关闭 %2$s 时出错（%1$d）。"},
    {"Error%dOpening%s", "Error %d while opening %s.", "Fehler %d beim Öffnen von %s.",
     "打开 %2$s 时出错（%1$d）。"},
    {"Error%dReading%s", "Error %d while reading %s.", "Fehler %d beim Lesen von %s.",
     "读取 %2$s 时出错（%1$d）。"},
    {"Error%dWriting%s", "Error %d while writing %s.", "Fehler %d beim Schreiben von %s.",
     "写入 %2$s 时出错（%1$d）。"},
    {"ErrorApplyingPatch%s", "The update could not be applied to %s.",
     "Die Aktualisierung konnte nicht auf %s angewendet werden.", "无法将更新应用到 %s。"},
    {"ErrorDeletingFile%s", "The file %s could not be deleted.",
     "Die Datei %s konnte nicht gelöscht werden.", "无法删除文件 %s。"},
    {"ErrorDeletingFolder%s", "The folder %s could not be deleted.",
     "Der Ordner %s konnte nicht gelöscht werden.", "无法删除文件夹 %s。"},
    {"ErrorReading%s", "An error occurred while reading %s.",
     "Beim Lesen von %s ist ein Fehler aufgetreten.", "读取 %s 时出错。"},
    {"ErrorWriting%s", "An error occurred while writing %s.",
     "Beim Schreiben von %s ist ein Fehler aufgetreten.", "写入 %s 时出错。"},
    {"File%sAlreadyExists", "The file %s already exists.", "Die Datei %s existiert bereits.",
     "文件 %s 已存在。"},
    {"File%sIsCorrupt", "The file %s is damaged.", "Die Datei %s ist beschädigt.",
     "文件 %s 已损坏。"},
    {"File%sIsOver4GB", "The file %s is larger than 4 GB.", "Die Datei %s ist größer als 4 GB.",
     "文件 %s 大于 4 GB。"},
    {"File%sIsReadOnly", "The file %s is read-only.", "Die Datei %s ist schreibgeschützt.",
     "文件 %s 为只读。"},
    {"File%sNotFound", "The file %s was not found.", "Die Datei %s wurde nicht gefunden.",
     "找不到文件 %s。"},
    {"File%sWillBeOverwritten", "The file %s will be overwritten.",
     "Die Datei %s wird überschrieben.", "文件 %s 将被覆盖。"},
    {"FilesMustBeClosed",
     "Please close the game and every program that uses its files, then try again.",
     "Bitte schließen Sie das Spiel und alle Programme, die seine Dateien verwenden, und "
     "versuchen Sie es erneut.",
     "请关闭游戏及所有使用其文件的程序，然后重试。"},
    {"Folder%sAlreadyExists", "The folder %s already exists.",
     "Der Ordner %s existiert bereits.", "文件夹 %s 已存在。"},
    {"FolderContentsWillBeErased", "Its contents will be deleted.",
     "Sein Inhalt wird gelöscht.", "其内容将被删除。"},
    {"InstallCanceled", "The installation was canceled.", "Die Installation wurde abgebrochen.",
     "安装已取消。"},
    {"InstallFailed", "The installation failed.", "Die Installation ist fehlgeschlagen.",
     "安装失败。"},
    {"InstallNetworkDownloadFailed",
     "The installation data could not be downloaded. Please check your internet connection and "
     "try again.",
     "Die Installationsdaten konnten nicht heruntergeladen werden. Bitte prüfen Sie Ihre "
     "Internetverbindung und versuchen Sie es erneut.",
     "无法下载安装数据。请检查网络连接后重试。"},
    {"InstallSuccessful", "The installation was successful.",
     "Die Installation war erfolgreich.", "安装成功。"},
    {"NoLanguagesInstalled", "No language of the game is installed.",
     "Es ist keine Sprache des Spiels installiert.", "未安装游戏的任何语言。"},
    {"PathTooLong", "The path of a file is too long. Please choose a folder with a shorter path.",
     "Der Pfad einer Datei ist zu lang. Bitte wählen Sie einen Ordner mit einem kürzeren Pfad.",
     "文件路径过长。请选择路径较短的文件夹。"},
    {"TryDownloadingAgain", "Please try downloading it again.",
     "Bitte laden Sie sie erneut herunter.", "请重新下载。"},
};

bool Before(const OwnEntry& entry, std::string_view key) { return std::string_view(entry.key) < key; }

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

const char* OwnText(std::string_view key, std::string_view locale) {
  const OwnEntry* const end = std::end(kTexts);
  const OwnEntry* found = std::lower_bound(std::begin(kTexts), end, key, Before);
  if (found == end || std::string_view(found->key) != key) return nullptr;
  // The language is the code's first two letters: "de" of "deDE", "de_DE" and "de".
  if (locale.size() >= 2) {
    const char first = Lower(locale[0]), second = Lower(locale[1]);
    if (first == 'd' && second == 'e') return found->german;
    if (first == 'z' && second == 'h') return found->chinese;
  }
  return found->english;
}

bool OwnTextsSortedForTesting() {
  return std::is_sorted(std::begin(kTexts), std::end(kTexts),
                        [](const OwnEntry& a, const OwnEntry& b) {
                          return std::string_view(a.key) < std::string_view(b.key);
                        });
}

}  // namespace Installer
