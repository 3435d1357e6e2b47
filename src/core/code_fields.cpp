/*
 * Each check either returns normally or throws a Validation error quoting an excerpt of the text.
 * The code checks return the normalised code, the refuse functions return nothing, and
 * refuse_unfit_identifier chains the length and control checks before its own test of the edges.
 */
#include "core/code_fields.hpp"

#include <cctype>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/iso_codes.hpp"
#include "core/text.hpp"

namespace morvinta::core {

std::string checked_country_code(std::string_view field, std::string_view value) {
  // The move is needed to avoid a copy, as *code is not itself a local variable.
  if (auto code = country_code_of(value)) return std::move(*code);
  throw ApiError::validation(
      fmt::format("{} '{}' is not an ISO 3166-1 alpha-2 country code", field, excerpt(value)));
}

std::string checked_currency_code(std::string_view field, std::string_view value) {
  if (auto code = currency_code_of(value)) return std::move(*code);
  throw ApiError::validation(fmt::format("{} '{}' is not an ISO 4217 currency code", field, excerpt(value)));
}

void refuse_long_identifier(std::string_view what, std::string_view id) {
  // Characters are counted, not bytes: 35 times "é" is 70 bytes and still passes.
  if (utf8_length(id) <= kMaxIdentifierLength) return;
  throw ApiError::validation(
      fmt::format("{} '{}' is longer than {} characters", what, excerpt(id), kMaxIdentifierLength));
}

// C0, DEL and C1 controls, as UTF-8 bytes: C1 is U+0080..U+009F, written
// 0xC2 0x80..0x9F.
bool holds_control_character(std::string_view id) {
  for (std::size_t i = 0; i < id.size(); ++i) {
    const auto byte = static_cast<unsigned char>(id[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < id.size()) {
      const auto next = static_cast<unsigned char>(id[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

void refuse_uncarried_characters(std::string_view what, std::string_view text) {
  for (const char c : text) {
    // Without the unsigned cast, bytes from 0x80 up could be negative and count as controls.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      throw ApiError::validation(fmt::format("{} '{}' holds a control character", what, excerpt(text)));
    }
  }
}

void refuse_control_characters(std::string_view what, std::string_view text) {
  if (holds_control_character(text)) {
    throw ApiError::validation(fmt::format("{} '{}' holds a control character", what, excerpt(text)));
  }
}

std::string checked_tax_country_code(std::string_view field, std::string_view value) {
  // The VAT prefixes that are no ISO country: Greece's and Northern
  // Ireland's, as VAT numbers and the listing of intra-community supplies
  // write them.
  const std::string trimmed = trim_unicode(value);
  // " el " becomes "EL" here. Anything else takes the ISO path with the value as given, so an
  // error quotes the caller's own text.
  if (trimmed.size() == 2) {
    const std::string upper{static_cast<char>(std::toupper(static_cast<unsigned char>(trimmed[0]))),
                            static_cast<char>(std::toupper(static_cast<unsigned char>(trimmed[1])))};
    if (upper == "EL" || upper == "XI") return upper;
  }
  return checked_country_code(field, value);
}

std::optional<std::string> iso_country_of_tax_country(std::string_view code) {
  // The match is exact, so it expects the upper case that checked_tax_country_code returns.
  if (code == "EL") return std::string("GR");
  if (code == "XI") return std::string("GB");
  return country_code_of(code);
}

void refuse_unfit_identifier(std::string_view what, std::string_view id) {
  refuse_long_identifier(what, id);
  refuse_control_characters(what, id);
  // Trimming only shortens the ends, so a changed size means white space there; spaces inside an
  // id pass.
  if (is_valid_utf8(id) && trim_unicode(id).size() != id.size()) {
    throw ApiError::validation(fmt::format("{} '{}' begins or ends with a space", what, excerpt(id)));
  }
}

std::string without_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // "AB12 3456" gives "AB123456"; tabs and no-break spaces stay.
    if (c != ' ') out.push_back(c);
  }
  return out;
}

}  // namespace morvinta::core
