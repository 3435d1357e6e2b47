#include "books/open_items.hpp"

#include <map>
#include <tuple>
#include <variant>

#include "books/account_totals.hpp"
#include "books/year_opening.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::books {

namespace {

using core::Decimal;
using Text = std::optional<std::string>;
using Value = std::variant<std::string, std::int64_t>;

Text text_or_none(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  std::string s = c.getString();
  if (s.empty()) return std::nullopt;
  return s;
}

// (account, relation, invoice): an empty invoice is none.
using ItemKey = std::tuple<std::string, Text, Text>;

}  // namespace

std::vector<OpenItem> open_items(storage::Lease& lease, const std::string& company, const OpenItemsAsked& asked) {
  if (asked.account_patterns.empty()) return {};
  std::vector<Value> values{company, std::int64_t{asked.fiscal_year}};
  const auto mark = [&](Value v) {
    values.push_back(std::move(v));
    return "?" + std::to_string(values.size());
  };
  std::string accounts;
  for (const auto& p : asked.account_patterns) accounts += (accounts.empty() ? "" : " OR ") + ("tl.account_id LIKE " + mark(p));
  std::string lines = "(" + accounts + ")";
  if (asked.need_relation) lines += " AND tl.relation_id IS NOT NULL";
  if (asked.need_invoice) lines += " AND tl.invoice_ref IS NOT NULL AND tl.invoice_ref <> ''";

  // The openings up to the year, newest first, and the last year each item
  // is restated in. Lines of a year from the newest opening on are never
  // restated: only the older ones are read by item and year.
  std::vector<std::int64_t> opened;
  for (auto y = opening_year(lease, company, asked.fiscal_year); y; y = opening_year(lease, company, *y - 1)) {
    opened.push_back(*y);
  }
  std::map<ItemKey, std::int32_t> restated_in;
  std::optional<std::int32_t> newest_restating;
  if (!opened.empty()) {
    storage::CachedQuery q(lease,
                           "SELECT tl.account_id, tl.relation_id, tl.invoice_ref, MAX(t.fiscal_year) FROM transactions "
                           "t CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = "
                           "t.id WHERE t.company_id = ?1 AND t.fiscal_year IN (SELECT value FROM json_each(?2)) AND "
                           "t.period_number = 0 AND t.is_posted = 1 AND (tl.relation_id IS NOT NULL OR "
                           "tl.invoice_ref > '') GROUP BY 1, 2, 3");
    q->bind(1, company);
    q->bind(2, storage::json_key_list(opened));
    while (q->executeStep()) {
      const std::int32_t year = q->getColumn(3).getInt();
      ItemKey key{q->getColumn(0).getString(), text_or_none(q->getColumn(1)), text_or_none(q->getColumn(2))};
      auto [at, added] = restated_in.try_emplace(std::move(key), year);
      if (!added && at->second < year) at->second = year;
      if (!newest_restating || *newest_restating < year) newest_restating = year;
    }
  }

  const std::string older = newest_restating ? "t.fiscal_year < " + mark(std::int64_t{*newest_restating}) : "0";
  const std::string invoice_key =
      asked.by_invoice ? "tl.invoice_ref" : "CASE WHEN " + older + " THEN tl.invoice_ref END";
  const std::string year_key = "CASE WHEN " + older + " THEN t.fiscal_year END";
  std::string band = "0";
  if (asked.aged_against) {
    const std::string age =
        "COALESCE(CAST(julianday(" + mark(asked.aged_against->to_string()) + ") - julianday(t.date) AS INTEGER), 0)";
    band = "CASE WHEN " + age + " <= 30 THEN 0 WHEN " + age + " <= 60 THEN 1 WHEN " + age + " <= 90 THEN 2 ELSE 3 END";
  }
  const std::string dated =
      asked.as_of ? " AND " + dated_up_to_sql("t", asked.fiscal_year, mark(asked.as_of->to_string())) : "";
  // The bookings of the years drive the join, as in every reading of a
  // year's lines; the few groups are joined to the relations' names.
  const std::string sql =
      "SELECT g.account_id, g.relation_id, g.invoice_ref, g.fiscal_year, g.band, g.debit, g.credit, g.last_date, " +
      std::string(asked.with_relation_names ? "r.name" : "NULL") +
      " FROM (SELECT tl.account_id AS account_id, tl.relation_id AS relation_id, " + invoice_key +
      " AS invoice_ref, " + year_key + " AS fiscal_year, " + band + " AS band"
      ", decimal_sum(CASE WHEN tl.debit_credit = 'Debit' THEN COALESCE(tl.base_amount, tl.amount) END) AS debit"
      ", decimal_sum(CASE WHEN tl.debit_credit <> 'Debit' THEN COALESCE(tl.base_amount, tl.amount) END) AS credit"
      ", " + std::string(asked.with_last_date ? "MAX(tl.effective_date)" : "NULL") + " AS last_date"
      " FROM transactions t CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id"
      " WHERE t.company_id = ?1 AND t.fiscal_year <= ?2 AND t.is_posted = 1 AND " + lines + dated + " AND " +
      not_a_closing_booking_sql("t", "?1") +
      " GROUP BY 1, 2, 3, 4, 5) g" +
      (asked.with_relation_names ? " LEFT JOIN relations r ON r.company_id = ?1 AND r.id = g.relation_id" : "");

  // Without a restating opening each row is one item; else an item's rows
  // of the older years are merged with its others.
  std::vector<OpenItem> out;
  std::map<std::tuple<Text, std::string, Text, int>, std::size_t> item_at;
  storage::CachedQuery q(lease, sql);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::visit([&](const auto& v) { q->bind(static_cast<int>(i + 1), v); }, values[i]);
  }
  while (q->executeStep()) {
    std::string account = q->getColumn(0).getString();
    const Text relation = q->getColumn(1).isNull() ? Text() : Text(q->getColumn(1).getString());
    const Text invoice = text_or_none(q->getColumn(2));
    if (!q->getColumn(3).isNull()) {
      const auto at = restated_in.find(ItemKey{account, relation, invoice});
      if (at != restated_in.end() && q->getColumn(3).getInt() < at->second) continue;
    }
    const int item_band = q->getColumn(4).getInt();
    std::size_t index = out.size();
    if (newest_restating) {
      index = item_at.try_emplace({relation, account, asked.by_invoice ? invoice : Text(), item_band}, out.size())
                  .first->second;
    }
    if (index == out.size()) {
      OpenItem& item = out.emplace_back();
      item.account_id = std::move(account);
      item.relation_id = relation;
      if (!q->getColumn(8).isNull()) item.relation_name = q->getColumn(8).getString();
      if (asked.by_invoice) item.invoice_ref = invoice;
      item.band = item_band;
    }
    OpenItem& item = out[index];
    item.debit += Decimal::parse(q->getColumn(5).getString());
    item.credit += Decimal::parse(q->getColumn(6).getString());
    if (!q->getColumn(7).isNull()) {
      std::string day = q->getColumn(7).getString();
      if (!item.last_effective_date || *item.last_effective_date < day) item.last_effective_date = std::move(day);
    }
  }
  return out;
}

}  // namespace morvinta::books
