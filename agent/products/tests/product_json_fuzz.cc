// The product's JSON forms as outside input: any text read as a ".agent.db" file or as a stored
// record leaves a product whose three forms write, and whose stored record reads back.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "agent/products/Product.h"
#include "core/System/Log/Log.h"
#include "shared/Json/Reader.h"
#include "shared/Json/Writer.h"

namespace {

void WriteAll(Vedev::Product& product, std::string& stored) {
  json::Object record;
  product.WriteStoredJson(record);
  json::Object body;
  product.WriteJson(body);
  json::Object keys;
  product.WriteConfigKeys(keys);
  stored.clear();
  json::Writer::Write(record, stored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Quillmar::Log::SetChannelOption(0, Quillmar::Log::kOptionDisabled, 1);
  return std::freopen("/dev/null", "w", stdout) == nullptr ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string stored;

  auto found = Vedev::MakeScoped<Vedev::Product>("abc", false);
  found->SetInstallDir("/nonexistent/game");
  found->LoadAgentDbText("abc", text, "fuzz");
  WriteAll(*found, stored);

  json::Object object;
  try {
    json::Reader::Read(text, object);
  } catch (const json::Exception&) {
    return 0;
  }
  auto product = Vedev::MakeScoped<Vedev::Product>("abc", false);
  product->Restore(json::UnknownElement(object));
  WriteAll(*product, stored);
  // What the product writes, it reads back.
  json::Object again;
  try {
    json::Reader::Read(stored, again);
  } catch (const json::Exception&) {
    std::abort();
  }
  auto restored = Vedev::MakeScoped<Vedev::Product>("abc", false);
  if (!restored->Restore(json::UnknownElement(again))) std::abort();
  return 0;
}
