// A program of another user in the program tests: opens connections to a port on the loopback
// address, sends the same text (half a request) on each and holds them, then reports what the
// server did with them.
//
//   held_connections <port> <count> <text>
//
// prints "opened <n>" once the connections are made (those refused at once count as closed),
// then, once every connection has ended or its standard input ends,
// "closed <k> answered <a> after <ms> ms": how many the server closed, how many of those got
// any byte back before the close, and the milliseconds from the first connection to the last
// close.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int count = std::atoi(argv[2]);
  const std::string text = argv[3];

  // Entry 0 is standard input.
  std::vector<pollfd> entries(1, pollfd{STDIN_FILENO, POLLIN, 0});
  std::vector<bool> answered;
  int opened = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      continue;
    }
    send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    entries.push_back(pollfd{fd, POLLIN, 0});
    answered.push_back(false);
    ++opened;
  }
  printf("opened %d\n", opened);
  fflush(stdout);

  int closed = 0;
  int withAnswer = 0;
  while (closed < opened) {
    if (poll(entries.data(), entries.size(), -1) < 0) break;
    if (entries[0].revents != 0) break;  // the test is done with us
    for (size_t i = 1; i < entries.size(); ++i) {
      if (entries[i].fd < 0 || entries[i].revents == 0) continue;
      char buffer[256];
      const ssize_t got = recv(entries[i].fd, buffer, sizeof buffer, 0);
      if (got > 0) {
        answered[i - 1] = true;
        continue;
      }
      ++closed;
      if (answered[i - 1]) ++withAnswer;
      close(entries[i].fd);
      entries[i].fd = -1;
    }
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  printf("closed %d answered %d after %lld ms\n", closed, withAnswer,
         static_cast<long long>(took.count()));
  fflush(stdout);
  return 0;
}
