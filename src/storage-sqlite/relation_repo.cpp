/*
 * Stores, reads and deletes relations together with their bank accounts, which live in a second
 * table. The writing functions come in pairs: the one taking a Pool leases a connection, opens a
 * write transaction, calls the one taking a Lease and commits, while the Lease form runs inside a
 * transaction the caller already holds. Inserts and updates share one numbering of SQL parameters
 * and one routine that adds the accounts. Neither calls settle_relation, so a caller cleans the
 * relation with it before storing.
 */
#include "storage-sqlite/relation_repo.hpp"

#include <unordered_map>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/code_fields.hpp"
#include "core/text.hpp"
#include "storage-sqlite/rows.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::storage {

namespace {

// Fixed columns only: the caller's text never reaches the SQL.
const char* sort_column(const std::optional<std::string>& sort_by) {
  // An absent sort_by equals none of these names and ends at id, as an unknown one does. The
  // result is pasted into ORDER BY, where a bound parameter could not name a column.
  if (sort_by == "name") return "name";
  if (sort_by == "telephone") return "telephone";
  if (sort_by == "tax_ident") return "tax_ident";
  if (sort_by == "email") return "email";
  if (sort_by == "city") return "street_address_city";
  return "id";
}

std::vector<core::BankAccount> bank_accounts(Lease& conn, std::string_view company_id,
                                             std::string_view relation_id) {
  CachedQuery q(conn,
                "SELECT account_nr, bank_id FROM relation_bank_accounts WHERE company_id = ?1 AND relation_id = ?2 "
                "ORDER BY account_nr");
  q->bind(1, std::string(company_id));
  q->bind(2, std::string(relation_id));
  return read_all(*q, row_to_bank_account);
}

// The numbers are shared by the INSERT and the UPDATE: ?1 and ?2 are the key, which the UPDATE
// uses only in its WHERE, and ?3 to ?19 are the values. A new column has to be added here and in
// both SQL texts under the same number.
void bind_relation(SQLite::Statement& stmt, const core::Relation& r) {
  stmt.bind(1, r.company_id);
  stmt.bind(2, r.id);
  stmt.bind(3, r.name);
  bind_optional(stmt, 4, r.contact);
  bind_optional(stmt, 5, r.telephone);
  bind_optional(stmt, 6, r.fax);
  bind_optional(stmt, 7, r.email);
  bind_optional(stmt, 8, r.website);
  bind_optional(stmt, 9, r.commerce_nr);
  stmt.bind(10, r.tax_registration_country);
  bind_optional(stmt, 11, r.tax_ident);
  stmt.bind(12, r.street_address.street);
  stmt.bind(13, r.street_address.city);
  stmt.bind(14, r.street_address.postal_code);
  stmt.bind(15, r.street_address.country);
  if (r.postal_address) {
    stmt.bind(16, r.postal_address->street);
    stmt.bind(17, r.postal_address->city);
    stmt.bind(18, r.postal_address->postal_code);
    stmt.bind(19, r.postal_address->country);
  } else {
    // bind with an index alone sets NULL. Resetting an SQLite statement keeps its old bindings, so
    // setting all four explicitly keeps a previous relation's postal address out of this row.
    for (int i = 16; i <= 19; ++i) stmt.bind(i);
  }
}

// Only adds accounts; update_relation clears the old ones first. A refusal can come after the
// relation's row and some accounts are already written, so the caller's transaction has to be
// rolled back when this throws. The blanks are left out for the length check alone: a number of 35
// characters plus 8 spaces passes and is stored with its spaces.
void insert_bank_accounts(Lease& conn, const core::Relation& r) {
  for (const auto& account : r.bank_accounts) {
    // Audit files carry bank accounts as identifiers of at most 35 characters.
    core::refuse_long_identifier("Bank account", core::without_spaces(account.account_nr));
    if (account.bank_id) core::refuse_long_identifier("Bank id", *account.bank_id);
    CachedQuery q(conn,
                  "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr, bank_id) "
                  "VALUES (?1, ?2, ?3, ?4)");
    q->bind(1, r.company_id);
    q->bind(2, r.id);
    q->bind(3, account.account_nr);
    bind_optional(*q, 4, account.bank_id);
    q->exec();
  }
}

}  // namespace

std::optional<core::Relation> get_relation(Pool& pool, std::string_view company_id, std::string_view relation_id) {
  return with_storage_errors([&]() -> std::optional<core::Relation> {
    auto lease = pool.acquire();
    std::optional<core::Relation> relation;
    {
      CachedQuery q(lease, "SELECT * FROM relations WHERE company_id = ?1 AND id = ?2");
      q->bind(1, std::string(company_id));
      q->bind(2, std::string(relation_id));
      // No relation means no second query. Otherwise the row is copied out and this statement's
      // scope ends before the accounts are read on the same connection.
      if (!q->executeStep()) return std::nullopt;
      relation = row_to_relation(*q);
    }
    relation->bank_accounts = bank_accounts(lease, company_id, relation_id);
    return relation;
  });
}

