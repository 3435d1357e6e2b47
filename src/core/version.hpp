#pragma once
#include <string_view>

namespace morvinta::core {

// The program's version, as the version route, the monitor, the update check
// and the exports name it.
inline constexpr std::string_view kProgramVersion = "0.95.38";

}  // namespace morvinta::core
