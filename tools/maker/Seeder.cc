/*
 * Runs transmission-daemon as a child process and feeds it torrents through a folder the daemon
 * watches. `m_pid` ties the methods together: it is positive from a successful fork until Stop has
 * reaped the child. Start has to come before Seed, because it creates the watch folder that Seed
 * renames into.
 */
#include "tools/maker/Seeder.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/service/http/testing/FreePort.h"

namespace Maker {
namespace {

namespace fs = std::filesystem;

constexpr char kTransmission[] = "/usr/bin/transmission-daemon";

}  // namespace

Seeder::Seeder(std::string folder, std::string dataFolder)
    : m_folder(std::move(folder)), m_dataFolder(std::move(dataFolder)) {}

Seeder::~Seeder() { Stop(); }

bool Seeder::Available() { return access(kTransmission, X_OK) == 0; }

bool Seeder::Start(std::string* error) {
  // A second call keeps the running child and its ports.
  if (m_pid > 0) return true;
  if (!Available()) {
    *error = "transmission-daemon is not installed";
    return false;
  }
  fs::create_directories(m_folder + "/config");
  fs::create_directories(m_folder + "/watch");
  // Picked anew at each launch, so PeerPort() is 0 before the first Start and may change after
  // Stop and Start.
  m_peerPort = Vedev::Testing::FreePort();
  m_rpcPort = Vedev::Testing::FreePort();
  std::vector<std::string> arguments{kTransmission,
                                     "--foreground",
                                     "--config-dir", m_folder + "/config",
                                     "--download-dir", m_dataFolder,
                                     "--watch-dir", m_folder + "/watch",
                                     "--no-incomplete-dir",
                                     "--no-auth",
                                     "--port", std::to_string(m_rpcPort),
                                     "--rpc-bind-address", "127.0.0.1",
                                     "--bind-address-ipv4", "127.0.0.1",
                                     "--peerport", std::to_string(m_peerPort),
                                     "--no-dht",
                                     "--no-lpd",
                                     // uTP stays on, as in a peer of the wild: the Vedev's first
                                     // connection to a peer is uTP, and after one that fails it
                                     // waits minutes before it tries TCP.
                                     "--no-portmap",
                                     "--no-global-seedratio",
                                     "--encryption-tolerated",
                                     "--logfile", m_folder + "/transmission.log",
                                     "--log-info"};
  // The pointers lead into the strings of `arguments`, which must stay unchanged until execv; the
  // null pointer ends the list.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  m_pid = fork();
  if (m_pid < 0) {
    *error = "cannot fork transmission-daemon";
    return false;
  }
  if (m_pid == 0) {
    // Set in the child because a fork does not inherit it; it stays in force across execv.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  return true;
}

bool Seeder::Seed(const std::string& torrentPath, std::string* error) {
  // Written beside and renamed, so that the daemon never reads half a torrent.
  const std::string name = fs::path(torrentPath).filename().string();
  // Outside the watch folder but under the same `m_folder`: "/data/tome.torrent" becomes
  // "<folder>/tome.torrent.part", then "<folder>/watch/tome.torrent".
  const std::string part = m_folder + "/" + name + ".part";
  std::error_code failed;
  fs::copy_file(torrentPath, part, fs::copy_options::overwrite_existing, failed);
  if (!failed) fs::rename(part, m_folder + "/watch/" + name, failed);
  if (failed) *error = "cannot hand " + torrentPath + " over: " + failed.message();
  return !failed;
}

void Seeder::Stop() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  // Blocks until the daemon has exited, and reaps it so that no zombie stays.
  waitpid(m_pid, nullptr, 0);
  // Lets Start launch again and turns a repeated Stop, such as the destructor's, into a no-op.
  m_pid = -1;
}

}  // namespace Maker
