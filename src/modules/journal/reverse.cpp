// Reversal: a booking cancelled by its mirror image, posted today in the
// same journal with debit and credit swapped and its stored amounts exactly
// (also those an earlier build took with a part of a cent). A booking is reversed once,
// and a reversal is never reversed itself.
#include <fmt/format.h>

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/journal/handlers.hpp"
#include "books/booking_currency.hpp"
#include "books/posting.hpp"
#include "modules/journal/records.hpp"
#include "core/text.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/transaction_repo.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

namespace {

using core::ApiError;

// The source booking when it may be reversed; refuses otherwise.
core::Transaction reversible_source(storage::Lease& conn, const std::string& company_id, std::int64_t id) {
  auto source = storage::get_transaction(conn, company_id, id);
  if (!source) throw ApiError::not_found("Transaction", std::to_string(id));
  if (source->reverses_id) throw ApiError::validation("error.cannot_reverse_reversal");
  const auto reversals = storage::with_storage_errors([&] {
    storage::CachedQuery q(conn, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND reverses_id = ?2");
    q->bind(1, company_id);
    q->bind(2, id);
    q->executeStep();
    return q->getColumn(0).getInt64();
  });
  if (reversals > 0) throw ApiError::validation("error.already_reversed");
  return std::move(*source);
}

core::TransactionLine reversal_line(const core::TransactionLine& source, const core::Date& date) {
  core::TransactionLine line = source;
  line.effective_date = date;
  line.description = "Storno \xE2\x80\x94 " + source.description;
  line.debit_credit =
      source.debit_credit == core::DebitCredit::Debit ? core::DebitCredit::Credit : core::DebitCredit::Debit;
  return line;
}

void mirror_lines(const core::Transaction& source, core::Transaction& reversal) {
  reversal.journal_id = source.journal_id;
  // In the currency the booking was booked in, whatever base is set since.
  reversal.currency = books::currency_of(source);
  reversal.exchange_rate = source.exchange_rate;
  reversal.reverses_id = source.id;
  reversal.lines.clear();
  for (const auto& line : source.lines) reversal.lines.push_back(reversal_line(line, reversal.date));
}

}  // namespace

Response reverse_transaction(RequestContext& ctx) {
  const auto body = ctx.body<ReverseBody>();
  auto& pool = *ctx.app().pool;
  const std::string company = ctx.company();

  // Early refusals cost no booking number; the same test runs again inside
  // the write, so two requests for one booking cannot both pass.
  const core::Transaction source = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    return reversible_source(lease, company, body.id);
  });

  core::Transaction reversal;
  reversal.company_id = company;
  reversal.date = core::utc_date(core::now());
  reversal.description = body.reason && !core::trim_unicode(*body.reason).empty()
                             ? *body.reason
                             : fmt::format("Storno van boeking #{}", body.id);
  mirror_lines(source, reversal);

  const std::int64_t reversal_id =
      post_dated_booking(pool, reversal, [&](storage::Lease& conn, core::Transaction& booking) {
        mirror_lines(reversible_source(conn, company, body.id), booking);
      }, {acting_user(ctx)}, Figures::Stored);
  storage::record_audit_event(pool, company, "reverse", "transaction", std::to_string(body.id),
                              fmt::format("Storno geboekt als #{}: {}", reversal_id, reversal.description));
  storage::record_audit_event(pool, company, "reversed_from", "transaction", std::to_string(reversal_id),
                              fmt::format("Draait boeking #{} terug", body.id));

  ReversalAnswer answer;
  answer.original_id = body.id;
  answer.reversal_id = reversal_id;
  answer.date = reversal.date;
  answer.reason = reversal.description;
  return Response::json(records::to_json(answer));
}

}  // namespace morvinta::journal
