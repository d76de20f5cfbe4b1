// The version service's query and answer. A query is one small XML document with one "record"
// element per row (program, component, version); the answer carries one text per row in
// "record" elements that name the row's program and component:
//
//   <version program="Daza"><record program="Daza" component="cdn" version="1" /></version>
//   <version><record program="Daza" component="cdn">us.cdn.example|eu.cdn.example</record>
//   </version>
//
// LdapXml formats the rows a versioner builds (BuildQuery) and gives each row the text of the
// first character chunk of its record; TakeAnswers then reads the texts. Attribute values are
// escaped in the query, so a code can never change the document's structure.
//
// RemoteInstructions reads the blob answer of a key ("<version>;<install MD5>;<game MD5>") into
// the paths of the two instructions blobs; RemoteCdnList holds the CDN answer.
//
// A plain object used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/System/Hash/MD5.h"

namespace Vedev {
namespace Versioning {

// One row of a query: fields 0 program, 1 component, 2 (empty), 3 version; and the text of the
// answer record that matched it.
struct QueryRow {
  std::vector<std::string> fields;
  std::string text;

  // "" for a field past the row's end.
  const std::string& Field(size_t index) const;
  // Grows the row with empty fields as needed.
  void SetField(size_t index, std::string value);
  void Set(std::string program, std::string component, std::string version);
};

class LdapXml {
 public:
  virtual ~LdapXml() = default;

  // "<version program=...>", one "<record ... />" per row, "</version>". Always true.
  bool Format(const std::string& queryArgument, std::string& output);
  // Reads the answer into the rows' texts (an empty answer sets none), then TakeAnswers. False
  // for XML that does not parse (TakeAnswers is not called then).
  bool Parse(const std::string& answer);

  virtual void BuildQuery(const std::string& queryArgument) = 0;
  virtual bool TakeAnswers() = 0;
  virtual std::string GetProgram() const = 0;

  std::vector<QueryRow>& Rows() { return m_rows; }
  const std::vector<QueryRow>& Rows() const { return m_rows; }
  // The text of the row, or "" past the end.
  const std::string& RowText(size_t row) const;

 protected:
  std::vector<QueryRow> m_rows;

 private:
  struct ParseState;
};

// The items of an answer split at every "|" (empty items kept; an empty text gives none).
std::vector<std::string> SplitAnswer(const std::string& text);

}  // namespace Versioning

// The blob answer of one key.
class RemoteInstructions {
 public:
  explicit RemoteInstructions(std::string key) : m_instructionsKey(std::move(key)) {}

  // Reads "<version>;<install MD5>;<game MD5>[;...]". An empty item changes nothing and
  // answers true; fewer than three fields answer false and change nothing.
  bool Parse(const std::string& item);
  // program = the key, component "blob", version "1".
  void AddBlobQuery(Versioning::QueryRow& row) const;

  const std::string& GetVersion() const { return m_version; }
  const Quillmar::Util::MD5Digest& GetInstallMd5() const { return m_installMd5; }
  const Quillmar::Util::MD5Digest& GetGameMd5() const { return m_gameMd5; }
  // "<version>/<key>_install_<MD5 as received>.blob" (key and word in lower case).
  const std::string& GetInstallBlob() const { return m_installBlob; }
  const std::string& GetGameBlob() const { return m_gameBlob; }

 private:
  std::string BlobName(const char* component, const std::string& md5Text) const;

  const std::string m_instructionsKey;
  std::string m_version;
  Quillmar::Util::MD5Digest m_installMd5{};
  Quillmar::Util::MD5Digest m_gameMd5{};
  std::string m_installBlob;
  std::string m_gameBlob;
};

// The CDN answer: the mirror hosts, "|"-separated.
class RemoteCdnList {
 public:
  // program "Daza", component "cdn", version "1".
  static void AddCdnQuery(Versioning::QueryRow& row);
  const std::string& GetCdnText() const { return m_cdnText; }

 protected:
  std::string m_cdnText;
};

}  // namespace Vedev
