// Where focuscope finds the helper programs installed beside it.
#pragma once

#include <string>
#include <string_view>

namespace ax::common {

// The path of `name` in the folder of this process's executable; empty when
// the executable cannot be read.
std::string besideExecutable(std::string_view name);

}  // namespace ax::common
