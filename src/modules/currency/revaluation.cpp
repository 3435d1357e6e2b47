#include "modules/currency/revaluation.hpp"

#include <map>
#include <tuple>

#include <fmt/format.h>

#include "books/account_totals.hpp"
#include "books/base_amounts.hpp"
#include "books/booking_currency.hpp"
#include "books/booking_dates.hpp"
#include "books/exchange_rates.hpp"
#include "books/open_items.hpp"
#include "books/posting.hpp"
#include "books/system_journals.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::currency {

namespace {

using core::ApiError;
using core::Decimal;

using ItemKey = std::tuple<std::string, std::optional<std::string>, std::string, std::string>;

struct OpenItemTotals {
  ItemKey key;
  Decimal debit, credit, debit_base, credit_base;
};

// Gathered items in the order they were first met.
class Gathering {
 public:
  OpenItemTotals* find(const ItemKey& key) {
    const auto at = index_.find(key);
    return at == index_.end() ? nullptr : &items_[at->second];
  }
  OpenItemTotals& get(const ItemKey& key) {
    if (auto* found = find(key)) return *found;
    index_.emplace(key, items_.size());
    items_.push_back(OpenItemTotals{key, {}, {}, {}, {}});
    return items_.back();
  }
  std::vector<OpenItemTotals>& items() { return items_; }

