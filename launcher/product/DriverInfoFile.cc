// Fetching the driver table and keeping its local copy.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/System/File/Bundle.h"
#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/File/Paths.h"
#include "core/System/File/Replace.h"
#include "core/System/Memory/Memory.h"
#include "core/System/URL/URL.h"
#include "launcher/product/DriverSettings.h"
#include "launcher/product/DriverTable.h"
#include "launcher/product/Game.h"
#include "launcher/product/ProductRegistry.h"

namespace Corvane {
namespace {

constexpr uint32_t kTableTimeoutMs = 3000;

// While this is empty the real bundle location decides; once a test sets it, each path built from
// SupportFolder moves with it.
std::string g_supportFolderForTesting;

// The sink of the table request. Synchronous: every call runs on the caller's thread.
class SimpleCallback final : public Quillmar::URL::DownloadCallback {
 public:
  explicit SimpleCallback(std::optional<std::string> modifiedDate)
      : m_modifiedDate(std::move(modifiedDate)) {}

  const char* GetIfModifiedSince() override {
    // A missing date and a stored but empty one both answer null, so an empty text is not passed
    // on as a date. The pointer leads into m_modifiedDate and is good only while this object
    // lives.
    return m_modifiedDate && !m_modifiedDate->empty() ? m_modifiedDate->c_str() : nullptr;
  }
  uint32_t GetTimeout() override { return kTableTimeoutMs; }
  bool IsSynchronous() override { return true; }
  void OnLastModified(const char* value) override { lastModified = value; }
  void OnContentLength(int64_t length) override {
    // The announced length is just a hint for reserving memory. It is capped at the table limit,
    // so a huge figure cannot force a huge allocation, and zero or a negative length reserves
    // nothing. OnData enforces the limit on what really arrives.
    if (length > 0) body.reserve(std::min<size_t>(static_cast<size_t>(length), kMaxDriverTableBytes));
  }
  bool OnData(const uint8_t* bytes, uint32_t length) override {
    // A piece that would pass the limit is refused whole, and none of it is appended. With 4194300
    // bytes held, a piece of 4 still fits exactly, while one of 5 returns false.
    if (body.size() + length > kMaxDriverTableBytes) return false;
    body.append(reinterpret_cast<const char*>(bytes), length);
    return true;
  }
  void OnFinished(int32_t result) override { code = result; }

  std::string lastModified;
  std::string body;
  // Starts as a failure, so a request that never reaches OnFinished is not mistaken for a new
  // table.
  int32_t code = Quillmar::URL::kResultTimeout;

 private:
  std::optional<std::string> m_modifiedDate;
};

}  // namespace

std::unique_ptr<QSettings> OpenDriverSettings(const Game& entry) {
  // Each call makes a fresh object owned by the caller. QSettings writes pending changes out when
  // it is destroyed, which is why callers here need no explicit sync.
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QString::fromLatin1(HardwareAndDriverCheck::MakerFolder()),
                                     HardwareAndDriverCheck::DriverInfoName(entry));
}

std::string UpdateDriverInfoFile(const Game& entry) {
  SimpleCallback callback(HardwareAndDriverCheck::ReadModifiedDate(entry));
  const std::string url = CurrentLinkUrl(kLinkVideoList).toLatin1().toStdString();
  // The callback lives on this stack frame and its results are read right below, so the request
  // has to stay synchronous.
  Quillmar::URL::SendRequest(url.c_str(), &callback);
  // Not modified, or no answer at all: the local copy stands. Only a whole new table replaces
  // it, so a failed download never costs the table the Launcher already had.
  if (callback.code == Quillmar::URL::kResultSuccess) {
    HardwareAndDriverCheck::SaveDriverInfo(callback.body.data(), callback.body.size(), entry);
    HardwareAndDriverCheck::WriteModifiedDate(callback.lastModified, entry);
  }
  // The answer is read from disk in every case, so a new table takes the same way to the caller as
  // an old one.
  return HardwareAndDriverCheck::ReadDriverInfo(entry);
}

namespace HardwareAndDriverCheck {

const QString& DriverInfoName(const Game& entry) {
  static const QString name = QStringLiteral("Launcher.DriverInfo-%1").arg(
      QString::fromStdString(entry.uid));
  return name;
}

const char* MakerFolder() {
  return "Quillmar";
}

std::string SupportFolder() {
  if (!g_supportFolderForTesting.empty()) return g_supportFolderForTesting;
  char folder[1024] = {};
  // Only the folder is asked for; the two parts before it get no buffer. The zeroed array reads as
  // an empty string if nothing is written to it.
  Quillmar::Process::GetBundlePathParts(nullptr, 0, nullptr, 0, folder, sizeof folder);
  std::string out;
  Quillmar::File::PathJoinString(out, folder, "Support");
  return out;
}

void SetSupportFolderForTesting(const std::string& folder) {
  g_supportFolderForTesting = folder;
}

std::string DriverInfoFile(const Game& entry) {
  std::string path;
  Quillmar::File::PathJoinString(path, SupportFolder(), entry.uid + "-driverinfo.txt");
  return path;
}

void SaveDriverInfo(const char* text, size_t length, const Game& entry) {
  const std::string folder = SupportFolder();
  if (!Quillmar::File::IsDirectory(folder.c_str())) {
    Quillmar::File::CreateDirectory(folder.c_str(), true, false);
  }
  // The length travels with the text, so the text needs no terminating zero.
  Quillmar::File::ReplaceData(DriverInfoFile(entry).c_str(), std::string_view(text, length));
}

std::string ReadDriverInfo(const Game& entry) {
  const std::string path = DriverInfoFile(entry);
  char* bytes = nullptr;
  uint64_t size = 0;
  // A copy that cannot be loaded and one that is empty both give an empty string, so callers
  // cannot tell them apart.
  if (!Quillmar::File::LoadWholeFile(path.c_str(), &bytes, &size, 0)) return std::string();
  std::string text(bytes, static_cast<size_t>(size));
  Quillmar::Memory::Free(bytes);
  return text;
}

std::optional<std::string> ReadModifiedDate(const Game& entry) {
  // The date is worthless without the table it belongs to. If the file was deleted while the
  // preferences still hold a date, sending that date could bring a "not modified" answer and leave
  // nothing to read.
  if (!Quillmar::File::IsFile(DriverInfoFile(entry).c_str())) return std::nullopt;
  const QVariant date = OpenDriverSettings(entry)->value(QString::fromLatin1(kModifiedDateKey));
  // An invalid value means the key was never stored. A stored empty text passes here and is
  // dropped later by GetIfModifiedSince.
  if (!date.isValid()) return std::nullopt;
  return date.toString().toStdString();
}

void WriteModifiedDate(const std::string& date, const Game& entry) {
  OpenDriverSettings(entry)->setValue(QString::fromLatin1(kModifiedDateKey),
                                      QString::fromStdString(date));
}

}  // namespace HardwareAndDriverCheck
}  // namespace Corvane
