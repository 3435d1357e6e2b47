// The JSON request-body reader's own syntax layer over any body: every value
// read as a record reads it (strings decoded, numbers parsed, containers
// entered within the nesting budget), then read again skipped, as the
// values of undeclared keys are, and what follows the value looked at.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/records/json_reader.hpp"

namespace {

using morvinta::http::records::JsonReader;
using morvinta::http::records::PathSegment;
using morvinta::http::records::SyntaxCode;

void read_value(JsonReader& r) {
  const int c = r.peek_ws();
  if (c == '"') {
    r.eat();
    (void)r.parse_string();
  } else if (c == 't' || c == 'f' || c == 'n') {
    r.eat();
    r.parse_literal(c == 't' ? "rue" : c == 'f' ? "alse" : "ull");
  } else if (c == '-') {
    r.eat();
    (void)r.parse_number(false);
  } else if (c >= '0' && c <= '9') {
    (void)r.parse_number(true);
  } else if (c == '[') {
    r.in_seq([&] {
      bool first = true;
      while (r.next_element(first)) read_value(r);
      return 0;
    });
  } else if (c == '{') {
    r.in_map([&] {
      bool first = true;
      std::string key;
      while (r.next_key(first, key)) {
        r.expect_colon();
        read_value(r);
      }
      return 0;
    });
  } else {
    r.fail_peek(SyntaxCode::ExpectedSomeValue);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  try {
    JsonReader r(body);
    read_value(r);
    (void)r.peek_ws();
  } catch (const morvinta::http::records::RequestReadError&) {
  }
  try {
    JsonReader r(body);
    r.peek_ws();
    r.skip_value();
  } catch (const morvinta::http::records::RequestReadError&) {
  }
  return 0;
}
