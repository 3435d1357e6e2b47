#include "books/open_items.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <variant>

#include <sqlite3.h>

#include <fmt/format.h>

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

// Adds one line's amount text to a running sum, as decimal_sum does in SQL:
// a text that is no amount adds nothing, and a sum past the decimal's range
// is an error, never a wrapped figure.
void add_amount(Decimal& sum, std::string_view text) {
  const auto amount = Decimal::try_parse(text);
  if (!amount) return;
  const auto total = sum.checked_add(*amount);
  if (!total) throw SQLite::Exception("decimal_sum: the sum exceeds the decimal range", SQLITE_ERROR);
  sum = *total;
}

}  // namespace

namespace {

// "<booking `t` is one the close of its year before booked into the
// year's opening>": the opening itself or a correction of it, each by its
// mark (year_marks.hpp). `company` is the placeholder of the company.
std::string booked_by_the_close_sql(const std::string& company) {
  return "EXISTS (SELECT 1 FROM sequences s WHERE s.company_id = " + company +
         " AND s.name IN ('year_end_opening:' || (t.fiscal_year - 1), 'year_end_correction:' || (t.fiscal_year - 1) "
         "|| ':' || t.id) AND s.value = t.id)";
}

// "invoice_accounts(id)": the accounts the company's invoice lines stand on,
// one seek each into the index of the invoice lines by account (a chart
// holds many accounts, its invoice lines a few), so that one relation's
// invoice lines are read from that index by a seek per account.
// `company` is the placeholder of the company.
std::string invoice_accounts_cte(const std::string& company) {
  const std::string next = "SELECT MIN(account_id) FROM transaction_lines INDEXED BY idx_tl_open_items_by_account WHERE "
                           "company_id = " + company + " AND invoice_ref > ''";
  return "WITH RECURSIVE invoice_accounts(id) AS (SELECT (" + next + ") UNION ALL SELECT (" + next +
         " AND account_id > invoice_accounts.id) FROM invoice_accounts WHERE invoice_accounts.id IS NOT NULL) ";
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

CountedBookings counted_bookings(storage::Lease& lease, const std::string& company, std::optional<std::int32_t> start,
                                 std::int32_t year) {
  CountedBookings out;
  const auto books = book_years(lease, company);
  if (!books) return out;
  const std::int32_t first = start.value_or(books->first), last = std::min(year, books->last);
  // The first and last posted booking of each year counted, by two seeks.
  storage::CachedQuery ends(lease,
                            "SELECT (SELECT MIN(id) FROM transactions INDEXED BY idx_transactions_year_ids WHERE "
                            "company_id = ?1 AND fiscal_year = ?2 AND is_posted = 1), (SELECT MAX(id) FROM "
                            "transactions INDEXED BY idx_transactions_year_ids WHERE company_id = ?1 AND fiscal_year = "
                            "?2 AND is_posted = 1)");
  for (std::int32_t y = first; y <= last; ++y) {
    ends->bind(1, company);
    ends->bind(2, y);
    if (ends->executeStep() && !ends->getColumn(0).isNull()) {
      const std::int64_t lo = ends->getColumn(0).getInt64(), hi = ends->getColumn(1).getInt64();
      out.first_id = out.any ? std::min(out.first_id, lo) : lo;
      out.last_id = out.any ? std::max(out.last_id, hi) : hi;
      out.any = true;
    }
    ends->reset();
  }
  if (!out.any) return out;
  // Between them: the held bookings of those years and every booking of
  // the others, each year through its own range of the index; then the
  // closings. Books kept in order have few or none.
  constexpr std::size_t kMostPassedOver = 2000;
  storage::CachedQuery between(lease,
                               "SELECT id FROM transactions INDEXED BY idx_transactions_year_ids WHERE company_id = ?1 "
                               "AND fiscal_year = ?2 AND is_posted IN (0, ?3) AND id BETWEEN ?4 AND ?5 LIMIT ?6");
  for (std::int32_t y = books->first; y <= books->last && out.usable; ++y) {
    between->bind(1, company);
    between->bind(2, y);
    between->bind(3, y >= first && y <= last ? 0 : 1);
    between->bind(4, out.first_id);
    between->bind(5, out.last_id);
    between->bind(6, static_cast<std::int64_t>(kMostPassedOver + 1));
    while (between->executeStep()) out.passed_over.push_back(between->getColumn(0).getInt64());
    between->reset();
    out.usable = out.passed_over.size() <= kMostPassedOver;
  }
  storage::CachedQuery closings(lease, closing_booking_ids_sql("?1"));
  closings->bind(1, company);
  while (out.usable && closings->executeStep()) {
    const std::int64_t id = closings->getColumn(0).getInt64();
    if (id >= out.first_id && id <= out.last_id) out.passed_over.push_back(id);
  }
  std::sort(out.passed_over.begin(), out.passed_over.end());
  out.passed_over.erase(std::unique(out.passed_over.begin(), out.passed_over.end()), out.passed_over.end());
  out.usable = out.usable && out.passed_over.size() <= kMostPassedOver;
  return out;
}

namespace {

// One relation's items by invoice from the index of the invoice lines
// alone, which holds every column read: a seek per account there into the
// relation's lines, put in invoice and account order; each item is summed
// as its lines come, as decimal_sum sums them, in the order the grouped
// reading gives them. The bookings counted are told by number.
void relation_invoice_items(storage::Lease& lease, const std::string& company, const OpenItemsAsked& asked,
                            const CountedBookings& counted, const std::function<void(OpenItem&)>& each) {
  if (!counted.any) return;
  std::vector<Value> values{company, *asked.relation_id, counted.first_id, counted.last_id};
  std::string accounts;
  for (const auto& p : asked.account_patterns) {
    values.emplace_back(p);
    // Bound inside an expression, so that the plan is kept (open_items).
    accounts += (accounts.empty() ? "" : " OR ") + ("a.id LIKE (?" + std::to_string(values.size()) + " || '')");
  }
  std::string passed_over;
  if (!counted.passed_over.empty()) {
    std::string list = "[";
    for (const auto id : counted.passed_over) list += (list.size() > 1 ? "," : "") + std::to_string(id);
    values.emplace_back(list + "]");
    passed_over = " AND tl.transaction_id NOT IN (SELECT value FROM json_each(?" + std::to_string(values.size()) + "))";
  }
  storage::CachedQuery q(lease,
                         invoice_accounts_cte("?1") +
                             "SELECT tl.invoice_ref, tl.account_id, tl.debit_credit, COALESCE(tl.base_amount, "
                             "tl.amount) FROM invoice_accounts a CROSS JOIN transaction_lines tl INDEXED BY "
                             "idx_tl_open_items_by_account ON tl.company_id = ?1 AND tl.account_id = a.id AND "
                             "tl.relation_id = ?2 AND tl.invoice_ref > '' WHERE a.id IS NOT NULL AND (" + accounts +
                             ") AND tl.transaction_id BETWEEN ?3 AND ?4" + passed_over +
                             " ORDER BY tl.invoice_ref, tl.account_id");
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::visit([&](const auto& v) { q->bind(static_cast<int>(i + 1), v); }, values[i]);
  }
  std::optional<std::string> name;
  if (asked.with_relation_names) {
    storage::CachedQuery r(lease, "SELECT name FROM relations WHERE company_id = ?1 AND id = ?2");
    r->bind(1, company);
    r->bind(2, *asked.relation_id);
    if (r->executeStep()) name = r->getColumn(0).getString();
  }
  Decimal debit{}, credit{};
  // The item being summed, handed on when the next begins.
  std::optional<OpenItem> current;
  const auto close = [&] {
    if (!current) return;
    current->debit += debit;
    current->credit += credit;
    each(*current);
  };
  while (q->executeStep()) {
    const auto invoice = q->getColumn(0);
    const auto account = q->getColumn(1);
    const std::string_view invoice_text = storage::column_text(invoice);
    const std::string_view account_text = storage::column_text(account);
    if (!current || *current->invoice_ref != invoice_text || current->account_id != account_text) {
      close();
      debit = Decimal{};
      credit = Decimal{};
      OpenItem& item = current.emplace();
      item.account_id = std::string(account_text);
      item.relation_id = asked.relation_id;
      item.relation_name = name;
      item.invoice_ref = std::string(invoice_text);
    }
    const auto amount = q->getColumn(3);
    if (amount.isNull()) continue;
    const std::string_view side = q->getColumn(2).getText();
    add_amount(side == "Debit" ? debit : credit, storage::column_text(amount));
  }
  close();
}

// Whether one relation's items by invoice are read from the index alone:
// the bookings counted told by number, whatever the day of the last year.
bool by_relation_invoice_index(const OpenItemsAsked& asked) {
  return asked.relation_id && asked.need_invoice && asked.by_invoice && !asked.as_of && !asked.aged_against &&
         !asked.with_last_date && !asked.with_first_date && !asked.with_aged_from;
}

}  // namespace

namespace {

// The dates of the bookings counted, for a reading that needs those of
// many: read at the first ask from the index of the posted bookings by
// year, each counted year's range of numbers in order, the openings
// (period 0) marked; a date held as the number YYYYMMDD where it is written
// so. A date written otherwise, a booking not found there, or numbers too
// spread to hold is sought on its own.
class BookingDays {
 public:
  BookingDays(storage::Lease& lease, const std::string& company, const CountedBookings& counted,
              std::optional<std::int32_t> start, std::int32_t year)
      : lease_(lease), company_(company), counted_(counted), start_(start), year_(year),
        one_(lease, "SELECT period_number, date FROM transactions WHERE company_id = ?1 AND id = ?2") {}

