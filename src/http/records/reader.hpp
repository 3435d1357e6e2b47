/*
 * Turns JSON into declared C++ types, choosing the conversion at compile time from the type of
 * each field. read_value works directly on the JsonReader and recurses through records, lists and
 * pairs, with PathScope recording where it stands. Tagged records take two steps: their members
 * are first set aside as Content, then value_from converts them once the variant is known. Both
 * routes share the field tables and apply_absent, so a rule for absent fields holds for either. A
 * new field type needs a branch in read_value, and one in value_from if variants are to use it.
 */
#pragma once
// Reading any declared type from the body text (read_value) or from a value
// set aside by a tagged record (value_from), driven by the field tables.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/records/content.hpp"
#include "http/records/field.hpp"
#include "http/records/json_reader.hpp"
#include "http/records/scalars.hpp"

namespace morvinta::http::records {

// Declared ahead because the record functions below call these templates, and their definitions
// call the record functions in turn.
template <class T>
T read_value(JsonReader& r);
template <class T>
T value_from(Content& c, JsonReader& r);
template <class T>
T default_value_of();

// "struct ReverseBody", and "struct ReverseBody with 3 elements" for the
// array form ("1 element" for a record of one field).
template <Record T>
std::string struct_expected() {
  return "struct " + std::string(RecordSpec<T>::name);
}
std::string with_elements(std::string_view expected, std::size_t count);
// "struct variant RuleTrigger::AmountOver"
std::string struct_variant_expected(std::string_view tagged_name, std::string_view variant_name);
// The tag of a variant: its name in snake case ("AmountOver" -> "amount_over").
std::string snake_case(std::string_view camel_case);

namespace detail {

// The value a field takes when its key is absent (object form) or its
// element is left off (array form, left_off true). False when the field has
// to be given.
template <class F, class M>
bool apply_absent(const F& f, M& member, bool left_off) {
  using Def = typename F::Default;
  // Without a declared default, an optional or tristate may be absent from an object, but an array
  // must still supply its element: only a declared default lets an element be left off.
  if constexpr (std::is_same_v<Def, NoDefault>) {
    if constexpr (is_optional_v<M> || is_tristate_v<M>) {
      if (left_off) return false;
      member = M{};  // none, or not given
      return true;
    } else {
      return false;
    }
  } else if constexpr (std::is_same_v<Def, DefaultNone>) {
    static_assert(is_optional_v<M> || is_tristate_v<M>, "defaults_to_none needs an optional member");
    member = M{};
    return true;
  } else if constexpr (std::is_same_v<Def, DefaultEmpty>) {
    member = default_value_of<M>();
    // A default with a make member is called each time the field is absent, so every record gets a
    // freshly made value.
    return true;
  } else if constexpr (requires { f.def.make; }) {
    member = f.def.make();
    return true;
  } else {
    using V = decltype(f.def.value);
    // Text defaults are held as string_view, so the member's own type, or the type inside its
    // optional, is constructed from them explicitly.
    if constexpr (std::is_same_v<V, std::string_view>) {
      if constexpr (is_optional_v<M>) {
        member = typename M::value_type(f.def.value);
      } else {
        member = M(f.def.value);
      }
    } else {
      member = static_cast<M>(f.def.value);
    }
    return true;
  }
}

// The fields of the object form whose keys were not seen take their
// defaults; a required one is refused.
template <Record T, std::size_t N>
void settle_absent(T& value, const std::array<bool, N>& seen, JsonReader& r) {
  // Fields are visited in declaration order, so with several required keys absent the refusal
  // names the one declared first, whatever the order of the text.
  for_each_field_of<RecordSpec<T>>([&](const auto& f, std::size_t i) {
    if (!seen[i] && !apply_absent(f, value.*(f.member), false)) {
      r.fail_data_later("missing field `" + std::string(f.name) + "`");
    }
  });
}

}  // namespace detail

template <Record T>
T record_from_map(JsonReader& r) {
  using Spec = RecordSpec<T>;
  constexpr std::size_t n = field_count_of<Spec>();
  T value{};
  std::array<bool, n> seen{};
  bool first = true;
  std::string key;
  while (r.next_key(first, key)) {
    const std::size_t index = field_index_of<Spec>(key);
    if (index == n) {
      // An undeclared key is skipped, but its value still has to be consumed for the reader to
      // reach the next key; the scope puts the key in the path if that text is malformed.
      PathScope at(r, PathSegment::key(key));
      r.expect_colon();
      r.skip_value();
      continue;
    }
    // Checked before the new scope is opened, so the path names the enclosing record and the key
    // appears in the message alone.
    if (seen[index]) r.fail_data_later("duplicate field `" + key + "`");
    PathScope at(r, PathSegment::key(key));
    r.expect_colon();
    visit_field_of<Spec>(index, [&](const auto& f) {
      using M = typename std::remove_cvref_t<decltype(f)>::Member;
      value.*(f.member) = read_value<M>(r);
    });
    // Set for an explicit null as well: a key given as null counts as present and does not take
    // the field's default.
    seen[index] = true;
  }
  detail::settle_absent(value, seen, r);
  return value;
}

template <Record T>
T record_from_seq(JsonReader& r) {
  using Spec = RecordSpec<T>;
  constexpr std::size_t n = field_count_of<Spec>();
  T value{};
  bool first = true;
  bool ended = false;
  for_each_field_of<Spec>([&](const auto& f, std::size_t i) {
    using M = typename std::remove_cvref_t<decltype(f)>::Member;
    // Once the array has ended next_element is not called again; the remaining fields go straight
    // to their defaults.
    if (!ended) ended = !r.next_element(first);
    if (!ended) {
      PathScope at(r, PathSegment::at(i));
      value.*(f.member) = read_value<M>(r);
    } else if (!detail::apply_absent(f, value.*(f.member), true)) {
      // i is the number of elements found: a record "ReverseBody" of three fields given two
      // elements, the third being required, yields "invalid length 2, expected struct ReverseBody
      // with 3 elements".
      r.fail_data_later("invalid length " + std::to_string(i) + ", expected " + with_elements(struct_expected<T>(), n));
    }
  });
  return value;
}

// The record from members set aside (object form): keys are matched
// in their order, a repeated field refused, then the absent ones settled.
template <Record T>
T record_from_members(std::vector<std::pair<std::string, Content>>& members, JsonReader& r) {
  using Spec = RecordSpec<T>;
  constexpr std::size_t n = field_count_of<Spec>();
  T value{};
  std::array<bool, n> seen{};
  for (auto& member : members) {
    const std::string& key = member.first;
    Content& item = member.second;
    const std::size_t index = field_index_of<Spec>(key);
    // Undeclared members were already read in full when they were set aside, so there is nothing
    // left to consume.
    if (index == n) continue;
    if (seen[index]) r.fail_data_later("duplicate field `" + key + "`");
    visit_field_of<Spec>(index, [&](const auto& f) {
      using M = typename std::remove_cvref_t<decltype(f)>::Member;
      // No PathScope is opened here, unlike in record_from_map, so a refusal carries the path that
      // r holds at this point and not the member's key.
      value.*(f.member) = value_from<M>(item, r);
    });
    seen[index] = true;
  }
  detail::settle_absent(value, seen, r);
  return value;
}

// The record from elements set aside (array form).
template <Record T>
T record_from_items(std::vector<Content>& items, JsonReader& r, const std::string& expected) {
  using Spec = RecordSpec<T>;
  constexpr std::size_t n = field_count_of<Spec>();
  T value{};
  std::size_t consumed = 0;
  for_each_field_of<Spec>([&](const auto& f, std::size_t i) {
    using M = typename std::remove_cvref_t<decltype(f)>::Member;
    // Elements and fields are paired by position; fields beyond the last element must have a
    // declared default.
    if (i < items.size()) {
      value.*(f.member) = value_from<M>(items[i], r);
      ++consumed;
    } else if (!detail::apply_absent(f, value.*(f.member), true)) {
      r.fail_data_later("invalid length " + std::to_string(i) + ", expected " + with_elements(expected, n));
    }
  });
  // consumed can be smaller than items.size() only after every field has taken an element, so it
  // then equals the field count: five elements for three fields give "invalid length 5, expected 3
  // elements in sequence".
  if (items.size() > consumed) {
    r.fail_data_later("invalid length " + std::to_string(items.size()) + ", expected " +
                      (consumed == 1 ? std::string("1 element") : std::to_string(consumed) + " elements") +
                      " in sequence");
  }
  return value;
}

template <Record T>
T read_record(JsonReader& r) {
  // The first character that is not white space selects the form. A negative result means the text
  // has ended, which is reported as a syntax code and not as a value of the wrong type.
  const int c = r.peek_ws();
  if (c == '{') return r.in_map([&] { return record_from_map<T>(r); });
  if (c == '[') return r.in_seq([&] { return record_from_seq<T>(r); });
  if (c < 0) r.fail_peek(SyntaxCode::EofWhileParsingValue);
  r.fail_invalid_type(struct_expected<T>());
}

template <class T>
std::vector<T> read_list(JsonReader& r) {
  const int c = r.peek_ws();
  if (c != '[') {
    if (c < 0) r.fail_peek(SyntaxCode::EofWhileParsingValue);
    r.fail_invalid_type("a sequence");
  }
  return r.in_seq([&] {
    std::vector<T> items;
    bool first = true;
    while (r.next_element(first)) {
      // Taken before push_back, so the size is the index of the element about to be read.
      PathScope at(r, PathSegment::at(items.size()));
      items.push_back(read_value<T>(r));
    }
    return items;
  });
}

template <class A, class B>
std::pair<A, B> read_pair(JsonReader& r) {
  const int c = r.peek_ws();
  if (c != '[') {
    if (c < 0) r.fail_peek(SyntaxCode::EofWhileParsingValue);
    r.fail_invalid_type("a tuple of size 2");
  }
  return r.in_seq([&] {
    std::pair<A, B> out;
    bool first = true;
    if (!r.next_element(first)) r.fail_data_later("invalid length 0, expected a tuple of size 2");
    {
      PathScope at(r, PathSegment::at(0));
      out.first = read_value<A>(r);
    }
    // The scope of element 0 has closed by now, so a missing second element is reported against
    // the pair itself and not against "[0]".
    if (!r.next_element(first)) r.fail_data_later("invalid length 1, expected a tuple of size 2");
    {
      PathScope at(r, PathSegment::at(1));
      out.second = read_value<B>(r);
    }
    return out;
  });
}

// ---- tagged records ---------------------------------------------------------

// What the text of a tagged record gave: the chosen variant and the other
// members (object form) or the further elements (array form), set aside.
struct TaggedParts {
  // Index into the tag list, which is also the index of the variant's alternative; read_tagged
  // relies on the two being the same.
  std::size_t tag = 0;
  // Tells which container was filled: members when true, items when false. items leaves out the
  // tag element, so items[0] belongs to the variant's first field.
  bool object_form = true;
  std::vector<std::pair<std::string, Content>> members;
  std::vector<Content> items;
};

TaggedParts read_tagged_parts(JsonReader& r, std::string_view tagged_name, const std::vector<std::string_view>& tags);

template <class V>
struct VariantAlternatives;
// Lists the tags in the order of the variant's alternatives. That order links a tag found in the
// text to the type it selects, so the list must not be sorted or filtered.
template <class... A>
struct VariantAlternatives<std::variant<A...>> {
  static const std::vector<std::string_view>& tags() {
    // The views point into these strings, so both are static and the strings come first; the
    // returned reference stays valid for later calls.
    static const std::vector<std::string> owned = {snake_case(RecordSpec<A>::name)...};
    static const std::vector<std::string_view> views(owned.begin(), owned.end());
    return views;
  }
};

template <TaggedRecord T>
T read_tagged(JsonReader& r) {
  using V = decltype(std::declval<T&>().value);
  const auto& tags = VariantAlternatives<V>::tags();
  TaggedParts parts = read_tagged_parts(r, TaggedSpec<T>::name, tags);
  // The variant's fields are read once the whole document has been read; a
  // refusal here names the tagged field itself.
  T out{};
  // Turns the run-time tag into a compile-time alternative: one lambda per index is called and all
  // but the matching one return at once. With tag 1 of three, index 0 returns, index 1 reads and
  // emplaces its record, and index 2 returns.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          if (parts.tag != I) return;
          using A = std::variant_alternative_t<I, V>;
          if (parts.object_form) {
            // Emplacing by index keeps the choice exact even if two alternatives had the same
            // type.
            out.value.template emplace<I>(record_from_members<A>(parts.members, r));
          } else {
            out.value.template emplace<I>(
                record_from_items<A>(parts.items, r, struct_variant_expected(TaggedSpec<T>::name, RecordSpec<A>::name)));
          }
        }(),
        ...);
  }(std::make_index_sequence<std::variant_size_v<V>>{});
  return out;
}

