// The staging inbox: list and count the waiting lines, put lines aside.
#include <map>

#include <SQLiteCpp/Transaction.h>

#include "books/booking_dates.hpp"
#include "core/dates.hpp"

#include "http/app_state.hpp"
#include "core/spool.hpp"
#include "http/guards.hpp"
#include "http/spooled_response.hpp"
#include "modules/bank/handlers.hpp"
#include "modules/bank/records.hpp"
#include "modules/bank/row_records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::bank {
using namespace morvinta::http;

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

// Writes the JSON frame by hand around one dumped item per row, so the whole list is never built
// as one value. The spool is declared outside the lambda because the reply is made from it after
// the lease has ended. An empty inbox gives an empty items array.
Response list_staging_lines(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  const std::string company = query_company(ctx);
  // The inbox may hold a year of lines: each row goes into the reply as it
  // is read, and a large reply is streamed from its spool.
  core::Spool reply;
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery q(lease,
                           "SELECT id, statement_date, amount, debit_credit, description, counterparty_name, "
                           "counterparty_iban, bank_account_iban, suggested_account_id, suggested_relation_id, "
                           "suggested_invoice_ref, imported_at, suggested_splits FROM bank_staging_lines "
                           "WHERE company_id = ?1 AND status = 'unbooked' "
                           "ORDER BY imported_at DESC, statement_date DESC, id DESC");
    q->bind(1, company);
    reply.append("{\"items\":[");
    bool first = true;
    // Each line proposes the open period that holds its date, as booking it
    // would place it; looked up once per date.
    std::map<std::string, std::optional<books::PeriodSlot>> periods;
    while (q->executeStep()) {
      if (!first) reply.append(",");
      first = false;
      auto item = records::to_json(records::read_row<BankStagingLineRow>(records::Row(*q)));
      const std::string day = q->getColumn(1).getString();
      auto it = periods.find(day);
      // A date that cannot be parsed, or that no open period holds, is remembered as none too, so
      // it is not looked up again for the next line of that day.
      if (it == periods.end()) {
        const auto date = core::Date::try_parse_strict(day);
        it = periods.emplace(day, date ? books::open_period_holding(lease, company, *date) : std::nullopt).first;
      }
      // Both keys are present in every item, null when no period was found.
      item["fiscal_year"] = it->second ? Json(it->second->fiscal_year) : Json(nullptr);
      item["period_number"] = it->second ? Json(it->second->period_number) : Json(nullptr);
      reply.append(item.dump());
    }
    reply.append("]}");
  });
  return spooled_response(reply);
}

// Uses the same filter as the list, so the count agrees with the lines listed as long as both
// conditions are changed together.
Response count_staging_lines(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  const std::string company = query_company(ctx);
  const std::int64_t n = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery q(lease,
                           "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = ?1 AND status = 'unbooked'");
    q->bind(1, company);
    // COUNT(*) yields one row even when nothing matches, so the result of the step needs no test.
    q->executeStep();
    return q->getColumn(0).getInt64();
  });
  return Response::json({{"count", n}});
}

// Puts all the given lines aside in one transaction. An id of another company, or of a line no
// longer unbooked, changes nothing and raises no error.
Response dismiss_staging_lines(RequestContext& ctx) {
  const auto body = ctx.body<DismissBody>();
  const std::string company = ctx.company();
  const std::int64_t n = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "UPDATE bank_staging_lines SET status = 'dismissed' "
                           "WHERE company_id = ?1 AND id = ?2 AND status = 'unbooked'");
    std::int64_t changed = 0;
    for (const auto id : body.ids) {
      q->bind(1, company);
      q->bind(2, id);
      // Adds the rows really changed, not the ids sent: for ids 5, 5 and 9, with 5 unbooked and 9
      // already booked, the count is 1, as the second 5 finds its line dismissed.
      changed += q->exec();
      // The statement is used again for the next id, and SQLite refuses new bindings before a
      // reset.
      q->reset();
    }
    tx.commit();
    return changed;
  });
  return Response::json({{"status", "dismissed"}, {"count", n}});
}

}  // namespace morvinta::bank