std::vector<core::BankAccount> list_relation_bank_accounts(Pool& pool, std::string_view company_id,
                                                           std::string_view relation_id) {
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    return bank_accounts(lease, company_id, relation_id);
  });
}

PaginatedResult<core::Relation> list_relations(Pool& pool, std::string_view company_id,
                                               const std::optional<std::string>& search, const Pagination& page) {
  return with_storage_errors([&] {
    PaginatedResult<core::Relation> result;
    result.page = page.page;
    result.per_page = page.per_page;
    // The clause is fixed text and the search term travels only as ?2, which serves both name and
    // id. An empty search still adds the clause; only an absent one drops it.
    const char* clause = search ? "AND (name LIKE ?2 ESCAPE '\\' OR id LIKE ?2 ESCAPE '\\')" : "";
    const std::string pattern = search ? like_contains(*search) : std::string();
    auto lease = pool.acquire();
    {
      CachedQuery count(lease, fmt::format("SELECT COUNT(*) FROM relations WHERE company_id = ?1 {}", clause));
      count->bind(1, std::string(company_id));
      // Without a search this statement has ?1 as its only parameter, and binding a second would
      // fail.
      if (search) count->bind(2, pattern);
      count->executeStep();
      result.total = count->getColumn(0).getInt64();
    }
    // The page's rows are named by rowid, so that one query reads the bank
    // accounts of the whole page.
    std::vector<std::int64_t> rowids;
    {
      CachedQuery rows(lease, fmt::format("SELECT rowid AS page_rowid, * FROM relations WHERE company_id = ?1 {} "
                                          "ORDER BY {} {} LIMIT ?3 OFFSET ?4",
                                          clause, sort_column(page.sort_by), page.sort_dir == "desc" ? "DESC" : "ASC"));
      rows->bind(1, std::string(company_id));
      // Bound even without a search: ?3 and ?4 are in the text, so SQLite counts four parameters
      // and index 2 is valid though nothing reads it.
      rows->bind(2, pattern);
      rows->bind(3, static_cast<std::int64_t>(page.per_page));
      rows->bind(4, page_offset(page));
      while (rows->executeStep()) {
        rowids.push_back(rows->getColumn("page_rowid").getInt64());
        result.items.push_back(row_to_relation(*rows));
      }
    }
    // A page past the end still reports the total: with 12 relations and 10 to a page, page 3
    // returns no items and a total of 12.
    if (result.items.empty()) return result;
    // The map points into result.items, so nothing may be added to or moved within that vector
    // from here on. The id alone is enough as key because the whole page belongs to one company.
    std::unordered_map<std::string, core::Relation*> by_id;
    for (auto& relation : result.items) by_id.emplace(relation.id, &relation);
    // The rowids go in as one JSON array, so the SQL text stays the same for any page size.
    // Sorting by account number within a relation gives the same order as bank_accounts.
    CachedQuery accounts(lease,
                         "SELECT b.relation_id, b.account_nr, b.bank_id FROM relation_bank_accounts b "
                         "JOIN relations r ON r.company_id = b.company_id AND r.id = b.relation_id "
                         "WHERE r.rowid IN (SELECT value FROM json_each(?1)) ORDER BY b.relation_id, b.account_nr");
    accounts->bind(1, json_key_list(rowids));
    while (accounts->executeStep()) {
      by_id.at(accounts->getColumn(0).getString())->bank_accounts.push_back(row_to_bank_account(*accounts));
    }
    return result;
  });
}

void insert_relation(Pool& pool, const core::Relation& relation) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    insert_relation(lease, relation);
    tx.commit();
  });
}

// Changes the relation in place, step by step, so a throw can leave it half settled: a blank
// contact may already be gone when a bad country is refused. Name and id are trimmed only for the
// test and keep any surrounding blanks.
void settle_relation(core::Relation& relation) {
  if (core::trim_unicode(relation.name).empty()) throw core::ApiError::validation("Relation name cannot be empty");
  if (core::trim_unicode(relation.id).empty()) throw core::ApiError::validation("Relation ID cannot be empty");
  core::refuse_uncarried_characters("Relation name", relation.name);
  // Written as empty elements these would make invoices and audit files
  // their receivers refuse; blank says nothing, so nothing is kept.
  for (auto* text : {&relation.contact, &relation.telephone, &relation.fax, &relation.email, &relation.website,
                     &relation.commerce_nr, &relation.tax_ident}) {
    // The first test skips absent texts. One of only blanks becomes absent, while " a " stays as
    // it is.
    if (*text && core::trim_unicode(**text).empty()) text->reset();
  }
  // Countries are plain strings, not optionals, so a blank one is stored as empty text rather than
  // NULL. The field name is passed on for the checker.
  const auto country = [](std::string& value, std::string_view field, bool tax) {
    if (core::trim_unicode(value).empty()) {
      value.clear();
    } else {
      value = tax ? core::checked_tax_country_code(field, value) : core::checked_country_code(field, value);
    }
  };
  country(relation.tax_registration_country, "tax_registration_country", true);
  country(relation.street_address.country, "street_address.country", false);
  if (relation.postal_address) country(relation.postal_address->country, "postal_address.country", false);
  // The same limits as in insert_bank_accounts, applied here before any database work. The insert
  // repeats them for a relation that did not come through here.
  for (const auto& account : relation.bank_accounts) {
    core::refuse_long_identifier("Bank account", core::without_spaces(account.account_nr));
    if (account.bank_id) core::refuse_long_identifier("Bank id", *account.bank_id);
  }
}

