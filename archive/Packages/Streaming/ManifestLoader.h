// Loading streaming manifests from a local file or over HTTP from the manifest's servers, the
// load of the current manifest with its backup copy, and the linking of a loaded manifest.
//
// A downloaded manifest part carries the MD5 of its content in its name ("...-<32 hex
// digits>"); data that do not match are refused. The loader is installed as the manifests'
// ManifestReader, so "manifest" and "manifest_partial" lines read through it.
//
// Threads: one thread loads a manifest at a time (the thread that starts streaming).
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/Packages/Streaming/ManifestInfo.h"

namespace Quillmar::Streaming {

// Called with the URL path of every manifest part downloaded.
using DownloadObserver = void (*)(const char* urlPath);
void SetDownloadObserver(DownloadObserver observer);

// Whether the data match the MD5 named at the end of the URL's file name; true (with a
// warning detail) when the name carries none.
bool ValidateMD5(const char* url, const char* data, size_t length);

// Loads the current manifest; on failure the backup copy (when given), which then counts as
// loaded from backup. A successful load is written to the backup path.
bool LoadManifest(const char* pathOrUrl, const char* baseFolder, const char* backupPath);

// Installs the loader as the manifests' reader and the range transport (LoadManifest does).
void InstallManifestLoader();

// The pause between download tries (100 ms).
void SetLoadRetryPauseForTesting(uint32_t milliseconds);

namespace Manifests {
class ServerItem;
class TimeslotItem;
// Reads and parses a local manifest file.
bool ReadDirectFile(ManifestInfo& manifest, const char* path);
// Merges a time slot into the server's schedule: from its start to its end the slot's usage
// holds, the schedule before and after stays. Start equal to end: the whole day.
void AddTimeslot(ServerItem& server, const TimeslotItem& slot);
}  // namespace Manifests

namespace FileManifest {
// Downloads a manifest text below the servers (null: `urlPath` is a whole URL), checks its
// MD5 and parses it.
bool ReadIndirectFile(ManifestInfo& manifest, URL::ServerList* servers, const char* urlPath);
}  // namespace FileManifest

}  // namespace Quillmar::Streaming
