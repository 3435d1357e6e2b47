#pragma once
// The descriptor model: a record is a plain struct plus one table of fields,
// declared once beside its route module; reading (object and array form),
// writing and row mapping all follow that one table.
//
//   template <> struct RecordSpec<ReverseBody> {
//     static constexpr std::string_view name = "ReverseBody";
//     static constexpr auto fields = std::make_tuple(
//         field("company_id", &ReverseBody::company_id),         // optional<string>
//         field("id", &ReverseBody::id),                         // required
//         field("reason", &ReverseBody::reason, defaults_to_none));
//   };
//
// Presence follows from the member type and the options:
// - a plain member is required; a std::optional member is optional (absent
//   or null gives none); a Tristate member tells absent, null and a value
//   apart;
// - a default option makes the field "defaulted": an absent key takes the
//   default, and only a defaulted field may be left off the end of the
//   array form (so an optional field still needs its element, null or not,
//   unless it has defaults_to_none).
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace morvinta::http::records {

// Specialised per record, enumeration, tagged record and query record, in
// this namespace (or, qualified, in an enclosing one). A struct may instead
// describe itself, which keeps the table inside its route module's
// namespace:
//
//   struct ReverseBody {
//     ...members...
//     static constexpr std::string_view record_name = "ReverseBody";
//     static constexpr auto record_fields() {
//       return std::make_tuple(records::field("id", &ReverseBody::id), ...);
//     }
//   };
//
// (query_name/query_fields() for query records, tagged_name for tagged ones).
template <class T>
struct RecordSpec;
template <class T>
struct EnumSpec;
template <class T>
struct TaggedSpec;
template <class T>
struct QuerySpec;

template <class T>
  requires requires {
    { T::record_name } -> std::convertible_to<std::string_view>;
    T::record_fields();
  }
struct RecordSpec<T> {
  static constexpr std::string_view name = T::record_name;
  static constexpr auto fields = T::record_fields();
};

template <class T>
  requires requires {
    { T::query_name } -> std::convertible_to<std::string_view>;
    T::query_fields();
  }
struct QuerySpec<T> {
  static constexpr std::string_view name = T::query_name;
  static constexpr auto fields = T::query_fields();
};

template <class T>
  requires requires {
    { T::tagged_name } -> std::convertible_to<std::string_view>;
  }
struct TaggedSpec<T> {
  static constexpr std::string_view name = T::tagged_name;
};

template <class T>
concept Record = requires {
  { RecordSpec<T>::name } -> std::convertible_to<std::string_view>;
  RecordSpec<T>::fields;
};
template <class T>
concept PlainEnum = std::is_enum_v<T> && requires { EnumSpec<T>::variants; };
// A tagged record holds `value`, a std::variant of records whose RecordSpec
// names are the variant names ("AmountOver" is tagged "amount_over").
template <class T>
concept TaggedRecord = requires(T t) {
  { TaggedSpec<T>::name } -> std::convertible_to<std::string_view>;
  t.value;
};
template <class T>
concept QueryRecord = requires {
  { QuerySpec<T>::name } -> std::convertible_to<std::string_view>;
  QuerySpec<T>::fields;
};

// One variant of a plain enumeration: its value and its exact text.
template <class E>
struct EnumName {
  E value;
  std::string_view text;
};

// A value whose absence and null differ: not given (absent key), given as
// null, or given with a value.
template <class T>
struct Tristate {
  bool given = false;
  std::optional<T> value;

  static Tristate absent() { return {}; }
  static Tristate null() { return {true, std::nullopt}; }
  static Tristate of(T v) { return {true, std::move(v)}; }
  bool is_null() const noexcept { return given && !value; }
  friend bool operator==(const Tristate&, const Tristate&) = default;
};

// ---- options of a field ----------------------------------------------------

struct NoDefault {};
// Optional fields only: none when absent, and the element may be left off
// the end of the array form.
struct DefaultNone {};
inline constexpr DefaultNone defaults_to_none{};
// A literal default; texts are given as string views.
template <class V>
struct DefaultValue {
  V value;
};
template <class V>
constexpr DefaultValue<V> defaults_to(V value) {
  return {value};
}
constexpr DefaultValue<std::string_view> defaults_to(const char* text) { return {std::string_view(text)}; }
// A computed default (shared default providers).
template <class M>
struct DefaultWith {
  M (*make)();
};
template <class M>
constexpr DefaultWith<M> defaults_with(M (*make)()) {
  return {make};
}
// The empty value of the member: "", 0, false, an empty list, or a record
// with each of its fields at its default.
struct DefaultEmpty {};
inline constexpr DefaultEmpty defaults_to_empty{};

// Writing: leave the key out when the value is none (else it is null).
struct OmitWhenNone {};
inline constexpr OmitWhenNone omit_when_none{};
// Row mapping: the column to read, when it is not the field's name.
struct FromColumn {
  std::string_view name;
};
constexpr FromColumn from_column(std::string_view name) { return {name}; }
// Row mapping: the value taken when the column cannot be read.
template <class V>
struct OnReadFailure {
  V value;
};
template <class V>
constexpr OnReadFailure<V> on_read_failure(V value) {
  return {value};
}

template <class T>
inline constexpr bool is_default_option = false;
template <>
inline constexpr bool is_default_option<DefaultNone> = true;
template <class V>
inline constexpr bool is_default_option<DefaultValue<V>> = true;
template <class M>
inline constexpr bool is_default_option<DefaultWith<M>> = true;
template <>
inline constexpr bool is_default_option<DefaultEmpty> = true;

template <class T>
inline constexpr bool is_fail_option = false;
template <class V>
inline constexpr bool is_fail_option<OnReadFailure<V>> = true;

template <class C, class M, class Def = NoDefault, class Fail = NoDefault>
struct Field {
  using Owner = C;
  using Member = M;
  using Default = Def;
  using FailValue = Fail;

  std::string_view name;
  M C::*member;
  Def def{};
  Fail on_fail{};
  bool omit_when_none = false;
  std::string_view column{};

  static constexpr bool has_default = !std::is_same_v<Def, NoDefault>;
  constexpr std::string_view column_name() const { return column.empty() ? name : column; }
};

namespace detail {
constexpr NoDefault pick_default() { return {}; }
template <class First, class... Rest>
constexpr auto pick_default(First first, Rest... rest) {
  if constexpr (is_default_option<First>) {
    return first;
  } else {
    return pick_default(rest...);
  }
}
constexpr NoDefault pick_fail() { return {}; }
template <class First, class... Rest>
constexpr auto pick_fail(First first, Rest... rest) {
  if constexpr (is_fail_option<First>) {
    return first;
  } else {
    return pick_fail(rest...);
  }
}
template <class F, class O>
constexpr void apply_flag(F& f, O option) {
  if constexpr (std::is_same_v<O, OmitWhenNone>) {
    f.omit_when_none = true;
  } else if constexpr (std::is_same_v<O, FromColumn>) {
    f.column = option.name;
  }
}
}  // namespace detail

template <class C, class M, class... Options>
constexpr auto field(std::string_view name, M C::*member, Options... options) {
  static_assert((0 + ... + (is_default_option<Options> ? 1 : 0)) <= 1, "a field has at most one default");
  using Def = decltype(detail::pick_default(options...));
  using Fail = decltype(detail::pick_fail(options...));
  Field<C, M, Def, Fail> f{name, member, detail::pick_default(options...), detail::pick_fail(options...)};
  (detail::apply_flag(f, options), ...);
  return f;
}

// ---- type traits ------------------------------------------------------------

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;
template <class T>
inline constexpr bool is_tristate_v = false;
template <class T>
inline constexpr bool is_tristate_v<Tristate<T>> = true;
template <class T>
inline constexpr bool is_vector_v = false;
template <class T, class A>
inline constexpr bool is_vector_v<std::vector<T, A>> = true;
template <class T>
inline constexpr bool is_pair_v = false;
template <class A, class B>
inline constexpr bool is_pair_v<std::pair<A, B>> = true;
template <class T>
inline constexpr bool dependent_false_v = false;

// ---- walking a field table --------------------------------------------------

template <class Spec>
constexpr std::size_t field_count_of() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(Spec::fields)>>;
}

