#pragma once
// A test-only catalogue of every record, query record and tagged record that
// src/ declares: name, module, kind and the fields in declaration order with
// their presence, all read off the field tables themselves.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/decimal.hpp"
#include "http/records/field.hpp"

namespace morvinta::records_catalogue {

enum class Kind { Record, Query, Tagged };
// How a field may be absent: required; optional (absent or null is none);
// defaulted (absent takes its default); three-state (absent, null and a
// value differ).
enum class Presence { Required, Optional, Defaulted, ThreeState };

struct FieldInfo {
  std::string name;
  Presence presence = Presence::Required;
  // A default option is set: the element may be left off the end of the
  // array form (also true for an optional field with a default of none).
  bool has_default = false;
  // "text", "int32", "int64", "uint32", "uint8", "boolean", "decimal", the
  // name of a nested record, "list of ..." or "value".
  std::string type;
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

namespace detail {

template <class T>
struct is_variant : std::false_type {};
template <class... A>
struct is_variant<std::variant<A...>> : std::true_type {};

template <class M>
std::string type_word() {
  using namespace http::records;
  if constexpr (is_optional_v<M>) {
    return type_word<typename M::value_type>();
  } else if constexpr (is_tristate_v<M>) {
    return type_word<decltype(std::declval<M>().value.value())>();
  } else if constexpr (std::is_reference_v<M> || std::is_const_v<M>) {
    return type_word<std::remove_cvref_t<M>>();
  } else if constexpr (std::is_same_v<M, std::string>) {
    return "text";
  } else if constexpr (std::is_same_v<M, bool>) {
    return "boolean";
  } else if constexpr (std::is_same_v<M, std::int32_t>) {
    return "int32";
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    return "int64";
  } else if constexpr (std::is_same_v<M, std::uint32_t>) {
    return "uint32";
  } else if constexpr (std::is_same_v<M, std::uint8_t>) {
    return "uint8";
  } else if constexpr (std::is_same_v<M, std::int16_t>) {
    return "int16";
  } else if constexpr (std::is_same_v<M, std::uint16_t>) {
    return "uint16";
  } else if constexpr (std::is_same_v<M, std::uint64_t>) {
    return "uint64";
  } else if constexpr (std::is_floating_point_v<M>) {
    return "float";
  } else if constexpr (std::is_same_v<M, core::Decimal>) {
    return "decimal";
  } else if constexpr (is_vector_v<M>) {
    return "list of " + type_word<typename M::value_type>();
  } else if constexpr (Record<M>) {
    return std::string(RecordSpec<M>::name);
  } else if constexpr (TaggedRecord<M>) {
    return std::string(TaggedSpec<M>::name);
  } else if constexpr (PlainEnum<M>) {
    return "enumeration";
  } else {
    return "value";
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
    info.type = type_word<M>();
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
Declaration describe(std::string_view module) {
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

// Written records that their handlers still build key by key instead of
// through a declared record.
const std::set<std::string>& rows_built_by_hand();

// Every declaration of src/ that a test can reach, one entry each.
const std::vector<Declaration>& catalogue();
// The declarations local to one source file, by name.
const std::vector<LocalDeclaration>& local_declarations();

}  // namespace morvinta::records_catalogue
