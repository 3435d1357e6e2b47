/*
 * Holds the parts of the reader that do not depend on a record type: wording helpers and the first
 * pass over a tagged record. That pass finds the variant's tag and sets the other values aside as
 * Content, because the object form may give "type" after the members it governs. read_tagged then
 * turns the set-aside values into the chosen variant.
 */
#include "http/records/reader.hpp"

namespace morvinta::http::records {

std::string with_elements(std::string_view expected, std::size_t count) {
  return std::string(expected) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

std::string struct_variant_expected(std::string_view tagged_name, std::string_view variant_name) {
  return "struct variant " + std::string(tagged_name) + "::" + std::string(variant_name);
}

std::string snake_case(std::string_view camel_case) {
  std::string out;
  for (std::size_t i = 0; i < camel_case.size(); ++i) {
    const char c = camel_case[i];
    // Each capital after the first character gets its own underscore, so "ABTest" becomes
    // "a_b_test".
    if (c >= 'A' && c <= 'Z') {
      if (i != 0) out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

TaggedParts read_tagged_parts(JsonReader& r, std::string_view tagged_name, const std::vector<std::string_view>& tags) {
  const int c = r.peek_ws();
  if (c == '{') {
    return r.in_map([&] {
      TaggedParts parts;
      bool have_tag = false;
      bool first = true;
      std::string key;
      while (r.next_key(first, key)) {
        if (key == "type") {
          // Only "type" is checked for repeats here; other repeated keys are all kept, and
          // record_from_members refuses them if they are declared.
          if (have_tag) r.fail_data_later("duplicate field `type`");
          PathScope at(r, PathSegment::key(key));
          r.expect_colon();
          parts.tag = read_variant_identifier(r, tags);
          have_tag = true;
        } else {
          PathScope at(r, PathSegment::key(key));
          r.expect_colon();
          Content value = read_content(r);
          // The path segment was built from a copy of key, so key can be moved away here.
          parts.members.emplace_back(std::move(key), std::move(value));
        }
      }
      if (!have_tag) r.fail_data_later("missing field `type`");
      return parts;
    });
  }
  if (c == '[') {
    return r.in_seq([&] {
      TaggedParts parts;
      parts.object_form = false;
      bool first = true;
      if (!r.next_element(first)) r.fail_data_later("missing field `type`");
      {
        PathScope at(r, PathSegment::at(0));
        parts.tag = read_variant_identifier(r, tags);
      }
      while (r.next_element(first)) {
        // Element 0 was the tag, so the first set-aside element has path index 1 although items is
        // still empty.
        PathScope at(r, PathSegment::at(parts.items.size() + 1));
        parts.items.push_back(read_content(r));
      }
      return parts;
    });
  }
  if (c < 0) r.fail_peek(SyntaxCode::EofWhileParsingValue);
  r.fail_invalid_type("internally tagged enum " + std::string(tagged_name));
}

}  // namespace morvinta::http::records
