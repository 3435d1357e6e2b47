// The company's explanatory texts: one row per key, listed in key order.
#include "modules/annual_report/handlers.hpp"

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "modules/annual_report/frame.hpp"
#include "modules/annual_report/records.hpp"
#include "modules/annual_report/texts.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::annual_report {

// One statement inserts or replaces, so no read is needed first. ON CONFLICT requires a unique
// constraint on company_id and key; SQLite refuses the statement without one. It opens no
// transaction, and the route and the template call it within their own.
void upsert_text(storage::Lease& conn, const std::string& company, const std::string& key, const std::string& value) {
  storage::CachedQuery q(conn,
                         "INSERT INTO annual_report_texts (company_id, key, value, updated_at) VALUES (?1, ?2, ?3, "
                         "datetime('now')) ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value, "
                         "updated_at = datetime('now')");
  q->bind(1, company);
  q->bind(2, key);
  q->bind(3, value);
  q->exec();
}

Response list_annual_report_texts(RequestContext& ctx) {
  // Parsed without using the result; the company comes from reading_company.
  ctx.query<CompanyQuery>();
  const std::string company = reading_company(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery q(lease, "SELECT key, value FROM annual_report_texts WHERE company_id = ?1 ORDER BY key");
    q->bind(1, company);
    // A company has each key once, so no entry overwrites another; with no texts the reply is an
    // empty object.
    Json out = Json::object();
    while (q->executeStep()) out[q->getColumn(0).getString()] = q->getColumn(1).getString();
    return reply(out);
  });
}

Response upsert_annual_report_text(RequestContext& ctx) {
  const auto body = ctx.body<UpsertTextBody>();
  const std::string company = changing_company(ctx, body.company_id);
  // The key is trimmed for this test only and stored as sent, so "intro" and "intro " are two
  // texts. The value is not tested and may be empty.
  if (core::trim_unicode(body.key).empty()) throw core::ApiError::validation("key is required");
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    upsert_text(lease, company, body.key, body.value);
    tx.commit();
  });
  return reply(Json{{"status", "saved"}, {"key", body.key}});
}

}  // namespace morvinta::annual_report
