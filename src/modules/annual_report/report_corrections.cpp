#include "modules/annual_report/report_corrections.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "books/account_totals.hpp"
#include "books/booking_dates.hpp"
#include "books/posting.hpp"
#include "books/system_journals.hpp"
#include "core/api_error.hpp"
#include "modules/annual_report/report_capital.hpp"
#include "modules/annual_report/report_data.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::annual_report {

namespace {

using core::ApiError;
using core::DebitCredit;
using core::Decimal;

// Thrown inside the write transaction when there is nothing to book: the
// transaction rolls back and the caller answers "no-op".
struct NothingToBook {
  Json answer;
};

Decimal parse_amount(const std::string& field, const std::string& text) {
  const auto d = Decimal::try_parse(text);
  if (!d) throw ApiError::validation(fmt::format("{} '{}' is geen geldig getal", field, text));
  return *d;
}

void require_ledger_account(storage::Lease& lease, const std::string& company, const std::string& account) {
  if (!storage::ledger_account_exists(lease, company, account)) throw ApiError::not_found("LedgerAccount", account);
}

// Two placeholder lines so the booking passes the first validation; the
// write transaction fills in the real ones.
core::Transaction placeholder_booking(const std::string& company, const std::string& first,
                                      const std::string& second) {
  core::Transaction t;
  t.company_id = company;
  journal::add_booking_line(t, first, "", Decimal(1), DebitCredit::Debit);
  journal::add_booking_line(t, second, "", Decimal(1), DebitCredit::Credit);
  return t;
}

Json post_or_no_op(storage::Pool& pool, core::Transaction& booking, const journal::InsideWrite& inside,
                   const std::function<Json(std::int64_t)>& booked) {
  try {
    const std::int64_t id = journal::post_booking(pool, booking, inside);
    return booked(id);
  } catch (NothingToBook& nothing) {
    return std::move(nothing.answer);
  }
}

core::Transaction correction_booking(const std::string& company, std::string journal_id, std::string description,
                                     std::uint8_t period, std::int32_t fiscal_year, const core::Date& date) {
  core::Transaction t;
  t.company_id = company;
  t.journal_id = std::move(journal_id);
  t.description = std::move(description);
  t.period_number = period;
  t.fiscal_year = fiscal_year;
  t.date = date;
  return t;
}

// The year's periods as far as a correction needs them: the number of its
// last period (twelve, or higher in a longer year) and its stored periods.
struct YearEnd {
  std::uint8_t last_period = 12;
  std::vector<core::FiscalPeriod> stored;
};

YearEnd year_end_of(storage::Pool& pool, const std::string& company, std::int32_t fiscal_year) {
  YearEnd out;
  out.stored = storage::list_fiscal_periods(pool, company, fiscal_year);
  for (const auto& p : out.stored) out.last_period = std::max(out.last_period, p.period_number);
  return out;
}

// A year not yet made, as a correction dates itself in it: the periods
// making it now would give (books::PeriodPlacement), taken as stored, so
// that a correction lies on the same day before and after the making. Its
// last period stays twelve until the year is made.
YearEnd with_planned_periods(storage::Pool& pool, const std::string& company, std::int32_t fiscal_year,
                             YearEnd year_end) {
  if (!year_end.stored.empty()) return year_end;
  const auto planned = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    return books::PeriodPlacement(lease, company).of_year(fiscal_year);
  });
  for (const auto& p : planned) {
    if (p.slot.period_number < 1 || p.slot.period_number > 255) continue;
    core::FiscalPeriod period;
    period.company_id = company;
    period.fiscal_year = fiscal_year;
    period.period_number = static_cast<std::uint8_t>(p.slot.period_number);
    period.start_date = p.first;
    period.end_date = p.last;
    year_end.stored.push_back(std::move(period));
  }
  return year_end;
}

// The periods of a year as a correction the server books lies in them:
// its stored ones, else those making it now would give; its last period is
// the last of these.
YearEnd year_periods(storage::Pool& pool, const std::string& company, std::int32_t fiscal_year) {
  YearEnd out = with_planned_periods(pool, company, fiscal_year, year_end_of(pool, company, fiscal_year));
  if (out.stored.empty()) return out;
  out.last_period = 0;
  for (const auto& p : out.stored) out.last_period = std::max(out.last_period, p.period_number);
  return out;
}

