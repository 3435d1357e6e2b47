// Selling a margin good (VAT on the margin only) and writing one off. The
// sale's in-stock check, status change, account check, booking and link
// are one write transaction: a refused sale leaves the good in stock, and
// of two sales of one good only one passes.
#include "modules/vat/handlers.hpp"

#include <array>
#include <functional>
#include <utility>

#include <SQLiteCpp/Transaction.h>

#include "books/posting.hpp"
#include "books/system_journals.hpp"
#include "core/api_error.hpp"
#include "core/log.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "modules/vat/margin.hpp"
#include "modules/vat/records.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::vat {

namespace {

using core::Decimal;
using core::DebitCredit;
using Json = nlohmann::ordered_json;

// What a sale needs from the stored row: the price feeds the margin and both stock lines, the
// description ends up in the booking texts.
struct StockedGood {
  Decimal purchase_price;
  std::string description;
};

// The good while it is in stock; NotFound or "Good is not in stock" else.
StockedGood stocked_good(storage::Lease& lease, const std::string& company, const std::string& good_id) {
  // Used in two ways: a sale reads the good with it, and leave_stock calls it after an update that
  // changed nothing, for the error it throws.
  storage::CachedQuery q(lease,
                         "SELECT status, purchase_price, description FROM margin_goods WHERE company_id = ?1 AND id = ?2");
  q->bind(1, company);
  q->bind(2, good_id);
  if (!q->executeStep()) throw core::ApiError::not_found("MarginGood", good_id);
  const std::string status = q->getColumn(0).getString();
  // The message carries the current status, so a good that was sold reads differently from one
  // that was written off.
  if (status != "in_stock") throw core::ApiError::validation("Good is not in stock (status: " + status + ")");
  return {stored_price(q->getColumn(1).getString()), q->getColumn(2).getString()};
}

// Moves the good out of stock only while it is still there; otherwise the
// same refusal as the look-up.
void leave_stock(storage::Lease& lease, const std::string& company, const std::string& good_id, const std::string& sql,
                 const std::function<void(SQLite::Statement&)>& bind_more) {
  // The given SQL must keep ?1 for the company and ?2 for the good, and must test the status
  // itself. Further parameters start at ?3 and belong to bind_more, which may be empty.
  storage::CachedQuery q(lease, sql);
  q->bind(1, company);
  q->bind(2, good_id);
  if (bind_more) bind_more(*q);
  // exec returns the number of changed rows. When the guarded update matches no row, the look-up
  // runs again to tell an unknown id from a good with another status.
  if (q->exec() != 1) stocked_good(lease, company, good_id);
}

// COUNT(*) gives one row even when nothing matches, so the number decides and not the presence of
// a row.
bool account_exists(storage::Lease& lease, const std::string& company, const std::string& account) {
  storage::CachedQuery q(lease, "SELECT COUNT(*) FROM ledger_accounts WHERE company_id = ?1 AND id = ?2");
  q->bind(1, company);
  q->bind(2, account);
  return q->executeStep() && q->getColumn(0).getInt64() > 0;
}

}  // namespace

