// What the third game's install folder holds, by chapter: a chapter is installed when its mod
// data and its campaign data are there; the core data marks an upgrade. With the dataset words
// by which the install script picks data by chapter ("Crest", "Flock", "Gulf") and language.
//
// Folders are install folders in backslash form (a backslash is added when missing); a file
// counts when the file layer reports one. Stateless; installer threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Installer {

enum class Kv2Chapter { kCrest, kFlock, kGulf };

bool Kv2ChapterInstalled(Kv2Chapter chapter, std::string folder);
// "K2" the first chapter, "KXA" the second, "KXB" the third (exactly); false otherwise.
bool Kv2InstalledByProductTypeCode(const std::string& code, const std::string& folder);
bool Kv2CoreDataPresent(std::string folder);
// The chapters, first to third, whose campaign assets lie in the folder. The folder is used as
// given: without its trailing backslash nothing is found.
int32_t Kv2ChaptersWithAssets(const std::string& folder);
bool Kv2DatasetSelection(const std::vector<std::string>& names);

}  // namespace Installer