void insert_relation(Lease& lease, const core::Relation& relation) {
  // Checked before any SQL runs, and only on insert: an update uses the id just to find a row and
  // never writes it.
  core::refuse_unfit_identifier("Relation ID", relation.id);
  with_storage_errors([&] {
    {
      CachedQuery q(lease,
                    "INSERT INTO relations (company_id, id, name, contact, telephone, fax, email, website, "
                    "commerce_nr, tax_registration_country, tax_ident, street_address_street, street_address_city, "
                    "street_address_postal_code, street_address_country, postal_address_street, postal_address_city, "
                    "postal_address_postal_code, postal_address_country) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                    "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)");
      bind_relation(*q, relation);
      q->exec();
    }
    // Comes after the relation's row, because the accounts refer to it by foreign key.
    insert_bank_accounts(lease, relation);
  });
}

void update_relation(Pool& pool, const core::Relation& relation) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    update_relation(lease, relation);
    tx.commit();
  });
}

// The id cannot be changed this way, since it only selects the row. updated_at moves on even when
// the values are the same as before.
void update_relation(Lease& lease, const core::Relation& relation) {
  with_storage_errors([&] {
    {
      CachedQuery q(lease,
                    "UPDATE relations SET name = ?3, contact = ?4, telephone = ?5, fax = ?6, email = ?7, "
                    "website = ?8, commerce_nr = ?9, tax_registration_country = ?10, tax_ident = ?11, "
                    "street_address_street = ?12, street_address_city = ?13, street_address_postal_code = ?14, "
                    "street_address_country = ?15, postal_address_street = ?16, postal_address_city = ?17, "
                    "postal_address_postal_code = ?18, postal_address_country = ?19, updated_at = datetime('now') "
                    "WHERE company_id = ?1 AND id = ?2");
      bind_relation(*q, relation);
      q->exec();
    }
    {
      // Removes every account of the relation, so it has to run before the new ones go in. With A
      // and B stored and B and C given, both old rows go and B and C are written afresh.
      CachedQuery q(lease, "DELETE FROM relation_bank_accounts WHERE company_id = ?1 AND relation_id = ?2");
      q->bind(1, relation.company_id);
      q->bind(2, relation.id);
      q->exec();
    }
    insert_bank_accounts(lease, relation);
  });
}

void delete_relation(Lease& lease, std::string_view company_id, std::string_view relation_id) {
  const auto lines = delete_unless_referenced(
      lease, "SELECT COUNT(*) FROM transaction_lines WHERE company_id = ?1 AND relation_id = ?2",
      "DELETE FROM relations WHERE company_id = ?1 AND id = ?2", company_id, relation_id);
  // A positive count means the relation was kept. With 3 lines on relation R1 the message reads
  // "Cannot delete relation 'R1': 3 transaction lines reference it".
  if (lines > 0) {
    throw core::ApiError::validation(
        fmt::format("Cannot delete relation '{}': {} transaction lines reference it", relation_id, lines));
  }
}

// Runs on the caller's connection, so it also sees rows that the caller's open transaction has
// written but not yet committed.
bool relation_exists(Lease& lease, std::string_view company_id, std::string_view relation_id) {
  return with_storage_errors([&] {
    return count_for_key(lease, "SELECT COUNT(*) FROM relations WHERE company_id = ?1 AND id = ?2", company_id,
                         relation_id) > 0;
  });
}

void delete_relation(Pool& pool, std::string_view company_id, std::string_view relation_id) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    delete_relation(lease, company_id, relation_id);
    tx.commit();
  });
}

// Holds no write transaction, so the answer may be out of date once it returns. A check that a
// later write depends on belongs in that write's transaction, through the Lease form.
bool relation_exists(Pool& pool, std::string_view company_id, std::string_view relation_id) {
  return with_storage_errors([&] {
    auto lease = pool.acquire();
    return relation_exists(lease, company_id, relation_id);
  });
}

}  // namespace morvinta::storage
