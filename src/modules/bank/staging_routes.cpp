// The staging inbox: list and count the waiting lines, put lines aside.
#include <SQLiteCpp/Transaction.h>

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/bank/handlers.hpp"
#include "modules/bank/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::bank {
using namespace morvinta::http;

namespace {

using Json = nlohmann::ordered_json;

Json nullable(SQLite::Statement& q, int column) {
  const auto c = q.getColumn(column);
  return c.isNull() ? Json(nullptr) : Json(c.getString());
}

}  // namespace

Response list_staging_lines(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  const std::string company = query_company(ctx);
  Json items = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery q(lease,
                           "SELECT id, statement_date, amount, debit_credit, description, counterparty_name, "
                           "counterparty_iban, bank_account_iban, suggested_account_id, suggested_relation_id, "
                           "suggested_invoice_ref, imported_at FROM bank_staging_lines "
                           "WHERE company_id = ?1 AND status = 'unbooked' "
                           "ORDER BY imported_at DESC, statement_date DESC, id DESC");
    q->bind(1, company);
    Json out = Json::array();
    while (q->executeStep()) {
      Json row;
      row["id"] = q->getColumn(0).getInt64();
      row["date"] = q->getColumn(1).getString();
      row["amount"] = q->getColumn(2).getString();
      row["credit_debit"] = q->getColumn(3).getString();
      row["description"] = q->getColumn(4).getString();
      row["counterparty_name"] = nullable(*q, 5);
      row["counterparty_iban"] = nullable(*q, 6);
      row["bank_account_iban"] = nullable(*q, 7);
      row["suggested_account_id"] = nullable(*q, 8);
      row["suggested_relation_id"] = nullable(*q, 9);
      row["suggested_invoice_ref"] = nullable(*q, 10);
      row["imported_at"] = q->getColumn(11).getString();
      out.push_back(std::move(row));
    }
    return out;
  });
  return Response::json({{"items", std::move(items)}});
}

Response count_staging_lines(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  const std::string company = query_company(ctx);
  const std::int64_t n = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery q(lease,
                           "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = ?1 AND status = 'unbooked'");
    q->bind(1, company);
    q->executeStep();
    return q->getColumn(0).getInt64();
  });
  return Response::json({{"count", n}});
}

Response dismiss_staging_lines(RequestContext& ctx) {
  const auto body = ctx.body<DismissBody>();
  const std::string company = resolve_company_access(ctx.app(), ctx.request.headers, body.company_id);
  require_permission(ctx, company, "bank.import");
  const std::int64_t n = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    SQLite::Transaction tx(lease.db(), SQLite::TransactionBehavior::IMMEDIATE);
    storage::CachedQuery q(lease,
                           "UPDATE bank_staging_lines SET status = 'dismissed' "
                           "WHERE company_id = ?1 AND id = ?2 AND status = 'unbooked'");
    std::int64_t changed = 0;
    for (const auto id : body.ids) {
      q->bind(1, company);
      q->bind(2, id);
      changed += q->exec();
      q->reset();
    }
    tx.commit();
    return changed;
  });
  return Response::json({{"status", "dismissed"}, {"count", n}});
}

}  // namespace morvinta::bank