// ---- dispatch ---------------------------------------------------------------

template <class T>
T read_value(JsonReader& r) {
  if constexpr (std::is_same_v<T, std::string>) {
    return read_text(r);
  } else if constexpr (std::is_same_v<T, bool>) {
    // bool has to come before the integral branches, since std::is_integral_v is true for it and
    // it would be read as an unsigned number.
    return read_bool(r);
  } else if constexpr (std::is_same_v<T, double>) {
    return read_f64(r);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    // The limits of T travel with the call so that the range is judged on the wide integer; for
    // int8_t they are -128 and 127. The cast then only narrows the type.
    return static_cast<T>(read_signed(r, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                      integer_expected<T>()));
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(read_unsigned(r, std::numeric_limits<T>::max(), integer_expected<T>()));
  } else if constexpr (std::is_same_v<T, core::Decimal>) {
    return read_decimal(r);
  } else if constexpr (std::is_same_v<T, core::Date>) {
    return read_date(r);
  } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
    return read_json_value(r);
  } else if constexpr (is_optional_v<T>) {
    // null is tried first, so the inner type is not asked to read it; its own refusals remain in
    // force for other values.
    if (read_null(r)) return std::nullopt;
    return T(read_value<typename T::value_type>(r));
  } else if constexpr (is_tristate_v<T>) {
    using Inner = std::remove_cvref_t<decltype(*std::declval<T&>().value)>;
    // An explicit null becomes T::null(), while an absent key without a declared default leaves
    // T{} through apply_absent; this keeps "set to null" and "not given" apart.
    if (read_null(r)) return T::null();
    return T::of(read_value<Inner>(r));
  } else if constexpr (is_vector_v<T>) {
    return read_list<typename T::value_type>(r);
  } else if constexpr (is_pair_v<T>) {
    return read_pair<typename T::first_type, typename T::second_type>(r);
  } else if constexpr (Record<T>) {
    return read_record<T>(r);
  } else if constexpr (PlainEnum<T>) {
    return enum_at<T>(read_enum_index(r, enum_names<T>()));
  } else if constexpr (TaggedRecord<T>) {
    return read_tagged<T>(r);
  } else {
    static_assert(dependent_false_v<T>, "no JSON reader for this type");
  }
}

