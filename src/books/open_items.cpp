#include "books/open_items.hpp"

#include <algorithm>
#include <tuple>
#include <variant>

#include <sqlite3.h>

#include "books/account_totals.hpp"
#include "books/open_items_paths.hpp"
#include "books/year_opening.hpp"

namespace morvinta::books {

namespace {

using core::Decimal;
using Text = std::optional<std::string>;
using Value = std::variant<std::string, std::int64_t>;
namespace paths = open_items_paths;

// "<booking `t` is one the close of its year before booked into the
// year's opening>": the opening itself or a correction of it, each by its
// mark (year_marks.hpp). `company` is the placeholder of the company.
std::string booked_by_the_close_sql(const std::string& company) {
  return "EXISTS (SELECT 1 FROM sequences s WHERE s.company_id = " + company +
         " AND s.name IN ('year_end_opening:' || (t.fiscal_year - 1), 'year_end_correction:' || (t.fiscal_year - 1) "
         "|| ':' || t.id) AND s.value = t.id)";
}

// The day a line ages from, as the ageing reads it: an opening's line
// from its own date, any other from its booking's (`t`).
constexpr const char* kAgedFromSql = "CASE WHEN t.period_number = 0 THEN tl.effective_date ELSE t.date END";

// A posted opening of `year` other than those the close of the year before
// booked (its opening and the corrections of it, by their marks).
bool has_own_opening(storage::Lease& lease, const std::string& company, std::int32_t year) {
  storage::CachedQuery q(lease,
                         "SELECT 1 FROM transactions t INDEXED BY idx_transactions_period WHERE t.company_id = ?1 AND "
                         "t.fiscal_year = ?2 AND t.period_number = 0 AND t.is_posted = 1 AND NOT " +
                             booked_by_the_close_sql("?1") + " LIMIT 1");
  q->bind(1, company);
  q->bind(2, year);
  return q->executeStep();
}

// The grouped reading's statement as it is put together: its text's parts
// and the values bound, ?1 the company and ?2 the year read.
struct Grouped {
  const OpenItemsAsked& asked;
  std::optional<std::int32_t> start;
  std::vector<Value> values;
  // One relation's invoice lines: a seek per account of the invoice lines
  // (invoice_accounts_sql) into their index.
  bool by_relation_index = false;
  // Where every year up to the books' last counts, whatever the day, that
  // index alone holds what is read: the few bookings that do not count
  // (held, closing) are left out by their numbers, not by a join per line.
  bool index_alone = false;

