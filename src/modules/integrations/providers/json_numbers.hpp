#pragma once
// Provider answers whose numbers are money. The JSON library keeps a number
// with a fraction only as a double, so 0.1 or a 19-digit amount would come out
// changed and 12.50 would lose its scale. The answer is therefore also read
// into a twin tree of the same shape in which every such number is the text it
// was written as; amounts are taken from the twin.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/decimal.hpp"
#include "core/outbound_http.hpp"
#include "modules/integrations/registry.hpp"

namespace morvinta::integrations {

// One node of an answer and its twin. Refers into an ExactAnswer, which must
// outlive it.
class ExactNode {
 public:
  ExactNode(const Json& value, const Json& twin) : value_(&value), twin_(&twin) {}

  const Json& json() const { return *value_; }
  // The member `key` of an object (a null node when there is none).
  ExactNode at(std::string_view key) const;
  // The element `index` of an array (a null node when there is none).
  ExactNode at(std::size_t index) const;
  // RFC 6901 pointer below this node (a null node when nothing is there).
  ExactNode at_pointer(const char* pointer) const;
  // Whether the pointer names a value (a JSON null included).
  bool has(const char* pointer) const;
  // The text of a JSON string; none for anything else.
  std::optional<std::string> text() const;

  // The exact decimal of a JSON number, from the text it was written as;
  // none for anything else or a value beyond the decimal type.
  std::optional<core::Decimal> number() const;
  // The number as above, or a JSON string holding a plain decimal; 0 for
  // anything else (a missing key included).
  core::Decimal decimal_or_zero() const;

 private:
  const Json* value_;
  const Json* twin_;
};

// A whole number written as text by a provider: an optional "+" (or "-" for
// a signed type), then digits only, within the range of T.
template <class T>
std::optional<T> read_whole_number(std::string_view text) {
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  const bool minus = !plus && !text.empty() && text.front() == '-';
  const std::string_view digits = minus ? text.substr(1) : text;
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  if (minus && !std::is_signed_v<T>) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct ExactAnswer {
  Json value;  // the answer as the JSON library reads it
  Json twin;   // the same tree, numbers with a fraction or exponent as their text
  ExactNode root() const { return {value, twin}; }
};

// Provider "parse JSON: ..." for a body that is not JSON.
ExactAnswer parse_exact_answer(const core::OutboundResponse& response);
ExactAnswer parse_exact_json(std::string_view text);

}  // namespace morvinta::integrations
