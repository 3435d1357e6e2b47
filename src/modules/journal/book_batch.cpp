// Batch booking: many simple purchases or sales, each row its own booking;
// a bad row is reported and never stops the others.
#include <variant>

#include <fmt/format.h>

#include "http/app_state.hpp"
#include "http/errors.hpp"
#include "http/guards.hpp"
#include "modules/journal/handlers.hpp"
#include "modules/journal/journal_records.hpp"
#include "modules/journal/long_writes.hpp"
#include "books/base_amounts.hpp"
#include "books/posting.hpp"
#include "books/recorded_bookings.hpp"
#include "core/text.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

namespace {

using core::Decimal;
using Json = nlohmann::ordered_json;

bool blank(const std::string& text) { return core::trim_unicode(text).empty(); }

// A row as a booking, or the reason it cannot be one. Reads nothing: the
// period is settled by the caller.
std::variant<core::Transaction, std::string> batch_row_to_transaction(const std::string& company_id,
                                                                      const BatchRow& row) {
  core::Date date;
  try {
    date = core::Date::parse(row.date);
  } catch (const core::DateError& e) {
    return fmt::format("invalid date '{}': {}", row.date, e.what());
  }
  Decimal amount;
  try {
    amount = Decimal::parse(row.amount);
  } catch (const core::DecimalError& e) {
    return fmt::format("invalid amount '{}': {}", row.amount, e.what());
  }
  if (!amount.is_positive()) return std::string("amount must be positive");
  if (blank(row.journal_id)) return std::string("journal_id required");
  if (blank(row.expense_account_id)) return std::string("expense_account_id required");
  if (blank(row.counter_account_id)) return std::string("counter_account_id required");
  const std::string kind = core::ascii_lower(row.kind.value_or("purchase"));
  const bool sale = kind == "sales" || kind == "verkoop";
  const auto side = sale ? core::DebitCredit::Credit : core::DebitCredit::Debit;
  const auto other_side = sale ? core::DebitCredit::Debit : core::DebitCredit::Credit;

  std::optional<std::string> vat_account;
  Decimal vat;
  Decimal net = amount;
  const unsigned rate = row.vat_rate.value_or(0);
  if (rate != 0) {
    if (!row.vat_account_id || blank(*row.vat_account_id)) {
      return std::string("vat_account_id required when vat_rate is set");
    }
    vat_account = core::trim_unicode(*row.vat_account_id);
    const auto split = vat_in_gross(amount, rate);
    const auto rest = split ? amount.checked_sub(*split) : std::nullopt;
    if (!rest) return std::string("amount out of range for the VAT computation");
    vat = *split;
    net = *rest;  // unrounded, so that net and VAT add up to the amount
  }

  core::Transaction booking;
  booking.company_id = company_id;
  booking.journal_id = row.journal_id;
  booking.description = row.description;
  booking.date = date;
  const auto add_line = [&](const std::string& account, std::string description, Decimal value,
                            core::DebitCredit dc, std::optional<std::string> doc_ref) {
    auto& line = add_booking_line(booking, account, std::move(description), value, dc);
    line.doc_ref = std::move(doc_ref);
    line.relation_id = row.relation_id;
    line.invoice_ref = row.invoice_ref;
  };
  add_line(row.expense_account_id, row.description, net, side, row.invoice_ref);
  if (vat_account) add_line(*vat_account, fmt::format("BTW {}%", rate), vat, side, std::nullopt);
  add_line(row.counter_account_id, row.description, amount, other_side, row.invoice_ref);
  return booking;
}

Json failed_item(std::size_t index, const std::string& error) {
  return Json{{"index", index}, {"status", "failed"}, {"error", error}};
}

}  // namespace

Response book_batch(RequestContext& ctx) {
  const auto body = ctx.body<BatchBody>();
  auto& pool = *ctx.app().pool;
  const std::string company = ctx.company();

  // Rows are booked in short write transactions, other writers served
  // between them, and a savepoint per row: a refused row leaves nothing and
  // the others go on. When the database fails part-way, or the process is
  // killed, what the earlier transactions stored is taken back (at once, or
  // at the next start): the request books its rows or none.
  const ApprovalContext approval{acting_user(ctx)};
  std::vector<std::variant<core::Transaction, std::string>> made;
  made.reserve(body.items.size());
  for (const auto& row : body.items) made.push_back(batch_row_to_transaction(company, row));
  std::vector<std::int64_t> ids(made.size(), 0);
  std::vector<std::string> refusals(made.size());
  std::vector<books::AfterCommit> mails;
  const auto book_row = [&](storage::Lease& conn, books::BookingLookups& known, std::size_t i) -> std::int64_t {
    auto* booking = std::get_if<core::Transaction>(&made[i]);
    if (booking == nullptr) return 0;
    try {
      ids[i] = post_dated_booking_alone(pool, conn, *booking, approval, mails, &known);
    } catch (const core::ApiError& e) {
      refusals[i] = failure_text(e);
    }
    return ids[i];
  };
  storage::with_storage_errors(
      [&] { books::book_units_in_short_transactions(pool, kJournalBatchWrite, company, made.size(), book_row); });
  for (const auto& mail : mails) mail();

  Json items = Json::array();
  std::size_t booked = 0;
  for (std::size_t i = 0; i < made.size(); ++i) {
    if (const auto* message = std::get_if<std::string>(&made[i])) {
      items.push_back(failed_item(i, *message));
    } else if (ids[i] == 0) {
      items.push_back(failed_item(i, refusals[i]));
    } else {
      ++booked;
      items.push_back(Json{{"index", i},
                           {"status", "ok"},
                           {"id", ids[i]},
                           {"date", std::get<core::Transaction>(made[i]).date.to_string()}});
    }
  }
  pool.wrote_rows(booked);

  Json out = Json::object();
  out["status"] = "done";
  out["total"] = body.items.size();
  out["success"] = booked;
  out["failed"] = body.items.size() - booked;
  out["items"] = std::move(items);
  return Response::json(out);
}

}  // namespace morvinta::journal
