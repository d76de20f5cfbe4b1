// Delta chains: a file stored in an archive as a patch over an older version of itself reads as
// its patched contents. The older version (the source) is found by name and by the MD5 the patch
// expects, in the archives searched after the one holding the patch; a source may itself be a
// patch, so the sources form a chain ending in a plain file. Two layers of the archive I/O stack
// carry this: the patch layer (0x200) checks the stored patch header on the first read and hands
// the record to the delta layer (0x400), which resolves the chain and applies it, checking every
// level by MD5.
//
// The archive library reaches this code only through its hooks and layer tables; one call of
// InstallDeltaHooks at start-up, before any file is opened, installs all of them. The hooks below
// are process-wide function pointers, set at start-up; reads are not synchronised with a change.
#pragma once

#include <cstdint>

#include "archive/Packages/Util/Patch/Patch.h"

namespace Quillmar::Kavex {
struct FileRecord;
}  // namespace Quillmar::Kavex
namespace Quillmar::Util {
struct MD5Context;
}  // namespace Quillmar::Util

namespace Quillmar::Patch {

// Called after a successful patched read: the patched bytes, their count, the file's name and
// the delta's MD5s (source, target, patch data; 48 bytes).
using DeltaAppliedFunction = void (*)(const void* target, uint32_t targetSize, const char* name,
                                      const uint8_t* md5s);

// Installs the patch and delta layers, the delta hooks of the archive library (switching a patch
// file to its delta layer, the delta digests, the locality of a patch chain) and the patch
// metadata hook. Safe to call more than once.
void InstallDeltaHooks();

// The apply hook (ApplyFromMemory by default; null restores the default).
void SetDeltaApplyFunction(ApplyFunction apply);
ApplyFunction GetDeltaApplyFunction();
// The delta-applied hook (null by default).
void SetDeltaAppliedFunction(DeltaAppliedFunction applied);

// Fetches the stored bytes of a damaged level's file again (its raw-data MD5 entries with them),
// so that a second read finds good bytes: the first step of repairing a level. Programs that
// stream set it (the streaming storage marks the range missing); null (the default): the level
// is repaired only by a fresh copy from a cache archive.
using LevelRepairFunction = bool (*)(Quillmar::Kavex::FileRecord* file);
void SetLevelRepairFunction(LevelRepairFunction repair);

// Receives the report of a file under content check whose MD5 did not match its signature (a
// word of the file's record, its block index; the report text). Null by default: the mismatch
// only fails the check.
using MismatchReportFunction = void (*)(uint32_t recordWord, const char* report);
void SetMismatchReportFunction(MismatchReportFunction report);
// The streaming setting word written into every report (0 by default).
void SetMismatchReportStreamingWord(int32_t word);
// The whole-file check (the archive library's checkWholeFile hook, installed with the others).
bool CheckWholeFile(Quillmar::Kavex::FileRecord* record, Quillmar::Util::MD5Context* md5,
                    uint64_t hashed);

// Restores the default hooks (for tests).
void ResetDeltaHooksForTesting();

}  // namespace Quillmar::Patch
