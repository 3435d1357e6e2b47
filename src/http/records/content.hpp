#pragma once
// A parsed JSON value that keeps everything the text said: repeated keys in
// their order, and whole numbers apart from floating point. Tagged records
// set their members aside in this form until the tag has chosen the
// variant; "any JSON value" fields are read through it as well.
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/records/json_reader.hpp"

namespace morvinta::http::records {

struct Content {
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Seq, Map };
  // Declared here and defaulted where the type is complete: the members
  // hold Content themselves, which some standard libraries cannot check
  // inside the class.
  Content();
  Content(const Content&);
  Content(Content&&) noexcept;
  Content& operator=(const Content&);
  Content& operator=(Content&&) noexcept;
  ~Content();

  Kind kind = Kind::Null;
  bool boolean = false;
  JsonNumber number;
  std::string text;
  std::vector<Content> items;
  std::vector<std::pair<std::string, Content>> members;
};

// Reads any well-formed value; arrays and objects spend nesting budget and
// their elements and members are read under index and key steps.
Content read_content(JsonReader& reader);

// The found form of a value ("integer `5`", "map", ...).
std::string found_content(const Content& value);

// A DOM value: members in the order of their first occurrence, a repeated
// key taking the last value.
nlohmann::ordered_json to_ordered_json(Content&& value);

}  // namespace morvinta::http::records
