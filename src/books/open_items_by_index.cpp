// The open items read from the indexes of the relation lines by account
// alone, the bookings counted told by number (open_items_paths.hpp).
#include <algorithm>
#include <cstdint>
#include <variant>

#include "books/open_items_paths.hpp"

namespace morvinta::books::open_items_paths {

namespace {

using core::Decimal;
using Value = std::variant<std::string, std::int64_t>;

// Binds the first `count` of `values` (all where none is given).
void bind_all(storage::CachedQuery& q, const std::vector<Value>& values, std::size_t count = SIZE_MAX) {
  for (std::size_t i = 0; i < std::min(count, values.size()); ++i) {
    std::visit([&](const auto& v) { q->bind(static_cast<int>(i + 1), v); }, values[i]);
  }
}

std::optional<std::string> relation_name(storage::Lease& lease, const std::string& company, const std::string& id) {
  storage::CachedQuery r(lease, "SELECT name FROM relations WHERE company_id = ?1 AND id = ?2");
  r->bind(1, company);
  r->bind(2, id);
  if (r->executeStep()) return r->getColumn(0).getString();
  return std::nullopt;
}

// The statement of one relation's invoice lines, counted ones only, in
// invoice and account order; `values` gets what it binds.
std::string relation_invoice_lines_sql(const OpenItemsAsked& asked, const CountedBookings& counted,
                                       std::vector<Value>& values) {
  std::string accounts;
  for (const auto& p : asked.account_patterns) {
    values.emplace_back(p);
    // Bound inside an expression, so that the plan is kept (open_items.cpp).
    accounts += (accounts.empty() ? "" : " OR ") + ("a.id LIKE (?" + std::to_string(values.size()) + " || '')");
  }
  std::string passed_over;
  if (!counted.passed_over.empty()) {
    values.emplace_back(passed_over_list(counted));
    passed_over = " AND tl.transaction_id NOT IN (SELECT value FROM json_each(?" + std::to_string(values.size()) + "))";
  }
  return invoice_accounts_sql("?1") +
         "SELECT tl.invoice_ref, tl.account_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM "
         "invoice_accounts a CROSS JOIN transaction_lines tl INDEXED BY idx_tl_open_items_by_account ON tl.company_id "
         "= ?1 AND tl.account_id = a.id AND tl.relation_id = ?2 AND tl.invoice_ref > '' WHERE a.id IS NOT NULL AND (" +
         accounts + ") AND tl.transaction_id BETWEEN ?3 AND ?4" + passed_over + " ORDER BY tl.invoice_ref, tl.account_id";
}

}  // namespace

std::string invoice_accounts_sql(const std::string& company) {
  const std::string next = "SELECT MIN(account_id) FROM transaction_lines INDEXED BY idx_tl_open_items_by_account WHERE "
                           "company_id = " + company + " AND invoice_ref > ''";
  return "WITH RECURSIVE invoice_accounts(id) AS (SELECT (" + next + ") UNION ALL SELECT (" + next +
         " AND account_id > invoice_accounts.id) FROM invoice_accounts WHERE invoice_accounts.id IS NOT NULL) ";
}

bool relation_invoices_by_index(const OpenItemsAsked& asked) {
  return asked.relation_id && asked.need_invoice && asked.by_invoice && !asked.as_of && !asked.aged_against &&
         !asked.with_last_date && !asked.with_first_date && !asked.with_aged_from;
}

// Each item is summed as its lines come, as decimal_sum sums them, and
// handed on when the next begins.
void relation_invoice_items(storage::Lease& lease, const std::string& company, const OpenItemsAsked& asked,
                            const CountedBookings& counted, const std::function<void(OpenItem&)>& each) {
  if (!counted.any) return;
  std::vector<Value> values{company, *asked.relation_id, counted.first_id, counted.last_id};
  storage::CachedQuery q(lease, relation_invoice_lines_sql(asked, counted, values));
  bind_all(q, values);
  const auto name = asked.with_relation_names ? relation_name(lease, company, *asked.relation_id) : std::nullopt;
  std::optional<OpenItem> current;
  while (q->executeStep()) {
    const std::string_view invoice = storage::column_text(q->getColumn(0));
    const std::string_view account = storage::column_text(q->getColumn(1));
    if (!current || *current->invoice_ref != invoice || current->account_id != account) {
      if (current) each(*current);
      OpenItem& item = current.emplace();
      item.account_id = std::string(account);
      item.relation_id = asked.relation_id;
      item.relation_name = name;
      item.invoice_ref = std::string(invoice);
    }
    add_line_amount(*current, q->getColumn(2), q->getColumn(3));
  }
  if (current) each(*current);
}

bool relations_in_order_by_index(const OpenItemsAsked& asked) {
  return asked.in_order && asked.by_invoice && asked.need_relation && !asked.relation_id && !asked.as_of &&
         !asked.aged_against && !asked.with_last_date && !asked.with_relation_names;
}

namespace {

// What the reading of every relation's items in order binds: ?1 the
// company, ?2 and ?3 the counted bookings' ends, ?4 those passed over (none
// bound where there are none), the account patterns from ?5.
struct CountedLines {
  std::vector<Value> values;
  std::string passed_over;  // the clause that leaves them out
  std::string accounts;     // "tl.account_id LIKE ?5 OR ..."

