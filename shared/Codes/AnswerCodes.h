#pragma once

// The Vedev's answer codes: the numbers its resources put in an answer's "error" member, its
// tasks in their status and its status tracker in a stage report, and that the Launcher reads
// back to choose what it tells the player. Both programs include this one header, so that a code
// has one name and one meaning on either side of the local interface.
//
// The numbers are part of the interface: stored reports, the Launcher's texts and the status
// tracker's server read them. Never renumber one; add a new code instead.
//
// Two bands matter beyond each code's meaning:
//   701 to 704    the install form: an answer the player still has to give;
//   800 to 809    impediments: the work waits or asks the player to fix something, and goes on;
//   2100 and up   failures: the work stopped.

#include <cstdint>

namespace Shared::Codes {

// The install form.
inline constexpr int32_t kLicenceNotAccepted = 701;  // the licence is not accepted
inline constexpr int32_t kNoDataSource = 702;        // no source of the install data is chosen
inline constexpr int32_t kNoTargetFolder = 703;      // no target folder is chosen
inline constexpr int32_t kLocaleNotChosen = 704;     // the selected locale is not a chosen language

// Impediments.
inline constexpr int32_t kFirstImpediment = 800;
inline constexpr int32_t kFolderUnusable = 800;       // the folder or path is refused
inline constexpr int32_t kDiskFull = 801;             // the disk is full: waiting for space
inline constexpr int32_t kWaitingForDisc = 802;       // waiting for the disc that holds a data file
inline constexpr int32_t kRetrying = 803;             // the network is down: retrying
inline constexpr int32_t kSystemFolder = 804;         // the folder is a folder of the system
inline constexpr int32_t kFolderPermission = 806;     // no permission to use the folder
inline constexpr int32_t kInstallDataNotFound = 807;  // the install data could not be found
inline constexpr int32_t kFolderNameTooLong = 808;    // a folder name of 1024 bytes or more
inline constexpr int32_t kLastImpediment = 809;

// Failures: disk and files.
inline constexpr int32_t kFirstFailure = 2100;
inline constexpr int32_t kDiskError = 2100;               // an unexpected disk error
inline constexpr int32_t kLowDiskSpace = 2101;            // not enough free space on the disk
inline constexpr int32_t kFileError = 2110;               // an unexpected file management error
inline constexpr int32_t kFileReadFailed = 2111;          // a required file could not be read
inline constexpr int32_t kFileWriteFailed = 2112;         // a required file could not be written
inline constexpr int32_t kPermissionChangeFailed = 2113;  // a file's permissions could not change
inline constexpr int32_t kLaunchFailed = 2115;            // a program or command did not start
inline constexpr int32_t kFileLocked = 2116;              // a required file is locked by a program
inline constexpr int32_t kManifestWalkFailed = 2121;      // the walk of a streaming manifest failed
inline constexpr int32_t kFolderLocked = 2126;            // a folder is locked by another program

// Failures: the Vedev's registry.
inline constexpr int32_t kRegistryError = 2130;        // an unexpected registry error
inline constexpr int32_t kRegistryReadFailed = 2131;   // the registry could not be read
inline constexpr int32_t kRegistryWriteFailed = 2132;  // the registry could not be written

// Failures: decryption, threads, rights.
inline constexpr int32_t kDecryptionError = 2140;    // an archive could not be decrypted or read
inline constexpr int32_t kThreadError = 2150;        // an unexpected threading error
inline constexpr int32_t kThreadNotStarted = 2151;   // a thread or a piece of work could not start
inline constexpr int32_t kElevationCanceled = 2160;  // the rights needed were refused

// Failures: the network and downloads.
inline constexpr int32_t kNoConnection = 2200;         // no connection to the internet
inline constexpr int32_t kDownloadStorage = 2210;      // the download's storage failed
inline constexpr int32_t kDownloadEmpty = 2211;        // a download ended without its data
inline constexpr int32_t kDownloadFailed = 2212;       // a required file could not be downloaded
inline constexpr int32_t kDownloadRefused = 2213;      // the tracker refused the download
inline constexpr int32_t kPatchInfoFailed = 2220;      // the next patch's data did not arrive
inline constexpr int32_t kStreamingError = 2230;       // an unexpected streaming error
inline constexpr int32_t kStreamingNotStarted = 2231;  // the streaming download could not start

// Failures: the local interface.
inline constexpr int32_t kCommunicationError = 2300;  // an unexpected communication error
inline constexpr int32_t kJsonError = 2310;           // an unexpected JSON error
inline constexpr int32_t kUnreadableBody = 2311;      // a body or a setting could not be read
inline constexpr int32_t kNoUid = 2312;               // the request names no product uid

// Failures: the Vedev, its products and resources.
inline constexpr int32_t kAgentError = 2400;              // an unexpected error in the Vedev
inline constexpr int32_t kOperationBlocked = 2410;        // another operation holds the product
inline constexpr int32_t kRegisterGameFailed = 2420;      // the game could not be registered
inline constexpr int32_t kUnknownProduct = 2421;          // the product or game uid is not known
inline constexpr int32_t kRegistryInfoMissing = 2422;     // registry information was not found
inline constexpr int32_t kRegistryInfoUnreadable = 2423;  // registry information was not understood
inline constexpr int32_t kAgentDbUnread = 2424;           // ".agent.db" names another product
inline constexpr int32_t kBackupDownloadFailed = 2425;    // a backup file could not be downloaded
inline constexpr int32_t kManualUpdate = 2426;            // the product must be updated by hand
inline constexpr int32_t kAboveTarget = 2427;             // the product is above the target
inline constexpr int32_t kResourceError = 2430;           // an unexpected error handling a resource
inline constexpr int32_t kChildNotAdded = 2431;           // a child resource could not be added
inline constexpr int32_t kTaskNotFound = 2432;            // no task was found for the resource
inline constexpr int32_t kResourceNotMade = 2433;         // a resource could not be created

// Failures: the system and its requirements.
inline constexpr int32_t kSystemError = 2500;         // an unexpected system error
inline constexpr int32_t kRequirementsNotMet = 2510;  // the system does not meet the requirements
inline constexpr int32_t kFirstRequirement = 2510;    // the first code of unmet requirements
inline constexpr int32_t kSystemTooOld = 2511;        // the system is below the requirement
inline constexpr int32_t kMemoryTooLow = 2512;        // the memory is below the requirement
inline constexpr int32_t kProcessorTooSlow = 2513;    // the processor is below the requirement
inline constexpr int32_t kLastRequirement = 2513;

// Failures: the installer.
// The work failed; the answer's message tells how.
inline constexpr int32_t kInstallerMessage = 2600;
inline constexpr int32_t kSecondLogonDisabled = 2601;  // the Secondary Logon service is disabled

}  // namespace Shared::Codes
