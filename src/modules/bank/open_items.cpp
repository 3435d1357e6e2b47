// Open items per invoice: receivables (accounts 13..) or payables (16..),
// by account, relation and invoice.
#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "books/open_items.hpp"
#include "books/year_opening.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/bank/handlers.hpp"
#include "modules/bank/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::bank {
using namespace morvinta::http;

namespace {

using core::Decimal;
using Json = nlohmann::ordered_json;

// Debit and credit stay apart as the books give them; which side counts as owed is decided later,
// in compute_open_items.
struct OpenItemGroup {
  std::string account_id;
  std::optional<std::string> relation_id;
  std::string invoice_ref;
  std::optional<std::string> first_date, last_date;
  Decimal total_debit, total_credit;
};

// `open` is signed from the side that was asked: positive is still to be settled, negative is
// settled for too much. `relation_name` stays empty when the item has no relation or its id is not
// among the company's relations.
struct OpenItemRow {
  OpenItemGroup group;
  Decimal open;
  std::optional<std::string> relation_name;
};

// Two decimals, cut off rather than rounded: 12.345 shows as 12.34.
std::string two_decimals(const Decimal& value) {
  // Works on the written number, so the cut goes towards zero: "7" becomes "7.00", "7.5" lacks one
  // decimal and becomes "7.50", and "-0.129" becomes "-0.12".
  std::string text = value.to_string();
  const auto point = text.find('.');
  if (point == std::string::npos) return text + ".00";
  const std::size_t decimals = text.size() - point - 1;
  if (decimals >= 2) return text.substr(0, point + 3);
  return text + std::string(2 - decimals, '0');
}

// The items as the books' last year holds them (books/open_items.hpp): the
// same reading as the debtors report's, by invoice, lines without a
// relation forming items of their own unless one relation is asked.
std::vector<OpenItemRow> compute_open_items(storage::Lease& conn, const OpenItemsQuery& q, const std::string& company) {
  // Only the exact text "creditor" picks the payables; a missing kind gives receivables.
  const bool creditor = q.kind == "creditor";
  std::map<std::tuple<std::string, std::optional<std::string>, std::string>, OpenItemGroup> groups;
  // Without book years nothing is read and the answer is an empty list, not an error.
  if (const auto years = books::book_years(conn, company)) {
    books::OpenItemsAsked asked;
    asked.account_patterns = {creditor ? "16%" : "13%"};
    asked.fiscal_year = years->last;
    asked.by_invoice = true;
    asked.need_relation = false;
    asked.need_invoice = true;
    asked.with_relation_names = false;
    asked.with_last_date = true;
    asked.with_first_date = true;
    asked.relation_id = q.relation_id;
    books::read_open_items(conn, company, asked, [&](books::OpenItem& item) {
      OpenItemGroup g;
      g.account_id = std::move(item.account_id);
      g.relation_id = std::move(item.relation_id);
      g.invoice_ref = item.invoice_ref.value_or("");
      g.first_date = std::move(item.first_effective_date);
      g.last_date = std::move(item.last_effective_date);
      g.total_debit = item.debit;
      g.total_credit = item.credit;
      // The tuple copies its three fields before `g` is moved into the map. Built after the move,
      // it would hold emptied strings and different items could fall together.
      auto key = std::make_tuple(g.account_id, g.relation_id, g.invoice_ref);
      groups.emplace(std::move(key), std::move(g));
    });
  }

  // All names of the company are read once here, instead of one query for each item; that is why
  // the reading above leaves them out.
  std::unordered_map<std::string, std::string> names;
  storage::CachedQuery rel(conn, "SELECT id, name FROM relations WHERE company_id = ?1");
  rel->bind(1, company);
  while (rel->executeStep()) names.emplace(rel->getColumn(0).getString(), rel->getColumn(1).getString());

  std::vector<OpenItemGroup> sorted;
  for (auto& [key, g] : groups) sorted.push_back(std::move(g));
  // Latest `last_date` first, items without a date at the end, then by invoice as text, so "10"
  // comes before "9". What is still equal keeps the map's order of account and relation, which
  // needs the stable sort.
  std::stable_sort(sorted.begin(), sorted.end(), [](const OpenItemGroup& a, const OpenItemGroup& b) {
    if (a.last_date != b.last_date) {
      if (!a.last_date) return false;
      if (!b.last_date) return true;
      return *a.last_date > *b.last_date;
    }
    return a.invoice_ref < b.invoice_ref;
  });

  // A text that is not a number gives no value here, so the amount filter is then left out, just
  // as when none was asked.
  const auto amount = q.amount ? Decimal::try_parse(*q.amount) : std::nullopt;
  const auto min_parsed = q.min_open ? Decimal::try_parse(*q.min_open) : std::nullopt;
  // With no usable minimum the limit is 0.01: settled items drop out, while a difference of one
  // cent stays. A minimum of 0 keeps settled items too.
  const Decimal min_open = min_parsed.value_or(Decimal::from_scaled(1, 2));
  const Decimal cent = Decimal::from_scaled(1, 2);
  std::vector<OpenItemRow> out;
  for (auto& g : sorted) {
    Decimal open = g.total_debit - g.total_credit;
    // A payable grows on the credit side: 21.00 debit and 121.00 credit give -100.00, turned here
    // into 100.00 open.
    if (creditor) open = -open;
    if (open.abs() < min_open) continue;
    // Signs are ignored and one cent of difference is allowed: asked for 100.00, an item of 99.99
    // or -100.01 matches and one of 100.02 does not.
    if (amount && (open.abs() - amount->abs()).abs() > cent) continue;
    std::optional<std::string> name;
    if (g.relation_id) {
      if (const auto it = names.find(*g.relation_id); it != names.end()) name = it->second;
    }
    out.push_back({std::move(g), open, std::move(name)});
  }
  return out;
}

Json nullable(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

Response get_open_items(RequestContext& ctx) {
  const auto q = ctx.query<OpenItemsQuery>();
  const std::string company = query_company(ctx);
  // The lease ends with the lambda, so the connection is not held while the JSON is built. The
  // rows own their strings and need it no longer.
  const auto rows = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    return compute_open_items(lease, q, company);
  });
  Json items = Json::array();
  for (const auto& r : rows) {
    Json item;
    item["account_id"] = r.group.account_id;
    item["relation_id"] = nullable(r.group.relation_id);
    item["relation_name"] = nullable(r.relation_name);
    item["invoice_ref"] = r.group.invoice_ref;
    item["first_date"] = nullable(r.group.first_date);
    item["last_date"] = nullable(r.group.last_date);
    item["total_debit"] = two_decimals(r.group.total_debit);
    item["total_credit"] = two_decimals(r.group.total_credit);
    item["open_amount"] = two_decimals(r.open);
    items.push_back(std::move(item));
  }
  Json out;
  out["kind"] = q.kind.value_or("debtor");
  // The count must be taken before `items` is moved into the answer on the next line.
  out["count"] = items.size();
  out["items"] = std::move(items);
  return Response::json(out);
}