  // What is held of booking `id`: its date as YYYYMMDD, a negative number
  // for an opening, 0 when it is not held (find then seeks it).
  std::int32_t held(std::int64_t id) {
    if (!loaded_) load();
    if (id < counted_.first_id || id - counted_.first_id >= static_cast<std::int64_t>(days_.size())) return 0;
    return days_[static_cast<std::size_t>(id - counted_.first_id)];
  }
  static std::string day_text(std::int32_t n) {
    return fmt::format("{:04}-{:02}-{:02}", n / 10000, n / 100 % 100, n % 100);
  }

  // The booking's date and whether it is an opening, sought on its own;
  // false where there is no such booking.
  bool find(std::int64_t id, std::string& date, bool& opening) {
    one_->bind(1, company_);
    one_->bind(2, id);
    const bool found = one_->executeStep();
    if (found) {
      opening = one_->getColumn(0).getInt64() == 0;
      date = one_->getColumn(1).getString();
    }
    one_->reset();
    return found;
  }

 private:
  static constexpr std::int32_t kOpeningOfAnyDay = 1;  // an opening whose date is not held
  static constexpr std::int64_t kMostHeld = 8'000'000;

  static std::int32_t day_number(const SQLite::Column& c) {
    if (!c.isText() || c.getBytes() != 10) return 0;
    const char* t = c.getText();
    if (t[4] != '-' || t[7] != '-') return 0;
    std::int32_t n = 0;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
      if (t[i] < '0' || t[i] > '9') return 0;
      n = n * 10 + (t[i] - '0');
    }
    return n >= 10000 ? n : 0;
  }