  CountedLines(const std::string& company, const OpenItemsAsked& asked, const CountedBookings& counted)
      : values{company, counted.first_id, counted.last_id, std::int64_t{0}} {
    if (counted.passed_over.empty()) {
      passed_over = " AND ?4 = 0";
    } else {
      values[3] = passed_over_list(counted);
      passed_over = " AND tl.transaction_id NOT IN (SELECT value FROM json_each(?4))";
    }
    for (const auto& p : asked.account_patterns) {
      values.emplace_back(p);
      accounts += (accounts.empty() ? "" : " OR ") + ("tl.account_id LIKE ?" + std::to_string(values.size()));
    }
  }
};

// The items of lines of no invoice, of every account asked, grouped by
// account and relation as their own index holds them, taken in that order
// as the reading of the invoice lines reaches them. Where the days the
// items age from are asked, each such line's booking is read for its date.
class NoInvoiceItems {
 public:
  NoInvoiceItems(storage::Lease& lease, const OpenItemsAsked& asked, const CountedLines& lines)
      : asked_(asked), q_(lease, sql(asked, lines)) {
    if (asked.need_invoice) return;  // none read where invoices are needed
    bind_all(q_, lines.values);
    row_ = q_->executeStep();
  }
  // Hands over those of accounts before `account`, and of `account` those of
  // relations up to `relation` (none: all of `account` too).
  void up_to(const std::string& account, std::optional<std::string_view> relation,
             const std::function<void(OpenItem&)>& each) {
    while (row_) {
      const std::string at = q_->getColumn(0).getString();
      if (relation ? at != account || q_->getColumn(1).getString() > *relation : at > account) return;
      hand_over(each);
    }
  }
  void rest(const std::function<void(OpenItem&)>& each) {
    while (row_) hand_over(each);
  }

 private:
  static std::string sql(const OpenItemsAsked& asked, const CountedLines& lines) {
    return "SELECT tl.account_id, tl.relation_id, decimal_sum(CASE WHEN tl.debit_credit = 'Debit' THEN "
           "COALESCE(tl.base_amount, tl.amount) END), decimal_sum(CASE WHEN tl.debit_credit <> 'Debit' THEN "
           "COALESCE(tl.base_amount, tl.amount) END), MIN(tl.effective_date), " +
           std::string(asked.with_aged_from ? "MIN(CASE WHEN t.period_number = 0 THEN tl.effective_date ELSE t.date END)"
                                            : "NULL") +
           " FROM transaction_lines tl INDEXED BY idx_tl_relation_lines_without_invoice" +
           (asked.with_aged_from ? " CROSS JOIN transactions t ON t.company_id = tl.company_id AND t.id = "
                                   "tl.transaction_id"
                                 : "") +
           " WHERE tl.company_id = ?1 AND tl.transaction_id BETWEEN ?2 AND ?3" + lines.passed_over + " AND (" +
           lines.accounts + ") AND tl.relation_id IS NOT NULL AND (tl.invoice_ref IS NULL OR tl.invoice_ref = '') "
           "GROUP BY 1, 2 ORDER BY 1, 2";
  }
  void hand_over(const std::function<void(OpenItem&)>& each) {
    OpenItem item;
    item.account_id = q_->getColumn(0).getString();
    item.relation_id = q_->getColumn(1).getString();
    item.debit = Decimal() + Decimal::parse(q_->getColumn(2).getString());
    item.credit = Decimal() + Decimal::parse(q_->getColumn(3).getString());
    if (asked_.with_first_date) item.first_effective_date = q_->getColumn(4).getString();
    if (asked_.with_aged_from && !item.balance().is_zero()) item.aged_from = q_->getColumn(5).getString();
    each(item);
    row_ = q_->executeStep();
  }

