/*
 * Joins conditions with AND and numbers their parameters in step with the stored values.
 */
#include "storage-sqlite/where_clause.hpp"

#include <fmt/format.h>

namespace morvinta::storage {

WhereClause& WhereClause::add(std::string condition) {
  // No parentheses are added, so a condition containing OR must bring its own.
  sql_ += sql_.empty() ? "" : " AND ";
  sql_ += condition;
  return *this;
}

WhereClause& WhereClause::add(std::string_view condition, Value value) {
  // Stored first, so the new size is this value's parameter number: the first gets ?1, the second
  // ?2.
  values_.push_back(std::move(value));
  return add(fmt::format(fmt::runtime(condition), fmt::format("?{}", values_.size())));
}

void WhereClause::bind(SQLite::Statement& stmt) const {
  int index = 1;
  for (const auto& value : values_) {
    std::visit([&](const auto& v) { stmt.bind(index, v); }, value);
    ++index;
  }
}

}  // namespace morvinta::storage
