// Quick-book: an income or expense from one amount including VAT, split
// into a balanced booking of two or three lines.
#include <fmt/format.h>

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/journal/handlers.hpp"
#include "books/base_amounts.hpp"
#include "books/posting.hpp"
#include "modules/journal/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::journal {
using namespace morvinta::http;

namespace {

using core::ApiError;
using core::Decimal;

// Whole percent. The rate arrives as an 8-bit number, so values up to 255 are possible before this
// limit is tested.
constexpr unsigned kHighestVatRate = 30;

// What sets income apart from expense, so that quick_book can run one path for both. The two
// constants below fill it by position.
struct KindRules {
  const char* journal;
  const char* default_description;
  // The VAT account column of vat_codes; one of two fixed names, never a
  // client's text.
  const char* vat_account_column;
  // The side of the category and VAT lines; the payment line goes on the other.
  core::DebitCredit category_side;
};

const KindRules kIncome{"VERKOOP", "Inkomst", "to_pay_account_id", core::DebitCredit::Credit};
const KindRules kExpense{"INKOOP", "Uitgave", "to_claim_account_id", core::DebitCredit::Debit};

// The first VAT code of the company with the rate (its own, or that of a
// rate period holding the date) and an account in the kind's column.
std::string vat_account_sql(const KindRules& kind) {
  // Only the column name is formatted in; company, date and rate stay bound parameters. The LEFT
  // JOIN keeps codes without a period for the date, which can then match on their own rate, and a
  // period without an end runs to 9999-12-31.
  return fmt::format(
      "SELECT vc.{0} AS acc FROM vat_codes vc LEFT JOIN vat_rate_periods vrp "
      "ON vrp.company_id = vc.company_id AND vrp.vat_code_id = vc.id AND date(?2) BETWEEN "
      "date(vrp.valid_from) AND COALESCE(date(vrp.valid_to), date('9999-12-31')) "
      "WHERE vc.company_id = ?1 AND ( CAST(vrp.rate AS REAL) = ?3 OR CAST(vc.rate AS REAL) = ?3 ) "
      "AND vc.{0} IS NOT NULL LIMIT 1",
      kind.vat_account_column);
}

std::optional<std::string> vat_account(storage::Pool& pool, const KindRules& kind, const std::string& company,
                                       const std::string& date_text, unsigned rate) {
  return storage::with_storage_errors([&]() -> std::optional<std::string> {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease, vat_account_sql(kind));
    q->bind(1, company);
    q->bind(2, date_text);
    q->bind(3, static_cast<double>(rate));
    // No row is an ordinary outcome, not an error: the caller then books without a VAT line.
    if (!q->executeStep() || q->getColumn(0).isNull()) return std::nullopt;
    return q->getColumn(0).getString();
  });
}

}  // namespace

Response quick_book(RequestContext& ctx) {
  const auto body = ctx.body<QuickBookBody>();
  if (body.kind != "income" && body.kind != "expense") throw ApiError::validation("error.quickbook.invalid_kind");
  // Relies on the check above: anything but "income" would land in the expense rules.
  const KindRules& kind = body.kind == "income" ? kIncome : kExpense;
  auto& pool = *ctx.app().pool;
  const std::string company = ctx.company();

  const auto gross = Decimal::try_parse(body.amount_inc_vat);
  if (!gross) throw ApiError::validation("error.quickbook.invalid_amount");
  // Refuses negative amounts as well as zero, so the sides chosen below hold as written.
  if (!gross->is_positive()) throw ApiError::validation("error.quickbook.amount_zero");
  if (body.vat_rate > kHighestVatRate) throw ApiError::validation("error.quickbook.vat_rate_too_high");
  const auto date = core::Date::try_parse(body.date);
  if (!date) throw ApiError::validation("error.quickbook.invalid_date");

  Decimal vat;
  Decimal net = *gross;
  if (body.vat_rate > 0) {
    // Takes the VAT out of the amount instead of adding it on top: 121 at 21 percent holds 21 VAT
    // and leaves 100 net.
    const auto split = vat_in_gross(*gross, body.vat_rate);
    if (!split) throw ApiError::validation("error.quickbook.invalid_amount");
    vat = *split;
    net = (*gross - vat).round_dp(2);
  }
  std::optional<std::string> vat_account_id;
  // Without VAT there is nothing to place, so at rate 0 the lookup is skipped.
  if (vat.is_positive()) vat_account_id = vat_account(pool, kind, company, body.date, body.vat_rate);

  core::Transaction booking;
  booking.company_id = company;
  booking.journal_id = kind.journal;
  booking.description = body.description.value_or(kind.default_description);
  booking.date = *date;

  const bool vat_line = vat_account_id.has_value();
  // If there is VAT but no account for it, the category line takes the whole gross and the booking
  // still balances: 121 against 121 rather than against 100.
  const Decimal category_amount = vat.is_positive() && !vat_line ? *gross : net;
  const auto push = [&](const std::string& account, Decimal amount, core::DebitCredit side) {
    add_booking_line(booking, account, booking.description, amount, side).relation_id = body.relation_id;
  };
  // Gross 121 as income: payment debit 121, category credit 100, VAT credit 21. As an expense the
  // same amounts change sides, with the payment line last.
  if (kind.category_side == core::DebitCredit::Credit) {
    push(body.payment_account_id, *gross, core::DebitCredit::Debit);
    push(body.category_account_id, category_amount, core::DebitCredit::Credit);
    if (vat_line) push(*vat_account_id, vat, core::DebitCredit::Credit);
  } else {
    push(body.category_account_id, category_amount, core::DebitCredit::Debit);
    if (vat_line) push(*vat_account_id, vat, core::DebitCredit::Debit);
    push(body.payment_account_id, *gross, core::DebitCredit::Credit);
  }

  QuickBookAnswer answer;
  answer.id = post_dated_booking(pool, booking, {}, {acting_user(ctx)});
  // The computed split, also when no VAT line was booked; vat_account_used tells the two cases
  // apart.
  answer.vat_amount = vat;
  answer.net_amount = net;
  answer.vat_account_used = vat_line ? vat_account_id : std::nullopt;
  return Response::json(records::to_json(answer));
}

}  // namespace morvinta::journal