// Runs in three stages: input and settings are read first, then one transaction sells and books,
// then a second one refreshes the month totals. An exception in the first two stages reaches the
// caller; one in the third is only logged.
Response sell_margin_good(RequestContext& ctx) {
  const auto body = ctx.body<SellGoodBody>();
  const std::string company = change_company(ctx, body.company_id, "booking.create");
  auto& pool = *ctx.app().pool;
  const core::Date date = parse_margin_date(body.sale_date);
  const auto price = Decimal::try_parse(body.sale_price);
  if (!price) throw core::ApiError::validation("Invalid sale_price");

  // The order is fixed, because the booking lines below pick their account by index: 0 payment, 1
  // sales, 2 VAT, 3 stock, 4 purchase. The names serve only the refusal message. get_setting works
  // on the pool, so the settings are read before the write transaction opens.
  const std::array<std::pair<std::string, std::string>, 5> accounts = {{
      {"payment_account", body.payment_account.value_or("13000")},
      {"margin_sales_account", storage::get_setting(pool, company, "margin_sales_account", "80000")},
      {"margin_vat_account", storage::get_setting(pool, company, "margin_vat_account", "15030")},
      {"margin_stock_account", storage::get_setting(pool, company, "margin_stock_account", "30000")},
      {"margin_purchase_account", storage::get_setting(pool, company, "margin_purchase_account", "30100")},
  }};

  // Declared outside the lambda because the reply needs them after the transaction, while the
  // lambda returns only the booking id.
  Decimal margin, vat;
  const std::int64_t booking_id = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    const StockedGood good = stocked_good(lease, company, body.good_id);
    std::tie(margin, vat) = compute_margin_and_vat(good.purchase_price, *price);
    // The status changes before the accounts are checked and the booking is posted. A throw
    // further down skips the commit, so this update must stay inside the same transaction as those
    // steps.
    leave_stock(lease, company, body.good_id,
                "UPDATE margin_goods SET status = 'sold', sale_date = ?3, sale_price = ?4, sale_relation_id = ?5 "
                "WHERE company_id = ?1 AND id = ?2 AND status = 'in_stock'",
                [&](SQLite::Statement& q) {
                  q.bind(3, date.to_string());
                  // The price is stored in the request's own text, while the booking uses the
                  // parsed value.
                  q.bind(4, body.sale_price);
                  storage::bind_optional(q, 5, body.sale_relation_id);
                });

    // Collects each missing account before refusing, so one answer names them together, such as
    // "margin_vat_account=15030,margin_stock_account=30000". The VAT account must exist even if
    // the sale turns out to carry no VAT.
    std::string missing;
    for (const auto& [name, account] : accounts) {
      if (account_exists(lease, company, account)) continue;
      missing += (missing.empty() ? "" : ",") + name + "=" + account;
    }
    if (!missing.empty()) throw core::ApiError::refusal("error.margin.accounts_missing", {{"accounts", missing}});

    core::Transaction booking;
    booking.company_id = company;
    booking.journal_id = body.journal_id.value_or("VERKAE");
    // The sale's own journal is made where the company lacks it; a journal
    // the request names must exist, as for any booking.
    if (!body.journal_id) books::ensure_system_journal(lease, company, booking.journal_id, books::kMarginSalesJournal);
    booking.description = "Verkoop margegoed: " + good.description;
    booking.date = date;
    // Example with price 221, VAT 21 and purchase price 100: debit 221 on payment, credit 200 on
    // sales, credit 21 on VAT, credit 100 on stock and debit 100 on purchase. Both sides come to
    // 321.
    journal::add_booking_line(booking, accounts[0].second, booking.description, *price, DebitCredit::Debit)
        .relation_id = body.sale_relation_id;
    journal::add_booking_line(booking, accounts[1].second, booking.description, *price - vat, DebitCredit::Credit)
        .relation_id = body.sale_relation_id;
    // Without VAT the line is left out; the sales line then already credits the full price, so the
    // booking still balances.
    if (vat.is_positive()) {
      journal::add_booking_line(booking, accounts[2].second, "BTW marge: " + good.description, vat,
                                DebitCredit::Credit);
    }
    // This line and the next carry the same amount on opposite sides: the purchase price leaves
    // stock and becomes cost. Changing one without the other would unbalance the booking.
    journal::add_booking_line(booking, accounts[3].second, "Uitboeken voorraad: " + good.description,
                              good.purchase_price, DebitCredit::Credit);
    journal::add_booking_line(booking, accounts[4].second, "Kostprijs margegoed: " + good.description,
                              good.purchase_price, DebitCredit::Debit);
    // Posts on the lease that holds the open transaction, so the booking and the status change are
    // committed together.
    const std::int64_t id = journal::post_dated_booking_in(lease, booking);
    {
      // The link can only be written now, because the booking id exists only after posting. The
      // surrounding braces end the query before the commit.
      storage::CachedQuery q(lease, "UPDATE margin_goods SET sale_transaction_id = ?1 WHERE company_id = ?2 AND id = ?3");
      q->bind(1, id);
      q->bind(2, company);
      q->bind(3, body.good_id);
      q->exec();
    }
    tx.commit();
    return id;
  });

  // The month totals follow the sale; they are derived figures, so a
  // failure here leaves them to the next recompute and does not undo it.
  try {
    // A new lease and a new transaction: the sale was committed and its lease given back when the
    // first lambda returned. Moving this into the first transaction would let a failed recompute
    // undo the sale.
    storage::with_storage_errors([&] {
      auto lease = pool.acquire();
      storage::WriteTransaction tx(lease);
      // The month comes from the sale date, not from the day of the request.
      recompute_margin_month(lease, company, date.year(), static_cast<int>(date.month()));
      tx.commit();
    });
  } catch (const std::exception& e) {
    core::log::warn("vat", std::string("margin month totals not recomputed: ") + e.what());
  }

  Json out;
  out["status"] = "sold";
  out["id"] = body.good_id;
  out["transaction_id"] = booking_id;
  out["margin"] = margin.to_string();
  out["vat_on_margin"] = vat.to_string();
  return Response::json(out);
}

// Only the status changes here and no booking is posted. The update has the same in-stock
// condition as a sale, so a good that was sold or written off before is refused with its current
// status.
Response write_off_margin_good(RequestContext& ctx) {
  const auto body = ctx.body<WriteOffBody>();
  const std::string company = change_company(ctx, body.company_id, "booking.create");
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    leave_stock(lease, company, body.good_id,
                "UPDATE margin_goods SET status = 'written_off' WHERE company_id = ?1 AND id = ?2 "
                "AND status = 'in_stock'",
                {});
    tx.commit();
  });
  Json out;
  out["status"] = "written_off";
  out["id"] = body.good_id;
  return Response::json(out);
}

}  // namespace morvinta::vat
