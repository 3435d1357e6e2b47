#include "modules/reports/builder_reading.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "modules/reports/builder_values.hpp"
#include "modules/reports/custom_engine.hpp"

namespace morvinta::reports {

namespace {

// A line's booking as the one reading gives it: its year, period and date
// (and id where bookings dated after their own year are told apart).
struct Booking {
  SqlNumber year, period;
  SqlDate date;
  const SQLite::Column* id;
};

// The lines placed by date: a result line (a balance measure's line not on
// a balance-sheet account, else a line outside an opening period) dated in
// the range counts in each data column that holds its date, as the profit
// and loss of those days holds it, whatever year it names. A result line of
// a booking dated after its own fiscal year (by the earlier rule, every
// result line) counts in a column that reads a balance year only where it
// is of that year: the next year carries it on the capital account.
class ResultPlacement {
 public:
  ResultPlacement(const BuilderPlan& plan, const BalanceYears& years, const std::vector<std::int64_t>& late,
                  bool own_year_only)
      : balance_measure_(plan.balance_measure),
        own_year_only_(own_year_only),
        range_(plan.range),
        late_(late),
        columns_(plan.data_columns) {
    for (std::size_t k = 0; k < plan.data.size(); ++k) {
      const std::size_t i = plan.data[k];
      own_year_.push_back(years.column_day[i].empty() ? std::nullopt : std::optional(years.column_year[i]));
    }
  }

  // Whether a line is one of the report's results; `own_year`: whether it
  // counts in its own year only.
  bool places(AccountKind kind, const Booking& b, bool& own_year) const {
    if (!(balance_measure_ ? kind != AccountKind::Balance : b.period.ne(0))) return false;
    const bool placed = b.date.ge(range_.from) && b.date.le(range_.to);
    own_year = placed && (own_year_only_ ||
                          (!late_.empty() && std::binary_search(late_.begin(), late_.end(), b.id->getInt64())));
    return placed;
  }

  // Whether a placed line (its date text, where `text`) counts in data
  // column k.
  bool by_date(std::size_t k, bool text, std::string_view date) const { return in_column(*columns_[k], text, date); }
  bool by_own_year(std::size_t k, const Booking& b) const {
    const bool dated_in = by_date(k, b.date.is_text(), b.date.text);
    const auto& year = own_year_[k];
    return dated_in && (!year || b.year.eq(*year));
  }

 private:
  // A date that is no text lies in no bounded column, as SQLite compares
  // it.
  static bool in_column(const ColumnCondition& c, bool text, std::string_view date) {
    return (c.first_day.empty() && c.last_day.empty()) || (text && c.holds(date));
  }
  bool balance_measure_;
  bool own_year_only_;
  const ReportDateRange& range_;
  const std::vector<std::int64_t>& late_;  // ascending
  const std::vector<const ColumnCondition*>& columns_;
  std::vector<std::optional<std::int32_t>> own_year_;  // per data column: the balance year it reads; none: by date
};

// The balance lines: a balance-sheet line of a balance year (that year's
// own where it has an opening of its own, else any from the latest opening
// up to it) dated up to the year's last day asked (an earlier year's line
// and an opening's are dated up to every day), by bucket: the first of the
// year's days it counts towards.
class BalanceBuckets {
 public:
  explicit BalanceBuckets(const BalanceYears& years) {
    for (const auto& [year, y] : years.years) years_.push_back({year, y.opening, &y.days});
    bucket_.resize(years_.size());
  }
  // Sets each year's bucket of the line (none outside it); whether any.
  bool place(AccountKind kind, const Booking& b) {
    if (kind != AccountKind::Balance) return false;
    bool any = false;
    for (std::size_t j = 0; j < years_.size(); ++j) {
      const Year& r = years_[j];
      bucket_[j].reset();
      const bool of_year = r.opening && *r.opening == r.year
                               ? b.year.eq(r.year)
                               : b.year.le(r.year) && (!r.opening || b.year.ge(*r.opening));
      if (!of_year || !dated_up_to(b, r.year, r.days->back())) continue;
      std::size_t k = 0;
      if (!dated_up_to(b, r.year, r.days->front())) {
        for (k = 1; k < r.days->size() && !b.date.le((*r.days)[k]); ++k) {
        }
      }
      bucket_[j] = k;
      any = true;
    }
    return any;
  }
  const std::vector<std::optional<std::size_t>>& buckets() const { return bucket_; }

