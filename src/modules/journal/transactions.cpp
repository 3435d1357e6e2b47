// The read side of the bookings (list, detail with review state, years)
// and the transactions router.
#include "modules/journal/handlers.hpp"

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/records/paginated.hpp"
#include "modules/journal/booking_sheet.hpp"
#include "modules/journal/records.hpp"
#include "core/api_error.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/transaction_repo.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

namespace {

using Json = nlohmann::ordered_json;

// Tests for stored text rather than for non-null, so a number or a blob also counts as none and is
// not converted to a string.
std::optional<std::string> text_or_none(const SQLite::Column& column) {
  if (!column.isText()) return std::nullopt;
  return column.getString();
}

// The review fields of one booking; none when they cannot be read, which
// leaves the detail without them rather than failing it.
std::optional<ReviewState> read_review_state(storage::Pool& pool, const std::string& company_id, std::int64_t id) {
  try {
    auto lease = pool.acquire();
    // The LEFT JOIN keeps the booking's row when reviewed_by is null or matches no user. Both user
    // columns are then null, and the name has to come from reviewed_by itself.
    storage::CachedQuery q(lease,
                           "SELECT t.review_status, t.review_note, t.reviewed_at, t.reviewed_by, "
                           "u.display_name AS reviewer_display_name, u.username AS reviewer_username "
                           "FROM transactions t LEFT JOIN users u ON u.id = t.reviewed_by "
                           "WHERE t.company_id = ?1 AND t.id = ?2");
    q->bind(1, company_id);
    q->bind(2, id);
    if (!q->executeStep()) return std::nullopt;
    ReviewState state;
    // A booking without a stored status reads as "open", so the detail has a status whenever the
    // row was found.
    state.review_status = text_or_none(q->getColumn(0)).value_or("open");
    state.review_note = text_or_none(q->getColumn(1));
    state.reviewed_at = text_or_none(q->getColumn(2));
    state.reviewed_by = text_or_none(q->getColumn(3));
    // The name is the first non-null of display name, username and the raw reviewed_by. With
    // display_name null and username "jan" the result is "jan"; with no matching user and
    // reviewed_by "u7" it is "u7". An empty display name is not null and therefore wins.
    if (!q->getColumn(4).isNull()) {
      state.reviewed_by_name = q->getColumn(4).getString();
    } else if (!q->getColumn(5).isNull()) {
      state.reviewed_by_name = q->getColumn(5).getString();
    } else {
      state.reviewed_by_name = state.reviewed_by;
    }
    return state;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Response list_transactions_handler(RequestContext& ctx) {
  const auto query = ctx.query<TransactionListQuery>();
  const std::string company = query_company(ctx);
  storage::TransactionFilter filter;
  filter.journal_id = query.journal_id;
  filter.fiscal_year = query.fiscal_year;
  filter.period_number = query.period_number;
  filter.search = query.search;
  storage::Pagination paging;
  paging.sort_by = query.sort_by;
  paging.sort_dir = query.sort_dir;
  // Without paging values the reply is the first page of at most 50 bookings.
  paging.page = query.page.value_or(1);
  paging.per_page = query.per_page.value_or(50);
  const auto page = storage::list_transactions(*ctx.app().pool, company, filter, paging);
  return Response::json(records::to_json(page));
}

Response get_transaction_handler(RequestContext& ctx) {
  const auto query = ctx.query<NumericIdCompanyQuery>();
  const std::string company = query_company(ctx);
  // A missing id is looked up as 0, so it normally ends in the not-found error below, naming "0".
  const std::int64_t id = query.id.value_or(0);
  auto& pool = *ctx.app().pool;
  const auto booking = storage::get_transaction(pool, company, id);
  if (!booking) throw core::ApiError::not_found("Transaction", std::to_string(id));
  Json out = records::to_json(*booking);
  if (const auto review = read_review_state(pool, company, id)) {
    // Kept in a named variable because items() only refers to the object: iterating over the items
    // of a temporary would leave the loop with a destroyed one.
    const Json fields = records::to_json(*review);
    // The review fields land at the top level of the booking, and one with the same key as a
    // booking field replaces it.
    for (const auto& [key, value] : fields.items()) out[key] = value;
  }
  return Response::json(out);
}

Response transaction_years_handler(RequestContext& ctx) {
  (void)ctx.query<CompanyQuery>();
  // The query above is parsed with its result dropped; the company itself comes from the context.
  const std::string company = query_company(ctx);
  const auto years = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // The ascending order is what lets front() and back() serve as the lowest and highest year
    // below.
    storage::CachedQuery q(lease, "SELECT DISTINCT fiscal_year FROM transactions WHERE company_id = ?1 ORDER BY fiscal_year");
    q->bind(1, company);
    std::vector<std::int64_t> out;
    while (q->executeStep()) out.push_back(q->getColumn(0).getInt64());
    return out;
  });
  Json out = Json::object();
  out["years"] = years;
  // Years 2022 and 2024 give min 2022 and max 2024. A company without bookings gives an empty list
  // and two nulls; the test is needed because front() and back() are undefined on an empty vector.
  out["min"] = years.empty() ? Json(nullptr) : Json(years.front());
  out["max"] = years.empty() ? Json(nullptr) : Json(years.back());
  return Response::json(out);
}

}  // namespace morvinta::journal
