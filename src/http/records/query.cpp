/*
 * Splits a raw query string into decoded pairs and converts single values to integers and
 * booleans. read_query_text walks the pairs and reaches the converters through query_value. A
 * converter throws QueryFault with the bare reason, and read_query_text turns that into the 400
 * answer with its prefix.
 */
#include "http/records/query.hpp"

#include "core/text.hpp"

namespace morvinta::http::records {

std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  // After a trailing "&" start equals the size; substr then gives an empty item and start moves to
  // size + 1, which ends the loop.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view item = query.substr(start, end - start);
    if (!item.empty()) {
      const std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        out.emplace_back(core::form_decode(item), std::string());
      } else {
        // Splitting comes before decoding, so an encoded "%26" or "%3D" stays inside its key or
        // value.
        out.emplace_back(core::form_decode(item.substr(0, eq)), core::form_decode(item.substr(eq + 1)));
      }
    }
    start = end + 1;
  }
  return out;
}

RawQueryMap read_raw_query(const Request& request) {
  RawQueryMap out;
  for (auto& [key, value] : query_pairs(request.query)) out[key] = std::move(value);
  return out;
}

namespace {
constexpr const char* kEmpty = "cannot parse integer from empty string";
constexpr const char* kInvalidDigit = "invalid digit found in string";
constexpr const char* kTooLarge = "number too large to fit in target type";
constexpr const char* kTooSmall = "number too small to fit in target type";
}  // namespace

std::int64_t query_signed(std::string_view text, std::int64_t min, std::int64_t max) {
  if (text.empty()) throw QueryFault(kEmpty);
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    if (text.size() == 1) throw QueryFault(kInvalidDigit);
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::int64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') throw QueryFault(kInvalidDigit);
    const int d = c - '0';
    if (!negative) {
      // Tested before multiplying, so result cannot overflow: with max 127, "128" reaches the 8
      // with result 12, and 12 > (127 - 8) / 10 = 11 is refused.
      if (result > (max - d) / 10) throw QueryFault(kTooLarge);
      result = result * 10 + d;
    } else {
      // Building downwards lets min itself pass: with min -128, "-128" compares -12 with (-128 +
      // 8) / 10 = -12.
      if (result < (min + d) / 10) throw QueryFault(kTooSmall);
      result = result * 10 - d;
    }
  }
  return result;
}

std::uint64_t query_unsigned(std::string_view text, std::uint64_t max) {
  if (text.empty()) throw QueryFault(kEmpty);
  if (text[0] == '+') {
    if (text.size() == 1) throw QueryFault(kInvalidDigit);
    text.remove_prefix(1);
  }
  std::uint64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') throw QueryFault(kInvalidDigit);
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (result > (max - d) / 10) throw QueryFault(kTooLarge);
    result = result * 10 + d;
  }
  return result;
}

bool query_bool(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  throw QueryFault("provided string was not `true` or `false`");
}

}  // namespace morvinta::http::records
