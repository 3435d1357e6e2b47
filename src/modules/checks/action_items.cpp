// The start page's action items: what waits for the user in one company,
// most urgent first. Every read is guarded on its own: a failing one only
// leaves its item out.
#include <algorithm>
#include <functional>
#include <variant>

#include "books/booking_dates.hpp"
#include "books/return_days.hpp"
#include "modules/checks/insights.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::checks {

namespace {

using Json = nlohmann::ordered_json;

// One entry of the list before it becomes JSON. The severity decides its place and the count
// breaks ties, so both are kept apart from the title parameters.
struct Item {
  std::string type;
  std::string severity;
  // None for items about a year, a quarter or a date; they sort as count 0 and get no count in the
  // JSON.
  std::optional<std::int64_t> count;
  Json params;
  std::string url;
  bool expandable = false;
};

// The first column of the one row of `sql` (?1 the company, then `more`
// integers), or none on any failure.
using Param = std::variant<std::int64_t, std::string>;

// The first extra value goes to ?2, the next to ?3, and so on. A NULL or a missing row also gives
// none, which is not the same as a count of 0.
std::optional<std::int64_t> read_count(storage::Pool& pool, const std::string& sql, const std::string& company,
                                       const std::vector<Param>& more = {}) {
  try {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease, sql);
    q->bind(1, company);
    for (std::size_t i = 0; i < more.size(); ++i) {
      std::visit([&](const auto& value) { q->bind(static_cast<int>(i) + 2, value); }, more[i]);
    }
    if (!q->executeStep() || q->getColumn(0).isNull()) return std::nullopt;
    return q->getColumn(0).getInt64();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Suits an aggregate such as MAX, which gives one row even over no lines; its NULL is not text and
// so becomes none.
std::optional<std::string> read_text(storage::Pool& pool, const std::string& sql, const std::string& company) {
  try {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease, sql);
    q->bind(1, company);
    if (!q->executeStep() || !q->getColumn(0).isText()) return std::nullopt;
    return q->getColumn(0).getString();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Adds nothing for a failed read or a count of zero, so callers pass the result of read_count on
// unchecked. The count serves both the ordering and the title.
void add_counted(std::vector<Item>& items, std::string type, std::optional<std::int64_t> n, std::string url,
                 bool expandable, std::string severity = "attention") {
  if (!n || *n <= 0) return;
  items.push_back({std::move(type), std::move(severity), n, Json{{"count", *n}}, std::move(url), expandable});
}

// Lower comes first. A severity that is neither urgent nor attention ranks last, together with
// info.
int rank(const std::string& severity) {
  if (severity == "urgent") return 0;
  if (severity == "attention") return 1;
  return 2;
}

}  // namespace

Json list_action_items(storage::Pool& pool, std::string_view company_id, const core::Date& today) {
  const std::string company(company_id);
  const int year = today.year();
  const int month = static_cast<int>(today.month());
  std::vector<Item> items;
  // January steps back to December of the year before: on 20 January 2025 this is 1 December 2024.
  const auto last_month = month == 1 ? core::Date::from_ymd(year - 1, 12, 1) : core::Date::from_ymd(year, month - 1, 1);
  const std::string first_of_last_month = last_month ? last_month->to_string() : today.to_string();

  add_counted(items, "bank_staging",
              read_count(pool, "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = ?1 AND status = 'unbooked'",
                         company),
              "/bank.html", true);
  add_counted(items, "mailbox",
              read_count(pool, "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND status = 'pending'",
                         company),
              "/mailbox.html", true);
  add_counted(items, "review",
              read_count(pool, "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND review_status = 'question'",
                         company),
              "/boekingen.html", false);
  // This count does not go through read_count, so it needs a guard of its own.
  try {
    add_counted(items, "anomaly_check",
                static_cast<std::int64_t>(collect_anomaly_items(pool, company, today).size()), "/boekingen.html", true);
  } catch (const std::exception&) {
    // the anomaly count is left out
  }
  try {
    // Open periods are reported for a company that has closed at least one. Periods that ended
    // before the first of last month count: on 15 March that is 1 February, so January counts and
    // February does not.
    if (storage::count_closed_periods(pool, company) >= 1) {
      add_counted(items, "open_periods",
                  read_count(pool,
                             "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND status = 'Open' AND "
                             "fiscal_year >= ?2 AND end_date < ?3",
                             company, {std::int64_t{year - 1}, first_of_last_month}),
                  "/periodes.html", false, "info");
    }
  } catch (const std::exception&) {
  }
  // A failed read counts as no closed year. The query below then picks the oldest open year with
  // bookings, up to last year.
  if (read_count(pool, "SELECT COUNT(*) FROM fiscal_years WHERE company_id = ?1 AND closed = 1", company).value_or(0) >=
      1) {
    if (const auto open_year = read_count(pool,
                                          "SELECT fy.year FROM fiscal_years fy WHERE fy.company_id = ?1 AND "
                                          "fy.closed = 0 AND fy.year <= ?2 AND EXISTS (SELECT 1 FROM transactions t "
                                          "WHERE t.company_id = fy.company_id AND t.fiscal_year = fy.year) "
                                          "ORDER BY fy.year ASC LIMIT 1",
                                          company, {std::int64_t{year - 1}})) {
      items.push_back({"year_not_closed", "urgent", std::nullopt, Json{{"year", *open_year}}, "/jaarafsluiting.html"});
    }
  }
  // Ended quarters, oldest first, as the loop below stops at its first hit. In April this gives Q4
  // of last year and Q1; in May Q1 alone, since last year's Q4 drops out after April.
  std::vector<std::pair<int, int>> quarters;
  if (month <= 4) quarters.emplace_back(year - 1, 4);
  for (int q = 1; q <= 4; ++q) {
    if (3 * q < month) quarters.emplace_back(year, q);
  }
  for (const auto& [y, q] : quarters) {
    // The quarter's bookings are those of the stored periods that lie in its
    // days, whatever month the fiscal year starts in: a quarter no stored
    // period lies in (before the company's first year, say) has none.
    std::optional<std::int64_t> booked;
    try {
      booked = storage::with_storage_errors([&] {
        auto lease = pool.acquire();
        const auto slots = books::stored_periods_of_return(
            lease, company, {y, books::ReturnKind::Quarter, static_cast<unsigned>(q)});
        if (slots.empty()) return std::int64_t{0};
        storage::CachedQuery count(lease, "SELECT COUNT(*) FROM transactions t WHERE t.company_id = ?1 AND " +
                                              books::in_period_slots_sql("t", "?2"));
        count->bind(1, company);
        count->bind(2, books::period_slots_json(slots));
        count->executeStep();
        return count->getColumn(0).getInt64();
      });
    } catch (const std::exception&) {
      booked.reset();
    }
    if (!booked || *booked == 0) continue;
    // A quarter's return is keyed by its calendar year and number.
    const auto filed = read_count(pool,
                                  "SELECT COUNT(*) FROM vat_return_status WHERE company_id = ?1 AND fiscal_year = ?2 "
                                  "AND period_type = 'quarter' AND period_number = ?3",
                                  company, {std::int64_t{y}, std::int64_t{q}});
    if (filed.value_or(0) > 0) continue;
    // The last month in which the item is still a mere reminder: the month after the quarter. Q1
    // gives 4, so April is attention and May urgent; last year's Q4 gives 1, so February is
    // already urgent.
    const int limit = y < year ? 1 : 3 * q + 1;
    items.push_back({"vat_not_filed", month > limit ? "urgent" : "attention", std::nullopt,
                     Json{{"year", y}, {"quarter", q}}, "/ob-aangifte.html"});
    // One item at most: newer quarters wait until this one is filed.
    break;
  }
  if (const auto last = read_text(pool,
                                  "SELECT MAX(t.date) FROM transactions t JOIN journals j ON j.company_id = "
                                  "t.company_id AND j.id = t.journal_id WHERE t.company_id = ?1 AND "
                                  "j.journal_type = 'Bank'",
                                  company)) {
    if (const auto date = core::Date::try_parse_strict(*last)) {
      const std::int64_t days = today.days_since_epoch() - date->days_since_epoch();
      // A last bank booking of 1 January raises the item from 16 February on, 46 days later; at 45
      // days there is none.
      if (days >= 46) {
        items.push_back({"dormant_bank", "info", std::nullopt, Json{{"days", days}, {"date", *last}}, "/bank.html"});
      }
    }
  }

  // Severity first, then the larger count; an item without a count compares as 0 and so follows
  // the counted ones of its severity. Equals keep the order in which they were added above.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (rank(a.severity) != rank(b.severity)) return rank(a.severity) < rank(b.severity);
    return a.count.value_or(0) > b.count.value_or(0);
  });
  Json list = Json::array();
  for (const auto& item : items) {
    Json out = Json::object();
    out["type"] = item.type;
    out["severity"] = item.severity;
    if (item.count) out["count"] = *item.count;
    // The key follows from the type: mailbox gives action.mailbox.title, so renaming a type
    // renames its title key.
    out["title_key"] = "action." + item.type + ".title";
    out["title_params"] = item.params;
    out["action_url"] = item.url;
    out["expandable"] = item.expandable;
    list.push_back(std::move(out));
  }
  // Read before the return, which moves the list away while building the object.
  const auto total = list.size();
  return Json{{"items", std::move(list)}, {"total", total}};
}

}  // namespace morvinta::checks
