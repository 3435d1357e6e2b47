// The client portal's reading side and the private flag: the dashboard, the
// paged booking list with debit totals, and the flag a client sets on a
// booking that was a private expense. Every portal route admits the caller
// by the permission key it names, in the company of the query string.
#include <cstdlib>
#include <map>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "core/api_error.hpp"
#include "core/decimal.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "http/records/rows.hpp"
#include "http/records/writer.hpp"
#include "modules/workbench/handlers.hpp"
#include "modules/workbench/portal_access.hpp"
#include "modules/workbench/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::workbench {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

constexpr std::int64_t kRecentBookings = 10;
constexpr std::uint32_t kDefaultPerPage = 50;
constexpr std::uint32_t kMaxPerPage = 200;

// The statement must take the company as its only parameter and give the number in its first
// column.
std::int64_t count_of(storage::Lease& lease, const std::string& sql, const std::string& company) {
  storage::CachedQuery q(lease, sql);
  q->bind(1, company);
  return q->executeStep() ? q->getColumn(0).getInt64() : 0;
}

// " AND is_private = ..." for exactly "private" or "business"; nothing else
// filters.
const char* private_filter(const std::optional<std::string>& filter) {
  // An absent filter equals neither word and so lists everything. Only these fixed texts are
  // joined to the SQL, never the caller's own.
  if (filter == "private") return " AND is_private = 1";
  if (filter == "business") return " AND is_private = 0";
  return "";
}

// The exact debit total of each listed booking, by one grouped read.
std::map<std::int64_t, core::Decimal> debit_totals(storage::Lease& lease, const std::string& company,
                                                   const std::vector<std::int64_t>& ids) {
  std::map<std::int64_t, core::Decimal> totals;
  // An empty page needs no query.
  if (ids.empty()) return totals;
  // TRIM takes blanks, tabs and line ends off the stored text before it is summed, so " 10.10" and
  // "0.20" with a line end after it add up to 10.30. Summing as decimals avoids the rounding of
  // binary fractions.
  storage::CachedQuery q(lease,
                         "SELECT transaction_id, decimal_sum(TRIM(amount, ' ' || char(9) || char(10) || char(13))) "
                         "FROM transaction_lines WHERE company_id = ?1 AND debit_credit = 'Debit' AND transaction_id "
                         "IN (SELECT value FROM json_each(?2)) GROUP BY transaction_id");
  q->bind(1, company);
  // The ids travel as one bound JSON array, so the statement text stays the same for any number of
  // them and the cached statement can be reused.
  q->bind(2, storage::json_key_list(ids));
  while (q->executeStep()) {
    const auto sum = core::Decimal::try_parse(q->getColumn(1).getString());
    // A sum that does not read as a decimal counts as 0 and does not fail the page.
    totals[q->getColumn(0).getInt64()] = sum.value_or(core::Decimal());
  }
  return totals;
}

// Each listed booking with its debit total; 0 for a booking without debit
// lines.
std::vector<ClientPortalTransactionListRow> map_client_portal_transaction_list_rows(
    const std::vector<ClientPortalTransactionRow>& rows, const std::map<std::int64_t, core::Decimal>& totals) {
  std::vector<ClientPortalTransactionListRow> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    const auto found = totals.find(row.id);
    // The exact sum becomes a double only here, after all adding is done.
    out.push_back({row, found == totals.end() ? 0.0 : found->second.to_double()});
  }
  return out;
}

}  // namespace

Response client_dashboard(RequestContext& ctx) {
  // The parsed value is not used here; portal_company determines the company itself.
  ctx.query<CompanyQuery>();
  // Stands before the first lease, so a refused caller causes none of the reads below.
  const std::string company = portal_company(ctx, "client.view");
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    Json out;
    out["total_transactions"] = count_of(lease, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1", company);
    out["private_transactions"] =
        count_of(lease, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND is_private = 1", company);
    out["pending_uploads"] = count_of(lease,
                                      "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND status = "
                                      "'pending' AND source = 'client_upload'",
                                      company);
    out["processed_uploads"] = count_of(lease,
                                        "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND status = "
                                        "'processed' AND source = 'client_upload'",
                                        company);
    // The id breaks ties between bookings of the same date, the higher id first.
    storage::CachedQuery q(lease,
                           "SELECT id, date, journal_id, description, is_private FROM transactions WHERE company_id = "
                           "?1 ORDER BY date DESC, id DESC LIMIT ?2");
    q->bind(1, company);
    q->bind(2, kRecentBookings);
    out["recent_transactions"] = records::to_json(records::map_rows<ClientPortalTransactionRow>(*q));
    return Response::json(out);
  });
}

