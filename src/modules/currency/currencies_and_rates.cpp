// The installation's currency list and dated exchange rates, and the
// conversion of an amount at the rate of a day. Reads are open to every
// signed-in caller; changes are the installation's settings.
#include <SQLiteCpp/Statement.h>

#include "books/exchange_rates.hpp"
#include "core/api_error.hpp"
#include "core/decimal.hpp"
#include "core/text.hpp"
#include "core/unicode_case.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/records/rows.hpp"
#include "modules/currency/handlers.hpp"
#include "modules/currency/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::currency {
using namespace morvinta::http;

namespace {

using core::ApiError;
using core::Decimal;
using Json = nlohmann::ordered_json;

// The home currency of this module: the default target, and never deleted.
constexpr const char* kHomeCurrency = "EUR";

// Runs a SELECT, turns its rows into Row records and wraps them as {"items": [...]}; no rows give
// an empty array, not null. bind may be left out for SQL without parameters. The lease is declared
// before the query so that the query is destroyed first, while the connection is still held.
template <class Row>
Json list_of(storage::Pool& pool, const std::string& sql, const std::function<void(SQLite::Statement&)>& bind = {}) {
  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease, sql);
    if (bind) bind(*q);
    Json items = Json::array();
    for (const auto& row : rec::map_rows<Row>(*q)) items.push_back(rec::to_json(row));
    return Json{{"items", std::move(items)}};
  });
}

}  // namespace

Response list_currencies(RequestContext& ctx) {
  return Response::json(
      list_of<CurrencyRow>(*ctx.app().pool, "SELECT code, name, symbol, decimals, active FROM currencies ORDER BY code"));
}

// A save replaces the whole row instead of merging: a request for a known code that leaves out
// symbol, decimals and active sets them to blank, 2 and active, whatever was stored.
Response save_currency(RequestContext& ctx) {
  const auto body = ctx.body<SaveCurrencyBody>();
  // Trimmed and upper-cased before the length check, so " usd " passes and is stored as USD. The
  // answer returns this form; toggle_currency and delete_currency use the code as sent, without
  // this step.
  const std::string code = core::unicode_upper(core::trim_unicode(body.code));
  if (code.size() != 3) throw ApiError::validation("error.currency.invalid_code");
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "INSERT OR REPLACE INTO currencies (code, name, symbol, decimals, active) "
                           "VALUES (?1, ?2, ?3, ?4, ?5)");
    q->bind(1, code);
    q->bind(2, body.name);
    q->bind(3, body.symbol.value_or(""));
    q->bind(4, body.decimals.value_or(2));
    q->bind(5, body.active.value_or(true) ? 1 : 0);
    q->exec();
    tx.commit();
  });
  return Response::json(Json{{"status", "saved"}, {"code", code}});
}

Response toggle_currency(RequestContext& ctx) {
  const auto body = ctx.body<ToggleCurrencyBody>();
  // SQLite counts the rows matched, not the rows altered, so setting the state a currency already
  // has gives 1 and succeeds; 0 means no such code.
  const int changed = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease, "UPDATE currencies SET active = ?1 WHERE code = ?2");
    q->bind(1, body.active ? 1 : 0);
    q->bind(2, body.code);
    auto result = q->exec();
    tx.commit();
    return result;
  });
  if (changed == 0) throw ApiError::not_found("Currency", body.code);
  return Response::json(Json{{"status", "updated"}, {"code", body.code}, {"active", body.active}});
}

Response delete_currency(RequestContext& ctx) {
  const auto query = ctx.query<CurrencyCodeQuery>();
  const std::string code = query.code.value_or("");
  // Refused before a connection is taken or a transaction opened. Other codes go on to the DELETE,
  // where a count of 0 becomes not found.
  if (code == kHomeCurrency) throw ApiError::validation("error.currency.cannot_delete_base");
  const int deleted = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease, "DELETE FROM currencies WHERE code = ?1");
    q->bind(1, code);
    auto result = q->exec();
    tx.commit();
    return result;
  });
  if (deleted == 0) throw ApiError::not_found("Currency", code);
  return Response::json(Json{{"status", "deleted"}});
}

Response list_exchange_rates(RequestContext& ctx) {
  const auto query = ctx.query<RateListQuery>();
  std::string sql = "SELECT id, from_currency, to_currency, rate, date FROM exchange_rates";
  // The placeholder exists only when the filter is set, and the binder below tests the same
  // condition: binding ?1 in SQL without it makes SQLite report a range error. Change both
  // together.
  if (query.from) sql += " WHERE from_currency = ?1";
  // The newest days come first, so the limit of 100 drops the oldest rates.
  sql += " ORDER BY date DESC, from_currency LIMIT 100";
  return Response::json(list_of<ExchangeRateRow>(*ctx.app().pool, sql, [&](SQLite::Statement& q) {
    if (query.from) q.bind(1, *query.from);
  }));
}

Response save_exchange_rate(RequestContext& ctx) {
  const auto body = ctx.body<SaveRateBody>();
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    // The lease passed in carries the open transaction, so the write lasts only with the commit
    // after it. An omitted to_currency means EUR.
    books::save_exchange_rate(lease, body.from_currency, body.to_currency.value_or(kHomeCurrency), body.rate,
                              body.date);
    tx.commit();
  });
  return Response::json(Json{{"status", "saved"}});
}

Response convert_amount(RequestContext& ctx) {
  const auto query = ctx.query<ConvertQuery>();
  const std::string to = query.to.value_or(kHomeCurrency);
  // Without a day in the request, the lookup is given the last date that a four-digit year can
  // hold.
  const std::string day = query.date.value_or("9999-12-31");
  Decimal amount;
  try {
    // Parsing comes before the same-currency shortcut, so a bad amount is refused even for EUR to
    // EUR.
    amount = Decimal::parse(query.amount);
  } catch (const core::DecimalError& e) {
    throw ApiError::validation(std::string("Invalid amount: ") + e.what());
  }
  const auto answer = [&](const Decimal& rate, const Decimal& converted) {
    return Response::json(
        Json{{"amount", amount.to_string()}, {"rate", rate.to_string()}, {"converted", converted.to_string()}});
  };
  // Needs no stored rate: the answer is the amount itself at rate 1.
  if (query.from == to) return answer(Decimal(1), amount);

  const auto found = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    return books::find_pair_rate(lease, query.from, to, day);
  });
  if (!found) throw ApiError::not_found("Exchange rate", query.from + " -> " + to);
  const auto out_of_range = [&] { return ApiError::validation("Invalid amount: " + query.amount + " out of range"); };
  if (!found->reversed) {
    const auto converted = amount.checked_mul(found->rate);
    if (!converted) throw out_of_range();
    return answer(found->rate, *converted);
  }
  // The reverse pair: one over its rate, shown and applied to six places.
  const auto inverse = Decimal(1).checked_div(found->rate);
  if (!inverse) throw out_of_range();
  // The product uses the unrounded inverse; rounding waits until the answer. With a stored rate of
  // 128 for the reverse pair, 1000 converts to 1000 x 0.0078125 = 7.8125, which the six-place rate
  // shown beside it would not quite give.
  const auto converted = amount.checked_mul(*inverse);
  if (!converted) throw out_of_range();
  return answer(inverse->round_dp(6), converted->round_dp(6));
}

}  // namespace morvinta::currency
