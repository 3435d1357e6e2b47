/*
 * Merges a fixed table of accounts per rubriek with the rows a company stores, and replaces those
 * rows one rubriek at a time. Loading reads the stored rows, refuses an account found under two
 * rubrieken, fills the rubrieken that are not stored from the fixed table and then adds the stored
 * lists. Saving looks for the same conflict before it writes, so it adds none that would block a
 * later load. The reads run on the caller's lease and can share its transaction, while saving
 * takes its own lease and commits itself.
 */
#include "modules/vat/ob_mapping.hpp"

#include <SQLiteCpp/Transaction.h>


#include "core/api_error.hpp"
#include "http/records/rows.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::vat {

// Built once, on the first call, and shared by reference afterwards. Rubrieken with an empty list
// still get a key in the loaded mapping.
const ObMapping& builtin_ob_mapping() {
  // Where charts give one turnover account different rates, the general
  // chart decides; blocked import VAT (15300) and the accounts the charts
  // use for varying kinds of turnover stay unmapped.
  static const ObMapping mapping = {
      {"r1a_revenue", {"80000", "80020", "80050", "80200", "85000"}},
      {"r1a_vat", {"15010", "15030"}},
      {"r1b_revenue", {"80001", "80010", "80030"}},
      {"r1b_vat", {"15020"}},
      {"r1e_revenue", {}},
      {"r2a_vat", {"15620"}},
      {"r3a_revenue", {"80004"}},
      {"r3b_revenue", {"80003"}},
      {"r3c_vat", {"15250"}},
      {"r3d_vat", {"15260", "15630"}},
      {"r5b_vat", {"15200", "15220"}},
      {"r5d_kor", {"15255", "15500"}},
      {"r5ef_estimate", {"15550", "15560"}},
      {"rc", {}},
      {"afdracht", {"15690"}},
  };
  return mapping;
}

std::map<std::string, StoredRubriek> stored_ob_mapping(storage::Lease& lease, std::string_view company_id) {
  return storage::with_storage_errors([&] {
    storage::CachedQuery q(lease,
                           "SELECT rubriek, account_id, description FROM ob_rubriek_mapping WHERE company_id = ?1 "
                           "ORDER BY rubriek, account_id");
    q->bind(1, std::string(company_id));
    std::map<std::string, StoredRubriek> out;
    while (q->executeStep()) {
      // Read as text by name; a value that is not text ends the request.
      const http::records::Row row(*q);
      const std::string rubriek = row.text("rubriek");
      // Must be asked before out[rubriek] below, which creates the entry and would make each row
      // look like a later one.
      const bool first = out.find(rubriek) == out.end();
      auto& entry = out[rubriek];
      entry.account_ids.push_back(row.text("account_id"));
      if (first) entry.description = row.text("description");
    }
    return out;
  });
}

ObMapping load_ob_mapping(storage::Lease& lease, std::string_view company_id) {
  auto stored = stored_ob_mapping(lease, company_id);
  // Rows stored before an account was held to one rubriek may still hold it
  // in two: such a mapping would count the account twice, so it answers
  // nothing until it is put right.
  std::map<std::string, std::string> mapped;  // account -> its rubriek
  // Remembers the rubriek of each stored account. A second emplace of the same account fails and
  // hands back the first entry, which supplies the other name for the error. The finished map also
  // filters the built-in accounts below.
  for (const auto& [rubriek, own] : stored) {
    for (const auto& account : own.account_ids) {
      const auto [it, first] = mapped.emplace(account, rubriek);
      if (!first) {
        throw core::ApiError::already_exists("Account in rubrieken " + it->second + " and " + rubriek, account);
      }
    }
  }
  ObMapping mapping;
  for (const auto& [rubriek, accounts] : builtin_ob_mapping()) {
    // Example: a company that stores only r1b_revenue with 80020 loses the built-in 80001, 80010
    // and 80030 there, and r1a_revenue keeps 80000, 80050, 80200 and 85000.
    if (stored.count(rubriek) != 0) continue;
    auto& kept = mapping[rubriek];
    for (const auto& account : accounts) {
      if (mapped.count(account) == 0) kept.push_back(account);
    }
  }
  // Moves the lists out of stored, so it has to follow the loop above, which still looks rubrieken
  // up in it.
  for (auto& [rubriek, own] : stored) mapping[rubriek] = std::move(own.account_ids);
  return mapping;
}

void save_ob_rubriek(storage::Pool& pool, std::string_view company_id, std::string_view rubriek,
                     const std::vector<std::string>& account_ids, std::string_view description) {
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    // Rows of the rubriek being saved do not count as a conflict, since they are deleted next;
    // saving the same list again therefore works. Checking inside the write transaction keeps
    // another save from claiming an account between the check and the insert.
    for (const auto& account : account_ids) {
      storage::CachedQuery q(lease,
                             "SELECT rubriek FROM ob_rubriek_mapping WHERE company_id = ?1 AND account_id = ?2 "
                             "AND rubriek <> ?3 ORDER BY rubriek LIMIT 1");
      q->bind(1, std::string(company_id));
      q->bind(2, account);
      q->bind(3, std::string(rubriek));
      if (q->executeStep()) {
        throw core::ApiError::already_exists("Account in rubriek " + q->getColumn(0).getString(), account);
      }
    }
    {
      // Deleting first lets accounts that stay in the list be inserted again. With an empty list
      // nothing follows the delete.
      storage::CachedQuery q(lease, "DELETE FROM ob_rubriek_mapping WHERE company_id = ?1 AND rubriek = ?2");
      q->bind(1, std::string(company_id));
      q->bind(2, std::string(rubriek));
      q->exec();
    }
    for (const auto& account : account_ids) {
      storage::CachedQuery q(lease,
                             "INSERT INTO ob_rubriek_mapping (company_id, rubriek, account_id, description) "
                             "VALUES (?1, ?2, ?3, ?4)");
      q->bind(1, std::string(company_id));
      q->bind(2, std::string(rubriek));
      q->bind(3, account);
      // Each row repeats the description, so the reader can take it from whichever row comes
      // first.
      q->bind(4, std::string(description));
      q->exec();
    }
    tx.commit();
  });
}

}  // namespace morvinta::vat