Response list_client_transactions(RequestContext& ctx) {
  const auto query = ctx.query<ClientTransactionListQuery>();
  const std::string company = portal_company(ctx, "client.view");
  std::uint32_t per_page = query.per_page.value_or(kDefaultPerPage);
  // The page size is forced into 1 to 200 and not refused: 0 becomes 1, 500 becomes 200, and an
  // absent value gives 50.
  if (per_page == 0) per_page = 1;
  if (per_page > kMaxPerPage) per_page = kMaxPerPage;
  std::uint32_t page = query.page.value_or(1);
  if (page == 0) page = 1;
  // Page 3 of 50 skips (3 - 1) * 50 = 100 rows. Widening before the multiplication matters: a very
  // high page number times 200 would wrap around in 32 bits.
  const std::int64_t offset = (static_cast<std::int64_t>(page) - 1) * per_page;
  const std::string filter = private_filter(query.filter);

  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // Uses the same filter as the page query below, so the total counts just the bookings that
    // paging can reach.
    const std::int64_t total =
        count_of(lease, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1" + filter, company);
    // Date and then id give consecutive pages one common order to cut from, also where many
    // bookings share a date.
    SQLite::Statement q(lease.db(),
                        "SELECT id, date, journal_id, description, is_private FROM transactions WHERE company_id = ?1" +
                            filter + " ORDER BY date DESC, id DESC LIMIT ?2 OFFSET ?3");
    q.bind(1, company);
    q.bind(2, static_cast<std::int64_t>(per_page));
    q.bind(3, offset);
    const auto rows = records::map_rows<ClientPortalTransactionRow>(q);
    std::vector<std::int64_t> ids;
    for (const auto& row : rows) ids.push_back(row.id);
    // Only the bookings of this page are summed, at most 200.
    const auto totals = debit_totals(lease, company, ids);
    // The answer carries the adjusted page and size, so a request for page 0 is told it got page
    // 1.
    return Response::json(
        paginated_json(records::to_json(map_client_portal_transaction_list_rows(rows, totals)), total, page, per_page));
  });
}

// The client does not send the wanted value; each call turns the flag over, and the answer tells
// where it ended up.
Response toggle_transaction_private(RequestContext& ctx) {
  const std::int64_t id = path_int64(ctx, "id");
  ctx.query<CompanyQuery>();
  const std::string company = portal_company(ctx, "client.tag_private");
  // One statement flips and reports, so two calls at once flip twice.
  const auto flag = storage::with_storage_errors([&]() -> std::optional<std::int64_t> {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    // 1 - is_private turns 0 into 1 and 1 into 0. The company in the condition keeps a booking of
    // another company out of reach.
    storage::CachedQuery q(lease,
                           "UPDATE transactions SET is_private = 1 - is_private WHERE company_id = ?1 AND id = ?2 "
                           "RETURNING is_private");
    q->bind(1, company);
    q->bind(2, id);
    // No row means no such booking in this company; nothing was changed, and the transaction is
    // left without a commit.
    if (!q->executeStep()) return std::nullopt;
    const std::int64_t value = q->getColumn(0).getInt64();
    // The value is read first, since the next step leaves its row. Stepping to the end then
    // completes the statement, as SQLite refuses a COMMIT while a writing statement is still under
    // way.
    while (q->executeStep()) {
    }
    auto result = value;
    tx.commit();
    return result;
  });
  // An id that belongs to another company gets the same answer as one that does not exist.
  if (!flag) throw ApiError::not_found("Transaction", std::to_string(id));
  Json out;
  out["status"] = "ok";
  out["id"] = id;
  out["is_private"] = *flag != 0;
  return Response::json(out);
}

}  // namespace morvinta::workbench
