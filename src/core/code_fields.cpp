#include "core/code_fields.hpp"

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/iso_codes.hpp"
#include "core/text.hpp"

namespace morvinta::core {

std::string checked_country_code(std::string_view field, std::string_view value) {
  if (auto code = country_code_of(value)) return std::move(*code);
  throw ApiError::validation(
      fmt::format("{} '{}' is not an ISO 3166-1 alpha-2 country code", field, excerpt(value)));
}

std::string checked_currency_code(std::string_view field, std::string_view value) {
  if (auto code = currency_code_of(value)) return std::move(*code);
  throw ApiError::validation(fmt::format("{} '{}' is not an ISO 4217 currency code", field, excerpt(value)));
}

void refuse_long_identifier(std::string_view what, std::string_view id) {
  if (utf8_length(id) <= kMaxIdentifierLength) return;
  throw ApiError::validation(
      fmt::format("{} '{}' is longer than {} characters", what, excerpt(id), kMaxIdentifierLength));
}

}  // namespace morvinta::core
