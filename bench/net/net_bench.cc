// Socket write throughput of Net::Write beside a plain send loop, and a named-pipe round trip.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/System/Net/NamedPipe.h"
#include "core/System/Net/Socket.h"

namespace {

// A socket pair whose far end is drained by a thread.
class DrainedPair {
 public:
  DrainedPair() {
    socketpair(AF_UNIX, SOCK_STREAM, 0, m_pair);
    // Without this reader a blocking write would stall as soon as the socket buffer filled. The
    // loop ends when read returns 0 (end of stream) or a negative value.
    m_reader = std::thread([this] {
      std::vector<char> buffer(1 << 16);
      while (read(m_pair[1], buffer.data(), buffer.size()) > 0) {
      }
    });
  }
  ~DrainedPair() {
    // The order matters: shutdown makes the blocked read return 0, join waits for the thread to
    // leave its loop, and only then are the descriptors it was using closed.
    shutdown(m_pair[0], SHUT_RDWR);
    m_reader.join();
    close(m_pair[0]);
    close(m_pair[1]);
  }
  int Writer() const { return m_pair[0]; }

 private:
  int m_pair[2];
  std::thread m_reader;
};

void BM_NetWrite(benchmark::State& state) {
  DrainedPair pair;
  const std::string data(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    Quillmar::Net::Write(pair.Writer(), data.data(), static_cast<uint32_t>(data.size()), nullptr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_NetWrite)->Arg(4096)->Arg(1 << 20);

// Reference: the plain system call loop.
void BM_RawSend(benchmark::State& state) {
  DrainedPair pair;
  const std::string data(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    // send may take fewer bytes than asked, so done carries the offset: if 65536 of 1048576 bytes
    // go out, the next call starts at 65536 with 983040 left.
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t sent = send(pair.Writer(), data.data() + done, data.size() - done, 0);
      if (sent <= 0) break;
      done += static_cast<size_t>(sent);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RawSend)->Arg(4096)->Arg(1 << 20);

class EchoDispatcher : public Quillmar::NamedPipe::Dispatcher {
 public:
  explicit EchoDispatcher(std::string path) : m_path(std::move(path)) {}
  // Pieces are appended whatever complete says, so a message delivered over several calls is
  // joined until GetMessage takes it.
  void OnMessage(const char* bytes, uint32_t length, bool complete) override {
    m_message.append(bytes, length);
  }
  void GetMessage(std::string* out) override {
    // The swap hands the text over without copying it; the clear then drops whatever out held
    // before, so the next message starts empty.
    out->swap(m_message);
    m_message.clear();
  }
  bool KeepRunning() override { return m_running.load(); }
  std::string GetPipePath() override { return m_path; }
  // Atomic because the benchmark's thread clears it while the server's thread reads it through
  // KeepRunning.
  std::atomic<bool> m_running{true};

 private:
  std::string m_path;
  std::string m_message;
};

// One request and its echoed reply over the named pipe, against a client of plain system calls.
void BM_NamedPipeRoundTrip(benchmark::State& state) {
  char folder[] = "/tmp/pipe-bench-XXXXXX";
  mkdtemp(folder);
  const std::string path = std::string(folder) + "/bench.pipe";
  EchoDispatcher server(path);
  std::thread thread([&] { Quillmar::NamedPipe::Server(&server); });
  int fd = -1;
  // The server thread may not be listening yet, so connecting is retried with a new socket each
  // time, 1 ms apart, for about a second at most.
  for (int i = 0; i < 1000 && fd < 0; ++i) {
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      fd = -1;
      usleep(1000);
    }
  }
  const uint32_t length = static_cast<uint32_t>(state.range(0));
  // A frame is a 4-byte length in host byte order, then the payload: 64 bytes of payload make a
  // frame of 68, and the echo is read back at the same size.
  std::string frame(4, '\0');
  memcpy(frame.data(), &length, 4);
  frame.append(length, 'r');
  std::string reply(frame.size(), '\0');
  for (auto _ : state) {
    Quillmar::Net::Write(fd, frame.data(), static_cast<uint32_t>(frame.size()), nullptr);
    Quillmar::Net::ReadFully(fd, reply.data(), static_cast<uint32_t>(reply.size()), nullptr);
  }
  close(fd);
  server.m_running = false;
  // The thread uses server by reference, so it must end before server leaves scope.
  thread.join();
  rmdir(folder);
  // Counts the payload one way only, without the length prefix or the reply.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_NamedPipeRoundTrip)->Arg(64)->Arg(65536);

}  // namespace
