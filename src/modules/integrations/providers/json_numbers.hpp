#pragma once
// Provider answers whose numbers are money. The JSON library keeps a number
// with a fraction only as a double, so 0.1 or a 19-digit amount would come out
// changed and 12.50 would lose its scale. The answer is therefore also read
// into a twin tree of the same shape in which every such number is the text it
// was written as; amounts are taken from the twin.
#include <optional>
#include <string_view>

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
  bool present() const { return !value_->is_null(); }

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

struct ExactAnswer {
  Json value;  // the answer as the JSON library reads it
  Json twin;   // the same tree, numbers with a fraction or exponent as their text
  ExactNode root() const { return {value, twin}; }
};

// Provider "parse JSON: ..." for a body that is not JSON.
ExactAnswer parse_exact_answer(const core::OutboundResponse& response);
ExactAnswer parse_exact_json(std::string_view text);

}  // namespace morvinta::integrations