// The counterpart of read_value for set-aside values, with its branches in the same order. It may
// move out of c, so a Content is to be converted once and not read afterwards.
template <class T>
T value_from(Content& c, JsonReader& r) {
  if constexpr (std::is_same_v<T, std::string>) {
    return text_from(c, r);
  } else if constexpr (std::is_same_v<T, bool>) {
    return bool_from(c, r);
  } else if constexpr (std::is_same_v<T, double>) {
    return f64_from(c, r);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return static_cast<T>(signed_from(c, r, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                      integer_expected<T>()));
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(unsigned_from(c, r, std::numeric_limits<T>::max(), integer_expected<T>()));
  } else if constexpr (std::is_same_v<T, core::Decimal>) {
    return decimal_from(c, r);
  } else if constexpr (std::is_same_v<T, core::Date>) {
    return date_from(c, r);
  } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
    return to_ordered_json(std::move(c));
  } else if constexpr (is_optional_v<T>) {
    if (c.kind == Content::Kind::Null) return std::nullopt;
    return T(value_from<typename T::value_type>(c, r));
  } else if constexpr (is_tristate_v<T>) {
    using Inner = std::remove_cvref_t<decltype(*std::declval<T&>().value)>;
    if (c.kind == Content::Kind::Null) return T::null();
    return T::of(value_from<Inner>(c, r));
  } else if constexpr (is_vector_v<T>) {
    if (c.kind != Content::Kind::Seq) r.fail_data_later(invalid_type(found_content(c), "a sequence"));
    T out;
    for (auto& item : c.items) out.push_back(value_from<typename T::value_type>(item, r));
    return out;
  } else if constexpr (is_pair_v<T>) {
    if (c.kind != Content::Kind::Seq) r.fail_data_later(invalid_type(found_content(c), "a tuple of size 2"));
    // The length is checked before either element is converted, so a list of one or three is
    // refused for its length even if its elements are wrong too.
    if (c.items.size() < 2) {
      r.fail_data_later("invalid length " + std::to_string(c.items.size()) + ", expected a tuple of size 2");
    }
    if (c.items.size() > 2) {
      r.fail_data_later("invalid length " + std::to_string(c.items.size()) + ", expected 2 elements in sequence");
    }
    return T(value_from<typename T::first_type>(c.items[0], r), value_from<typename T::second_type>(c.items[1], r));
  } else if constexpr (Record<T>) {
    if (c.kind == Content::Kind::Map) return record_from_members<T>(c.members, r);
    // Plain records name themselves as "struct ..." here, whereas read_tagged passes the "struct
    // variant ..." wording to the same function.
    if (c.kind == Content::Kind::Seq) return record_from_items<T>(c.items, r, struct_expected<T>());
    r.fail_data_later(invalid_type(found_content(c), struct_expected<T>()));
  } else if constexpr (PlainEnum<T>) {
    return enum_at<T>(enum_index_from(c, r, enum_names<T>()));
  } else {
    // There is no branch for tagged records, so a variant's field that is itself one stops the
    // build here.
    static_assert(dependent_false_v<T>, "no reader of set-aside values for this type");
  }
}

// The value a defaults_to_empty field takes: a record with each field at
// its default, else the value-initialised member.
template <class T>
T default_value_of() {
  if constexpr (Record<T>) {
    T value{};
    for_each_field_of<RecordSpec<T>>([&](const auto& f, std::size_t) {
      // Uses the object-form rule, so optional members without a declared default become empty; a
      // nested defaults_to_empty field comes back to this function.
      if (!detail::apply_absent(f, value.*(f.member), false)) {
        // Signals a wrong declaration, not a bad request, and only shows at run time, when the
        // default is first needed.
        throw std::logic_error("defaults_to_empty on a record with a required field");
      }
    });
    return value;
  } else {
    // Value initialisation gives an empty string or list, zero for numbers and false for bool.
    return T{};
  }
}

}  // namespace morvinta::http::records
