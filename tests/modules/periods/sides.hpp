#pragma once
// The two sides of a line under the short names the year-end tables use;
// each test takes them with a using-declaration, which may repeat.
#include "core/bookkeeping.hpp"

namespace morvinta::periods_test {

inline constexpr auto D = core::DebitCredit::Debit;
inline constexpr auto C = core::DebitCredit::Credit;

}  // namespace morvinta::periods_test
