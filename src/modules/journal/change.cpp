// Changing and deleting one booking.
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/journal/booking_warnings.hpp"
#include "modules/journal/handlers.hpp"
#include "modules/journal/journal_records.hpp"
#include "books/booking_currency.hpp"
#include "books/base_amounts.hpp"
#include "books/posting.hpp"
#include "modules/journal/records.hpp"
#include "core/log.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

namespace {

using Json = nlohmann::ordered_json;

// Anomaly detection may flag a changed booking again; losing this clean-up
// must not fail the change that has already been written.
void forget_anomaly_dismissals(storage::Pool& pool, const std::string& company_id, std::int64_t id) {
  try {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease, "DELETE FROM anomaly_dismissals WHERE company_id = ?1 AND transaction_id = ?2");
    q->bind(1, company_id);
    q->bind(2, id);
    q->exec();
    tx.commit();
  } catch (const std::exception&) {
  }
}

}  // namespace

Response update_booking(RequestContext& ctx) {
  auto booking = ctx.body<core::Transaction>();
  auto& pool = *ctx.app().pool;
  booking.company_id = ctx.company();
  // A booking keeps its currency whatever base is set since; the rewrite
  // refuses a booking that is not there.
  const auto stored = storage::get_transaction(pool, booking.company_id, booking.id);
  if (!stored || books::keep_booking_currency(*stored, booking)) fill_base_amounts(pool, booking);
  books::ApprovalResult outcome;
  rewrite_booking(pool, booking, {acting_user(ctx), &outcome});
  forget_anomaly_dismissals(pool, booking.company_id, booking.id);

  // The same warnings as the booking route gives the same booking.
  const auto warnings = stored_booking_warnings(pool, booking, booking.id);

  Json out = Json::object();
  out["status"] = "updated";
  out["approval"] = approval_json(outcome);
  out["warnings"] = records::to_json(warnings);
  return Response::json(out);
}

Response delete_booking(RequestContext& ctx) {
  const auto query = ctx.query<NumericIdCompanyQuery>();
  remove_booking(*ctx.app().pool, ctx.company(), query.id.value_or(0));
  return Response::json(Json{{"status", "deleted"}});
}

}  // namespace morvinta::journal
