// The products' view of the download engine (agent/products/DownloadSettings.h) over the Vedev's
// one engine: the peer-to-peer switch and the ignore-speed-test flag are the engine's own, which
// the torrent downloader, the repair and the on-demand updater read; the speeds are its speed
// meter; the configuration is the engine's; a task's download status is the on-demand updater's.
//
// The engine is looked up at each call (DownloadEngine::Get). Before the start-up makes it and
// after the shutdown released it, the answers are those of an idle engine (peer-to-peer on, no
// speeds, no configuration) and what is set is dropped.
//
// Threads: any; the engine and the updater lock for themselves.
#pragma once

#include <memory>

#include "agent/products/DownloadSettings.h"

namespace Vedev {

std::shared_ptr<IDownloadSettings> MakeEngineDownloadSettings();

}  // namespace Vedev
