#pragma once
// The WHERE clause of a list query with optional filters, built from the
// filters actually given, so that SQLite picks the indexes that fit them
// (a condition such as "(?2 = 0 OR col = ?3)" keeps it from using any).
// Every value is still a bound parameter.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <SQLiteCpp/Statement.h>

namespace morvinta::storage {

class WhereClause {
 public:
  using Value = std::variant<std::string, std::int64_t>;

  // A condition that always applies, without values.
  WhereClause& add(std::string condition);
  // A condition whose "{}" (or "{0}", when it is written more than once)
  // stands for the one value, bound as the next numbered parameter.
  WhereClause& add(std::string_view condition, Value value);

  // The conditions joined by AND; "1" when there are none.
  std::string sql() const { return sql_.empty() ? "1" : sql_; }
  // Binds the values as ?1, ?2, ... in the order they were added.
  void bind(SQLite::Statement& stmt) const;
  // The number of the first parameter after the conditions' own.
  int next_parameter() const { return static_cast<int>(values_.size()) + 1; }

 private:
  std::string sql_;
  std::vector<Value> values_;
};

}  // namespace morvinta::storage
