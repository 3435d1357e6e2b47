// The "/api/v1/ledger" router: the paged chart of accounts, one account,
// its changes through the approval gate, and an account's balance and
// entries.
#include "modules/ledger/routes.hpp"
#include "modules/ledger/handlers.hpp"

#include <SQLiteCpp/Transaction.h>

#include "books/account_card.hpp"
#include "books/account_totals.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/records/paginated.hpp"
#include "http/route_helpers.hpp"
#include "modules/ledger/records.hpp"
#include "core/api_error.hpp"
#include "core/code_fields.hpp"
#include "core/text.hpp"
#include "modules/ledger/service.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::ledger {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

constexpr std::string_view kEntity = "LedgerAccount";
// Two spellings of the same thing: kEntity goes into the not-found errors, kGateEntity into the
// approval gate.
constexpr std::string_view kGateEntity = "ledger_account";
constexpr std::string_view kManage = "ledger.manage";

// The short and the long form of each type; any other text filters nothing.
std::optional<core::AccountType> type_filter(const std::optional<std::string>& text) {
  // An absent value equals none of these texts and falls through to no filter. The comparison is
  // case-sensitive, so "b" filters nothing either.
  if (text == "Balance" || text == "B") return core::AccountType::Balance;
  if (text == "ProfitLoss" || text == "P") return core::AccountType::ProfitLoss;
  return std::nullopt;
}

}  // namespace

Response list_accounts(RequestContext& ctx) {
  const auto q = ctx.query<LedgerListQuery>();
  const std::string company = query_company(ctx);
  storage::LedgerAccountFilter filter;
  filter.search = q.search;
  filter.account_type = type_filter(q.account_type);
  filter.category = q.category;
  // These values are kept apart from what list_page makes of them, because the reply has to report
  // what the caller asked for.
  const std::uint32_t page = q.page.value_or(1);
  const std::uint32_t per_page = q.per_page.value_or(100);
  auto result =
      storage::list_ledger_accounts(*ctx.app().pool, company, filter, list_page(page, per_page, q.sort_by, q.sort_dir));
  // The page as asked for: page 0 stays 0 in the reply.
  result.page = page;
  result.per_page = per_page;
  return Response::json(records::to_json(result));
}

Response get_account(RequestContext& ctx) {
  const auto q = ctx.query<IdCompanyQuery>();
  const std::string company = query_company(ctx);
  // A missing id becomes an empty text and is looked up like any other, so the caller gets the
  // ordinary not-found reply.
  const std::string id = q.id.value_or("");
  const auto account = ::morvinta::ledger::get_ledger_account_checked(*ctx.app().pool, company, id);
  if (!account) throw ApiError::not_found(std::string(kEntity), id);
  return Response::json(records::to_json(*account));
}

// The company is settled first, then the account is checked, and only then is it offered to the
// gate, so an account that fails a check is never held for approval.
Response create_account(RequestContext& ctx) {
  auto account = ctx.body<core::LedgerAccount>();
  // The company that change_company returns overwrites the one in the body, so the gate, the JSON
  // text and the insert all work on the same company.
  account.company_id = change_company(ctx, account.company_id, kManage);
  ::morvinta::ledger::validate_ledger_account(account);
  core::refuse_unfit_identifier("Account ID", account.id);  // before a change held for approval
  // A returned value means the change is held, and the reply says so instead of "created". A
  // create passes no id, while update and delete pass the account's. The lambda borrows the
  // account by reference, so it must not be kept beyond this handler.
  if (const auto held = gated_change(ctx, account.company_id, kGateEntity, "create", std::nullopt, records::to_json_text(account),
                              [&](storage::Lease& conn) { storage::insert_ledger_account(conn, account); })) {
    return pending_approval_reply(*held);
  }
  return created_reply(account.id);
}

Response update_account(RequestContext& ctx) {
  auto account = ctx.body<core::LedgerAccount>();
  account.company_id = change_company(ctx, account.company_id, kManage);
  // Looked up before the gate, so an update of an unknown account is answered with not found and
  // never waits for approval.
  if (!::morvinta::ledger::get_ledger_account_checked(*ctx.app().pool, account.company_id, account.id)) {
    throw ApiError::not_found(std::string(kEntity), account.id);
  }
  if (const auto held = gated_change(ctx, account.company_id, kGateEntity, "update", account.id, records::to_json_text(account),
                              [&](storage::Lease& conn) { storage::update_ledger_account(conn, account); })) {
    return pending_approval_reply(*held);
  }
  return Response::json(Json{{"status", "updated"}});
}

Response delete_account(RequestContext& ctx) {
  const auto q = ctx.query<IdCompanyQuery>();
  const std::string company = query_company(ctx);
  const std::string id = q.id.value_or("");
  // The whole account is fetched, not just its existence: the request carries only an id, and the
  // stored record is what the gate receives as the text of the deletion.
  const auto stored = ::morvinta::ledger::get_ledger_account_checked(*ctx.app().pool, company, id);
  if (!stored) throw ApiError::not_found(std::string(kEntity), id);
  if (const auto held = gated_change(ctx, company, kGateEntity, "delete", id, records::to_json_text(*stored),
                              [&](storage::Lease& conn) { storage::delete_ledger_account(conn, company, id); })) {
    return pending_approval_reply(*held);
  }
  return Response::json(Json{{"status", "deleted"}});
}

Response get_account_balance(RequestContext& ctx) {
  const auto q = ctx.query<LedgerBalanceQuery>();
  const std::string company = query_company(ctx);
  const auto balance = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // Without a year the current one is used. The period has no default here and is passed on as
    // it came, possibly none.
    return books::account_balance(lease, company, q.id.value_or(""), q.fiscal_year.value_or(current_year()),
                                  q.up_to_period);
  });
  return Response::json(records::to_json(balance));
}

Response list_account_entries(RequestContext& ctx) {
  const auto q = ctx.query<LedgerEntriesQuery>();
  const std::string company = query_company(ctx);
  const std::string id = q.id.value_or("");
  const std::int32_t year = q.fiscal_year.value_or(current_year());
  const std::uint32_t page = q.page.value_or(1);
  const std::uint32_t per_page = q.per_page.value_or(100);
  // The offset and limit of the query come from this value, while the reply carries page and
  // per_page as requested.
  const auto paging = list_page(page, per_page);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::PaginatedResult<LedgerEntryRow> result{{}, 0, page, per_page};
    // The count, the page and the carried balance see one moment of the books.
    SQLite::Transaction read(lease.db(), SQLite::TransactionBehavior::DEFERRED);
    // The rows of the requested page arrive through the callback, which fills the items; the
    // return value is the total for the card, which can be larger than the page.
    result.total = books::account_card_lines(
        lease, company, id, year, {storage::page_offset(paging), static_cast<std::int64_t>(paging.per_page)},
        [&](SQLite::Statement& rows) { result.items = records::map_rows<LedgerEntryRow>(rows); });
    const std::string carried = books::account_card_carried(lease, company, id, year).to_string();
    // Written straight to text, a whole year's card being thousands of
    // lines; the carried balance is the page's last key.
    std::string body = records::to_json_text(result);
    // Drops the closing brace so that one more key can follow: {"x":1} becomes
    // {"x":1,"carried_balance": and then the value and a new brace. This relies on the text ending
    // exactly in that brace and on the object having at least one key, or the comma would be
    // wrong.
    body.pop_back();
    body += ",\"carried_balance\":";
    records::append_json_text(body, carried);
    body += '}';
    return Response::text(200, std::move(body), "application/json");
  });
}

}  // namespace morvinta::ledger
