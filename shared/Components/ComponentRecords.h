// Component records from the places a locator names: component XML in a bundle, in one of the
// maker's archives or in an executable's section, or a bundle's Info.plist version.
//
// Component XML: elements are matched by name (case-sensitively), any root is allowed, and only
// four mean something; the others are passed over with their text:
//   <component>  one record: its start clears the codes and the version, its end emits it
//   <product>    the record's program code (its first four characters)
//   <name>       the record's component code (its first four characters)
//   <version>    the record's version text, whole
// Each record carries the path the reader was given; the program code "Kv2" is turned into "K2".
//
// Every reader clears its record list first, reads nothing but the place it was given, and
// answers false for an unreadable path, a missing file, archive or section, or text that is not
// well-formed XML; records completed before an XML fault stay in the list. Nothing throws. Any
// thread may call, each call with its own list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/Version/Version.h"

namespace Version {

// The file the XML readers look for, and the executable section that holds it.
inline constexpr const char* kComponentFileName = "QuillmarComponent.xml";
inline constexpr const char* kComponentSegment = "__TEXT";
inline constexpr const char* kComponentSection = "QUILLMARCOMPONENT";
// The largest component XML read from a file.
inline constexpr uint32_t kMaxComponentXmlBytes = 1u << 20;

// Appends the records of the XML text; true when the whole text is well-formed XML (it may hold
// no "component" at all). Entity declarations are refused.
bool ReadComponentXml(std::vector<VersionRecord>& records, const std::string& sourcePath,
                      const std::string& xml);

// Kinds 4 and 8: "<bundle>/Contents/Resources/QuillmarComponent.xml", a plain file of at most
// kMaxComponentXmlBytes; the records carry the bundle's path.
bool ReadComponentFile(const std::string& bundlePath, std::vector<VersionRecord>& records);
// Kind 6: "<archive>#<folder>" (or the archive alone): QuillmarComponent.xml in that folder of
// the archive, read through the archive library; the records carry the whole path.
bool ReadArchiveComponentFile(const std::string& path, std::vector<VersionRecord>& records);
// Kind 9: the section "__TEXT" / "QUILLMARCOMPONENT" of an executable (Mach-O, or ELF by the
// section's name).
bool ReadComponentSection(const std::string& executablePath, std::vector<VersionRecord>& records);
// Kind 10: a file whose first four bytes (little-endian) give the offset of its component XML,
// which runs from there to the file's end or its first zero byte (at most kMaxComponentXmlBytes).
bool ReadComponentAtOffset(const std::string& path, std::vector<VersionRecord>& records);
// Kind 5: one record from the bundle's version (BundleVersion.h): program "Qor" when the first
// part is not 0, else "QorT"; component "Game"; the bundle's path; the fourth part in decimal.
bool ReadBundleRecord(const std::string& bundlePath, std::vector<VersionRecord>& records);

// The locator kinds that read something (every other kind reads nothing; kind 1 marks a locator
// no blueprint keeps).
inline constexpr int32_t kLocatorUnusable = 1;
inline constexpr int32_t kLocatorBundleFile = 4;
inline constexpr int32_t kLocatorBundleVersion = 5;
inline constexpr int32_t kLocatorArchiveFile = 6;
inline constexpr int32_t kLocatorServiceBundleFile = 8;
inline constexpr int32_t kLocatorExecutableSection = 9;
inline constexpr int32_t kLocatorFileAtOffset = 10;

// The reader of a locator's kind, as Version::ComponentLocator::Locate runs it on the locator's
// path: kinds 4 and 8, 5, 6, 9 and 10 as above; every other kind reads nothing and answers false
// with the list empty, as does an empty path.
bool LocateComponents(int32_t kind, const std::string& path, std::vector<VersionRecord>& records);
// Every kind but 1 may be kept by a blueprint.
inline bool IsUsableLocatorKind(int32_t kind) {
  return kind != kLocatorUnusable;
}

// Matches the pattern (PCRE2, ignoring case) once against the subject. On a match, groups 1 and
// 2, where they took part, are read as decimal numbers into *first and *second; the others are
// left as they were. False when the pattern does not compile or does not match.
bool MatchBuildNumbers(const char* pattern, const char* subject, int32_t* first, int32_t* second);

}  // namespace Version
