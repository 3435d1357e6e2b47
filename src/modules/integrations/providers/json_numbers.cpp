/*
 * Reads JSON so that amounts keep the digits they were written with. The text is parsed twice,
 * once by the library and once by TwinBuilder, and ExactNode then steps through both trees
 * together. The library's tree decides what exists and of which type it is; the twin only supplies
 * the text of numbers that became doubles. A lookup that finds nothing gives a null node, on which
 * further lookups give null nodes again, so callers can chain them without checks.
 */
#include "modules/integrations/providers/json_numbers.hpp"

#include <string>
#include <vector>

namespace morvinta::integrations {

namespace {

// Static because ExactNode stores addresses: a temporary null would be gone before the node was
// read.
const Json& null_json() {
  static const Json null_value;
  return null_value;
}

// Builds the twin tree: like the library's own tree builder (a repeated key
// keeps its last value at its first place), but a number with a fraction or
// exponent becomes the text of its token.
class TwinBuilder final : public nlohmann::json_sax<Json> {
 public:
  Json root;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  // The token is kept as it stands, so 12.50 stays "12.50". A whole number too large for 64 bits
  // also arrives here, since the library falls back to a double for it.
  bool number_float(number_float_t, const string_t& text) override { return put(Json(text)); }
  bool string(string_t& v) override { return put(Json(v)); }
  bool binary(binary_t& v) override { return put(Json::binary(v)); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  // operator[] creates the member or finds the existing one, and the value that follows is written
  // into that slot. This is how a repeated key ends with its last value.
  bool key(string_t& k) override {
    pending_key_ = &(*stack_.back())[k];
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  // Returning false stops the parse. parse_exact_json runs the throwing parser first, so malformed
  // text fails there.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Puts a finished value or a new container at the root, at the end of the open array or in the
  // slot of the pending key, and returns its address inside the tree. open stacks that address, so
  // children land in the tree and not in a copy.
  Json* place(Json v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    if (stack_.back()->is_array()) {
      stack_.back()->push_back(std::move(v));
      return &stack_.back()->back();
    }
    *pending_key_ = std::move(v);
    return pending_key_;
  }
  bool put(Json v) {
    place(std::move(v));
    return true;
  }
  bool open(Json v) {
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  // The open containers, innermost last. Only the innermost one grows, so the pointers to those
  // around it stay valid even when an array reallocates.
  std::vector<Json*> stack_;
  Json* pending_key_ = nullptr;
};

}  // namespace

ExactNode ExactNode::at(std::string_view key) const {
  if (!value_->is_object()) return {null_json(), null_json()};
  const auto v = value_->find(std::string(key));
  if (v == value_->end()) return {null_json(), null_json()};
  // Where the twin has no such member the value is still returned, paired with a null twin; a
  // fractional number then reads as none.
  const auto t = twin_->is_object() ? twin_->find(std::string(key)) : twin_->end();
  return {*v, t == twin_->end() ? null_json() : *t};
}

ExactNode ExactNode::at(std::size_t index) const {
  if (!value_->is_array() || index >= value_->size()) return {null_json(), null_json()};
  const bool twin_ok = twin_->is_array() && index < twin_->size();
  return {(*value_)[index], twin_ok ? (*twin_)[index] : null_json()};
}

ExactNode ExactNode::at_pointer(const char* pointer) const {
  // The pointer constructor throws on bad syntax, such as a missing leading slash; that ends as a
  // null node too.
  try {
    const Json::json_pointer p(pointer);
    if (!value_->contains(p)) return {null_json(), null_json()};
    const Json& v = value_->at(p);
    const Json& t = twin_->contains(p) ? twin_->at(p) : null_json();
    return {v, t};
  } catch (const std::exception&) {
    return {null_json(), null_json()};
  }
}

bool ExactNode::has(const char* pointer) const {
  try {
    return value_->contains(Json::json_pointer(pointer));
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> ExactNode::text() const {
  if (!value_->is_string()) return std::nullopt;
  return value_->get<std::string>();
}

std::optional<core::Decimal> ExactNode::number() const {
  // is_number_integer also holds for unsigned values, hence the inner test. Read as signed,
  // 18446744073709551615 would come out as -1.
  if (value_->is_number_integer()) {
    if (value_->is_number_unsigned()) return core::Decimal(value_->get<std::uint64_t>());
    return core::Decimal(value_->get<std::int64_t>());
  }
  // The double itself is never used. The scientific parser is needed because the token may carry
  // an exponent, as in 1.5e3.
  if (value_->is_number_float() && twin_->is_string()) {
    return core::Decimal::try_parse_scientific(twin_->get_ref<const std::string&>());
  }
  return std::nullopt;
}

// A real 0 and a missing or unreadable amount look alike here; use number() where the difference
// matters.
core::Decimal ExactNode::decimal_or_zero() const {
  if (value_->is_string()) {
    return core::Decimal::try_parse(value_->get_ref<const std::string&>()).value_or(core::Decimal());
  }
  return number().value_or(core::Decimal());
}

ExactAnswer parse_exact_json(std::string_view text) {
  ExactAnswer out;
  out.value = Json::parse(text);
  TwinBuilder twin;
  Json::sax_parse(text, &twin);
  out.twin = std::move(twin.root);
  return out;
}

ExactAnswer parse_exact_answer(const core::OutboundResponse& response) {
  try {
    return parse_exact_json(response.body);
  } catch (const std::exception& e) {
    fail(ErrorKind::Provider, std::string("parse JSON: ") + e.what());
  }
}

}  // namespace morvinta::integrations