  const OpenItemsAsked& asked_;
  storage::CachedQuery q_;
  bool row_ = false;
};

// The accounts the lines stand on, each by one seek, and of them those asked.
class AccountsAsked {
 public:
  AccountsAsked(storage::Lease& lease, const std::string& company, const OpenItemsAsked& asked)
      : company_(company), asked_(asked),
        first_(lease, "SELECT MIN(account_id) FROM transaction_lines INDEXED BY idx_transaction_lines_card WHERE "
                      "company_id = ?1"),
        next_(lease, "SELECT MIN(account_id) FROM transaction_lines INDEXED BY idx_transaction_lines_card WHERE "
                     "company_id = ?1 AND account_id > ?2"),
        matches_(lease, matching_sql(asked.account_patterns.size())) {}

  // The first account asked after `after` (none: the first of all); none at the end.
  std::optional<std::string> next(const std::optional<std::string>& after) {
    std::optional<std::string> account = after ? step(next_, after) : step(first_, std::nullopt);
    while (account && !asked_for(*account)) account = step(next_, account);
    return account;
  }

 private:
  static std::string matching_sql(std::size_t patterns) {
    std::string sql = "SELECT 0";
    for (std::size_t i = 0; i < patterns; ++i) sql += " OR ?1 LIKE ?" + std::to_string(i + 2);
    return sql;
  }
  std::optional<std::string> step(storage::CachedQuery& q, const std::optional<std::string>& after) {
    q->bind(1, company_);
    if (after) q->bind(2, *after);
    std::optional<std::string> out;
    if (q->executeStep() && !q->getColumn(0).isNull()) out = q->getColumn(0).getString();
    q->reset();
    return out;
  }
  bool asked_for(const std::string& account) {
    matches_->bind(1, account);
    for (std::size_t i = 0; i < asked_.account_patterns.size(); ++i) {
      matches_->bind(static_cast<int>(i + 2), asked_.account_patterns[i]);
    }
    const bool yes = matches_->executeStep() && matches_->getColumn(0).getInt() != 0;
    matches_->reset();
    return yes;
  }

  const std::string& company_;
  const OpenItemsAsked& asked_;
  storage::CachedQuery first_, next_, matches_;
};

// The earliest day an item's lines age from: the booking's date of a line
// (BookingDays), an opening's line its own; as YYYYMMDD where held so, else
// as text (an opening's line's own day, a booking sought).
class ItemAge {
 public:
  ItemAge(storage::Lease& lease, const std::string& company, const CountedBookings& counted,
          std::optional<std::int32_t> start, std::int32_t year)
      : lease_(lease), company_(company), counted_(counted), start_(start), year_(year) {}

  void line(std::int64_t booking, const SQLite::Column& effective) {
    if (!days_) days_.emplace(lease_, company_, counted_, start_, year_);
    const std::int32_t held = days_->held(booking);
    if (held > 0) {
      if (earliest_held_ == 0 || held < earliest_held_) earliest_held_ = held;
      return;
    }
    std::string day, date;
    bool opening = held < 0;
    if (opening) {
      day = effective.getString();
    } else if (days_->find(booking, date, opening)) {
      day = opening ? effective.getString() : std::move(date);
    } else {
      return;
    }
    if (!earliest_text_ || day < *earliest_text_) earliest_text_ = std::move(day);
  }
  // Gives an item that does not cancel the day found, and begins anew.
  void close(OpenItem& item) {
    if (!item.balance().is_zero() && (earliest_held_ != 0 || earliest_text_)) {
      item.aged_from = earliest_text_;
      if (earliest_held_ != 0) {
        std::string held = BookingDays::day_text(earliest_held_);
        if (!item.aged_from || held < *item.aged_from) item.aged_from = std::move(held);
      }
    }
    earliest_held_ = 0;
    earliest_text_.reset();
  }

