// The demo game's maker: makes the demo's data set and serves it on loopback.
//
//   maker make <folder> [--size=<MiB>]       makes version 1 (and 2 with --versions=2)
//   maker serve <folder> [--size=<MiB>] [--port=<web port>] [--versions=<n>]
//                                           makes the versions, serves them until SIGINT or
//                                           SIGTERM; prints the URLs, then "serving". The version
//                                           service says every Vedev build is current and
//                                           answers each product the Launcher knows (Qor,
//                                           Gm3, K2) with the install instructions of version 1.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/maker/LoopbackMaker.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: maker make|serve <folder> [--size=<MiB>] [--port=<port>] "
               "[--versions=<n>] [--game=<program>]\n");
  return 2;
}

const char* Value(const char* argument, const char* option) {
  const size_t length = std::strlen(option);
  return std::strncmp(argument, option, length) == 0 ? argument + length : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  Maker::MakerSettings settings;
  settings.root = argv[2];
  int versions = 1;
  for (int i = 3; i < argc; ++i) {
    if (const char* size = Value(argv[i], "--size=")) {
      settings.dataBytes = std::strtoull(size, nullptr, 10) << 20;
    } else if (const char* port = Value(argv[i], "--port=")) {
      settings.webPort = static_cast<uint16_t>(std::atoi(port));
    } else if (const char* count = Value(argv[i], "--versions=")) {
      versions = std::max(1, std::atoi(count));
    } else if (const char* game = Value(argv[i], "--game=")) {
      settings.gameProgram = game;
    } else {
      return Usage();
    }
  }
  if (command != "make" && command != "serve") return Usage();

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Blocked before any thread starts, so that only the wait below takes them.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  Maker::LoopbackMaker maker(settings);
  std::string error;
  if (!maker.Start(&error)) {
    std::fprintf(stderr, "maker: %s\n", error.c_str());
    return 1;
  }
  // The Vedev's own version service: any build it runs is current (its program codes by channel).
  for (const char* code : {"Daza", "VarU", "VidA", "RuzA"}) {
    maker.SetVersionAnswer(code, "Mac", ";;0;0;0");
  }
  for (int version = 2; version <= versions; ++version) {
    if (!maker.MakeVersion(version, &error)) {
      std::fprintf(stderr, "maker: %s\n", error.c_str());
      return 1;
    }
  }
  std::vector<Maker::PublishedInstructions> instructions;
  if (!maker.PublishInstructions(1, &instructions, &error)) {
    std::fprintf(stderr, "maker: %s\n", error.c_str());
    return 1;
  }
  const Maker::DemoDataSet& first = maker.DataSet(1);
  std::printf("data set: %s\ngame folder as installed: %s\n", first.VersionFolder().c_str(),
              first.GameFolder().c_str());
  if (command == "make") return 0;
  for (const Maker::PublishedInstructions& published : instructions) {
    std::printf("instructions of %s: install total %lld\n", published.key.c_str(),
                static_cast<long long>(published.progressTotal));
  }
  std::printf("web seed: %s\ntome torrent: %s\nversion service: %s\ntracker: %s\nserving\n",
              maker.WebUrl("/").c_str(),
              maker.WebUrl(first.VersionPath() + "tome.torrent").c_str(),
              maker.VersionUrl().c_str(), maker.AnswerUrl("/announce").c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