// The day a correction of period `period` is booked on, within the days of
// the stored period: the year's last period and period 12 on their last
// day, any other on the 28th of its month (its last day if it ends
// sooner), the opening on the year's first day. A year without stored
// periods takes the calendar month of the number: period 12 on 31
// December, 1 to 11 on the 28th, the opening on 28 January (1 January
// where `opening_on_first_of_january`), a later period on 28 December.
std::optional<core::Date> correction_date(const YearEnd& year_end, std::int32_t fiscal_year, std::uint8_t period,
                                          bool opening_on_first_of_january = false) {
  if (!year_end.stored.empty()) {
    if (period == 0) {
      core::Date first = year_end.stored.front().start_date;
      for (const auto& p : year_end.stored) first = std::min(first, p.start_date);
      return first;
    }
    for (const auto& p : year_end.stored) {
      if (p.period_number != period) continue;
      if (period == year_end.last_period || period == 12) return p.end_date;
      const auto day = core::Date::from_ymd(p.start_date.year(), p.start_date.month(), 28);
      if (!day) return std::nullopt;
      return std::max(p.start_date, std::min(*day, p.end_date));
    }
  }
  const unsigned month = period == 0 ? 1 : period > 12 ? 12 : period;
  return core::Date::from_ymd(fiscal_year, month, period == 12 ? 31 : period == 0 && opening_on_first_of_january ? 1 : 28);
}

Json optional_amount(const std::optional<Decimal>& d) { return d ? Json(d->to_string()) : Json(nullptr); }

}  // namespace

Json book_inventory_correction(storage::Pool& pool, const std::string& company, const BookVoorraadMutationBody& body) {
  require_report_year(body.fiscal_year);
  if (body.voorraad_account_id == body.kostprijs_account_id) {
    throw ApiError::validation("voorraad_account_id en kostprijs_account_id moeten verschillend zijn");
  }
  // The correction lies in one of the year's periods (its stored ones, else
  // those making it now would give) or in its opening period; without a
  // period, in its last, the year end: the twelfth, or another in a year
  // shorter or longer than twelve months.
  const YearEnd year_end = year_periods(pool, company, body.fiscal_year);
  const std::uint8_t period = body.period_number.value_or(year_end.last_period);
  const bool of_year = period == 0 || std::any_of(year_end.stored.begin(), year_end.stored.end(),
                                                  [&](const core::FiscalPeriod& p) { return p.period_number == period; });
  if (!of_year) throw ApiError::validation(fmt::format("Ongeldige periode/datum: {}/{}", period, body.fiscal_year));
  std::optional<Decimal> mutation, target;
  if (body.mutation_amount) {
    mutation = parse_amount("mutation_amount", *body.mutation_amount);
  } else if (body.target_closing_balance) {
    target = parse_amount("target_closing_balance", *body.target_closing_balance);
  } else {
    throw ApiError::validation("Geef mutation_amount óf target_closing_balance mee");
  }
  // Dated by the period's own days, those of its plan while the year is
  // not made.
  const auto date = correction_date(year_end, body.fiscal_year, period);
  if (!date) throw ApiError::validation(fmt::format("Ongeldige periode/datum: {}/{}", period, body.fiscal_year));

  std::optional<Decimal> measured;
  Decimal amount;
  core::Transaction booking = placeholder_booking(company, body.voorraad_account_id, body.kostprijs_account_id);
  const auto inside = [&](storage::Lease& lease, core::Transaction& t) {
    require_ledger_account(lease, company, body.voorraad_account_id);
    require_ledger_account(lease, company, body.kostprijs_account_id);
    if (target) {
      const auto balance = books::account_balance(lease, company, body.voorraad_account_id, body.fiscal_year, {});
      measured = balance.debit - balance.credit;
      amount = *target - *measured;
    } else {
      amount = *mutation;
    }
    if (amount.is_zero()) {
      throw NothingToBook{Json{{"status", "no-op"},
                               {"current_closing_balance", optional_amount(measured)},
                               {"target_closing_balance", optional_amount(target)},
                               {"correction_amount", "0"}}};
    }
    const std::string journal_id =
        body.journal_id ? *body.journal_id : storage::get_setting(lease, company, "memo_journal", "MEMO");
    books::ensure_system_journal(lease, company, journal_id, books::kMemorialJournal);
    t = correction_booking(company, journal_id,
                           body.description ? *body.description
                                            : fmt::format("Voorraadmutatie {} (correctie naar target)", body.fiscal_year),
                           period, body.fiscal_year, *date);
    const bool rise = amount.is_positive();
    journal::add_booking_line(t, body.voorraad_account_id, "Voorraad correctie", amount.abs(),
                              rise ? DebitCredit::Debit : DebitCredit::Credit);
    journal::add_booking_line(t, body.kostprijs_account_id, "Kostprijs aanpassing", amount.abs(),
                              rise ? DebitCredit::Credit : DebitCredit::Debit);
  };
  return post_or_no_op(pool, booking, inside, [&](std::int64_t id) {
    return Json{{"status", "booked"},
                {"transaction_id", id},
                {"current_closing_balance_before", optional_amount(measured)},
                {"target_closing_balance", optional_amount(target)},
                {"correction_amount", amount.to_string()},
                {"voorraad_account_id", body.voorraad_account_id},
                {"kostprijs_account_id", body.kostprijs_account_id}};
  });
}

