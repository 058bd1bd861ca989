#include "common/request_deadline.h"

namespace ax::common {
namespace {
std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
std::uint64_t settings = 0;
}  // namespace

void setRequestDeadline(std::chrono::steady_clock::time_point at) {
  deadline = at;
  ++settings;
}

std::chrono::steady_clock::time_point requestDeadline() { return deadline; }

bool requestTimeLeft() { return std::chrono::steady_clock::now() < deadline; }

std::uint64_t requestDeadlineSettings() { return settings; }

}  // namespace ax::common
