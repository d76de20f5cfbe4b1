// The fixture of the component tests: a fresh folder in which a test builds install trees (folders,
// archives written with the archive library, bundles with component XML or an Info.plist), a
// registry emulation of its own in that folder, and no process-wide registry or third-game key
// left from an earlier test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "core/System/File/testing/FileTestSupport.h"
#include "shared/Components/ComponentRegistry.h"
#include "shared/Components/ThirdGame.h"
#include "shared/Registry/KRegCompat.h"
#include "shared/Version/Version.h"

namespace Version::Testing {

// "program/component/path/version" per record, " | " between records.
inline std::string Shown(const std::vector<VersionRecord>& records) {
  std::string text;
  for (const VersionRecord& r : records) {
    if (!text.empty()) text += " | ";
    text += r.program.ToString() + "/" + r.component.ToString() + "/" + r.path + "/" + r.version;
  }
  return text;
}

// "<kind> <relative path>" of each registry path locator of the blueprint, "; " between them
// ("?" for a locator of another class).
inline std::string Places(const ComponentBlueprint& blueprint) {
  std::string text;
  for (const auto& locator : blueprint.Locators()) {
    if (!text.empty()) text += "; ";
    const auto* below = dynamic_cast<const RegistryPathLocator*>(locator.get());
    text += below == nullptr ? "?" : std::to_string(below->Kind()) + " " + below->RelativePath();
  }
  return text;
}

// "program/component" of each blueprint, " " between them.
inline std::string Codes(const std::vector<ComponentBlueprint>& blueprints) {
  std::string text;
  for (const ComponentBlueprint& blueprint : blueprints) {
    if (!text.empty()) text += " ";
    text += blueprint.Program().ToString() + "/" + blueprint.Component().ToString();
  }
  return text;
}

// Component XML naming one component.
inline std::string ComponentXml(const std::string& program, const std::string& component,
                                const std::string& version) {
  return "<component><product>" + program + "</product><name>" + component + "</name><version>" +
         version + "</version></component>";
}

class InstallTreeTest : public Quillmar::File::Testing::FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    Quillmar::Kavex::ResetArchiveLibraryForTesting();
    setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
    KRegResetForTesting();
    ResetThirdGameForTesting();
    ComponentRegistry::Destroy();
  }
  void TearDown() override {
    ComponentRegistry::Destroy();
    ResetThirdGameForTesting();
    KRegResetForTesting();
    unsetenv("XDG_CONFIG_HOME");
    Quillmar::Kavex::ResetArchiveLibraryForTesting();
    FileTest::TearDown();
  }

  // Makes the folder (and its parents); its full path.
  std::string Folder(const std::string& name) {
    std::filesystem::create_directories(Path(name));
    return Path(name);
  }
  // Writes a file, making its folder first.
  void File(const std::string& name, const std::string& contents) {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    WriteText(name, contents);
  }
  // An archive holding the named files (archive names use backslashes); its full path.
  std::string Archive(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& files) {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    uint64_t archive = 0;
    EXPECT_TRUE(KFileCreateArchiveEx(Path(name).c_str(), 0, 0, &archive, nullptr)) << name;
    for (const auto& [fileName, contents] : files) {
      KFileHandle file = nullptr;
      EXPECT_TRUE(KFileCreateFile(archive, fileName.c_str(), static_cast<uint32_t>(contents.size()),
                                  0, &file));
      EXPECT_TRUE(KFileWriteFile(file, contents.data(), static_cast<uint32_t>(contents.size())));
      KFileCloseFile(file);
    }
    EXPECT_TRUE(KFileCloseArchive(archive));
    return Path(name);
  }
  // An archive whose root holds the component XML.
  std::string ComponentArchive(const std::string& name, const std::string& xml) {
    return Archive(name, {{"QuillmarComponent.xml", xml}});
  }
  // A bundle whose Contents/Resources holds the component XML; its full path.
  std::string ComponentBundle(const std::string& name, const std::string& xml) {
    File(name + "/Contents/Resources/QuillmarComponent.xml", xml);
    return Path(name);
  }
  // A bundle whose Info.plist gives the version under the key.
  std::string PlistBundle(const std::string& name, const std::string& key,
                          const std::string& version) {
    File(name + "/Contents/Info.plist",
         "<plist><dict><key>" + key + "</key><string>" + version + "</string></dict></plist>");
    return Path(name);
  }
  void Link(const std::string& target, const std::string& name) {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    ASSERT_EQ(symlink(target.c_str(), Path(name).c_str()), 0) << name;
  }

  // Stores the folder as the value's file alias (flags as KRegCompat.h takes them) and writes
  // it to its preference file; the cache is then emptied, as in a new process.
  void StoreFolder(const char* key, const char* name, uint32_t flags, const std::string& folder) {
    ASSERT_TRUE(KRegSaveAlias(key, name, flags, folder.c_str())) << folder;
    ASSERT_TRUE(KRegFlush());
    KRegResetForTesting();
  }
  // The third game's install folder, under its default key.
  void StoreThirdGameFolder(const std::string& folder) {
    StoreFolder(kThirdGameRegistryKey, kThirdGameInstallValue, kRegLocalMachine, folder);
  }
};

}  // namespace Version::Testing
