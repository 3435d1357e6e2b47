#pragma once
// The amount notation of the notification mails: "1.234,50".
#include <string>

#include "core/decimal.hpp"

namespace morvinta::mail {

// Two decimals, further ones cut off (not rounded); "." between groups of
// three digits, "," before the decimals, "-" before a negative amount (also
// one that shows as zero, -0.001 giving -0,00). No currency sign.
std::string format_amount_nl_grouped(const core::Decimal& amount);

}  // namespace morvinta::mail
