/*
 * Writes a company's changed details with one UPDATE, whose placeholders keep or replace each
 * column, and then stores the chamber-of-commerce number as a settings row.
 */
#include "storage-sqlite/company_repo.hpp"

#include "core/text.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::storage {

namespace {

// The text trimmed; none when absent or blank.
std::optional<std::string> trimmed(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  std::string t = core::trim_unicode(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

bool update_company_details(Lease& conn, const std::string& id, const CompanyDetailsChange& change) {
  CachedQuery u(conn,
                "UPDATE companies SET name = COALESCE(?1, name), tax_ident = CASE WHEN ?2 THEN ?3 ELSE tax_ident END, "
                "street = CASE WHEN ?4 THEN ?5 ELSE street END, city = CASE WHEN ?6 THEN ?7 ELSE city END, "
                "postal_code = CASE WHEN ?8 THEN ?9 ELSE postal_code END, "
                "tax_registration_country = COALESCE(?10, tax_registration_country), "
                "country = COALESCE(?11, country) WHERE id = ?12");
  bind_optional(*u, 1, trimmed(change.name));
  int index = 2;
  // The order of this list must match the pairs ?2/?3 to ?8/?9: a flag that the field was given,
  // then its text. A street of only spaces binds ?4 = 1 and ?5 = NULL and is cleared; an absent
  // one binds ?4 = 0 and stays.
  for (const auto* field : {&change.tax_ident, &change.street, &change.city, &change.postal_code}) {
    u->bind(index++, field->has_value() ? 1 : 0);
    bind_optional(*u, index++, trimmed(*field));
  }
  bind_optional(*u, 10, trimmed(change.tax_registration_country));
  bind_optional(*u, 11, trimmed(change.country));
  u->bind(12, id);
  // SQLite counts matched rows even when no value differs, so 0 means that no company has the id.
  if (u->exec() == 0) return false;
  if (change.kvk_number) {
    CachedQuery k(conn,
                  "INSERT OR REPLACE INTO settings (company_id, key, value, description) "
                  "VALUES (?1, 'company_kvk', ?2, NULL)");
    k->bind(1, id);
    k->bind(2, core::trim_unicode(*change.kvk_number));
    k->exec();
  }
  return true;
}

}  // namespace morvinta::storage
