/*
 * Checks header values and keeps header lists, and builds the responses handlers return. Name
 * lookups compare without regard to case and walk the list in insertion order, so a repeated name
 * yields its first value unless all are asked for. Nothing here locks.
 */
#include "http/http.hpp"

#include "core/text.hpp"

namespace morvinta::http {

bool is_header_value(std::string_view value) {
  for (unsigned char c : value) {
    // Unsigned bytes matter: as signed ones, those from 0x80 up would be negative and refused as
    // control characters.
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

bool is_visible_ascii(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool lists_token(std::string_view value, std::string_view token) {
  std::size_t start = 0;
  // With "a, b" the items start at 0 and 2, then start becomes 5, past the size of 4, and the loop
  // ends.
  while (start <= value.size()) {
    auto end = value.find(',', start);
    if (end == std::string_view::npos) end = value.size();
    if (core::iequals_ascii(trim_blanks(value.substr(start, end - start)), token)) return true;
    start = end + 1;
  }
  return false;
}

const std::string* Headers::find(std::string_view name) const {
  // The pointer returned lasts only until the list changes.
  for (const auto& h : items_) {
    if (core::iequals_ascii(h.name, name)) return &h.value;
  }
  return nullptr;
}

std::string Headers::get(std::string_view name) const {
  const auto* v = find(name);
  return v != nullptr ? *v : std::string();
}

void Headers::set(std::string_view name, std::string value) {
  // `name` must not view a name stored in this list, since removal destroys it before add reads
  // it.
  remove(name);
  add(name, std::move(value));
}

void Headers::set_if_absent(std::string_view name, std::string value) {
  // A header present with an empty value counts as present.
  if (!has(name)) add(name, std::move(value));
}

void Headers::add(std::string_view name, std::string value) {
  items_.push_back({core::ascii_lower(name), std::move(value)});
}

void Headers::remove(std::string_view name) {
  std::erase_if(items_, [&](const Header& h) { return core::iequals_ascii(h.name, name); });
}

std::vector<std::string> Headers::get_all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& h : items_) {
    if (core::iequals_ascii(h.name, name)) out.push_back(h.value);
  }
  return out;
}

Response Response::json(const nlohmann::ordered_json& value, int status) {
  Response r;
  r.status = status;
  r.headers.set("content-type", "application/json");
  // dump throws when a string in `value` is not valid UTF-8.
  r.body = value.dump();
  return r;
}

Response Response::text(int status, std::string body, std::string content_type) {
  Response r;
  r.status = status;
  r.headers.set("content-type", std::move(content_type));
  r.body = std::move(body);
  return r;
}

Response Response::empty(int status) {
  Response r;
  r.status = status;
  return r;
}

}  // namespace morvinta::http
