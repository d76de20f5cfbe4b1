// A child of the parent in the two-process tests that registers at /spawned with bodies of the
// test's choosing: started by the parent (StartChildAgent), with the permit's secret in its
// environment and "--betaport=<port>" as its last argument,
//
//   registering_child --bodies=/tmp/x/bodies.txt --betaport=6881
//
// it registers as a client at the parent's /agent, then posts each line of the file (with
// "%PID%" replaced by its own process id) to /spawned with its token and its "Child-Secret"
// line, printing "Registration answered <status>" for each, and lives until it is killed.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "agent/service/children/tests/RawExchange.h"

using Vedev::Testing::RawExchange;
using Vedev::Testing::StatusOf;

int main(int argc, char** argv) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // it ends with its parent
  uint16_t port = 0;
  std::string bodies;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--betaport=", 0) == 0) {
      port = static_cast<uint16_t>(std::atoi(argument.c_str() + 11));
    }
    if (argument.rfind("--bodies=", 0) == 0) bodies = argument.substr(9);
  }
  const char* secret = getenv("VEDEV_PARENT_SECRET");
  if (port == 0 || secret == nullptr) return 2;

  const std::string agent = RawExchange(port, "GET /agent HTTP/1.0\r\n\r\n");
  const std::string key = "\"authorization\" : \"";
  const size_t at = agent.find(key);
  if (at == std::string::npos) return 3;
  const std::string token = agent.substr(at + key.size(), 32);

  std::ifstream lines(bodies);
  for (std::string body; std::getline(lines, body);) {
    for (size_t mark; (mark = body.find("%PID%")) != std::string::npos;) {
      body.replace(mark, 5, std::to_string(getpid()));
    }
    const std::string answer =
        RawExchange(port, "POST /spawned HTTP/1.0\r\nAuthorization: " + token +
                           "\r\nChild-Secret: " + secret + "\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body);
    printf("Registration answered %d\n", StatusOf(answer));
    fflush(stdout);
  }
  for (;;) pause();
}