// Calls fn(field, index) for each field in declaration order.
template <class Spec, class Fn>
constexpr void for_each_field_of(Fn&& fn) {
  std::apply(
      [&](const auto&... f) {
        std::size_t i = 0;
        (fn(f, i++), ...);
      },
      Spec::fields);
}

// Calls fn(field) for the field at a run-time index.
template <class Spec, class Fn>
void visit_field_of(std::size_t index, Fn&& fn) {
  for_each_field_of<Spec>([&](const auto& f, std::size_t i) {
    if (i == index) fn(f);
  });
}

template <class Spec>
const std::array<std::string_view, field_count_of<Spec>()>& field_names_of() {
  static const auto names = [] {
    std::array<std::string_view, field_count_of<Spec>()> out{};
    for_each_field_of<Spec>([&](const auto& f, std::size_t i) { out[i] = f.name; });
    return out;
  }();
  return names;
}

// The index of the field whose key is exactly `key` (bytes, case), or the
// field count for a key that names no field.
template <class Spec>
std::size_t field_index_of(std::string_view key) {
  const auto& names = field_names_of<Spec>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == key) return i;
  }
  return names.size();
}

// ---- enumerations -----------------------------------------------------------

template <PlainEnum E>
const std::vector<std::string_view>& enum_names() {
  static const auto names = [] {
    std::vector<std::string_view> out;
    for (const auto& v : EnumSpec<E>::variants) out.push_back(v.text);
    return out;
  }();
  return names;
}

template <PlainEnum E>
std::string_view enum_text(E value) {
  for (const auto& v : EnumSpec<E>::variants) {
    if (v.value == value) return v.text;
  }
  return {};
}

// Exact, case-sensitive.
template <PlainEnum E>
std::optional<E> enum_from_text(std::string_view text) {
  for (const auto& v : EnumSpec<E>::variants) {
    if (v.text == text) return v.value;
  }
  return std::nullopt;
}

template <PlainEnum E>
E enum_at(std::size_t index) {
  return EnumSpec<E>::variants[index].value;
}

}  // namespace morvinta::http::records
