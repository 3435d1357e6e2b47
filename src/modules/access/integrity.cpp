/*
 * Sums debit and credit over a company's booking lines, counts the lines that cannot be read or
 * whose account is missing, stores the outcome as settings and logs what deviates. A check reads
 * first, then writes its four settings in one transaction, and logs its warnings last. The status
 * route reads those settings back instead of summing again, so the keys used here and there must
 * stay equal. The pass over all companies runs the same check for each in turn.
 */
#include "modules/access/integrity.hpp"

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/log.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::access {

namespace {

// Inserts or updates on the pair of company and key. When the row exists only its value changes,
// so a description reworded here does not reach companies that already have the setting.
void store_setting(storage::Lease& lease, const std::string& company, const char* key, const std::string& value,
                   const char* description) {
  storage::CachedQuery q(lease,
                         "INSERT INTO settings (company_id, key, value, description) VALUES (?1, ?2, ?3, ?4) "
                         "ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value");
  q->bind(1, company);
  q->bind(2, key);
  q->bind(3, value);
  q->bind(4, description);
  q->exec();
}

}  // namespace

IntegrityCheckResult check_company_integrity(storage::Pool& pool, const std::string& company_id) {
  return storage::with_storage_errors([&] {
    IntegrityCheckResult r;
    auto lease = pool.acquire();
    {
      storage::CachedQuery q(lease, "SELECT debit_credit, amount FROM transaction_lines WHERE company_id = ?1");
      q->bind(1, company_id);
      while (q->executeStep()) {
        // Only a text column is parsed; NULL or a numeric column counts as unreadable, just like
        // text that does not parse. With Debit 100, Credit 100 and a Debit "abc", the difference
        // is zero and one line is unreadable, so balanced() is still false.
        const auto amount = q->getColumn(1).isText() ? core::Decimal::try_parse(q->getColumn(1).getString())
                                                     : std::optional<core::Decimal>();
        if (!amount) {
          ++r.unreadable_lines;
          continue;
        }
        if (q->getColumn(0).getString() == "Debit") {
          r.debit += *amount;
        } else {
          r.credit += *amount;
        }
      }
    }
    {
      // The account must match on company as well as id: the same id in another company's chart
      // does not count.
      storage::CachedQuery q(lease,
                             "SELECT COUNT(*) FROM transaction_lines tl WHERE tl.company_id = ?1 AND NOT EXISTS "
                             "(SELECT 1 FROM ledger_accounts la WHERE la.company_id = tl.company_id AND la.id = "
                             "tl.account_id)");
      q->bind(1, company_id);
      if (q->executeStep()) r.lines_off_chart = q->getColumn(0).getInt64();
    }
    r.difference = r.debit - r.credit;
    const std::string when = core::format_rfc3339_utc(core::now());
    // One transaction for all four values, so that a new check time is not stored beside the
    // amounts of an earlier run.
    storage::WriteTransaction tx(lease);
    store_setting(lease, company_id, "integrity_last_check", when, "Last DB integrity check (ISO timestamp)");
    store_setting(lease, company_id, "integrity_off_amount", r.difference.to_string(),
                  "Imbalance debit-credit over all transaction lines (0 = balanced)");
    store_setting(lease, company_id, "integrity_unreadable_lines", std::to_string(r.unreadable_lines),
                  "Booking lines whose amount is no decimal at the last integrity check");
    store_setting(lease, company_id, "integrity_lines_off_chart", std::to_string(r.lines_off_chart),
                  "Booking lines on an account the chart lacks at the last integrity check");
    tx.commit();
    if (!r.difference.is_zero()) {
      core::log::warnf("morvinta::integrity", "DB-integrity check: company '{}' off by {} (debit {} vs credit {})",
                       company_id, r.difference.to_string(), r.debit.to_string(), r.credit.to_string());
    }
    if (r.unreadable_lines > 0) {
      core::log::warnf("morvinta::integrity", "DB-integrity check: company '{}' has {} lines whose amount is no decimal",
                       company_id, r.unreadable_lines);
    }
    if (r.lines_off_chart > 0) {
      core::log::warnf("morvinta::integrity",
                       "DB-integrity check: company '{}' has {} lines on an account its chart lacks", company_id,
                       r.lines_off_chart);
    }
    return r;
  });
}

void run_integrity_check(storage::Pool& pool) {
  std::vector<std::string> companies;
  try {
    // The lease and the query end with this block, so the listing holds no lease while each check
    // acquires its own. If listing fails midway, the companies already read are not checked
    // either.
    auto lease = pool.acquire();
    storage::CachedQuery q(lease, "SELECT id FROM companies");
    while (q->executeStep()) companies.push_back(q->getColumn(0).getString());
  } catch (const std::exception& e) {
    core::log::warnf("morvinta::jobs", "Integrity check: failed to list companies: {}", e.what());
    return;
  }
  for (const auto& company : companies) {
    try {
      check_company_integrity(pool, company);
    } catch (const core::ApiError& e) {
      core::log::warnf("morvinta::jobs", "Integrity check failed for company '{}': {}", company, e.debug());
    } catch (const std::exception& e) {
      // Wrapped as a storage error so that both handlers log the same kind of debug text.
      core::log::warnf("morvinta::jobs", "Integrity check failed for company '{}': {}", company,
                       core::ApiError::storage(e.what()).debug());
    }
  }
}

}  // namespace morvinta::access
