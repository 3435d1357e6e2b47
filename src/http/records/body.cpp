/*
 * Gates request bodies before parsing, turns a reader's failure into an HTTP refusal, and parses
 * stored JSON text. read_json_body runs check_json_body first, which asks is_json_content_type
 * about the header and then compares the size; only after that does the reader see the body. What
 * the reader throws goes through body_rejection for a request, while parse_json_text swallows the
 * same exception and yields none.
 */
#include "http/records/body.hpp"
#include "http/records/large_body.hpp"

#include "core/text.hpp"

namespace morvinta::http::records {

namespace {

bool is_token(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// The parameter list after the first ";": "name=value" or name="quoted",
// separated by ";", with blanks allowed before each name.
bool valid_parameters(std::string_view s, std::size_t start) {
  // `start` is the index of the ";" itself, so a header ending there has an empty list, which
  // passes.
  std::size_t i = start + 1;
  while (i < s.size()) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t name_start = i;
    while (i < s.size() && is_token(static_cast<unsigned char>(s[i]))) ++i;
    if (i == s.size() || s[i] != '=' || i == name_start) return false;
    ++i;
    if (i < s.size() && s[i] == '"') {
      ++i;
      const std::size_t value_start = i;
      // A backslash is an ordinary character here: the next quote ends the value, whatever
      // precedes it.
      while (i < s.size() && s[i] != '"') {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return false;
        ++i;
      }
      if (i == s.size() || i == value_start) return false;
      ++i;
      while (i < s.size() && s[i] == ' ') ++i;
      if (i < s.size()) {
        if (s[i] != ';') return false;
        ++i;
      }
    } else {
      const std::size_t value_start = i;
      while (i < s.size() && is_token(static_cast<unsigned char>(s[i]))) ++i;
      if (i < s.size()) {
        if (s[i] != ';' || i == value_start) return false;
        ++i;
      }
    }
  }
  return true;
}

}  // namespace

bool is_json_content_type(std::string_view s) {
  if (!is_visible_ascii(s)) return false;
  std::size_t i = 0;
  while (i < s.size() && is_token(static_cast<unsigned char>(s[i]))) ++i;
  if (i == 0 || i == s.size() || s[i] != '/') return false;
  const std::string_view type = s.substr(0, i);
  // Traced with `application/problem+json; charset=utf-8`: sub_start is 12, plus 19 and sub_end
  // 24, so the suffix compared below is the 4 characters from 20.
  const std::size_t sub_start = ++i;
  std::size_t plus = std::string_view::npos;
  std::size_t sub_end = s.size();
  for (; i < s.size(); ++i) {
    const char c = s[i];
    // A later "+" overwrites an earlier one, so the suffix is what follows the last; one right at
    // sub_start is only a token character.
    if (c == '+' && i > sub_start) {
      plus = i;
    } else if (c == ';' && i > sub_start) {
      sub_end = i;
      if (!valid_parameters(s, i)) return false;
      break;
    } else if (!is_token(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  if (!core::iequals_ascii(type, "application")) return false;
  const std::string_view subtype = s.substr(sub_start, (plus == std::string_view::npos ? sub_end : plus) - sub_start);
  if (core::iequals_ascii(subtype, "json")) return true;
  return plus != std::string_view::npos && core::iequals_ascii(s.substr(plus + 1, sub_end - plus - 1), "json");
}

void check_json_body(const Request& request) { check_json_body(request, kJsonBodyLimit); }

void check_json_body(const Request& request, std::size_t limit) {
  // The type is settled before the size, so an oversized body without a JSON type is answered 415,
  // not 413.
  const std::string* content_type = request.headers.find("content-type");
  if (content_type == nullptr || !is_json_content_type(*content_type)) {
    throw Rejection(415, std::string(kMissingJsonContentType));
  }
  if (request.body.size() > limit) {
    throw Rejection(413, std::string(kBufferPrefix) + "length limit exceeded");
  }
}

Rejection body_rejection(const RequestReadError& failure) {
  if (failure.is_data()) return Rejection(422, std::string(kDataPrefix) + failure.detail());
  return Rejection(400, std::string(kSyntaxPrefix) + failure.detail());
}

std::optional<nlohmann::ordered_json> parse_json_text(std::string_view text) {
  try {
    JsonReader reader(text);
    Content value = read_content(reader);
    // peek_ws is negative at the end of the text, so a further non-blank character, as in `1 2`,
    // makes the whole text yield none.
    if (reader.peek_ws() >= 0) return std::nullopt;
    return to_ordered_json(std::move(value));
  } catch (const RequestReadError&) {
    return std::nullopt;
  }
}

}  // namespace morvinta::http::records
