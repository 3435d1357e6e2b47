// Margin goods: the list, one good, and buying one in with its optional
// purchase booking (stock debited, payment account credited).
#include "modules/vat/handlers.hpp"

#include <SQLiteCpp/Transaction.h>

#include "books/posting.hpp"
#include "core/api_error.hpp"
#include "core/random_id.hpp"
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

using Json = nlohmann::ordered_json;

}  // namespace

Response list_margin_goods(RequestContext& ctx) {
  const auto q = ctx.query<MarginGoodsQuery>();
  const std::string company = query_company(ctx);
  std::string sql = std::string("SELECT ") + kMarginGoodColumns + " FROM margin_goods WHERE company_id = ?1";
  std::vector<std::string> values;
  // Adds a condition only for a filter that was given. The number after the question mark is the
  // count of values plus one, because ?1 is the company: with just a status and a start date the
  // text gets "status = ?2" and "purchase_date >= ?3". The conditions are fixed texts and the
  // values are only ever bound, so a new filter should come through here too.
  auto filter = [&](const std::optional<std::string>& value, const char* condition) {
    if (!value) return;
    values.push_back(*value);
    sql += condition + std::to_string(values.size() + 1);
  };
  filter(q.status, " AND status = ?");
  filter(q.category, " AND category = ?");
  filter(q.date_from, " AND purchase_date >= ?");
  filter(q.date_to, " AND purchase_date <= ?");
  sql += " ORDER BY purchase_date DESC";
  const auto goods = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery stmt(lease, sql);
    stmt->bind(1, company);
    // This mirrors the numbering in the filter lambda: the value at index 0 belongs to ?2. The two
    // must change together.
    for (std::size_t i = 0; i < values.size(); ++i) stmt->bind(static_cast<int>(i) + 2, values[i]);
    std::vector<MarginGood> out;
    while (stmt->executeStep()) out.push_back(margin_good_from_row(*stmt));
    return out;
  });
  return Response::json(rec::to_json(goods));
}

Response get_margin_good(RequestContext& ctx) {
  const auto q = ctx.query<CompanyIdQuery>();
  const std::string company = query_company(ctx);
  // The company is part of the condition, so an id that belongs to another company ends in the
  // same not-found error as an id that does not exist. The empty result is carried out of the
  // lambda and the error raised afterwards.
  const auto good = storage::with_storage_errors([&]() -> std::optional<MarginGood> {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery stmt(
        lease, std::string("SELECT ") + kMarginGoodColumns + " FROM margin_goods WHERE company_id = ?1 AND id = ?2");
    stmt->bind(1, company);
    stmt->bind(2, q.id);
    if (!stmt->executeStep()) return std::nullopt;
    return margin_good_from_row(*stmt);
  });
  if (!good) throw core::ApiError::not_found("MarginGood", q.id);
  return Response::json(rec::to_json(*good));
}

// The good, its purchase booking and the link between them are one write:
// a refused booking stores no good, so a retry cannot make a second one.
Response create_margin_good(RequestContext& ctx) {
  const auto body = ctx.body<CreateGoodBody>();
  const std::string company = change_company(ctx, body.company_id, "booking.create");
  auto& pool = *ctx.app().pool;
  const core::Date date = parse_margin_date(body.purchase_date);
  // The parsed price is used for the booking lines, while the row stores the text as it was sent.
  // Parsing comes before any write, so an unreadable price leaves nothing behind.
  const auto price = core::Decimal::try_parse(body.purchase_price);
  if (!price) throw core::ApiError::validation("Invalid purchase_price");
  const std::string id = core::random_uuid_v4();
  const bool book = body.auto_book.value_or(false);

  // The booking is put together before the lease below is taken, since get_setting works on the
  // pool and not on a lease. Without auto_book it stays empty and is never posted.
  core::Transaction booking;
  if (book) {
    booking.company_id = company;
    booking.journal_id = body.journal_id.value_or("INKOOP");
    booking.description = "Inkoop margegoed: " + body.description;
    booking.date = date;
    const std::string stock = storage::get_setting(pool, company, "margin_stock_account", "30000");
    // Both lines carry the same price and relation, so the booking balances: a good of 250.00
    // debits the stock account with 250.00 and credits the payment account with 250.00.
    journal::add_booking_line(booking, stock, booking.description, *price, core::DebitCredit::Debit).relation_id =
        body.purchase_relation_id;
    journal::add_booking_line(booking, body.payment_account.value_or("11000"), booking.description, *price,
                              core::DebitCredit::Credit)
        .relation_id = body.purchase_relation_id;
  }

  const std::optional<std::int64_t> transaction_id = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    {
      // The good is inserted without its booking link, because the transaction id is known only
      // once the booking has been posted. The UPDATE further down fills it in.
      storage::CachedQuery q(lease,
                             "INSERT INTO margin_goods (id, company_id, description, purchase_date, purchase_price, "
                             "purchase_relation_id, status, category) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'in_stock', ?7)");
      q->bind(1, id);
      q->bind(2, company);
      q->bind(3, body.description);
      q->bind(4, date.to_string());
      q->bind(5, body.purchase_price);
      storage::bind_optional(*q, 6, body.purchase_relation_id);
      q->bind(7, body.category.value_or("general"));
      q->exec();
    }
    // Stays empty when no booking was asked for. The link column is then left alone and the reply
    // gives a null transaction_id.
    std::optional<std::int64_t> booked;
    if (book) {
      // Posting runs on the same lease as the insert, which puts it inside the open write
      // transaction. A booking posted on another lease would not be undone together with the good.
      booked = journal::post_dated_booking_in(lease, booking);
      storage::CachedQuery q(lease, "UPDATE margin_goods SET purchase_transaction_id = ?1 WHERE id = ?2");
      q->bind(1, *booked);
      q->bind(2, id);
      q->exec();
    }
    // The commit comes after the link is set, and the id is handed back only after that, so the
    // reply cannot name a booking that was not stored.
    tx.commit();
    return booked;
  });

  Json out;
  out["status"] = "created";
  out["id"] = id;
  out["transaction_id"] = transaction_id ? Json(*transaction_id) : Json(nullptr);
  return Response::json(out);
}

}  // namespace morvinta::vat
