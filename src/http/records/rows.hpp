#pragma once
// Row mapping: query rows read into records by the same field tables that
// write them, so a list handler declares its record once:
//
//   auto items = map_rows<AccountRuleRow>(stmt);          // one record per row
//   return Response::json({{"items", to_json(items)}});
//
// A field is read from the column of its name (or from_column("...")) by
// the read type that its member type implies:
//   std::string text (NULL gives ""), std::optional<std::string> optional
//   text, std::int64_t integer (NULL 0), std::int32_t 32-bit integer, bool
//   non-zero integer (NULL false), double real (NULL 0.0), std::vector<
//   std::uint8_t> bytes of a BLOB or TEXT, nlohmann::ordered_json parsed JSON
//   text (the field's default, else null, when it does not parse), and
//   decimals, dates and plain enumerations from their stored text.
// Any other storage class, a missing column, text that is not UTF-8 or a
// 32-bit value out of range is a read failure: ApiError::Storage, unless the
// field names on_read_failure(value) (for parsed JSON text, a JSON text).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "http/records/field.hpp"
#include "http/records/reader.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/decimal.hpp"

namespace morvinta::http::records {

// The current row of a statement (after executeStep() returned true).
class Row {
 public:
  explicit Row(const SQLite::Statement& statement) : statement_(statement) {}

  // By name (exact, case-sensitive) or by position; both throw
  // ApiError::Storage on a read failure.
  std::string text(std::string_view column) const;
  std::optional<std::string> optional_text(std::string_view column) const;
  std::int64_t integer(std::string_view column) const;
  std::optional<std::int64_t> optional_integer(std::string_view column) const;
  std::int32_t integer32(std::string_view column) const;
  std::optional<std::int32_t> optional_integer32(std::string_view column) const;
  bool boolean(std::string_view column) const;
  double real(std::string_view column) const;
  std::vector<std::uint8_t> bytes(std::string_view column) const;
  // The stored text parsed as one JSON value; `fallback` when it is not.
  nlohmann::ordered_json json_text(std::string_view column, nlohmann::ordered_json fallback = nullptr) const;

  std::string text(int position) const;
  std::optional<std::string> optional_text(int position) const;
  std::int64_t integer(int position) const;
  std::optional<std::int64_t> optional_integer(int position) const;

  bool is_null(std::string_view column) const;
  int column_index(std::string_view column) const;  // throws ApiError::Storage when absent
  const SQLite::Statement& statement() const noexcept { return statement_; }

 private:
  std::optional<std::string> text_at(int index) const;
  std::optional<std::int64_t> integer_at(int index) const;
  int checked_position(int position) const;
  [[noreturn]] void failure(int index, std::string_view what) const;

  const SQLite::Statement& statement_;
};

template <class M>
M read_column(const Row& row, std::string_view column, [[maybe_unused]] const nlohmann::ordered_json* fallback) {
  if constexpr (std::is_same_v<M, std::string>) {
    return row.text(column);
  } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    return row.optional_text(column);
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    return row.integer(column);
  } else if constexpr (std::is_same_v<M, std::optional<std::int64_t>>) {
    return row.optional_integer(column);
  } else if constexpr (std::is_same_v<M, std::int32_t>) {
    return row.integer32(column);
  } else if constexpr (std::is_same_v<M, std::optional<std::int32_t>>) {
    return row.optional_integer32(column);
  } else if constexpr (std::is_same_v<M, bool>) {
    return row.boolean(column);
  } else if constexpr (std::is_same_v<M, double>) {
    return row.real(column);
  } else if constexpr (std::is_same_v<M, std::vector<std::uint8_t>>) {
    return row.bytes(column);
  } else if constexpr (std::is_same_v<M, nlohmann::ordered_json>) {
    return row.json_text(column, fallback != nullptr ? *fallback : nlohmann::ordered_json(nullptr));
  } else if constexpr (is_optional_v<M>) {
    if (row.is_null(column)) return std::nullopt;
    return M(read_column<typename M::value_type>(row, column, fallback));
  } else if constexpr (std::is_same_v<M, core::Decimal>) {
    const std::string text = row.text(column);
    if (auto d = core::Decimal::try_parse(text)) return *d;
    throw core::ApiError::storage("column " + std::string(column) + ": not a decimal: " + text);
  } else if constexpr (std::is_same_v<M, core::Date>) {
    const std::string text = row.text(column);
    if (auto d = core::Date::try_parse(text)) return *d;
    throw core::ApiError::storage("column " + std::string(column) + ": not a date: " + text);
  } else if constexpr (PlainEnum<M>) {
    const std::string text = row.text(column);
    if (auto v = enum_from_text<M>(text)) return *v;
    throw core::ApiError::storage("column " + std::string(column) + ": unknown variant: " + text);
  } else {
    static_assert(dependent_false_v<M>, "no read type for this member");
  }
}

// The record of the current row.
template <Record T>
T read_row(const Row& row) {
  T value{};
  for_each_field_of<RecordSpec<T>>([&](const auto& f, std::size_t) {
    using F = std::remove_cvref_t<decltype(f)>;
    using M = typename F::Member;
    std::optional<nlohmann::ordered_json> fallback;
    if constexpr (std::is_same_v<M, nlohmann::ordered_json> && F::has_default) {
      fallback.emplace();
      detail::apply_absent(f, *fallback, false);
    }
    if constexpr (std::is_same_v<typename F::FailValue, NoDefault>) {
      value.*(f.member) = read_column<M>(row, f.column_name(), fallback ? &*fallback : nullptr);
    } else {
      try {
        value.*(f.member) = read_column<M>(row, f.column_name(), fallback ? &*fallback : nullptr);
      } catch (const core::ApiError& e) {
        if (e.kind() != core::ApiErrorKind::Storage) throw;
        if constexpr (std::is_same_v<M, nlohmann::ordered_json> &&
                      std::is_convertible_v<decltype(f.on_fail.value), std::string_view>) {
          // A parsed-JSON field falls back to the value of a JSON text.
          value.*(f.member) = nlohmann::ordered_json::parse(std::string_view(f.on_fail.value));
        } else if constexpr (std::is_same_v<decltype(f.on_fail.value), std::string_view>) {
          value.*(f.member) = M(std::string(f.on_fail.value));
        } else {
          value.*(f.member) = static_cast<M>(f.on_fail.value);
        }
      }
    }
  });
  return value;
}

// Steps through the statement and maps every row, in row order.
template <Record T>
std::vector<T> map_rows(SQLite::Statement& statement) {
  std::vector<T> out;
  while (statement.executeStep()) out.push_back(read_row<T>(Row(statement)));
  return out;
}

}  // namespace morvinta::http::records