 private:
  std::map<ItemKey, std::size_t> index_;
  std::vector<OpenItemTotals> items_;
};

Decimal stored_amount(const std::string& text) {
  return Decimal::try_parse(core::trim_unicode(text)).value_or(Decimal());
}

std::optional<std::string> optional_text(SQLite::Statement& q, int column) {
  if (q.getColumn(column).isNull()) return std::nullopt;
  return q.getColumn(column).getString();
}

Decimal in_cents(const Decimal& amount) { return amount.with_scale(2); }

bool is_payable(const std::string& account) { return account.size() >= 2 && account.starts_with("16"); }

// A period of the year: 1 to 12, or to the year's last stored period when
// it has more (a year of more months after its start month changed).
void check_period(storage::Lease& conn, const std::string& company_id, std::int32_t year, unsigned period) {
  const bool known =
      period >= 1 && (period <= 12 || period <= books::fiscal_year_month_count(conn, company_id, year));
  if (!known) throw ApiError::validation("error.invalid_period|period=" + std::to_string(period));
}

// The bookings that count for the items of `year`, as they count for every
// open item (open_items.hpp): the years from the latest one up to `year`
// with an opening of its own, posted, and no year-end closing booking.
// `year` and `start` are the placeholders the year and the start year (or
// NULL) are bound to; the company is bound to ?1.
std::string counted_bookings_sql(std::string_view year, std::string_view start) {
  const std::string y(year), s(start);
  return "t.fiscal_year <= " + y + " AND (" + s + " IS NULL OR t.fiscal_year >= " + s + ") AND t.is_posted = 1 AND " +
         books::not_a_closing_booking_sql("t", "?1");
}

void bind_start_year(SQLite::Statement& q, int index, std::optional<std::int32_t> start) {
  if (start) {
    q.bind(index, *start);
  } else {
    q.bind(index);
  }
}

// The foreign lines of receivables and payables up to the period (of
// bookings converted when booked, in another currency than the base;
// books/booking_currency.hpp), read as
// the open items read them: an opening of its own that restates an item
// carries the item's amount and its base value as the year began, and the
// years before it do not count beside it.
void gather_lines(storage::Lease& conn, const std::string& company_id, const std::string& base, std::int32_t year,
                  unsigned period, std::optional<std::int32_t> start, Gathering& out) {
  storage::CachedQuery q(
      conn,
      "SELECT tl.account_id, tl.relation_id, tl.invoice_ref, t.currency, tl.debit_credit, tl.amount, "
      "COALESCE(tl.base_amount, tl.amount) AS amount_base FROM transaction_lines tl JOIN transactions t ON "
      "t.company_id = tl.company_id AND t.id = tl.transaction_id JOIN ledger_accounts la ON la.company_id = "
      "tl.company_id AND la.id = tl.account_id WHERE tl.company_id = ?1 AND (la.id LIKE '13%' OR la.id LIKE '16%') "
      "AND tl.invoice_ref IS NOT NULL AND tl.invoice_ref <> '' AND t.currency <> ?2 AND " +
          books::converted_line_sql("t", "tl") +
          " AND NOT EXISTS (SELECT 1 FROM fx_revaluations r WHERE r.company_id = t.company_id AND r.transaction_id = "
          "t.id) AND (t.fiscal_year < ?3 OR t.period_number <= ?4) AND " +
          counted_bookings_sql("?3", "?5"));
  q->bind(1, company_id);
  q->bind(2, base);
  q->bind(3, year);
  q->bind(4, static_cast<int>(period));
  bind_start_year(*q, 5, start);
  while (q->executeStep()) {
    auto& item = out.get({q->getColumn(0).getString(), optional_text(*q, 1), q->getColumn(2).getString(),
                          q->getColumn(3).getString()});
    const std::string side = q->getColumn(4).getString();
    const Decimal amount = stored_amount(q->getColumn(5).getString());
    const Decimal amount_base = stored_amount(q->getColumn(6).getString());
    if (side == "Debit") {
      item.debit += amount;
      item.debit_base += amount_base;
    } else if (side == "Credit") {
      item.credit += amount;
      item.credit_base += amount_base;
    }
  }
}

// What standing revaluations of earlier periods booked on the items: part of
// their base value as the books now hold it, from the year the items start
// (an opening of its own holds the revalued base value of what it carries).
void add_earlier_revaluations(storage::Lease& conn, const std::string& company_id, std::int32_t year, unsigned period,
                              std::optional<std::int32_t> start, Gathering& items) {
  storage::CachedQuery q(
      conn,
      "SELECT tl.account_id, tl.relation_id, tl.invoice_ref, i.currency, tl.debit_credit, "
      "COALESCE(tl.base_amount, tl.amount) FROM fx_revaluations r JOIN fx_revaluation_items i ON i.company_id = "
      "r.company_id AND i.transaction_id = r.transaction_id JOIN transaction_lines tl ON tl.company_id = "
      "i.company_id AND tl.transaction_id = i.transaction_id AND tl.line_nr = i.line_nr JOIN transactions t ON "
      "t.company_id = tl.company_id AND t.id = tl.transaction_id WHERE r.company_id = ?1 AND "
      "(r.fiscal_year < ?2 OR (r.fiscal_year = ?2 AND r.period_number < ?3)) AND " +
          counted_bookings_sql("?2", "?4"));
  q->bind(1, company_id);
  q->bind(2, year);
  q->bind(3, static_cast<int>(period));
  bind_start_year(*q, 4, start);
  while (q->executeStep()) {
    auto* item = items.find({q->getColumn(0).getString(), optional_text(*q, 1), q->getColumn(2).getString(),
                             q->getColumn(3).getString()});
    if (item == nullptr) continue;
    const Decimal amount = stored_amount(q->getColumn(5).getString());
    if (q->getColumn(4).getString() == "Debit") {
      item->debit_base += amount;
    } else {
      item->credit_base += amount;
    }
  }
}

std::optional<Decimal> item_rate(storage::Lease& conn, const std::string& currency, const std::string& base,
                                 const std::string& as_of) {
  const auto found = books::find_pair_rate(conn, currency, base, as_of);
  if (!found) return std::nullopt;
  if (!found->reversed) return found->rate;
  return books::inverted_rate(found->rate, 8);
}

}  // namespace

std::string default_as_of(storage::Lease& conn, const std::string& company_id, std::int32_t year, unsigned period) {
  check_period(conn, company_id, year, period);
  // The stored period's own last day, whatever month the year starts in; a
  // year without stored periods is taken as the calendar year.
  const auto stored = storage::with_storage_errors(
      [&] { return storage::get_fiscal_period(conn, company_id, year, static_cast<std::uint8_t>(period)); });
  if (stored) return stored->end_date.to_string();
  const auto last = core::Date::from_ymd(year, period, core::days_in_month(year, period));
  if (!last) throw ApiError::validation("error.invalid_period|period=" + std::to_string(period));
  return last->to_string();
}

