// The running Vedev's named pipe spoken to with raw frames.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/System/Net/NamedPipe.h"

namespace Vedev::Testing {

// One exchange over the pipe at `path`, framed by hand: a uint32 length in the machine's order,
// the payload; the answer's int32 status and body. False when the pipe gives no answer (within
// 20 s). `emptyFrameFirst` sends a frame of length 0 before it.
inline bool PipeExchange(const std::filesystem::path& path, const std::string& payload,
                         int32_t* status, std::string* body, bool emptyFrameFirst = false) {
  const int fd = Quillmar::Net::UnixSocketConnect(path.c_str());
  if (fd < 0) return false;
  timeval limit{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const uint32_t length = static_cast<uint32_t>(payload.size());
  std::string frame(emptyFrameFirst ? 8 : 4, '\0');
  memcpy(frame.data() + frame.size() - 4, &length, 4);
  frame += payload;
  bool done = send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) ==
              static_cast<ssize_t>(frame.size());
  uint32_t answerLength = 0;
  done = done && recv(fd, &answerLength, 4, MSG_WAITALL) == 4 && answerLength >= 4;
  std::string answer(done ? answerLength : 0, '\0');
  done = done &&
         recv(fd, answer.data(), answerLength, MSG_WAITALL) == static_cast<ssize_t>(answerLength);
  close(fd);
  if (!done) return false;
  memcpy(status, answer.data(), 4);
  body->assign(answer, 4);
  return true;
}

}  // namespace Vedev::Testing