  void load() {
    loaded_ = true;
    if (!counted_.any || counted_.last_id - counted_.first_id >= kMostHeld) return;
    const auto books = book_years(lease_, company_);
    if (!books) return;
    days_.assign(static_cast<std::size_t>(counted_.last_id - counted_.first_id + 1), 0);
    storage::CachedQuery q(lease_,
                           "SELECT id, date FROM transactions INDEXED BY idx_transactions_year_ids WHERE company_id = "
                           "?1 AND fiscal_year = ?2 AND is_posted = 1 AND id BETWEEN ?3 AND ?4");
    storage::CachedQuery openings(lease_,
                                  "SELECT id FROM transactions INDEXED BY idx_transactions_period WHERE company_id = ?1 "
                                  "AND fiscal_year = ?2 AND period_number = 0 AND is_posted = 1 AND id BETWEEN ?3 AND ?4");
    for (std::int32_t y = start_.value_or(books->first); y <= std::min(year_, books->last); ++y) {
      q->bind(1, company_);
      q->bind(2, y);
      q->bind(3, counted_.first_id);
      q->bind(4, counted_.last_id);
      while (q->executeStep()) {
        days_[static_cast<std::size_t>(q->getColumn(0).getInt64() - counted_.first_id)] = day_number(q->getColumn(1));
      }
      q->reset();
      openings->bind(1, company_);
      openings->bind(2, y);
      openings->bind(3, counted_.first_id);
      openings->bind(4, counted_.last_id);
      while (openings->executeStep()) {
        auto& day = days_[static_cast<std::size_t>(openings->getColumn(0).getInt64() - counted_.first_id)];
        day = day == 0 ? -kOpeningOfAnyDay : -day;
      }
      openings->reset();
    }
  }