// Adds up the same filtered rows as get_open_items, so a minimum or amount in the query also
// changes the totals. A relation with items on several accounts gets one total.
Response get_open_items_summary(RequestContext& ctx) {
  const auto q = ctx.query<OpenItemsQuery>();
  const std::string company = query_company(ctx);
  const auto rows = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    return compute_open_items(lease, q, company);
  });
  struct Total {
    std::optional<std::string> name;
    std::int64_t count = 0;
    Decimal total;
  };
  // The hash map has no order of its own. This list keeps the relations as first met, so that
  // equal totals stay in the order of their latest item.
  std::vector<std::string> order;
  std::unordered_map<std::string, Total> totals;
  for (const auto& r : rows) {
    // Items without a relation are left out, so these totals can differ from the sum of the full
    // list.
    if (!r.group.relation_id) continue;
    auto [it, fresh] = totals.try_emplace(*r.group.relation_id);
    if (fresh) order.push_back(*r.group.relation_id);
    it->second.name = r.relation_name;
    ++it->second.count;
    // Signed amounts are added: items of 100.00 and -30.00 give a total of 70.00 with a count of
    // 2.
    it->second.total += r.open;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](const std::string& a, const std::string& b) { return totals[a].total > totals[b].total; });
  Json items = Json::array();
  for (const auto& id : order) {
    const auto& t = totals[id];
    Json row;
    row["relation_id"] = id;
    row["relation_name"] = nullable(t.name);
    row["count"] = t.count;
    // Rounding comes first, so two_decimals has nothing left to cut: a total of 12.345 shows as
    // 12.35 here.
    row["total_open"] = two_decimals(t.total.round_dp(2, core::RoundingMode::HalfAwayFromZero));
    items.push_back(std::move(row));
  }
  return Response::json({{"items", std::move(items)}});
}

}  // namespace morvinta::bank
