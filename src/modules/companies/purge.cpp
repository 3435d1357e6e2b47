// Removing a company for good: the checks, the counts, the start of the
// purge and its audit row under "system" in one transaction, the rows in
// short ones after it.
#include <array>

#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "http/company_creation_guard.hpp"
#include "http/guards.hpp"
#include "modules/companies/handlers.hpp"
#include "modules/companies/records.hpp"
#include "storage-sqlite/purge.hpp"
#include "storage-sqlite/request_audit.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::companies {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

struct Counted {
  const char* table;  // fixed names: the only ones that go into the statement text
  const char* label;
};
constexpr std::array<Counted, 7> kCounted = {{{"relations", "relaties"},
                                              {"ledger_accounts", "rekeningen"},
                                              {"transactions", "boekingen"},
                                              {"transaction_lines", "boekingsregels"},
                                              {"journals", "dagboeken"},
                                              {"vat_codes", "btw_codes"},
                                              {"documents", "documenten"}}};

}  // namespace

Response purge_company_handler(RequestContext& ctx) {
  const auto q = ctx.query<PurgeQuery>();
  auto& pool = *ctx.app().pool;
  require_admin_permission(pool, ctx.request.headers, "admin.companies");
  if (q.confirm != "YES") throw ApiError::validation("Add ?confirm=YES to confirm deletion. This is irreversible!");
  if (is_reserved_company_id(q.company_id)) throw ApiError::validation("error.company.reserved_system");
  // The installation's own company holds its administrators and settings.
  if (q.company_id == "default") throw ApiError::validation("error.company.reserved_default");
  Json deleted;
  // The checks, the counts, the purge's record and its audit rows (the
  // request's and the purge's own) in one transaction: a purge begun cannot
  // be taken back, so it stands from there, and the rows go in short
  // transactions after it. From that commit the company is closed, and a
  // kill leaves the purge to be finished at the next start.
  storage::UnfinishedWrite purge;
  const bool begun = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    {
      storage::CachedQuery known(lease, "SELECT 1 FROM companies WHERE id = ?1");
      known->bind(1, q.company_id);
      if (!known->executeStep()) throw ApiError::not_found("Company", q.company_id);
    }
    for (const auto& c : kCounted) {
      SQLite::Statement count(lease.db(), std::string("SELECT COUNT(*) AS c FROM ") + c.table + " WHERE company_id = ?1");
      count.bind(1, q.company_id);
      count.executeStep();
      deleted[c.label] = count.getColumn(0).getInt64();
    }
    if (!storage::begin_company_purge(lease, q.company_id, purge)) return false;
    storage::AuditRow row;
    row.company_id = "system";
    row.action = "purge";
    row.entity_type = "company";
    row.entity_id = q.company_id;
    row.details = "Purged: " + std::to_string(deleted["relaties"].get<std::int64_t>()) + " relations, " +
                  std::to_string(deleted["boekingen"].get<std::int64_t>()) + " transactions";
    storage::append_change_audit(lease, row);
    tx.commit();
    return true;
  });
  // Another purge of the company began meanwhile: busy while it runs, and
  // the company is gone once it has ended.
  if (!begun) {
    if (auto busy = company_purge_refusal(storage::company_closure(pool, q.company_id), q.company_id)) return std::move(*busy);
    throw ApiError::not_found("Company", q.company_id);
  }
  storage::finish_company_purge(pool, purge);
  Json out;
  out["status"] = "purged";
  out["company_id"] = q.company_id;
  out["deleted"] = std::move(deleted);
  out["message"] = "All data for this company has been permanently deleted. Use XAF import to restore from backup.";
  return Response::json(out);
}

}  // namespace morvinta::companies