  storage::Lease& lease_;
  const std::string& company_;
  const CountedBookings& counted_;
  std::optional<std::int32_t> start_;
  std::int32_t year_;
  storage::CachedQuery one_;
  bool loaded_ = false;
  std::vector<std::int32_t> days_;  // by number from the first counted; 0: not held, negative: an opening
};

// The items of every relation by invoice in order, for a reader that
// needs no day, band, last date or name: per account (in order) the
// account's invoice lines from their own index, which holds them in
// relation and invoice order with their days, merged with the lines of no
// invoice (grouped as their own index holds them), the bookings counted
// told by number. False, with nothing handed over, where the bookings
// cannot be told by number.
bool items_in_order_by_index(storage::Lease& lease, const std::string& company, const OpenItemsAsked& asked,
                             std::optional<std::int32_t> start, const std::function<void(const OpenItem&)>& each) {
  const auto counted = asked.counted ? *asked.counted : counted_bookings(lease, company, start, asked.fiscal_year);
  if (!counted.usable) return false;
  if (!counted.any) return true;
  std::vector<Value> values{company, counted.first_id, counted.last_id};
  std::string passed_over;
  if (!counted.passed_over.empty()) {
    std::string list = "[";
    for (const auto id : counted.passed_over) list += (list.size() > 1 ? "," : "") + std::to_string(id);
    values.emplace_back(list + "]");
    passed_over = " AND tl.transaction_id NOT IN (SELECT value FROM json_each(?4))";
  }
  std::string accounts;
  for (const auto& p : asked.account_patterns) {
    values.emplace_back(p);
    accounts += (accounts.empty() ? "" : " OR ") + ("tl.account_id LIKE ?" + std::to_string(values.size()));
  }
  const auto bind_all = [&](storage::CachedQuery& q, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      std::visit([&](const auto& v) { q->bind(static_cast<int>(i + 1), v); }, values[i]);
    }
  };
  // The lines of no invoice, of every account asked, grouped by account
  // and relation as their own index holds them (none read where invoices
  // are needed).
  // Where the days the items age from are asked, each such line's booking
  // is read for its date.
  storage::CachedQuery none(lease,
                            "SELECT tl.account_id, tl.relation_id, decimal_sum(CASE WHEN tl.debit_credit = 'Debit' THEN "
                            "COALESCE(tl.base_amount, tl.amount) END), decimal_sum(CASE WHEN tl.debit_credit <> 'Debit' "
                            "THEN COALESCE(tl.base_amount, tl.amount) END), MIN(tl.effective_date), " +
                                std::string(asked.with_aged_from ? std::string("MIN(") + kAgedFromSql + ")" : "NULL") +
                                " FROM transaction_lines tl INDEXED BY idx_tl_relation_lines_without_invoice" +
                                (asked.with_aged_from ? " CROSS JOIN transactions t ON t.company_id = tl.company_id "
                                                        "AND t.id = tl.transaction_id"
                                                      : "") +
                                " WHERE tl.company_id = ?1 AND tl.transaction_id BETWEEN ?2 AND ?3" + passed_over +
                                " AND (" + accounts +
                                ") AND tl.relation_id IS NOT NULL AND (tl.invoice_ref IS NULL OR tl.invoice_ref = '') "
                                "GROUP BY 1, 2 ORDER BY 1, 2");
  bool none_row = false;
  if (!asked.need_invoice) {
    bind_all(none, values.size());
    none_row = none->executeStep();
  }
  const auto emit_none = [&] {
    OpenItem item;
    item.account_id = none->getColumn(0).getString();
    item.relation_id = none->getColumn(1).getString();
    item.debit = Decimal() + Decimal::parse(none->getColumn(2).getString());
    item.credit = Decimal() + Decimal::parse(none->getColumn(3).getString());
    if (asked.with_first_date) item.first_effective_date = none->getColumn(4).getString();
    if (asked.with_aged_from && !item.balance().is_zero()) item.aged_from = none->getColumn(5).getString();
    each(item);
    none_row = none->executeStep();
  };
  // The accounts the lines stand on, each by one seek, and of them those asked.
  storage::CachedQuery first_account(lease,
                                     "SELECT MIN(account_id) FROM transaction_lines INDEXED BY "
                                     "idx_transaction_lines_card WHERE company_id = ?1");
  storage::CachedQuery next_account(lease,
                                    "SELECT MIN(account_id) FROM transaction_lines INDEXED BY "
                                    "idx_transaction_lines_card WHERE company_id = ?1 AND account_id > ?2");
  std::string matching = "SELECT 0";
  for (std::size_t i = 0; i < asked.account_patterns.size(); ++i) matching += " OR ?1 LIKE ?" + std::to_string(i + 2);
  storage::CachedQuery matches(lease, matching);
  // Each account's invoice lines from the index that holds them by account,
  // relation and invoice with their first day, so that an item's first
  // date comes with its lines; the day an open item ages from is its
  // lines' bookings' (BookingDays), or an opening's line's own.
  std::optional<BookingDays> booking_days;
  // The earliest day the item's lines age from so far: as YYYYMMDD where
  // held so, else as text (an opening's line's own day, a booking sought).
  std::int32_t earliest_held = 0;
  std::optional<std::string> earliest_text;
  const auto age_line = [&](std::int64_t id, const SQLite::Column& effective) {
    if (!booking_days) booking_days.emplace(lease, company, counted, start, asked.fiscal_year);
    const std::int32_t held = booking_days->held(id);
    if (held > 0) {
      if (earliest_held == 0 || held < earliest_held) earliest_held = held;
      return;
    }
    std::string day, date;
    bool opening = held < 0;
    if (opening) {
      day = effective.getString();
    } else if (booking_days->find(id, date, opening)) {
      day = opening ? effective.getString() : std::move(date);
    } else {
      return;
    }
    if (!earliest_text || day < *earliest_text) earliest_text = std::move(day);
  };
  const auto age_from = [&](OpenItem& item) {
    if (asked.with_aged_from && !item.balance().is_zero() && (earliest_held != 0 || earliest_text)) {
      item.aged_from = earliest_text;
      if (earliest_held != 0) {
        std::string held = BookingDays::day_text(earliest_held);
        if (!item.aged_from || held < *item.aged_from) item.aged_from = std::move(held);
      }
    }
    earliest_held = 0;
    earliest_text.reset();
  };
  storage::CachedQuery lines(lease,
                             "SELECT tl.relation_id, tl.invoice_ref, tl.debit_credit, COALESCE(tl.base_amount, "
                             "tl.amount), tl.effective_date, tl.transaction_id FROM transaction_lines tl INDEXED BY "
                             "idx_tl_open_items_by_account WHERE tl.company_id = ?1 AND tl.account_id = ?5 AND "
                             "tl.relation_id IS NOT NULL AND tl.invoice_ref > '' AND tl.transaction_id BETWEEN ?2 AND ?3" +
                                 (passed_over.empty() ? std::string(" AND ?4 IS NULL") : passed_over) +
                                 " ORDER BY tl.relation_id, tl.invoice_ref");
  first_account->bind(1, company);
  std::optional<std::string> account;
  if (first_account->executeStep() && !first_account->getColumn(0).isNull()) {
    account = first_account->getColumn(0).getString();
  }
  first_account->reset();
  while (account) {
    matches->bind(1, *account);
    for (std::size_t i = 0; i < asked.account_patterns.size(); ++i) {
      matches->bind(static_cast<int>(i + 2), asked.account_patterns[i]);
    }
    const bool asked_for = matches->executeStep() && matches->getColumn(0).getInt() != 0;
    matches->reset();
    if (asked_for) {
      lines->bind(1, company);
      lines->bind(2, counted.first_id);
      lines->bind(3, counted.last_id);
      if (passed_over.empty()) {
        lines->bind(4);
      } else {
        lines->bind(4, std::get<std::string>(values[3]));
      }
      lines->bind(5, *account);
      OpenItem item;
      bool open = false;
      const auto close = [&] {
        if (!open) return;
        open = false;
        age_from(item);
        each(item);
      };
      while (lines->executeStep()) {
        const auto relation = lines->getColumn(0);
        const auto invoice = lines->getColumn(1);
        const std::string_view relation_text(relation.getText(), static_cast<std::size_t>(relation.getBytes()));
        const std::string_view invoice_text(invoice.getText(), static_cast<std::size_t>(invoice.getBytes()));
        if (!open || *item.relation_id != relation_text || *item.invoice_ref != invoice_text) {
          close();
          // The relation's lines of no invoice come first.
          while (none_row && none->getColumn(0).getString() == *account &&
                 none->getColumn(1).getString() <= relation_text) {
            emit_none();
          }
          item = OpenItem();
          item.account_id = *account;
          item.relation_id = std::string(relation_text);
          item.invoice_ref = std::string(invoice_text);
          open = true;
        }
        if (asked.with_first_date) {
          // As MIN() reads the dates: none of no day, the earliest text.
          const auto day = lines->getColumn(4);
          if (!day.isNull()) {
            const std::string_view day_text(day.getText(), static_cast<std::size_t>(day.getBytes()));
            if (!item.first_effective_date || day_text < *item.first_effective_date) {
              item.first_effective_date = std::string(day_text);
            }
          }
        }
        if (asked.with_aged_from) age_line(lines->getColumn(5).getInt64(), lines->getColumn(4));
        const auto amount = lines->getColumn(3);
        if (amount.isNull()) continue;
        const std::string_view side = lines->getColumn(2).getText();
        add_amount(side == "Debit" ? item.debit : item.credit,
            std::string_view(amount.getText(), static_cast<std::size_t>(amount.getBytes())));
      }
      lines->reset();
      close();
    }
    // The rest of the account's lines of no invoice, and those of accounts
    // before the next (none: they stand on this one or a later one).
    while (none_row && none->getColumn(0).getString() <= *account) emit_none();
    next_account->bind(1, company);
    next_account->bind(2, *account);
    account.reset();
    if (next_account->executeStep() && !next_account->getColumn(0).isNull()) {
      account = next_account->getColumn(0).getString();
    }
    next_account->reset();
  }
  while (none_row) emit_none();
  return true;
}

