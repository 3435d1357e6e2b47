#pragma once
// A test-only catalogue of every record, query record and tagged record that
// src/ declares: name, module, kind and the fields in declaration order with
// their presence, type and default, all read off the field tables
// themselves. The record tables write these out in their own words, each
// through a small formatter over `describe<T>()`.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "http/records/field.hpp"
#include "http/records/writer.hpp"

namespace morvinta::records_catalogue {

enum class Kind { Record, Query, Tagged };
// How a field may be absent: required; optional (absent or null is none);
// defaulted (absent takes its default); three-state (absent, null and a
// value differ).
enum class Presence { Required, Optional, Defaulted, ThreeState };

// A member's type, free of any table's words.
struct TypeForm {
  enum class Base {
    Text, Boolean, Integer, Float, Decimal, Date, Json,
    Optional, ThreeState, List, Pair, Record, Tagged, Enumeration, Other
  };
  Base base = Base::Other;
  std::size_t bits = 0;    // integers and floating-point numbers
  bool is_signed = true;   // integers
  std::string name;        // records, tagged records and enumerations
  std::vector<TypeForm> of;  // what an optional, three-state or list holds; a pair's two
  friend bool operator==(const TypeForm&, const TypeForm&) = default;
};

// The words one table uses for types; `words_of` writes a form with them.
struct TypeWords {
  // Text, boolean, floating-point, decimal, date, JSON, and (Other) the rest.
  std::map<TypeForm::Base, std::string> plain;
  std::string (*integer)(const TypeForm&);
  std::string (*optional)(const std::string& inner);
  std::string (*three_state)(const std::string& inner);
  std::string (*list)(const std::string& inner);
  std::string (*pair)(const std::string& first, const std::string& second);
  std::string (*named)(const TypeForm&);  // records, tagged records, enumerations
};
std::string words_of(const TypeForm& form, const TypeWords& words);

// Where a field's default comes from: none; none for an optional field; the
// member's empty value; a literal; a function.
enum class DefaultKind { None, NoneValue, Empty, Literal, Computed };

struct FieldInfo {
  std::string name;
  Presence presence = Presence::Required;
  // A default option is set: the element may be left off the end of the
  // array form (also true for an optional field with a default of none).
  bool has_default = false;
  // "text", "int32", "int64", "uint32", "uint8", "boolean", "decimal", the
  // name of a nested record, "list of ..." or "value".
  std::string type;
  TypeForm form;
  DefaultKind default_kind = DefaultKind::None;
  // The default as the member's JSON value (an optional's inner value for a
  // literal); null where there is none.
  nlohmann::ordered_json default_value;
  // The literal was given as text: tables quote it as written.
  bool default_is_text = false;
  friend bool operator==(const FieldInfo&, const FieldInfo&) = default;
};

struct Declaration {
  std::string name;
  std::string module;  // folder under src/modules, or "http"
  Kind kind = Kind::Record;
  std::vector<FieldInfo> fields;      // records and query records
  std::vector<std::string> variants;  // tagged records: the variant names
};

// A declaration the catalogue cannot reach: a record local to one source file.
struct LocalDeclaration {
  std::string name;
  std::string module;
  std::string file;  // relative to src/
  std::string reason;
};

std::string_view kind_text(Kind kind);
std::string_view presence_text(Presence presence);
// "company_id text optional, year int32 required, ..."
std::string field_list_text(const Declaration& d);
// The catalogue's word for a type (see FieldInfo::type).
std::string type_text(const TypeForm& form);

namespace detail {

template <class T>
struct is_variant : std::false_type {};
template <class... A>
struct is_variant<std::variant<A...>> : std::true_type {};

template <class M>
TypeForm form_of() {
  using namespace http::records;
  using B = TypeForm::Base;
  if constexpr (std::is_reference_v<M> || std::is_const_v<M>) {
    return form_of<std::remove_cvref_t<M>>();
  } else if constexpr (is_optional_v<M>) {
    return {B::Optional, 0, true, {}, {form_of<typename M::value_type>()}};
  } else if constexpr (is_tristate_v<M>) {
    return {B::ThreeState, 0, true, {}, {form_of<std::remove_cvref_t<decltype(*std::declval<M&>().value)>>()}};
  } else if constexpr (std::is_same_v<M, std::string>) {
    return {B::Text};
  } else if constexpr (std::is_same_v<M, bool>) {
    return {B::Boolean};
  } else if constexpr (std::is_integral_v<M>) {
    return {B::Integer, sizeof(M) * 8, std::is_signed_v<M>};
  } else if constexpr (std::is_floating_point_v<M>) {
    return {B::Float, sizeof(M) * 8};
  } else if constexpr (std::is_same_v<M, core::Decimal>) {
    return {B::Decimal};
  } else if constexpr (std::is_same_v<M, core::Date>) {
    return {B::Date};
  } else if constexpr (std::is_same_v<M, nlohmann::ordered_json> || std::is_same_v<M, nlohmann::json>) {
    return {B::Json};
  } else if constexpr (is_vector_v<M>) {
    return {B::List, 0, true, {}, {form_of<typename M::value_type>()}};
  } else if constexpr (is_pair_v<M>) {
    return {B::Pair, 0, true, {}, {form_of<typename M::first_type>(), form_of<typename M::second_type>()}};
  } else if constexpr (Record<M>) {
    return {B::Record, 0, true, std::string(RecordSpec<M>::name)};
  } else if constexpr (TaggedRecord<M>) {
    return {B::Tagged, 0, true, std::string(TaggedSpec<M>::name)};
  } else if constexpr (PlainEnum<M>) {
    return {B::Enumeration, 0, true, std::string(EnumSpec<M>::name)};
  } else {
    return {B::Other};
  }
}

// Where the default of field `f` comes from, and its value.
template <class F>
void read_default(const F& f, FieldInfo& info) {
  using namespace http::records;
  using M = typename F::Member;
  using Def = typename F::Default;
  if constexpr (std::is_same_v<Def, NoDefault>) {
    info.default_kind = DefaultKind::None;
  } else if constexpr (std::is_same_v<Def, DefaultNone>) {
    info.default_kind = DefaultKind::NoneValue;
  } else if constexpr (std::is_same_v<Def, DefaultEmpty>) {
    info.default_kind = DefaultKind::Empty;
    info.default_value = to_json_value(default_value_of<M>());
  } else if constexpr (requires { f.def.make; }) {
    info.default_kind = DefaultKind::Computed;
    info.default_value = to_json_value(M(f.def.make()));
  } else {
    info.default_kind = DefaultKind::Literal;
    using V = decltype(f.def.value);
    if constexpr (std::is_same_v<V, std::string_view>) {
      info.default_is_text = true;
      info.default_value = std::string(f.def.value);
    } else if constexpr (is_optional_v<M>) {
      info.default_value = to_json_value(typename M::value_type(f.def.value));
    } else {
      info.default_value = to_json_value(static_cast<M>(f.def.value));
    }
  }
}

template <class Spec>
std::vector<FieldInfo> fields_of() {
  std::vector<FieldInfo> out;
  http::records::for_each_field_of<Spec>([&](const auto& f, std::size_t) {
    using F = std::remove_cvref_t<decltype(f)>;
    using M = typename F::Member;
    FieldInfo info;
    info.name = std::string(f.name);
    info.has_default = F::has_default;
    if constexpr (http::records::is_tristate_v<M>) {
      info.presence = Presence::ThreeState;
    } else if constexpr (http::records::is_optional_v<M>) {
      info.presence = Presence::Optional;
    } else if constexpr (F::has_default) {
      info.presence = Presence::Defaulted;
    } else {
      info.presence = Presence::Required;
    }
    info.form = form_of<M>();
    info.type = type_text(info.form);
    read_default(f, info);
    out.push_back(std::move(info));
  });
  return out;
}

template <class V>
struct variant_names;
template <class... A>
struct variant_names<std::variant<A...>> {
  static std::vector<std::string> get() {
    std::vector<std::string> out;
    (out.push_back(std::string(http::records::RecordSpec<A>::name)), ...);
    return out;
  }
};

}  // namespace detail

// The catalogue entry of T, whose declaration lives in `module`.
template <class T>
Declaration describe(std::string_view module = {}) {
  using namespace http::records;
  static_assert((QueryRecord<T> ? 1 : 0) + (Record<T> ? 1 : 0) + (TaggedRecord<T> ? 1 : 0) == 1,
                "a type is described as exactly one kind of record");
  Declaration d;
  d.module = std::string(module);
  if constexpr (QueryRecord<T>) {
    d.kind = Kind::Query;
    d.name = std::string(QuerySpec<T>::name);
    d.fields = detail::fields_of<QuerySpec<T>>();
  } else if constexpr (Record<T>) {
    d.kind = Kind::Record;
    d.name = std::string(RecordSpec<T>::name);
    d.fields = detail::fields_of<RecordSpec<T>>();
  } else {
    d.kind = Kind::Tagged;
    d.name = std::string(TaggedSpec<T>::name);
    d.variants = detail::variant_names<std::remove_cvref_t<decltype(std::declval<T>().value)>>::get();
  }
  return d;
}

// ---- what the API promises ----------------------------------------------

// The request bodies and nested records of the API with the number of keys
// of each: name (qualified where several modules use it), the module that
// declares it here, and its key count.
struct ListedRecord {
  std::string name;
  std::string module;
  std::size_t keys;
};

// A query record as the API promises it: its name there, the declaration
// that serves it here, and its keys in order ("key type", "required" where
// the reader refuses its absence; a parenthesis names the routes that
// require a key the record holds as optional). Where the declaration differs
// on purpose, its keys and the reason follow.
struct ListedQuery {
  std::string name;
  std::string declared_as;
  std::string module;
  std::string keys;
  std::string declared_keys;
  std::string why;
};

// The records that the routes write, the core records and those built from
// query rows, with their keys in written order.
struct ListedRow {
  std::string name;
  std::string keys;
  std::string declared_keys;  // where the declaration differs on purpose
  std::string why;
};

const std::vector<ListedRecord>& listed_bodies();

const std::vector<ListedRecord>& listed_nested_records();

// The query records of the route modules, by the names their routes give.
const std::vector<ListedQuery>& listed_route_queries();

// The same records by the names of the shared payloads.
const std::vector<ListedQuery>& listed_shared_queries();

const std::vector<ListedRow>& listed_rows();

// Every declaration of src/ that a test can reach, one entry each.
const std::vector<Declaration>& catalogue();
// The declarations local to one source file, by name.
const std::vector<LocalDeclaration>& local_declarations();

}  // namespace morvinta::records_catalogue
