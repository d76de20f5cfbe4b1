// The remote versioner of a "patch on demand" product: it asks the version service, in one XML
// query of four rows, for the platform's launcher record, the CDN hosts, the product's record
// for its region and variant, and the product's blob record, and reads the answer into a
// product configuration (configuration URL, torrent and manifest MD5s, build, game data MD5,
// CDN servers) that the product applies (OnDemandVersionAnswer).
//
//   Scoped<RemoteVersioner> versioner = MakeScoped<OnDemandVersioner>(patchUrl, "qor", variantKey);
//   if (versioner->Fetch()) product.ApplyOnDemandVersion(*versioner->GetOnDemandAnswer());
//
// The query: <version program="qor"><record program=".." component=".." version=".." />...
// </version>, posted as "text/html". The answer holds one <record program=".." component="..">
// per row whose text is that row's answer.
//
// Failures: a failed post, an answer that is not XML, or an incomplete answer (no blob record that
// parses, a product record without its fields, a hash field shorter than 32 digits) make Fetch
// false; the fields read so far stay. Threads: one thread at a time fetches (the product's
// refresh); the answer is read after Fetch on that thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/products/RemoteVersioner.h"
#include "agent/service/fetch/HttpDownload.h"
#include "core/System/Hash/MD5.h"

namespace Vedev {

// One row of a version query: program, component, (unused), version; and its answer text.
struct QueryRow {
  std::vector<std::string> fields;
  std::string text;
};

// The version query's XML: written from the rows, and the answer's record texts read into them.
class VersionQuery {
 public:
  std::vector<QueryRow>& Rows() { return m_rows; }
  const std::vector<QueryRow>& Rows() const { return m_rows; }
  // The query text for the program of the root element.
  std::string Format(const std::string& program) const;
  // Reads the answer: each <record>'s first text goes to the row of the same program and
  // component. False when the text is not well-formed XML (an empty answer is no error).
  bool Parse(const std::string& answer);

 private:
  std::vector<QueryRow> m_rows;
};

// The items of a "|"-separated answer (empty items kept; an empty text has none).
std::vector<std::string> SplitAnswer(const std::string& text);
// The text after "name" in a "name=value;..." key, up to the next ";" ("" when missing).
std::string ExtractField(const std::string& key, const char* name);

class OnDemandVersioner final : public RemoteVersioner {
 public:
  // url: the product's patch_url; program: its product code; key: its variant key
  // ("product=%s;region=%s;productvariant=%d").
  OnDemandVersioner(std::string url, std::string program, std::string key,
                    HttpDownloadSettings settings = {});

  bool Fetch() override;
  // The same service and query.
  bool Equals(RemoteVersioner& other) override;
  const OnDemandVersionAnswer* GetOnDemandAnswer() override { return &m_answer; }

  // The four rows for the key.
  void BuildQuery(const std::string& key);
  // Reads the parsed rows into the answer; true when it was complete.
  bool TakeAnswer();
  VersionQuery& Query() { return m_query; }
  const std::string& GetCdnText() const { return m_cdnText; }
  int32_t GetBlobVersion() const { return m_blobVersion; }

 private:
  const std::string m_program;
  const HttpDownloadSettings m_settings;
  VersionQuery m_query;
  std::string m_cdnText;
  int32_t m_blobVersion = 0;
  Quillmar::Util::MD5Digest m_installBlobMd5{};
  OnDemandVersionAnswer m_answer;
};

}  // namespace Vedev