Json book_opening_capital_correction(storage::Pool& pool, const std::string& company, const BookCorrectionBody& body) {
  require_report_year(body.fiscal_year);
  const Decimal target = parse_amount("target_opening_balance", body.target_opening_balance);
  // The opening lies on the year's first day: its first stored period's,
  // else 1 January.
  const auto date = correction_date(year_end_of(pool, company, body.fiscal_year), body.fiscal_year, 0, true);
  if (!date) {
    throw ApiError::validation(fmt::format("error.invalid_date|year={}&month=1&day=1", body.fiscal_year));
  }
  Decimal measured, amount;
  std::string target_account;
  core::Transaction booking =
      placeholder_booking(company, body.target_account_id.value_or("?"), body.offset_account_id);
  const auto inside = [&](storage::Lease& lease, core::Transaction& t) {
    std::string name;
    std::optional<std::string> capital, current;
    {
      storage::CachedQuery q(lease,
                             "SELECT name, capital_account_id, current_account_id FROM stakeholders "
                             "WHERE id = ?1 AND company_id = ?2");
      q->bind(1, body.stakeholder_id);
      q->bind(2, company);
      if (!q->executeStep()) throw ApiError::not_found("Stakeholder", body.stakeholder_id);
      name = q->getColumn(0).getString();
      if (!q->getColumn(1).isNull()) capital = q->getColumn(1).getString();
      if (!q->getColumn(2).isNull()) current = q->getColumn(2).getString();
    }
    if (body.target_account_id) {
      target_account = *body.target_account_id;
    } else if (capital) {
      target_account = *capital;
    } else {
      throw ApiError::validation("Geen target_account_id opgegeven en vennoot heeft geen capital_account_id");
    }
    if (target_account == body.offset_account_id) {
      throw ApiError::validation("target_account_id en offset_account_id moeten verschillend zijn");
    }
    std::vector<std::string> measured_accounts;
    if (capital) measured_accounts.push_back(*capital);
    if (current) measured_accounts.push_back(*current);
    if (measured_accounts.empty()) measured_accounts.push_back(target_account);
    const auto is_measured = [&](const std::string& a) {
      return std::find(measured_accounts.begin(), measured_accounts.end(), a) != measured_accounts.end();
    };
    // Only a correction that the next measurement sees can be found again,
    // so a rerun answers "no-op" instead of booking twice.
    if (!is_measured(target_account)) {
      throw ApiError::validation(
          "target_account_id moet de kapitaal- of rekening-courantrekening van de vennoot zijn");
    }
    if (is_measured(body.offset_account_id)) {
      throw ApiError::validation(
          "offset_account_id mag niet de kapitaal- of rekening-courantrekening van de vennoot zijn");
    }
    require_ledger_account(lease, company, target_account);
    require_ledger_account(lease, company, body.offset_account_id);
    measured = capital_account_movements(lease, company, measured_accounts, body.fiscal_year).opening_balance;
    amount = target - measured;
    if (amount.is_zero()) {
      throw NothingToBook{Json{{"status", "no-op"},
                               {"current_opening_balance", measured.to_string()},
                               {"target_opening_balance", target.to_string()},
                               {"correction_amount", "0"}}};
    }
    const std::string journal_id =
        body.journal_id ? *body.journal_id : storage::get_setting(lease, company, "opening_journal", "BEGIN");
    books::ensure_system_journal(lease, company, journal_id, books::kOpeningJournal);
    t = correction_booking(company, journal_id,
                           body.description ? *body.description
                                            : fmt::format("Kapitaal-correctie {} volgens accountant {}", name,
                                                          body.fiscal_year),
                           0, body.fiscal_year, *date);
    const bool raise = amount.is_positive();
    journal::add_booking_line(t, target_account,
                              fmt::format("Correctie opening {}-{}-{}", date->day(), date->month(), date->year()),
                              amount.abs(), raise ? DebitCredit::Credit : DebitCredit::Debit);
    journal::add_booking_line(t, body.offset_account_id, fmt::format("Tegenrekening kapitaal-correctie {}", name),
                              amount.abs(), raise ? DebitCredit::Debit : DebitCredit::Credit);
  };
  return post_or_no_op(pool, booking, inside, [&](std::int64_t id) {
    return Json{{"status", "booked"},
                {"transaction_id", id},
                {"current_opening_balance_before", measured.to_string()},
                {"target_opening_balance", target.to_string()},
                {"correction_amount", amount.to_string()},
                {"target_account_id", target_account},
                {"offset_account_id", body.offset_account_id}};
  });
}

}  // namespace morvinta::annual_report