std::vector<RevaluationLineItem> compute_revaluation(storage::Lease& conn, const std::string& company_id,
                                                     const std::string& as_of, std::int32_t year, unsigned period) {
  check_period(conn, company_id, year, period);
  const std::string base = storage::company_base_currency(conn, company_id);
  try {
    return storage::with_storage_errors([&] {
      Gathering gathering;
      const auto start = books::open_items_start_year(conn, company_id, year);
      gather_lines(conn, company_id, base, year, period, start, gathering);
      add_earlier_revaluations(conn, company_id, year, period, start, gathering);
      std::vector<RevaluationLineItem> out;
      for (const auto& item : gathering.items()) {
        const auto& [account, relation, invoice_ref, currency] = item.key;
        Decimal net = item.debit - item.credit;
        Decimal net_base = item.debit_base - item.credit_base;
        if (is_payable(account)) {
          net = -net;
          net_base = -net_base;
        }
        if (net.abs() < Decimal::parse("0.005")) continue;
        const auto rate = item_rate(conn, currency, base, as_of);
        if (!rate) continue;
        // Base-currency figures are kept in cents: rounded half to even
        // and written with two decimals ("50.00", never "50" or "50.0").
        const auto current = journal::base_amount_of(net, *rate);
        if (!current) throw ApiError::validation("error.currency.amount_out_of_range");
        const Decimal historical = in_cents(net_base);
        const Decimal delta = in_cents(*current - historical);
        if (delta.abs() < Decimal::parse("0.01")) continue;
        out.push_back({account, relation, invoice_ref, currency, net, historical, *current, delta});
      }
      return out;
    });
  } catch (const core::DecimalError&) {
    throw ApiError::validation("error.currency.amount_out_of_range");
  }
}

void refuse_repeated_revaluation(storage::Lease& conn, const std::string& company_id, std::int32_t year,
                                 unsigned period) {
  const bool booked = storage::with_storage_errors([&] {
    storage::CachedQuery q(conn,
                           "SELECT 1 FROM fx_revaluations WHERE company_id = ?1 AND fiscal_year = ?2 AND "
                           "period_number = ?3");
    q->bind(1, company_id);
    q->bind(2, year);
    q->bind(3, static_cast<int>(period));
    return q->executeStep();
  });
  if (booked) throw ApiError::already_exists("Revaluation", fmt::format("{}/{}", year, period));
}

