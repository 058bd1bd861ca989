// The progress of an install that counts the bytes of its whole download:
// the downloading thread updates `state`, the watchers read it.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "engine/models/download.h"

namespace speech::models {

class ByteProgress final : public InstallProgress {
 public:
  explicit ByteProgress(std::int64_t total) : total_(total) {}
  std::int64_t totalUnitCount() const override { return total_; }
  double fractionCompleted() const override {
    return static_cast<double>(state.receivedBytes.load()) / static_cast<double>(total_);
  }
  void cancel() override { state.cancelled.store(true); }

  DownloadState state;

 private:
  const std::int64_t total_;
};

}  // namespace speech::models
