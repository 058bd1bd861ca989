#include "common/request_deadline.h"

namespace ax::common {
namespace {
std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
}  // namespace

void setRequestDeadline(std::chrono::steady_clock::time_point at) { deadline = at; }

std::chrono::steady_clock::time_point requestDeadline() { return deadline; }

bool requestTimeLeft() { return std::chrono::steady_clock::now() < deadline; }

}  // namespace ax::common
