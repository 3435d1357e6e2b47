/*
 * Looks ids up in the record of those ever given and derives a free one from a stem.
 */
#include "storage-sqlite/company_ids.hpp"

#include <SQLiteCpp/Statement.h>

namespace morvinta::storage {

bool company_id_given(SQLite::Database& db, std::string_view id) {
  SQLite::Statement q(db, "SELECT 1 FROM company_ids_given WHERE id = ?1");
  q.bind(1, std::string(id));
  return q.executeStep();
}

std::string unused_company_id(SQLite::Database& db, std::string_view stem) {
  std::string id(stem);
  // With "acme" and "acme_2" given, the result is "acme_3".
  for (int n = 2; company_id_given(db, id); ++n) id = std::string(stem) + "_" + std::to_string(n);
  return id;
}

}  // namespace morvinta::storage