// The grouped reading behind open_items and for_each_open_item. With
// `each`, every item goes to it as its row comes, in order of account,
// relation, invoice (an empty one grouped with none) and band, and none is
// held or returned.
std::vector<OpenItem> read_items(storage::Lease& lease, const std::string& company, const OpenItemsAsked& asked,
                                 const std::function<void(const OpenItem&)>* each) {
  if (asked.account_patterns.empty()) return {};
  std::vector<Value> values{company, std::int64_t{asked.fiscal_year}};
  const auto mark = [&](Value v) {
    values.push_back(std::move(v));
    return "?" + std::to_string(values.size());
  };
  // One relation's items are read again and again on one cached statement
  // (a statement upload reads those of each paying relation). SQLite plans
  // a statement anew each time a parameter standing bare as a LIKE pattern
  // is bound; bound inside an expression the pattern matches the same and
  // the plan is kept (the relation's own index serves it anyway).
  const bool pattern_in_expression = asked.relation_id.has_value();
  std::string accounts, invoice_accounts;
  for (const auto& p : asked.account_patterns) {
    const std::string pattern = pattern_in_expression ? "(" + mark(p) + " || '')" : mark(p);
    accounts += (accounts.empty() ? "" : " OR ") + ("tl.account_id LIKE " + pattern);
    invoice_accounts += (invoice_accounts.empty() ? "" : " OR ") + ("a.id LIKE " + pattern);
  }
  std::string lines = "(" + accounts + ")";
  if (asked.relation_id) {
    lines += " AND tl.relation_id = " + mark(*asked.relation_id);
  } else if (asked.need_relation) {
    lines += " AND tl.relation_id IS NOT NULL";
  }
  if (asked.need_invoice) lines += " AND tl.invoice_ref > ''";

  const auto start = asked.start_year ? *asked.start_year : open_items_start_year(lease, company, asked.fiscal_year);
  // One relation's items by invoice, whatever the day of the last year:
  // from the index alone where the bookings counted can be told by number.
  if (!each && by_relation_invoice_index(asked)) {
    std::optional<CountedBookings> looked_up;
    if (!asked.counted) looked_up = counted_bookings(lease, company, start, asked.fiscal_year);
    const CountedBookings& counted = asked.counted ? *asked.counted : *looked_up;
    if (counted.usable) {
      std::vector<OpenItem> out;
      relation_invoice_items(lease, company, asked, counted, [&](OpenItem& item) { out.push_back(std::move(item)); });
      return out;
    }
  }
  if (each && asked.by_invoice && asked.need_relation && !asked.relation_id && !asked.as_of && !asked.aged_against &&
      !asked.with_last_date && !asked.with_relation_names && items_in_order_by_index(lease, company, asked, start, *each)) {
    return {};
  }
  std::string years = "t.fiscal_year <= ?2";
  if (start) years += " AND t.fiscal_year >= " + mark(std::int64_t{*start});
  // The openings the closes booked (and their corrections) name neither a
  // relation nor an invoice; where neither is asked they are left out by
  // their marks.
  if (!asked.need_relation && !asked.need_invoice && !asked.relation_id) {
    years += " AND NOT (" + booked_by_the_close_sql("?1") +
             std::string(start ? " AND t.fiscal_year > " + mark(std::int64_t{*start}) : "") + ")";
  }
  const std::string invoice_key = !asked.by_invoice ? "NULL" : each ? "NULLIF(tl.invoice_ref, '')" : "tl.invoice_ref";
  std::string band = "0";
  if (asked.aged_against) {
    const std::string aged_from = "CASE WHEN t.period_number = 0 THEN tl.effective_date ELSE t.date END";
    const std::string age = "COALESCE(CAST(julianday(" + mark(asked.aged_against->to_string()) + ") - julianday(" +
                            aged_from + ") AS INTEGER), 0)";
    band = "CASE WHEN " + age + " <= 30 THEN 0 WHEN " + age + " <= 60 THEN 1 WHEN " + age + " <= 90 THEN 2 ELSE 3 END";
  }
  const std::string dated =
      asked.as_of ? " AND " + dated_up_to_sql("t", asked.fiscal_year, mark(asked.as_of->to_string())) : "";
  // The bookings of the years drive the join, as in every reading of a
  // year's lines; one relation's lines are read through their own index.
  // Where every year up to the books' last counts, whatever the day, that
  // index alone holds what is read: the few bookings that do not count
  // (held, closing) are left out by their numbers instead of a join per line.
  // The few groups are joined to the relations' names.
  const bool by_relation_index = asked.relation_id && asked.need_invoice;
  bool index_alone = false;
  if (by_relation_index && !start && !asked.as_of && !asked.aged_against && !asked.with_last_date &&
      !asked.with_first_date && !asked.with_aged_from) {
    const auto books = book_years(lease, company);
    index_alone = !books || asked.fiscal_year >= books->last;
  }
  // One relation's invoice lines: a seek per account of the invoice lines
  // (invoice_accounts_cte) into their index.
  const std::string relation_lines =
      " FROM invoice_accounts a CROSS JOIN transaction_lines tl INDEXED BY idx_tl_open_items_by_account ON "
      "tl.company_id = ?1 AND tl.account_id = a.id";
  const std::string from =
      index_alone ? relation_lines
      : by_relation_index
          ? relation_lines + " CROSS JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id"
          : " FROM transactions t CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND "
            "tl.transaction_id = t.id";
  if (by_relation_index) lines += " AND a.id IS NOT NULL AND (" + invoice_accounts + ")";
  const std::string counted =
      index_alone ? "tl.transaction_id NOT IN (SELECT h.id FROM transactions h INDEXED BY idx_transactions_unposted WHERE h.company_id = ?1 AND "
                    "h.is_posted = 0 UNION ALL " + closing_booking_ids_sql("?1") + ")"
                  : years + " AND t.is_posted = 1 AND " + not_a_closing_booking_sql("t", "?1");
  const std::string sql =
      std::string(by_relation_index ? invoice_accounts_cte("?1") : "") +
      "SELECT g.account_id, g.relation_id, g.invoice_ref, g.band, g.debit, g.credit, g.last_date, g.first_date, " +
      std::string(asked.with_relation_names ? "r.name" : "NULL") + ", g.aged_from" +
      " FROM (SELECT tl.account_id AS account_id, tl.relation_id AS relation_id, " + invoice_key +
      " AS invoice_ref, " + band + " AS band"
      ", decimal_sum(CASE WHEN tl.debit_credit = 'Debit' THEN COALESCE(tl.base_amount, tl.amount) END) AS debit"
      ", decimal_sum(CASE WHEN tl.debit_credit <> 'Debit' THEN COALESCE(tl.base_amount, tl.amount) END) AS credit"
      ", " + std::string(asked.with_last_date ? "MAX(tl.effective_date)" : "NULL") + " AS last_date"
      ", " + std::string(asked.with_first_date ? "MIN(tl.effective_date)" : "NULL") + " AS first_date"
      ", " + (asked.with_aged_from ? std::string("MIN(") + kAgedFromSql + ")" : std::string("NULL")) + " AS aged_from" +
      from + " WHERE tl.company_id = ?1 AND " + lines + dated + " AND " + counted +
      (each ? " GROUP BY 1, 2, 3, 4 ORDER BY 1, 2, 3, 4) g" : " GROUP BY 2, 3, 1, 4) g") +
      (asked.with_relation_names ? " LEFT JOIN relations r ON r.company_id = ?1 AND r.id = g.relation_id" : "");

  // An empty invoice and none are one item.
  std::vector<OpenItem> out;
  std::map<std::tuple<Text, std::string, Text, int>, std::size_t> item_at;
  storage::CachedQuery q(lease, sql);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::visit([&](const auto& v) { q->bind(static_cast<int>(i + 1), v); }, values[i]);
  }
  if (each) {
    OpenItem item;
    bool first = true;
    while (q->executeStep()) {
      std::string account = q->getColumn(0).getString();
      Text relation = q->getColumn(1).isNull() ? Text() : Text(q->getColumn(1).getString());
      Text invoice = text_or_none(q->getColumn(2));
      const int item_band = q->getColumn(3).getInt();
      // Each item once, in the order promised: its reader writes them so.
      if (!first && std::tie(account, relation, invoice, item_band) <=
                        std::tie(item.account_id, item.relation_id, item.invoice_ref, item.band)) {
        throw SQLite::Exception("open items read out of order", SQLITE_ERROR);
      }
      first = false;
      item.account_id = std::move(account);
      item.relation_id = std::move(relation);
      item.invoice_ref = std::move(invoice);
      item.band = item_band;
      item.relation_name = q->getColumn(8).isNull() ? Text() : Text(q->getColumn(8).getString());
      item.debit = Decimal() + Decimal::parse(q->getColumn(4).getString());
      item.credit = Decimal() + Decimal::parse(q->getColumn(5).getString());
      item.last_effective_date = q->getColumn(6).isNull() ? Text() : Text(q->getColumn(6).getString());
      item.first_effective_date = q->getColumn(7).isNull() ? Text() : Text(q->getColumn(7).getString());
      item.aged_from = q->getColumn(9).isNull() || item.balance().is_zero() ? Text() : Text(q->getColumn(9).getString());
      (*each)(item);
    }
    return out;
  }
  while (q->executeStep()) {
    std::string account = q->getColumn(0).getString();
    const Text relation = q->getColumn(1).isNull() ? Text() : Text(q->getColumn(1).getString());
    const Text invoice = text_or_none(q->getColumn(2));
    const int item_band = q->getColumn(3).getInt();
    // Each row is an item of its own unless an empty invoice meets none.
    const auto [at, added] = asked.need_invoice
                                 ? std::pair{item_at.end(), true}
                                 : item_at.try_emplace({relation, account, invoice, item_band}, out.size());
    const std::size_t index = asked.need_invoice ? out.size() : at->second;
    if (added) {
      OpenItem& item = out.emplace_back();
      item.account_id = std::move(account);
      item.relation_id = relation;
      if (!q->getColumn(8).isNull()) item.relation_name = q->getColumn(8).getString();
      if (asked.by_invoice) item.invoice_ref = invoice;
      item.band = item_band;
    }
    OpenItem& item = out[index];
    item.debit += Decimal::parse(q->getColumn(4).getString());
    item.credit += Decimal::parse(q->getColumn(5).getString());
    if (!q->getColumn(6).isNull()) {
      std::string day = q->getColumn(6).getString();
      if (!item.last_effective_date || *item.last_effective_date < day) item.last_effective_date = std::move(day);
    }
    if (!q->getColumn(7).isNull()) {
      std::string day = q->getColumn(7).getString();
      if (!item.first_effective_date || day < *item.first_effective_date) item.first_effective_date = std::move(day);
    }
    if (!q->getColumn(9).isNull()) {
      std::string day = q->getColumn(9).getString();
      if (!item.aged_from || day < *item.aged_from) item.aged_from = std::move(day);
    }
  }
  // An item whose lines cancel ages from no day.
  for (auto& item : out) {
    if (item.balance().is_zero()) item.aged_from.reset();
  }
  return out;
}

}  // namespace

std::vector<OpenItem> open_items(storage::Lease& lease, const std::string& company, const OpenItemsAsked& asked) {
  return read_items(lease, company, asked, nullptr);
}

void for_each_open_item(storage::Lease& lease, const std::string& company, const OpenItemsAsked& asked,
                        const std::function<void(const OpenItem&)>& each) {
  read_items(lease, company, asked, &each);
}

void for_each_open_item_unordered(storage::Lease& lease, const std::string& company,
                                  const OpenItemsAsked& asked, const std::function<void(OpenItem&)>& each) {
  if (!asked.account_patterns.empty() && by_relation_invoice_index(asked)) {
    const auto start = asked.start_year ? *asked.start_year : open_items_start_year(lease, company, asked.fiscal_year);
    std::optional<CountedBookings> looked_up;
    if (!asked.counted) looked_up = counted_bookings(lease, company, start, asked.fiscal_year);
    const CountedBookings& counted = asked.counted ? *asked.counted : *looked_up;
    if (counted.usable) return relation_invoice_items(lease, company, asked, counted, each);
  }
  for (auto& item : open_items(lease, company, asked)) each(item);
}

}  // namespace morvinta::books
