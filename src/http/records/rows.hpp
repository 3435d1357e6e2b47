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
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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

// A column of a statement found by name once, for every row it reads:
// `index` is -1 when the statement has no column of that name (a read
// of it fails as a read by name does).
struct ColumnAt {
  int index = -1;
  std::string_view name;
};

// The current row of a statement (after executeStep() returned true).
class Row {
 public:
  explicit Row(const SQLite::Statement& statement) : statement_(statement) {}

  // By name (exact, case-sensitive), by a column found before, or by
  // position; all throw ApiError::Storage on a read failure.
  std::string text(std::string_view column) const { return text(at(column)); }
  std::optional<std::string> optional_text(std::string_view column) const { return optional_text(at(column)); }
  std::int64_t integer(std::string_view column) const { return integer(at(column)); }
  std::optional<std::int64_t> optional_integer(std::string_view column) const { return optional_integer(at(column)); }
  std::int32_t integer32(std::string_view column) const { return integer32(at(column)); }
  std::optional<std::int32_t> optional_integer32(std::string_view column) const {
    return optional_integer32(at(column));
  }
  bool boolean(std::string_view column) const { return boolean(at(column)); }
  double real(std::string_view column) const { return real(at(column)); }
  std::vector<std::uint8_t> bytes(std::string_view column) const { return bytes(at(column)); }
  // The stored text parsed as one JSON value; `fallback` when it is not.
  nlohmann::ordered_json json_text(std::string_view column, nlohmann::ordered_json fallback = nullptr) const {
    return json_text(at(column), std::move(fallback));
  }
  bool is_null(std::string_view column) const { return is_null(at(column)); }

  std::string text(ColumnAt column) const;
  std::optional<std::string> optional_text(ColumnAt column) const;
  std::int64_t integer(ColumnAt column) const;
  std::optional<std::int64_t> optional_integer(ColumnAt column) const;
  std::int32_t integer32(ColumnAt column) const;
  std::optional<std::int32_t> optional_integer32(ColumnAt column) const;
  bool boolean(ColumnAt column) const;
  double real(ColumnAt column) const;
  std::vector<std::uint8_t> bytes(ColumnAt column) const;
  nlohmann::ordered_json json_text(ColumnAt column, nlohmann::ordered_json fallback = nullptr) const;
  bool is_null(ColumnAt column) const;

  std::string text(int position) const;
  std::optional<std::string> optional_text(int position) const;
  std::int64_t integer(int position) const;
  std::optional<std::int64_t> optional_integer(int position) const;

  int column_index(std::string_view column) const;  // throws ApiError::Storage when absent
  // The column of that name, or index -1 when the statement has none.
  ColumnAt find(std::string_view column) const;
  const SQLite::Statement& statement() const noexcept { return statement_; }

 private:
  ColumnAt at(std::string_view column) const { return {column_index(column), column}; }
  int checked(ColumnAt column) const;  // throws ApiError::Storage for index -1
  std::optional<std::string> text_at(int index) const;
  std::optional<std::int64_t> integer_at(int index) const;
  int checked_position(int position) const;
  [[noreturn]] void failure(int index, std::string_view what) const;

  const SQLite::Statement& statement_;
};

template <class M>
M read_column(const Row& row, ColumnAt column, [[maybe_unused]] const nlohmann::ordered_json* fallback) {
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
    throw core::ApiError::storage("column " + std::string(column.name) + ": not a decimal: " + text);
  } else if constexpr (std::is_same_v<M, core::Date>) {
    const std::string text = row.text(column);
    if (auto d = core::Date::try_parse(text)) return *d;
    throw core::ApiError::storage("column " + std::string(column.name) + ": not a date: " + text);
  } else if constexpr (PlainEnum<M>) {
    const std::string text = row.text(column);
    if (auto v = enum_from_text<M>(text)) return *v;
    throw core::ApiError::storage("column " + std::string(column.name) + ": unknown variant: " + text);
  } else {
    static_assert(dependent_false_v<M>, "no read type for this member");
  }
}

template <class M>
M read_column(const Row& row, std::string_view column, const nlohmann::ordered_json* fallback) {
  return read_column<M>(row, ColumnAt{row.column_index(column), column}, fallback);
}

// The columns of a record's fields in a statement, in field order, found
// once for all the rows the statement reads.
template <Record T>
std::array<ColumnAt, field_count_of<RecordSpec<T>>()> record_columns(const Row& row) {
  std::array<ColumnAt, field_count_of<RecordSpec<T>>()> out{};
  for_each_field_of<RecordSpec<T>>([&](const auto& f, std::size_t i) { out[i] = row.find(f.column_name()); });
  return out;
}

// The record of the current row, each field from its column in `columns`
// (record_columns).
template <Record T>
T read_row(const Row& row, const std::array<ColumnAt, field_count_of<RecordSpec<T>>()>& columns) {
  T value{};
  for_each_field_of<RecordSpec<T>>([&](const auto& f, std::size_t i) {
    using F = std::remove_cvref_t<decltype(f)>;
    using M = typename F::Member;
    std::optional<nlohmann::ordered_json> fallback;
    if constexpr (std::is_same_v<M, nlohmann::ordered_json> && F::has_default) {
      fallback.emplace();
      detail::apply_absent(f, *fallback, false);
    }
    if constexpr (std::is_same_v<typename F::FailValue, NoDefault>) {
      value.*(f.member) = read_column<M>(row, columns[i], fallback ? &*fallback : nullptr);
    } else {
      try {
        value.*(f.member) = read_column<M>(row, columns[i], fallback ? &*fallback : nullptr);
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

// The record of the current row.
template <Record T>
T read_row(const Row& row) {
  return read_row<T>(row, record_columns<T>(row));
}

// Steps through the statement and maps every row, in row order; each
// field's column is found once, on the first row.
template <Record T>
std::vector<T> map_rows(SQLite::Statement& statement) {
  std::vector<T> out;
  if (!statement.executeStep()) return out;
  const Row row(statement);
  const auto columns = record_columns<T>(row);
  do {
    out.push_back(read_row<T>(row, columns));
  } while (statement.executeStep());
  return out;
}

}  // namespace morvinta::http::records