  std::string mark(Value v) {
    values.push_back(std::move(v));
    return "?" + std::to_string(values.size());
  }
};

// Which lines: on the accounts asked, of the relation asked (or of any),
// with an invoice where one is needed.
std::string grouped_lines(Grouped& g) {
  const auto& asked = g.asked;
  // One relation's items are read again and again on one cached statement
  // (a statement upload reads those of each paying relation). SQLite plans
  // a statement anew each time a parameter standing bare as a LIKE pattern
  // is bound; bound inside an expression the pattern matches the same and
  // the plan is kept (the relation's own index serves it anyway).
  std::string accounts, invoice_accounts;
  for (const auto& p : asked.account_patterns) {
    const std::string pattern = asked.relation_id ? "(" + g.mark(p) + " || '')" : g.mark(p);
    accounts += (accounts.empty() ? "" : " OR ") + ("tl.account_id LIKE " + pattern);
    invoice_accounts += (invoice_accounts.empty() ? "" : " OR ") + ("a.id LIKE " + pattern);
  }
  std::string lines = "(" + accounts + ")";
  if (asked.relation_id) {
    lines += " AND tl.relation_id = " + g.mark(*asked.relation_id);
  } else if (asked.need_relation) {
    lines += " AND tl.relation_id IS NOT NULL";
  }
  if (asked.need_invoice) lines += " AND tl.invoice_ref > ''";
  if (g.by_relation_index) lines += " AND a.id IS NOT NULL AND (" + invoice_accounts + ")";
  return lines;
}

// Which bookings count: posted, of the years from the start up to the one
// read, no closing; the openings the closes booked (and their corrections)
// name neither a relation nor an invoice, and where neither is asked they
// are left out by their marks.
std::string grouped_bookings(Grouped& g) {
  const auto& asked = g.asked;
  if (g.index_alone) {
    return "tl.transaction_id NOT IN (SELECT h.id FROM transactions h INDEXED BY idx_transactions_unposted WHERE "
           "h.company_id = ?1 AND h.is_posted = 0 UNION ALL " + closing_booking_ids_sql("?1") + ")";
  }
  std::string years = "t.fiscal_year <= ?2";
  if (g.start) years += " AND t.fiscal_year >= " + g.mark(std::int64_t{*g.start});
  if (!asked.need_relation && !asked.need_invoice && !asked.relation_id) {
    years += " AND NOT (" + booked_by_the_close_sql("?1") +
             std::string(g.start ? " AND t.fiscal_year > " + g.mark(std::int64_t{*g.start}) : "") + ")";
  }
  return years + " AND t.is_posted = 1 AND " + not_a_closing_booking_sql("t", "?1");
}

// The band of a line's age against the day asked, 0 where none is asked.
std::string grouped_band(Grouped& g) {
  if (!g.asked.aged_against) return "0";
  const std::string age = "COALESCE(CAST(julianday(" + g.mark(g.asked.aged_against->to_string()) + ") - julianday(" +
                          kAgedFromSql + ") AS INTEGER), 0)";
  return "CASE WHEN " + age + " <= 30 THEN 0 WHEN " + age + " <= 60 THEN 1 WHEN " + age + " <= 90 THEN 2 ELSE 3 END";
}

// The bookings of the years drive the join, as in every reading of a
// year's lines; one relation's lines are read through their own index. In
// order, the groups come by account, relation, invoice and band; else by
// relation first, as one relation's index gives them. An empty invoice and
// none are one item. The few groups are joined to the relations' names.
std::string grouped_sql(Grouped& g) {
  const auto& asked = g.asked;
  const std::string lines = grouped_lines(g);
  const std::string band = grouped_band(g);
  const std::string dated =
      asked.as_of ? " AND " + dated_up_to_sql("t", asked.fiscal_year, g.mark(asked.as_of->to_string())) : "";
  const std::string counted = grouped_bookings(g);
  const std::string relation_lines =
      " FROM invoice_accounts a CROSS JOIN transaction_lines tl INDEXED BY idx_tl_open_items_by_account ON "
      "tl.company_id = ?1 AND tl.account_id = a.id";
  const std::string from =
      g.index_alone ? relation_lines
      : g.by_relation_index
          ? relation_lines + " CROSS JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id"
          : " FROM transactions t CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND "
            "tl.transaction_id = t.id";
  const auto asked_or_null = [](bool asked_for, const std::string& what) { return asked_for ? what : "NULL"; };
  return std::string(g.by_relation_index ? paths::invoice_accounts_sql("?1") : "") +
         "SELECT g.account_id, g.relation_id, g.invoice_ref, g.band, g.debit, g.credit, g.last_date, g.first_date, " +
         asked_or_null(asked.with_relation_names, "r.name") + ", g.aged_from" +
         " FROM (SELECT tl.account_id AS account_id, tl.relation_id AS relation_id, " +
         asked_or_null(asked.by_invoice, "NULLIF(tl.invoice_ref, '')") + " AS invoice_ref, " + band + " AS band" +
         ", decimal_sum(CASE WHEN tl.debit_credit = 'Debit' THEN COALESCE(tl.base_amount, tl.amount) END) AS debit"
         ", decimal_sum(CASE WHEN tl.debit_credit <> 'Debit' THEN COALESCE(tl.base_amount, tl.amount) END) AS credit, " +
         asked_or_null(asked.with_last_date, "MAX(tl.effective_date)") + " AS last_date, " +
         asked_or_null(asked.with_first_date, "MIN(tl.effective_date)") + " AS first_date, " +
         asked_or_null(asked.with_aged_from, std::string("MIN(") + kAgedFromSql + ")") + " AS aged_from" + from +
         " WHERE tl.company_id = ?1 AND " + lines + dated + " AND " + counted +
         (asked.in_order ? " GROUP BY 1, 2, 3, 4 ORDER BY 1, 2, 3, 4) g" : " GROUP BY 2, 3, 1, 4) g") +
         (asked.with_relation_names ? " LEFT JOIN relations r ON r.company_id = ?1 AND r.id = g.relation_id" : "");
}

Text text_of(const SQLite::Column& c) { return c.isNull() ? Text() : Text(c.getString()); }

// The item of the grouped reading's row.
void read_row(storage::CachedQuery& q, OpenItem& item) {
  item.account_id = q->getColumn(0).getString();
  item.relation_id = text_of(q->getColumn(1));
  item.invoice_ref = text_of(q->getColumn(2));
  item.band = q->getColumn(3).getInt();
  item.relation_name = text_of(q->getColumn(8));
  item.debit = Decimal() + Decimal::parse(q->getColumn(4).getString());
  item.credit = Decimal() + Decimal::parse(q->getColumn(5).getString());
  item.last_effective_date = text_of(q->getColumn(6));
  item.first_effective_date = text_of(q->getColumn(7));
  // An item whose lines cancel ages from no day.
  item.aged_from = item.balance().is_zero() ? Text() : text_of(q->getColumn(9));
}

// Every line asked grouped by item, joined to its booking (or, for one
// relation's invoice lines, from their own index); in order where asked,
// each item once in the order promised, since its reader writes them so.
void read_grouped(storage::Lease& lease, const std::string& company, const OpenItemsAsked& asked,
                  std::optional<std::int32_t> start, const std::function<void(OpenItem&)>& each) {
  Grouped g{asked, start, {company, std::int64_t{asked.fiscal_year}}};
  g.by_relation_index = asked.relation_id && asked.need_invoice;
  if (g.by_relation_index && !start && !asked.as_of && !asked.aged_against && !asked.with_last_date &&
      !asked.with_first_date && !asked.with_aged_from) {
    const auto books = book_years(lease, company);
    g.index_alone = !books || asked.fiscal_year >= books->last;
  }
  storage::CachedQuery q(lease, grouped_sql(g));
  for (std::size_t i = 0; i < g.values.size(); ++i) {
    std::visit([&](const auto& v) { q->bind(static_cast<int>(i + 1), v); }, g.values[i]);
  }
  OpenItem item, before;
  bool first = true;
  while (q->executeStep()) {
    read_row(q, item);
    if (asked.in_order && !first &&
        std::tie(item.account_id, item.relation_id, item.invoice_ref, item.band) <=
            std::tie(before.account_id, before.relation_id, before.invoice_ref, before.band)) {
      throw SQLite::Exception("open items read out of order", SQLITE_ERROR);
    }
    first = false;
    if (asked.in_order) before = item;
    each(item);
  }
}

// The moment's start year and bookings counted, looked up where the
// moment does not hold them yet.
std::optional<std::int32_t> start_of(storage::Lease& lease, const std::string& company, const OpenItemsAsked& asked,
                                     OpenItemsMoment& moment) {
  if (!moment.start_year) moment.start_year = open_items_start_year(lease, company, asked.fiscal_year);
  return *moment.start_year;
}
const CountedBookings& counted_of(storage::Lease& lease, const std::string& company, const OpenItemsAsked& asked,
                                  OpenItemsMoment& moment) {
  const auto start = start_of(lease, company, asked, moment);
  if (!moment.counted) moment.counted = paths::counted_bookings(lease, company, start, asked.fiscal_year);
  return *moment.counted;
}

}  // namespace

std::optional<std::int32_t> open_items_start_year(storage::Lease& lease, const std::string& company,
                                                  std::int32_t year) {
  const auto books = book_years(lease, company);
  if (!books) return std::nullopt;
  // A seek per year, as the trial balance looks its opening up.
  for (std::int32_t y = std::min(year, books->last); y >= books->first; --y) {
    if (has_own_opening(lease, company, y)) return y;
  }
  return std::nullopt;
}

void read_open_items(storage::Lease& lease, const std::string& company, const OpenItemsAsked& asked,
                     const std::function<void(OpenItem&)>& each) {
  if (asked.account_patterns.empty()) return;
  OpenItemsMoment own;
  OpenItemsMoment& moment = asked.moment ? *asked.moment : own;
  const auto start = start_of(lease, company, asked, moment);
  // One relation's items by invoice, whatever the day of the last year.
  if (!asked.in_order && paths::relation_invoices_by_index(asked)) {
    const auto& counted = counted_of(lease, company, asked, moment);
    if (counted.usable) return paths::relation_invoice_items(lease, company, asked, counted, each);
  }
  // Every relation's items by invoice, as the audit file's opening reads them.
  if (paths::relations_in_order_by_index(asked)) {
    const auto& counted = counted_of(lease, company, asked, moment);
    if (counted.usable) return paths::items_in_order_by_index(lease, company, asked, start, counted, each);
  }
  read_grouped(lease, company, asked, start, each);
}

}  // namespace morvinta::books
