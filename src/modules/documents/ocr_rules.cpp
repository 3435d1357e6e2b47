// The learned OCR supplier rules under "/api/v1/ocr": learn, list, delete and
// dismiss.
#include "modules/documents/handlers.hpp"

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/documents/records.hpp"
#include "modules/documents/supplier_match.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::documents {

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

}  // namespace

// Learning is an upsert keyed on company and normalised supplier text. The first call stores the
// rule with times_used 1, and a second call for the same pair raises it to 2 and replaces account,
// VAT rate and relation with the new values. A rate or relation left out of the body therefore
// clears the stored one.
Response learn_supplier_rule(RequestContext& ctx) {
  const auto body = ctx.body<LearnBody>();
  const std::string company = ctx.company();
  const std::string pattern = normalize_supplier_text(body.supplier);
  // The supplier is tested after normalising, so text that normalises to nothing is refused
  // instead of becoming an empty pattern. The account id is trimmed for this test only and is
  // stored as it was sent.
  if (pattern.empty() || core::trim_unicode(body.account_id).empty()) {
    throw ApiError::validation("supplier + account_id required");
  }
  storage::with_storage_errors([&] {
    auto conn = ctx.app().pool->acquire();
    storage::WriteTransaction tx(conn);
    storage::CachedQuery q(conn,
                           "INSERT INTO ocr_supplier_rules (company_id, supplier_pattern, account_id, vat_rate, "
                           "relation_id, times_used, last_used_at) VALUES (?1, ?2, ?3, ?4, ?5, 1, datetime('now')) "
                           "ON CONFLICT (company_id, supplier_pattern) DO UPDATE SET account_id = excluded.account_id, "
                           "vat_rate = excluded.vat_rate, relation_id = excluded.relation_id, "
                           "times_used = ocr_supplier_rules.times_used + 1, last_used_at = datetime('now')");
    q->bind(1, company);
    q->bind(2, pattern);
    q->bind(3, body.account_id);
    if (body.vat_rate) {
      // The cast makes the 8-bit rate bind as an integer, which list_supplier_rules relies on when
      // it tests the column with isInteger.
      q->bind(4, static_cast<int>(*body.vat_rate));
    } else {
      // Binding with an index alone stores NULL, so "no rate" stays distinct from a rate of 0.
      q->bind(4);
    }
    storage::bind_optional(*q, 5, body.relation_id);
    q->exec();
    tx.commit();
  });
  Json reply;
  reply["status"] = "learned";
  reply["supplier_pattern"] = pattern;
  return Response::json(reply);
}

// SQL narrows the rows to the company and sorts them; the supplier filter runs here in C++ on each
// row, so the order of the query survives the filtering.
Response list_supplier_rules(RequestContext& ctx) {
  const auto q = ctx.query<SupplierQuery>();
  const std::string company = ctx.company();
  std::optional<std::string> filter;
  // The filter goes through the same normalising as the learned patterns, so both sides are
  // compared in one form. Without a supplier parameter it stays unset.
  if (q.supplier) filter = normalize_supplier_text(*q.supplier);
  Json items = Json::array();
  storage::with_storage_errors([&] {
    auto conn = ctx.app().pool->acquire();
    storage::CachedQuery stmt(conn,
                              "SELECT supplier_pattern, account_id, vat_rate, relation_id, times_used, last_used_at "
                              "FROM ocr_supplier_rules WHERE company_id = ?1 "
                              "ORDER BY times_used DESC, last_used_at DESC");
    stmt->bind(1, company);
    while (stmt->executeStep()) {
      const std::string pattern = stmt->getColumn(0).getString();
      if (!supplier_pattern_overlaps(filter, pattern)) continue;
      Json rule;
      rule["supplier_pattern"] = pattern;
      rule["account_id"] = stmt->getColumn(1).getString();
      const auto vat = stmt->getColumn(2);
      // A NULL rate becomes JSON null, while a stored 0 is returned as the number 0.
      rule["vat_rate"] = vat.isInteger() ? Json(vat.getInt64()) : Json(nullptr);
      const auto rel = stmt->getColumn(3);
      rule["relation_id"] = rel.isText() ? Json(rel.getString()) : Json(nullptr);
      rule["times_used"] = stmt->getColumn(4).getInt64();
      rule["last_used_at"] = stmt->getColumn(5).getString();
      items.push_back(std::move(rule));
    }
  });
  return Response::json(Json{{"items", std::move(items)}});
}

// The pattern is matched exactly as given, without normalising, so a caller has to send it in the
// form that learning or listing returned.
Response delete_supplier_rule(RequestContext& ctx) {
  const auto q = ctx.query<SupplierPatternQuery>();
  const std::string company = ctx.company();
  if (!q.supplier_pattern || q.supplier_pattern->empty()) throw ApiError::validation("supplier_pattern required");
  const int changed = storage::with_storage_errors([&] {
    auto conn = ctx.app().pool->acquire();
    storage::WriteTransaction tx(conn);
    storage::CachedQuery stmt(conn, "DELETE FROM ocr_supplier_rules WHERE company_id = ?1 AND supplier_pattern = ?2");
    stmt->bind(1, company);
    stmt->bind(2, *q.supplier_pattern);
    auto result = stmt->exec();
    tx.commit();
    return result;
  });
  // No changed row means that this company has no such pattern; a rule of another company gives
  // the same answer.
  if (changed == 0) throw ApiError::not_found("OCR rule", *q.supplier_pattern);
  return Response::json(Json{{"status", "deleted"}});
}

// Dismissing keeps the row and only sets its time stamp. A second dismissal overwrites the stamp
// and succeeds again, because SQLite counts a matched row as changed.
Response dismiss_supplier_rule(RequestContext& ctx) {
  const auto body = ctx.body<DismissRuleBody>();
  const std::string company = ctx.company();
  if (core::trim_unicode(body.supplier_pattern).empty()) throw ApiError::validation("supplier_pattern required");
  // The time is read once, so the stored value and the one in the reply are identical.
  const std::string stamp = core::format_rfc3339_utc(core::now());
  const int changed = storage::with_storage_errors([&] {
    auto conn = ctx.app().pool->acquire();
    storage::WriteTransaction tx(conn);
    storage::CachedQuery stmt(conn,
                              "UPDATE ocr_supplier_rules SET dismissed_at = ?3 WHERE company_id = ?1 AND supplier_pattern = ?2");
    stmt->bind(1, company);
    stmt->bind(2, body.supplier_pattern);
    stmt->bind(3, stamp);
    auto result = stmt->exec();
    tx.commit();
    return result;
  });
  if (changed == 0) throw ApiError::not_found("OCR rule", body.supplier_pattern);
  Json reply;
  reply["status"] = "dismissed";
  reply["dismissed_at"] = stamp;
  return Response::json(reply);
}

}  // namespace morvinta::documents