 private:
  struct Year {
    std::int32_t year;
    std::optional<std::int32_t> opening;
    const std::vector<std::string>* days;
  };
  static bool dated_up_to(const Booking& b, std::int32_t year, const std::string& day) {
    return b.year.lt(year) || b.period.eq(0) || b.date.le(day);
  }
  std::vector<Year> years_;
  std::vector<std::optional<std::size_t>> bucket_;
};

// The results carried: a profit-and-loss line of a year a balance year
// carries, as one bit per carried year read here.
std::uint64_t carried_bits(AccountKind kind, const Booking& b, const std::vector<CarriedYear>& carried,
                           std::size_t count) {
  std::uint64_t bits = 0;
  if (kind != AccountKind::ProfitLoss) return bits;
  for (std::size_t k = 0; k < count; ++k) {
    if (b.year.lt(carried[k].year) && (!carried[k].since || b.year.ge(*carried[k].since))) {
      bits |= std::uint64_t{1} << k;
    }
  }
  return bits;
}

// Adds a line's cents to what it counts as in its row.
void add_line(Found& f, const ResultPlacement& results, const Booking& b, bool placed, bool own_year,
              const BalanceBuckets& balance, bool is_balance, std::uint64_t carried, const SQLite::Column& value) {
  const bool has_value = !value.isNull();
  const std::int64_t cents = has_value ? value.getInt64() : 0;
  if (is_balance) {
    const auto& buckets = balance.buckets();
    for (std::size_t j = 0; j < buckets.size(); ++j) {
      if (!buckets[j]) continue;
      f.found[j][*buckets[j]] = true;
      f.balance[j][*buckets[j]] += cents;
    }
    return;
  }
  if (placed) {
    f.result = true;
    if (has_value && own_year) {
      for (std::size_t k = 0; k < f.cells.size(); ++k) {
        if (results.by_own_year(k, b)) add_cents(f.cells[k], cents);
      }
    } else if (has_value) {
      const bool text = b.date.is_text();
      for (std::size_t k = 0; k < f.cells.size(); ++k) {
        if (results.by_date(k, text, b.date.text)) add_cents(f.cells[k], cents);
      }
    }
  }
  if (has_value) {
    for (auto bits = carried; bits != 0; bits &= bits - 1) {
      const auto k = static_cast<std::size_t>(__builtin_ctzll(bits));
      add_cents(f.carried[k], cents);
      f.carried_found[k] = true;
    }
  }
}

// The one reading of the lines: those placed by their date, the balance
// lines of every balance year and the results carried (unless read apart).
// SQL tests only what the booking says (one of the conditions above could
// hold for its lines); what each line counts as is decided here, from its
// account's kind in the chart, its booking's year, period and date, exactly
// as SQLite compares those values: a join of the chart and a test per
// column in SQL cost more per line than all the rest of the reading.
void read_in_one(storage::Lease& lease, const BuilderPlan& plan, const BalanceYears& years,
                 const CarriedResults& carried, const ResultPlacement& results, bool with_booking_id,
                 Findings& found) {
  const std::size_t carried_count = carried.apart ? 0 : carried.years.size();
  std::vector<std::string> booked;
  for (const auto& [year, y] : years.years) booked.push_back(balance_year_sql(year, y.opening, y.days.back()));
  for (std::size_t k = 0; k < carried_count; ++k) {
    booked.push_back(carried_years_sql(carried.years[k].year, carried.years[k].since));
  }
  const Chart chart = read_chart(lease, plan.company);
  const bool by_account = plan.sql.by_account;
  const BoundSql statement = one_reading_sql(plan.sql, plan.company, plan.range, booked, with_booking_id);
  storage::CachedQuery q(lease, statement.sql);
  prepare(q, statement);
  if (!q->executeStep()) return;

  // Per line: its row (unless by account), its account, its booking, its
  // cents. Taken once: a Column per line would share the statement anew
  // each time.
  const int first = by_account ? 0 : 2;
  std::vector<SQLite::Column> cols;
  for (int i = 0; i < first + 5 + (with_booking_id ? 1 : 0); ++i) cols.push_back(q->getColumn(i));
  const SQLite::Column& account_of = cols[first];
  BalanceBuckets balance(years);
  Found* last = nullptr;
  std::string last_code, last_label;
  do {
    const std::string_view account_text = text_of(account_of);
    const ChartAccount* account = nullptr;
    if (account_of.isText()) {
      if (const auto in_chart = chart.find(account_text); in_chart != chart.end()) account = &in_chart->second;
    }
    const AccountKind kind = account ? account->kind : AccountKind::Missing;
    const Booking b{SqlNumber::of(cols[first + 1]), SqlNumber::of(cols[first + 2]), SqlDate::of(cols[first + 3]),
                    &cols[first + 4]};
    bool own_year = false;
    const bool placed = results.places(kind, b, own_year);
    const bool is_balance = balance.place(kind, b);
    const std::uint64_t carried_in = carried_bits(kind, b, carried.years, carried_count);
    if (!placed && !is_balance && carried_in == 0) continue;  // counts nowhere

    std::string_view code, label;
    if (by_account) {
      code = account_text;
      label = account ? std::string_view(account->label) : account_of.isText() ? account_text : std::string_view();
    } else {
      code = text_of(cols[0]);
      label = text_of(cols[1]);
    }
    if (!last || code != last_code || label != last_label) {
      last = &found.of(code, label);
      last_code.assign(code);
      last_label.assign(label);
    }
    add_line(*last, results, b, placed, own_year, balance, is_balance, carried_in, cols.back());
  } while (q->executeStep());
}

}  // namespace

Findings::Findings(std::size_t data_columns, const BalanceYears& years, std::size_t carried_years)
    : data_columns_(data_columns), carried_years_(carried_years) {
  for (const auto& [year, y] : years.years) {
    year_of_.push_back(year);
    buckets_of_.push_back(y.days.size() + 1);
  }
}

Found& Findings::of(std::string_view code, std::string_view label) {
  auto at = rows_.find(RowKeyView{code, label});
  if (at == rows_.end()) {
    Found f;
    f.cells.assign(data_columns_, 0);
    f.balance.resize(year_count());
    f.found.resize(year_count());
    for (std::size_t j = 0; j < year_count(); ++j) {
      f.balance[j].assign(buckets_of_[j], 0);
      f.found[j].assign(buckets_of_[j], false);
    }
    f.carried.assign(carried_years_, 0);
    f.carried_found.assign(carried_years_, false);
    at = rows_.emplace(RowKey{std::string(code), std::string(label)}, std::move(f)).first;
  }
  return at->second;
}

void read_lines(storage::Lease& lease, const BuilderPlan& plan, const BalanceYears& years,
                const CarriedResults& carried, const EngineRules& rules, Findings& found) {
  const bool own_year_only = plan.balance_measure && rules.results_by_own_year_only;
  // The bookings dated after their own year are few: they are found
  // through the index of the years' dates, and their lines told apart by
  // their booking's id.
  std::vector<std::int64_t> late;
  if (plan.balance_measure && !own_year_only) late = bookings_dated_after_their_year(lease, plan.company);
  const ResultPlacement results(plan, years, late, own_year_only);
  read_in_one(lease, plan, years, carried, results, !late.empty(), found);
}

}  // namespace morvinta::reports