 private:
  storage::Lease& lease_;
  const std::string& company_;
  const CountedBookings& counted_;
  std::optional<std::int32_t> start_;
  std::int32_t year_;
  std::optional<BookingDays> days_;
  std::int32_t earliest_held_ = 0;
  std::optional<std::string> earliest_text_;
};

// The statement of one account's invoice lines (?5) on relations, from the
// index that holds them by account, relation and invoice with their first
// day, so that an item's first date comes with its lines.
std::string account_invoice_lines_sql(const CountedLines& lines) {
  return "SELECT tl.relation_id, tl.invoice_ref, tl.debit_credit, COALESCE(tl.base_amount, tl.amount), "
         "tl.effective_date, tl.transaction_id FROM transaction_lines tl INDEXED BY idx_tl_open_items_by_account "
         "WHERE tl.company_id = ?1 AND tl.account_id = ?5 AND tl.relation_id IS NOT NULL AND tl.invoice_ref > '' AND "
         "tl.transaction_id BETWEEN ?2 AND ?3" + lines.passed_over + " ORDER BY tl.relation_id, tl.invoice_ref";
}

// One line into the item it belongs to: its first date, age and amount.
void add_invoice_line(OpenItem& item, const OpenItemsAsked& asked, storage::CachedQuery& lines, ItemAge& age) {
  if (asked.with_first_date) {
    // As MIN() reads the dates: none of no day, the earliest text.
    const auto day = lines->getColumn(4);
    if (!day.isNull()) {
      const std::string_view day_text = storage::column_text(day);
      if (!item.first_effective_date || day_text < *item.first_effective_date) {
        item.first_effective_date = std::string(day_text);
      }
    }
  }
  if (asked.with_aged_from) age.line(lines->getColumn(5).getInt64(), lines->getColumn(4));
  add_line_amount(item, lines->getColumn(2), lines->getColumn(3));
}

}  // namespace

// Per account asked (in order), the account's invoice lines from their own
// index, in relation and invoice order, merged with the items of no invoice.
void items_in_order_by_index(storage::Lease& lease, const std::string& company, const OpenItemsAsked& asked,
                             std::optional<std::int32_t> start, const CountedBookings& counted,
                             const std::function<void(OpenItem&)>& each) {
  if (!counted.any) return;
  const CountedLines counted_lines(company, asked, counted);
  NoInvoiceItems none(lease, asked, counted_lines);
  AccountsAsked accounts(lease, company, asked);
  ItemAge age(lease, company, counted, start, asked.fiscal_year);
  storage::CachedQuery lines(lease, account_invoice_lines_sql(counted_lines));
  for (auto account = accounts.next(std::nullopt); account; account = accounts.next(account)) {
    bind_all(lines, counted_lines.values, 4);
    lines->bind(5, *account);
    std::optional<OpenItem> item;
    const auto close = [&] {
      if (!item) return;
      if (asked.with_aged_from) age.close(*item);
      each(*item);
    };
    while (lines->executeStep()) {
      const std::string_view relation = storage::column_text(lines->getColumn(0));
      const std::string_view invoice = storage::column_text(lines->getColumn(1));
      if (!item || *item->relation_id != relation || *item->invoice_ref != invoice) {
        close();
        none.up_to(*account, relation, each);  // a relation's lines of no invoice come first
        OpenItem& begun = item.emplace();
        begun.account_id = *account;
        begun.relation_id = std::string(relation);
        begun.invoice_ref = std::string(invoice);
      }
      add_invoice_line(*item, asked, lines, age);
    }
    lines->reset();
    close();
    // The rest of the account's lines of no invoice, and those of accounts
    // before the next (none: they stand on this one or a later one).
    none.up_to(*account, std::nullopt, each);
  }
  none.rest(each);
}

}  // namespace morvinta::books::open_items_paths
