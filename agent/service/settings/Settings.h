// The Vedev's settings store: a table of named settings, each a text value, filled from the
// Vedev's configuration XML.
//
// The configuration XML is any XML document; every element named "setting" (in any case, at any
// depth) with the attributes "name" and "value" (in any case) sets that name to that value:
//
//   <config><SETTING NAME="url_retry" VALUE="3"/><setting name="tracker_port" value="80"/></config>
//
// A later element of the same name wins; elements without either attribute are ignored; loading
// adds and replaces names, it never removes one. Names compare byte-wise, case-sensitive. The
// attributes are scanned in document order until both have been seen, so of two that differ only
// in case (name="a" NAME="b") the later counts unless "value" came between them.
//
// Every reader asks for a setting by name with a default; a missing setting is first stored with
// that default, so the table ends up holding every setting ever asked for.
//
// Where the XML comes from: the Vedev's configuration download (LoadFromUrl) or, at start, the
// text kept in the database (SetText). The store keeps the last text it loaded (GetText) so that
// its owner can keep it: the settings survive a restart as that text, not as a file of the
// store's own.
//
// Threads: any. One mutex guards the text and the table; each operation holds it for its whole
// run, except that LoadFromUrl downloads without it and takes it only to install the new text,
// so readers never wait for the network and never see a half-loaded table.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace Vedev {

class Settings {
 public:
  // The process's store, made on first use and destroyed at exit.
  static Settings& Instance();

  // An empty store. Code of the Vedev uses Instance(); tests make stores of their own.
  Settings() = default;
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // The value read as a decimal number as atoi reads it (leading white space, a sign, the digits
  // up to the first other character; 0 without digits), held to the int32 range. A missing name
  // is first stored with the default written by "%d".
  int32_t GetInt(const char* name, int32_t defaultValue);
  // The value; a missing name is first stored with the default (a null default as "").
  std::string GetString(const char* name, const char* defaultValue);
  // A text read as GetInt reads a value.
  static int32_t ParseInt(const std::string& text);
  // The value, or nothing; stores nothing.
  std::optional<std::string> Find(const std::string& name);

  // Keeps `xml` as the store's text, then loads it.
  bool SetText(const std::string& xml);
  // Loads the kept text into the table; true when it parsed. Values found before an XML error
  // stay in the table.
  bool Load();
  // Downloads the configuration XML from `url` (with the mirrors of `mirrors`, "|"-separated
  // bases as Quillmar::URL::ServerURL takes them; may be null) and loads it. When the URL holds a
  // run of 32 hexadecimal digits, that run is the text's MD5: the kept text is used without a
  // download when it has it, and a downloaded text must have it. Uses the settings "url_retry",
  // "url_timeout" and "url_connection_timeout". `cancel` (may be null) stops the download. True
  // when a text was obtained and parsed; on a failed download nothing changes.
  bool LoadFromUrl(const char* url, const char* mirrors, const std::atomic<bool>* cancel);

  // The last configuration XML kept.
  std::string GetText();

  // Empties the text and the table.
  void ResetForTesting();

 private:
  bool LoadLocked();  // with m_mutex held

  std::mutex m_mutex;
  std::string m_text;                          // guarded by m_mutex
  std::map<std::string, std::string> m_values;  // guarded by m_mutex
};

}  // namespace Vedev
