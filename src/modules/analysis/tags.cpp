// Analysis values on booking lines: the tags of a line or a booking, the use
// of a value, and setting and removing tags.
#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/analysis/handlers.hpp"
#include "modules/analysis/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::analysis {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

// A tag names an existing line of the booking and a value of the named
// dimension; anything else would be a tag that no report can place.
constexpr const char* kTag =
    "INSERT OR REPLACE INTO transaction_line_analysis (company_id, transaction_id, line_nr, dimension_id, value_id) "
    "SELECT ?1, ?2, ?3, ?4, ?5 "
    "WHERE EXISTS (SELECT 1 FROM transaction_lines WHERE company_id = ?1 AND transaction_id = ?2 AND line_nr = ?3) "
    "AND EXISTS (SELECT 1 FROM analysis_values WHERE company_id = ?1 AND id = ?5 AND dimension_id = ?4)";

// REQUIRES: on the writer; throws Validation "error.invalid_reference" when
// the line or the value of that dimension does not exist.
void write_tag(storage::Lease& lease, const std::string& company, const TagBatchItem& tag) {
  // The numbered parameters recur in both EXISTS tests, so each is bound once and the row written
  // is the very one that was checked.
  storage::CachedQuery q(lease, kTag);
  q->bind(1, company);
  q->bind(2, tag.transaction_id);
  q->bind(3, tag.line_nr);
  q->bind(4, tag.dimension_id);
  q->bind(5, tag.value_id);
  if (q->exec() == 0) throw ApiError::validation("error.invalid_reference");
}

}  // namespace

Response list_line_tags(RequestContext& ctx) {
  const auto query = ctx.query<TransactionLineQuery>();
  const std::string company = query_company(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // Inner joins leave out a tag whose dimension or value row no longer exists. The sort follows
    // the order set for dimensions, with the code deciding ties.
    storage::CachedQuery q(
        lease,
        "SELECT tla.dimension_id, tla.value_id, d.code as dim_code, d.name as dim_name, v.code as val_code, "
        "v.name as val_name FROM transaction_line_analysis tla "
        "JOIN analysis_dimensions d ON d.company_id = tla.company_id AND d.id = tla.dimension_id "
        "JOIN analysis_values v ON v.company_id = tla.company_id AND v.id = tla.value_id "
        "WHERE tla.company_id = ?1 AND tla.transaction_id = ?2 AND tla.line_nr = ?3 ORDER BY d.sort_order, d.code");
    q->bind(1, company);
    q->bind(2, query.transaction_id);
    q->bind(3, query.line_nr);
    Json out;
    out["items"] = rec::to_json(rec::map_rows<LineAnalysisTagRow>(*q));
    return Response::json(out);
  });
}

Response list_transaction_tags(RequestContext& ctx) {
  const auto query = ctx.query<CompanyTransactionIdQuery>();
  // The id is settled before the company is resolved and a connection is taken; the query below
  // binds this checked value, not the field from the request.
  const std::int64_t transaction_id = rec::required_key(query.transaction_id, "transaction_id");
  const std::string company = query_company(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // Same joins as list_line_tags, but for the whole booking. Sorting by line_nr first keeps the
    // tags of one line together, so a reader can group them in a single pass.
    storage::CachedQuery q(
        lease,
        "SELECT tla.line_nr, tla.dimension_id, tla.value_id, d.code as dim_code, d.name as dim_name, "
        "d.icon as dim_icon, v.code as val_code, v.name as val_name FROM transaction_line_analysis tla "
        "JOIN analysis_dimensions d ON d.company_id = tla.company_id AND d.id = tla.dimension_id "
        "JOIN analysis_values v ON v.company_id = tla.company_id AND v.id = tla.value_id "
        "WHERE tla.company_id = ?1 AND tla.transaction_id = ?2 ORDER BY tla.line_nr, d.sort_order, d.code");
    q->bind(1, company);
    q->bind(2, transaction_id);
    Json out;
    out["items"] = rec::to_json(rec::map_rows<TransactionLineAnalysisRow>(*q));
    return Response::json(out);
  });
}

Response get_value_usage(RequestContext& ctx) {
  const auto query = ctx.query<ValueIdQuery>();
  const std::string company = query_company(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery q(lease,
                           "SELECT COUNT(DISTINCT transaction_id), COUNT(*) FROM transaction_line_analysis "
                           "WHERE company_id = ?1 AND value_id = ?2");
    q->bind(1, company);
    q->bind(2, query.value_id);
    // An aggregate without GROUP BY yields exactly one row, so the step needs no test; an unused
    // value gives 0 and 0.
    q->executeStep();
    Json out;
    out["transactions"] = q->getColumn(0).getInt64();
    out["lines"] = q->getColumn(1).getInt64();
    return Response::json(out);
  });
}

Response tag_line(RequestContext& ctx) {
  const auto body = ctx.body<TagPayload>();
  const std::string company = write_company(ctx, body.company_id, kManage);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    // The item is filled by position, so a change in the field order of TagBatchItem must be
    // carried over here.
    write_tag(lease, company, {body.transaction_id, body.line_nr, body.dimension_id, body.value_id});
    tx.commit();
  });
  return Response::json(Json{{"status", "tagged"}});
}

Response tag_lines_batch(RequestContext& ctx) {
  const auto body = ctx.body<TagBatchPayload>();
  const std::string company = write_company(ctx, body.company_id, kManage);
  // An empty batch takes no connection and opens no transaction, yet the company check above has
  // still run. It answers "tagged" with count 0.
  if (!body.tags.empty()) {
    storage::with_storage_errors([&] {
      auto lease = ctx.app().pool->acquire();
      storage::WriteTransaction tx(lease);
      // All tags share one transaction: the first bad reference throws out of the loop before the
      // commit, so a batch is stored whole or not at all.
      for (const auto& tag : body.tags) write_tag(lease, company, tag);
      tx.commit();
    });
  }
  Json out;
  out["status"] = "tagged";
  // Counts the items sent, not distinct rows: the same tag given twice counts as 2.
  out["count"] = body.tags.size();
  return Response::json(out);
}

Response untag_line(RequestContext& ctx) {
  const auto body = ctx.body<UntagPayload>();
  const std::string company = write_company(ctx, body.company_id, kManage);
  const int removed = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    // The key names the dimension but no value, so whatever value the line has in that dimension
    // is removed.
    storage::CachedQuery q(lease,
                           "DELETE FROM transaction_line_analysis WHERE company_id = ?1 AND transaction_id = ?2 "
                           "AND line_nr = ?3 AND dimension_id = ?4");
    q->bind(1, company);
    q->bind(2, body.transaction_id);
    q->bind(3, body.line_nr);
    q->bind(4, body.dimension_id);
    // The row count is kept past the commit, because the lambda hands it out for the test below.
    auto result = q->exec();
    tx.commit();
    return result;
  });
  if (removed == 0) {
    throw ApiError::not_found("LineTag", std::to_string(body.transaction_id) + "/" + std::to_string(body.line_nr) + "/" +
                                              body.dimension_id);
  }
  return Response::json(Json{{"status", "untagged"}});
}

}  // namespace morvinta::analysis
