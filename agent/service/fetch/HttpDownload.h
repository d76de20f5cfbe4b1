// The Vedev's plain HTTP downloads: blocking calls over the core's URL client that fetch into a
// text or a file, optionally check the result against an expected MD5 and try again, and post a
// body and keep the answer. Every line written here goes to the download log
// ("Logs/DurirEzadarev.log") and to standard output. Each download of more than 10000 bytes
// gives its speed to the transfer sample sink (the download engine's meter).
//
// Files expecting an MD5 carry it in their names or URLs as a run of 32 hexadecimal digits
// (DownloadToString finds it there).
//
// Threads: any; each call blocks its caller until its requests have completed. A request that
// started always completes (the HTTP client ends it at its time-out when the server falls
// silent), so no wait here is without end; a caller that must stop sooner sets its cancel flag,
// which the client reads after every block of data.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace Quillmar::URL {
class ServerList;
}  // namespace Quillmar::URL

namespace Vedev {

// The most bytes a download into memory keeps, by what it fetches. A server's answer past its
// cap ends the download as failed at once, without another try: a document that never ends
// must neither fill the memory nor hold up the downloads that wait behind it.
// Registration and instructions documents, the Vedev's settings: JSON of a few KiB.
inline constexpr uint64_t kDocumentTextLimit = 4u << 20;
// Answers of the version services: a line or a small XML record.
inline constexpr uint64_t kAnswerTextLimit = 1u << 20;
// A product's configuration XML and game data texts.
inline constexpr uint64_t kConfigurationTextLimit = 16u << 20;
// Manifests, the largest texts fetched; also the cap of any text download not told otherwise.
inline constexpr uint64_t kManifestTextLimit = 64u << 20;

// The settings of the HTTP helpers, with their defaults; the first three are read from the
// Vedev's settings, the cap is the caller's.
struct HttpDownloadSettings {
  int32_t retries = 10;                  // "url_retry": attempts of SyncToString
  uint32_t timeoutMs = 60000;            // "url_timeout": the longest a request may stall
  uint32_t connectionTimeoutMs = 1000;   // "url_connection_timeout": before the next mirror
  uint64_t textLimit = kManifestTextLimit;  // bytes a download into a text may keep
};

// A download that could not open or write its file.
class DownloadException : public std::exception {
 public:
  explicit DownloadException(const char* text) : m_text(text) {}
  const char* what() const noexcept override { return m_text; }

 private:
  const char* m_text;  // a constant text
};

// A file being written by a download. The bytes go to a file beside the path, which takes the
// path's place only at Commit (Quillmar::File::Replacement): a download that fails or is
// cancelled leaves the file that was there as it was.
class FileWriter {
 public:
  // Creates the missing parent folders and opens the side file; DownloadException "failed to
  // open file for write" when either fails.
  explicit FileWriter(const std::string& path);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Appends the bytes; false after logging "Download failed to write: ..." when the file
  // refused them (the download then ends).
  bool Write(const uint8_t* bytes, uint32_t count);
  // Puts the written bytes in the path's place (flushed, renamed over); false when that failed.
  bool Commit();
  // Ends the writer; without a Commit the side file goes and the path is untouched.
  void Close();
  uint32_t BytesWritten() const { return m_written; }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  struct Handle;
  Handle* m_handle = nullptr;
  uint32_t m_written = 0;
};

// Appends the body of `path` (a URL, or a path below the servers of `list`; `list` may be null)
// to `text`. True on success, also when the caller's `cancel` (may be null) ended the request.
// A request that could not start is logged with every server of the list. A body past
// `settings.textLimit` ends the download: false, logged, and `failure` (may be null) gets
// "The answer of <path> is larger than <cap> bytes".
bool DownloadTo(std::string* text, Quillmar::URL::ServerList* list, const char* path,
                const std::atomic<bool>* cancel, const HttpDownloadSettings& settings,
                std::string* failure = nullptr);
// The same into a file; `size` (may be null) receives the bytes written.
bool DownloadTo(FileWriter* file, Quillmar::URL::ServerList* list, const char* path,
                uint64_t* size, const std::atomic<bool>* cancel,
                const HttpDownloadSettings& settings);

// Posts `body` (content type `contentType`, may be null) to `url` and keeps the answer in
// `response`. True on success (also when `cancel` ended it). Logs the post and its answer. An
// answer past `settings.textLimit` fails the post.
bool PostTo(const char* url, const std::string& body, const char* contentType,
            std::string* response, const std::atomic<bool>* cancel,
            const HttpDownloadSettings& settings);

// Fills `text` with the body of `path`. With an expected MD5 (not all zero) a `text` that
// already has that MD5 counts as done without a request, and a downloaded text must have it.
// Tries at most `settings.retries` times (0: not at all); a text of another MD5 is logged and
// tried again. True when a matching text is in `text`; `text` is undefined otherwise. A download
// ended by `cancel` is not a text: false. A body past the cap is not tried again (`failure`
// as DownloadTo).
bool SyncToString(std::string* text, const uint8_t expectedMd5[16],
                  Quillmar::URL::ServerList* list, const char* path,
                  const std::atomic<bool>* cancel, const HttpDownloadSettings& settings,
                  std::string* failure = nullptr);

// Puts the body of `path` into the file at `filePath`. With an expected MD5 (not all zero) a
// file already there with that MD5 counts as done without a request, and a downloaded file must
// have it; tries at most `settings.retries` times. True when a matching file is in place. An
// open failure raises DownloadException to the caller.
bool SyncToFile(const std::string& filePath, const uint8_t expectedMd5[16],
                Quillmar::URL::ServerList* list, const char* path,
                const std::atomic<bool>* cancel, const HttpDownloadSettings& settings);

// One download into the file, without check or retry; `size` (may be null) receives the bytes
// written. False (logged) also when the file could not be opened or written.
bool DownloadToFile(Quillmar::URL::ServerList* list, const char* path,
                    const std::string& filePath, uint64_t* size, const std::atomic<bool>* cancel,
                    const HttpDownloadSettings& settings);
// The same for a URL, split into server and path.
bool DownloadToFile(const char* url, const std::string& filePath, uint64_t* size,
                    const std::atomic<bool>* cancel, const HttpDownloadSettings& settings);

// The body of `url` into `text`: when the URL holds a run of 32 hexadecimal digits, that run is
// the expected MD5 (SyncToString, with its retries); otherwise one download without a check.
bool DownloadToString(const char* url, std::string* text, const std::atomic<bool>* cancel,
                      const HttpDownloadSettings& settings);

// Where the speed of a finished download of more than 10000 bytes goes, in bytes per second
// (the download engine's meter sets itself here while it lives; empty: nowhere).
void SetTransferSampleSink(std::function<void(int64_t bytesPerSecond)> sink);

}  // namespace Vedev
