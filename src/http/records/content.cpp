/*
 * Reads JSON into a Content tree by recursive descent, and turns such a tree into a phrase for
 * error messages or a DOM value. read_content picks its branch from one peeked character and calls
 * itself for elements and members, inside the reader's in_seq and in_map. Repeated keys survive in
 * the tree; to_ordered_json merges them and moves the strings out as it goes.
 */
#include "http/records/content.hpp"

namespace morvinta::http::records {

Content::Content() = default;
Content::Content(const Content&) = default;
Content::Content(Content&&) noexcept = default;
Content& Content::operator=(const Content&) = default;
Content& Content::operator=(Content&&) noexcept = default;
Content::~Content() = default;


Content read_content(JsonReader& r) {
  Content out;
  // Peeking leaves the character in place: the word, string and minus branches eat it first, hence
  // `ull` and not `null`, while a digit or bracket stays for the call that follows.
  const int c = r.peek_ws();
  switch (c) {
    case 'n':
      r.eat();
      r.parse_literal("ull");
      return out;
    case 't':
    case 'f':
      r.eat();
      r.parse_literal(c == 't' ? "rue" : "alse");
      out.kind = Content::Kind::Bool;
      out.boolean = c == 't';
      return out;
    case '"':
      r.eat();
      out.kind = Content::Kind::String;
      out.text = r.parse_string();
      return out;
    case '-':
      r.eat();
      out.kind = Content::Kind::Number;
      out.number = r.parse_number(false);
      return out;
    case '[':
      out.kind = Content::Kind::Seq;
      out.items = r.in_seq([&] {
        std::vector<Content> items;
        bool first = true;
        while (r.next_element(first)) {
          // The count of items already kept is the index of the one being read: in `[7, x]` the
          // fault at x falls under index 1.
          PathScope at(r, PathSegment::at(items.size()));
          items.push_back(read_content(r));
        }
        return items;
      });
      return out;
    case '{':
      out.kind = Content::Kind::Map;
      out.members = r.in_map([&] {
        std::vector<std::pair<std::string, Content>> members;
        bool first = true;
        std::string key;
        while (r.next_key(first, key)) {
          PathScope at(r, PathSegment::key(key));
          r.expect_colon();
          Content value = read_content(r);
          // The key is moved only now, after the path step built from it has covered the colon and
          // the value.
          members.emplace_back(std::move(key), std::move(value));
        }
        return members;
      });
      return out;
    default:
      if (c >= '0' && c <= '9') {
        out.kind = Content::Kind::Number;
        out.number = r.parse_number(true);
        return out;
      }
      // A negative c is the end of the text. No value is returned after this call, so it has to
      // throw.
      r.fail_peek(c < 0 ? SyntaxCode::EofWhileParsingValue : SyntaxCode::ExpectedSomeValue);
  }
}

std::string found_content(const Content& value) {
  switch (value.kind) {
    case Content::Kind::Null: return "null";
    case Content::Kind::Bool: return value.boolean ? "boolean `true`" : "boolean `false`";
    case Content::Kind::Number: return found_number(value.number);
    case Content::Kind::String: return found_string(value.text);
    case Content::Kind::Seq: return "sequence";
    case Content::Kind::Map: return "map";
  }
  return {};
}

nlohmann::ordered_json to_ordered_json(Content&& value) {
  switch (value.kind) {
    case Content::Kind::Null: return nullptr;
    case Content::Kind::Bool: return value.boolean;
    case Content::Kind::Number:
      switch (value.number.kind) {
        case JsonNumber::Kind::Unsigned: return value.number.u;
        case JsonNumber::Kind::Signed: return value.number.i;
        case JsonNumber::Kind::Float: return value.number.f;
      }
      return nullptr;
    case Content::Kind::String: return std::move(value.text);
    case Content::Kind::Seq: {
      // Starting from array() keeps an empty sequence as `[]`; a default-constructed value would
      // be null.
      auto out = nlohmann::ordered_json::array();
      for (auto& item : value.items) out.push_back(to_ordered_json(std::move(item)));
      return out;
    }
    case Content::Kind::Map: {
      auto out = nlohmann::ordered_json::object();
      // operator[] adds a key once and finds it again later: `{"a":1,"b":2,"a":3}` becomes
      // `{"a":3,"b":2}`.
      for (auto& [key, member] : value.members) out[key] = to_ordered_json(std::move(member));
      return out;
    }
  }
  return nullptr;
}

}  // namespace morvinta::http::records
