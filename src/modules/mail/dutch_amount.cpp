/*
 * Builds the amount as text from the decimal's own digits, so no binary floating point is
 * involved: 1234.5 splits into "1234" and "5" and ends as "1.234,50".
 */
#include "modules/mail/dutch_amount.hpp"

namespace morvinta::mail {

std::string format_amount_nl_grouped(const core::Decimal& amount) {
  const bool negative = amount.is_negative();
  // Cutting never overflows; the missing places are padded as text.
  const core::Decimal cut = amount.abs().round_dp(2, core::RoundingMode::TowardZero);
  std::string text = cut.to_string();
  const auto dot = text.find('.');
  std::string integer = text.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  fraction.resize(2, '0');
  std::string grouped;
  for (std::size_t i = 0; i < integer.size(); ++i) {
    // A dot goes in where a multiple of three digits remains: for "1234" at i = 1, never before
    // the first digit.
    if (i > 0 && (integer.size() - i) % 3 == 0) grouped += '.';
    grouped += integer[i];
  }
  return (negative ? "-" : "") + grouped + "," + fraction;
}

}  // namespace morvinta::mail
