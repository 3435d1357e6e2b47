/*
 * Checks and normalises currency and country codes against two sets taken from ICU, each filled on
 * first use and only read afterwards. The is_ functions test the shape before they look in the
 * set. The _of functions trim and capitalise user text first and then apply the same test, so
 * whatever they return also passes the strict check.
 */
#include "core/iso_codes.hpp"

#include <unicode/ucurr.h>
#include <unicode/uenum.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <unordered_set>

namespace morvinta::core {
namespace {

bool capitals(std::string_view code, std::size_t length) {
  return code.size() == length && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Read once; ICU's tables do not change while the program runs.
const std::unordered_set<std::string>& currencies() {
  static const std::unordered_set<std::string> codes = [] {
    std::unordered_set<std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* list = ucurr_openISOCurrencies(UCURR_NON_DEPRECATED, &status);
    // The empty set is kept for the whole run, so after a failed open no currency code passes.
    if (U_FAILURE(status)) return out;
    std::int32_t length = 0;
    while (const char* code = uenum_next(list, &length, &status)) {
      if (U_FAILURE(status)) break;
      out.emplace(code, static_cast<std::size_t>(length));
    }
    uenum_close(list);
    return out;
  }();
  return codes;
}

const std::unordered_set<std::string>& countries() {
  static const std::unordered_set<std::string> codes = [] {
    std::unordered_set<std::string> out;
    // ICU ends this array with a null pointer.
    for (const char* const* code = uloc_getISOCountries(); *code != nullptr; ++code) out.emplace(*code);
    return out;
  }();
  return codes;
}

std::string trimmed_upper(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  std::string out(text);
  for (char& c : out) {
    // Only a to z change, whatever the locale; an accented letter stays as it is and fails the
    // capitals test.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

bool is_currency_code(std::string_view code) {
  return capitals(code, 3) && currencies().contains(std::string(code));
}

bool is_country_code(std::string_view code) {
  return capitals(code, 2) && countries().contains(std::string(code));
}

std::optional<std::string> currency_code_of(std::string_view text) {
  std::string code = trimmed_upper(text);
  if (!is_currency_code(code)) return std::nullopt;
  return code;
}

std::optional<std::string> country_code_of(std::string_view text) {
  // For instance " nl\t" becomes "NL" and passes, while "nld" becomes "NLD" and fails on its
  // length.
  std::string code = trimmed_upper(text);
  if (!is_country_code(code)) return std::nullopt;
  return code;
}

int currency_minor_digits(std::string_view code) {
  // ICU reads a null-terminated string; the fourth element stays zero to end it.
  UChar iso[4] = {};
  for (std::size_t i = 0; i < 3 && i < code.size(); ++i) iso[i] = static_cast<UChar>(code[i]);
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t digits = ucurr_getDefaultFractionDigitsForUsage(iso, UCURR_USAGE_STANDARD, &status);
  // Two digits stand in when ICU reports an error.
  return U_FAILURE(status) ? 2 : digits;
}

}  // namespace morvinta::core
