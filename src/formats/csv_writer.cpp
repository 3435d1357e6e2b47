#include "formats/csv_writer.hpp"

namespace morvinta::formats {

namespace {

bool needs_quotes(std::string_view v) { return v.find_first_of(";\"\r\n") != std::string_view::npos; }

// Digits with at most one decimal point and an optional leading sign.
bool is_plain_number(std::string_view v) {
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) v.remove_prefix(1);
  if (v.empty()) return false;
  bool digit = false, point = false;
  for (const char c : v) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

bool starts_formula(std::string_view v) {
  if (v.empty() || v == "-") return false;
  const char c = v[0];
  const bool risky = c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
  return risky && !is_plain_number(v);
}

// A text the guard marks: one that would run as a formula, or one that
// already reads like a guarded one (apostrophes before such a text), so that
// dropping one apostrophe on import gives back exactly what was exported.
bool needs_guard(std::string_view v) {
  while (!v.empty() && v[0] == '\'') v.remove_prefix(1);
  return starts_formula(v);
}

}  // namespace

std::string formula_guarded(std::string_view text) {
  return needs_guard(text) ? "'" + std::string(text) : std::string(text);
}

std::string formula_unguarded(std::string_view cell) {
  if (cell.size() > 1 && cell[0] == '\'' && needs_guard(cell.substr(1))) return std::string(cell.substr(1));
  return std::string(cell);
}

std::string csv_quoted(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csv_escape(std::string_view value) {
  return needs_quotes(value) ? csv_quoted(value) : std::string(value);
}

std::string csv_escape_formula_safe(std::string_view value) { return csv_escape(formula_guarded(value)); }

}  // namespace morvinta::formats
