// The built-in rows of the download text table. Each row gives the English text; a translation
// goes into the row's slot of its locale (LocalizedStrings.h gives the order).
#include "agent/download/internal/LocalizedStrings.h"

namespace Quillmar::Util {
namespace {

constexpr TextRow English(const char* key, const char* text) {
  return {key, {text}};
}

// The help links of the download alerts: pages of the support site (settings of the deployment).
#define QM_SUPPORT_PAGE(page) "https://support.sorvendale.net/downloader/" page

const TextRow kRows[] = {
    // Units and time words.
    English("Bytes", "%s bytes"),
    English("Kilobytes", "%s KB"),
    English("Megabytes", "%s MB"),
    English("Gigabytes", "%s GB"),
    English("Second", "s"),
    English("Day", "day"),
    English("Days", "days"),
    English("Hour", "hr"),
    English("Hours", "hrs"),
    English("Minute", "min"),
    English("Minutes", "mins"),
    English("Seconds", "secs"),
    English("AboutXHours", "About %d hours"),
    English("AboutXMinutes", "About %d minutes"),
    English("LessThan2Minutes", "Less than 2 minutes"),
    // Information lines.
    English("DownloadHashInfo", "Download Hash: %s"),
    English("PublicAddressInfo", "Public Address: %s"),
    English("LocalAddressInfo", "Local Address: %s"),
    English("PeerIDInfo", "Peer ID: %s"),
    English("DownloadRateInfo", "Download Rate: %s"),
    English("UploadRateInfo", "Upload Rate: %s"),
    English("UploadedInfo", "Uploaded: %s"),
    English("DownloadedInfo", "Downloaded: %s"),
    English("DownloadedInfo2", "%s of %s"),
    English("CompletedInfo", "Completed: %s of %s (%d%%)"),
    English("DownloadSpeed", "Download Speed: %s"),
    English("DownloadSpeedNormal", "Normal"),
    English("DownloadSpeedSlow", "Slow"),
    English("DownloadSpeedFast", "Fast"),
    // Downloader errors.
    English("NoError", "No error!?!?"),
    English("InvalidResponseData", "Invalid torrent file."),
    English("InsufficientSpaceFree", "Insufficient space, please free up additional space."),
    English("CouldNotConnectToTracker", "Could not connect to tracker!"),
    English("CouldNotInitializeStorage",
            "Could not initialize storage. You may not have permission to write to the "
            "destination path."),
    English("InsufficientSpace",
            "There is not enough disk space to complete the download. Please make additional "
            "space available on your hard disk and try again."),
    English("IOError2", "An I/O error has occurred. (%d)"),
    English("AlreadyRunning",
            "Another copy of the Quillmar Downloader is already downloading that file to that "
            "location."),
    English("DownloadNotAuthorized", "This download is not authorized."),
    English("MustBeAdmin",
            "This download requires administrator rights.  Please use an administrator account "
            "and try again."),
    English("CouldNotWriteStorage",
            "Could not write storage. You may not have permission to write to the destination "
            "path. Please check if another application is running."),
    English("UnknownError", "An unknown error has occurred:"),
    // Help links of the alerts.
    English("AlertConnectionLostURL", QM_SUPPORT_PAGE("connection-lost")),
    English("AlertDownloadNotAuthorizedURL", QM_SUPPORT_PAGE("not-authorized")),
    English("AlertDownloadExpiredURL", QM_SUPPORT_PAGE("expired")),
    English("AlertTrackerErrorURL", QM_SUPPORT_PAGE("tracker-error")),
    English("AlertTrackerNotRespondingURL", QM_SUPPORT_PAGE("tracker-not-responding")),
    English("AlertNoDirectDownloadURL", QM_SUPPORT_PAGE("no-direct-download")),
    English("AlertDataVerificationErrorURL", QM_SUPPORT_PAGE("data-verification")),
    English("AlertInsufficientSpaceURL", QM_SUPPORT_PAGE("insufficient-space")),
    English("AlertFirewallURL", QM_SUPPORT_PAGE("firewall")),
    English("AlertListeningPortURL", QM_SUPPORT_PAGE("listening-port")),
    English("AlertPeerToPeerDisabledURL", QM_SUPPORT_PAGE("peer-to-peer-disabled")),
    {nullptr, {}},
};

#undef QM_SUPPORT_PAGE

}  // namespace

const TextRow* DownloadTextRows() {
  return kRows;
}

}  // namespace Quillmar::Util
