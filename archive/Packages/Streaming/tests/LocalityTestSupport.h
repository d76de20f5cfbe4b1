// Shared pieces of the locality tests.
#pragma once

#include "archive/Packages/Streaming/internal/RequestQueue.h"

namespace Quillmar::Kavex::Testing {

// A caller's completion callback that counts its completions and keeps the last success byte.
class CountingCallback final : public Streaming::CompletionCallback {
 public:
  int completions = 0;
  bool succeeded = false;

 protected:
  void OnComplete() override {
    ++completions;
    succeeded = Succeeded();
  }
};

}  // namespace Quillmar::Kavex::Testing