namespace {

// Raised inside the write when nothing is left to book; rolls it back.
struct NothingToBook {};

// The booking of a revaluation, read and built on `conn`, with the item
// lines (number, currency) that its record keeps.
struct RevaluationBooking {
  core::Transaction booking;
  RevaluationPosting totals;
  std::vector<std::pair<std::int64_t, std::string>> item_lines;
};

std::optional<RevaluationBooking> build_revaluation(storage::Lease& conn, const std::string& company_id,
                                                    const std::string& as_of, const core::Date& date,
                                                    std::int32_t year, unsigned period) {
  refuse_repeated_revaluation(conn, company_id, year, period);
  const auto items = compute_revaluation(conn, company_id, as_of, year, period);
  if (items.empty()) return std::nullopt;
  const std::string base = storage::company_base_currency(conn, company_id);
  const std::string gain_account = storage::get_setting(conn, company_id, "fx_gain_account", "80090");
  const std::string loss_account = storage::get_setting(conn, company_id, "fx_loss_account", "40090");
  // Every reader sums by the accounts of the chart: a difference booked on
  // an account the chart lacks would leave the trial balance unbalanced.
  for (const auto& item : items) {
    const bool gain = item.delta.is_positive() != is_payable(item.account_id);
    const auto& account = gain ? gain_account : loss_account;
    if (!storage::ledger_account_exists(conn, company_id, account)) {
      throw ApiError::refusal("error.currency.invalid_account", {{"account", account}});
    }
  }

  RevaluationBooking out;
  auto& booking = out.booking;
  booking.company_id = company_id;
  booking.journal_id = storage::get_setting(conn, company_id, "fx_journal_id", "MEMO");
  booking.fiscal_year = year;
  booking.period_number = static_cast<std::uint8_t>(period);
  booking.date = date;
  // Stored in the base currency, so the booking never counts as a foreign
  // line of the items it adjusts.
  booking.currency = base;
  booking.description = fmt::format("Herwaardering vreemde valuta \xE2\x80\x94 periode {}/{}", period, year);
  out.totals.count = static_cast<std::int64_t>(items.size());
  out.totals.total_gain = in_cents(Decimal());
  out.totals.total_loss = in_cents(Decimal());
  for (const auto& item : items) {
    const bool payable = is_payable(item.account_id);
    const bool grown = item.delta.is_positive();
    // A receivable worth more is a gain; a payable that costs more a loss.
    const bool gain = grown != payable;
    const Decimal amount = item.delta.abs();
    (gain ? out.totals.total_gain : out.totals.total_loss) += amount;
    const auto item_side = gain ? core::DebitCredit::Debit : core::DebitCredit::Credit;
    const auto counter_side = gain ? core::DebitCredit::Credit : core::DebitCredit::Debit;
    const std::string text = "Koersverschil " + item.currency + " factuur " + item.invoice_ref;
    for (const bool item_line : {true, false}) {
      auto& line = journal::add_booking_line(booking, item_line ? item.account_id : (gain ? gain_account : loss_account),
                                             text, amount, item_line ? item_side : counter_side);
      line.base_amount = amount;
      line.relation_id = item.relation_id;
      line.invoice_ref = item.invoice_ref;
      if (item_line) {
        line.doc_ref = item.invoice_ref;
        out.item_lines.emplace_back(line.line_nr, item.currency);
      }
    }
  }
  return out;
}

void record_revaluation(storage::Lease& conn, const std::string& company_id, std::int32_t year, unsigned period,
                        const std::string& as_of, std::int64_t id,
                        const std::vector<std::pair<std::int64_t, std::string>>& item_lines) {
  storage::CachedQuery q(conn,
                         "INSERT INTO fx_revaluations (company_id, fiscal_year, period_number, transaction_id, as_of) "
                         "VALUES (?1, ?2, ?3, ?4, ?5)");
  q->bind(1, company_id);
  q->bind(2, year);
  q->bind(3, static_cast<int>(period));
  q->bind(4, id);
  q->bind(5, as_of);
  q->exec();
  for (const auto& [line_nr, currency] : item_lines) {
    storage::CachedQuery i(conn,
                           "INSERT INTO fx_revaluation_items (company_id, transaction_id, line_nr, currency) "
                           "VALUES (?1, ?2, ?3, ?4)");
    i->bind(1, company_id);
    i->bind(2, id);
    i->bind(3, line_nr);
    i->bind(4, currency);
    i->exec();
  }
}

}  // namespace

std::optional<RevaluationPosting> apply_revaluation_booking(storage::Pool& pool, const std::string& company_id,
                                                            const std::string& as_of, std::int32_t year,
                                                            unsigned period, const std::optional<std::string>& user) {
  {
    auto lease = pool.acquire();
    check_period(lease, company_id, year, period);
  }
  const core::Date date = core::Date::parse_strict(as_of);
  // A first reading refuses early without the writer; the booking is built
  // again inside the write, so what it books is what the books then hold.
  auto built = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    return build_revaluation(lease, company_id, as_of, date, year, period);
  });
  if (!built) return std::nullopt;
  const auto rebuild = [&](storage::Lease& conn, core::Transaction& booking) {
    auto fresh = build_revaluation(conn, company_id, as_of, date, year, period);
    if (!fresh) throw NothingToBook{};
    built = std::move(fresh);
    booking = built->booking;
    // The journal of the setting fx_journal_id is the server's choice: made
    // with the booking where the company lacks it.
    books::ensure_system_journal(conn, company_id, booking.journal_id, books::kMemorialJournal);
  };
  const auto record = [&](storage::Lease& conn, const core::Transaction&, std::int64_t id) {
    record_revaluation(conn, company_id, year, period, as_of, id, built->item_lines);
  };
  journal::ApprovalContext approval;
  approval.requested_by = user;
  core::Transaction booking = built->booking;
  try {
    // Its as-of day may lie after its period, in a year of its own.
    const std::int64_t id = journal::post_booking_with(pool, booking, rebuild, record, approval, journal::Figures::New,
                                                       journal::DateInYear::ReferenceDay);
    RevaluationPosting out = built->totals;
    out.transaction_id = id;
    return out;
  } catch (const NothingToBook&) {
    return std::nullopt;
  }
}

}  // namespace morvinta::currency
