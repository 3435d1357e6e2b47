// Over random books of every shape of year (random start months, years made
// in a row, a start month changed between them), the period a booking that
// names none is placed in is the period that holds its date: the stored one
// where there is one, else the one that making its year now stores for it,
// before the books begin as after them. The calendar's year and month, as
// the routes took them before, is the control that must fail it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "books/booking_dates.hpp"
#include "books/year_making.hpp"
#include "core/api_error.hpp"
#include "storage-sqlite/period_repo.hpp"
#include "storage-sqlite/write_transaction.hpp"
#include "support/books_fixture.hpp"

namespace morvinta::books_test {
namespace {

using Placement = std::function<books::PeriodSlot(storage::Lease&, const std::string&, const core::Date&)>;

struct Tally {
  int held = 0, before = 0, made = 0, unmakeable = 0, wrong = 0;
  std::string first_wrong;
};

class BookingDatePlacement : public BooksTest {
 protected:
  // Random books: `company` with one to three years made from a random
  // start month, the start month changed before the last of them at times.
  unsigned make_books(std::mt19937& rng, const std::string& company) {
    std::uniform_int_distribution<unsigned> month(1, 12);
    std::uniform_int_distribution<int> years(1, 3);
    unsigned start = month(rng);
    const int first = 2024;
    const int count = years(rng);
    exec("INSERT INTO companies (id, name) VALUES ('" + company + "', 'Boeken')");
    {
      auto lease = pool().acquire();
      for (int y = first; y < first + count; ++y) {
        if (y > first && rng() % 3 == 0) start = month(rng);
        storage::WriteTransaction tx(lease);
        storage::generate_fiscal_periods(lease, company, y, start);
        tx.commit();
      }
    }
    if (rng() % 3 == 0) start = month(rng);  // changed after the last year was made
    exec("INSERT INTO settings (company_id, key, value) VALUES ('" + company + "', 'fiscal_year_start_month', '" +
         std::to_string(start) + "')");
    return start;
  }

  // The stored period holding `date`, with `year` made now (and undone).
  // `year_days` receives the year's periods as stored then.
  std::optional<books::PeriodSlot> after_making(storage::Lease& lease, const std::string& company, std::int32_t year,
                                                unsigned start, const core::Date& date, bool& made,
                                                std::vector<std::string>& year_days) {
    storage::WriteTransaction tx(lease);  // never committed
    try {
      storage::generate_fiscal_periods(lease, company, year, start);
    } catch (const core::ApiError&) {
      made = false;
      return std::nullopt;
    }
    made = true;
    year_days = days_of(books::PeriodPlacement(lease, company).of_year(year));
    return books::stored_period_holding(lease, company, date);
  }
  static std::vector<std::string> days_of(const std::vector<books::PlacedPeriod>& periods) {
    std::vector<std::string> out;
    for (const auto& p : periods) {
      out.push_back(std::to_string(p.slot.period_number) + " " + p.first.to_string() + ".." + p.last.to_string());
    }
    return out;
  }

  Tally run(std::uint32_t seed, const Placement& place) {
    std::mt19937 rng(seed);
    Tally tally;
    for (int c = 0; c < 24; ++c) {
      const std::string company = "p" + std::to_string(seed) + "_" + std::to_string(c);
      const unsigned start = make_books(rng, company);
      const std::string first = text("SELECT MIN(start_date) FROM fiscal_periods WHERE company_id = '" + company + "'");
      auto lease = pool().acquire();
      std::uniform_int_distribution<int> day(0, 7 * 366);
      for (int d = 0; d < 30; ++d) {
        const core::Date date = core::Date::parse("2022-06-01").add_days(day(rng));
        const auto held = books::stored_period_holding(lease, company, date);
        std::optional<books::PeriodSlot> placed;
        try {
          placed = place(lease, company, date);
        } catch (const core::ApiError&) {
        }
        const auto wrong = [&](const std::string& why) {
          if (tally.wrong++ == 0) tally.first_wrong = company + " " + date.to_string() + ": " + why;
        };
        if (held) {
          ++tally.held;
          if (!placed || *placed != *held) wrong("not the stored period holding it");
        } else if (!placed) {
          wrong("refused a date no stored period holds");
        } else {
          if (date.to_string() < first) ++tally.before;
          bool made = false;
          // The readers' days of the year not yet made, from the same keeper.
          const auto planned = days_of(books::PeriodPlacement(lease, company).of_year(placed->fiscal_year));
          std::vector<std::string> stored;
          const auto holding = after_making(lease, company, placed->fiscal_year, start, date, made, stored);
          if (!made) {
            ++tally.unmakeable;
          } else {
            ++tally.made;
            if (!holding || *holding != *placed) wrong("not the period making its year stores for it");
            if (planned != stored) wrong("the year's days read before it was made are not those it was made with");
          }
        }
      }
    }
    return tally;
  }
};

// A booking placed in a year not yet made, the start month then changed at
// random (or not), and the year it was placed in made: the booking lies
// where the placement of now puts its date, in the stored period holding it
// where the year made (or another) holds it, and no booking names the year
// made that does not lie in one of its periods. Beside it a booking whose
// writer named the same period keeps it, or the making is refused naming
// it where the year made has no period of that number.
struct MakingTally {
  int made = 0, moved = 0, unmakeable = 0, wrong = 0, named_outside = 0;
  std::string first_wrong, first_unmakeable;
};

class BookingThenMaking : public BookingDatePlacement {
 protected:
  MakingTally run_making(std::uint32_t seed) {
    std::mt19937 rng(seed);
    MakingTally tally;
    std::uniform_int_distribution<unsigned> month(1, 12);
    for (int c = 0; c < 24; ++c) {
      const std::string company = "m" + std::to_string(seed) + "_" + std::to_string(c);
      make_books(rng, company);
      // At times a year of the books holds a booking, so that it stays
      // when the years beside it are laid out.
      if (rng() % 2 == 0) {
        exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
             "date) SELECT company_id, 1, 'MEMO', 'staat', period_number, fiscal_year, start_date FROM "
             "fiscal_periods WHERE company_id = '" + company + "' ORDER BY fiscal_year, period_number LIMIT 1");
      }
      auto lease = pool().acquire();
      std::uniform_int_distribution<int> day(0, 7 * 366);
      for (int d = 0; d < 20; ++d) {
        const core::Date date = core::Date::parse("2022-06-01").add_days(day(rng));
        if (books::stored_period_holding(lease, company, date)) continue;
        const bool change = rng() % 3 != 0;
        const unsigned start = month(rng);
        storage::WriteTransaction tx(lease);  // never committed
        books::PeriodSlot placed;
        try {
          placed = books::place_booking_date(lease, company, date).slot;
        } catch (const core::ApiError&) {
          continue;
        }
        {
          SQLite::Statement q(lease.db(),
                              "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                              "fiscal_year, date, period_placed) VALUES (?1, 1000, 'MEMO', 'geboekt', ?2, ?3, ?4, 1), "
                              "(?1, 1001, 'MEMO', 'genoemd', ?2, ?3, ?4, 0)");
          q.bind(1, company);
          q.bind(2, static_cast<std::int64_t>(placed.period_number));
          q.bind(3, placed.fiscal_year);
          q.bind(4, date.to_string());
          q.exec();
        }
        unsigned now_start = 0;
        if (change) {
          SQLite::Statement q(lease.db(),
                              "UPDATE settings SET value = ?2 WHERE company_id = ?1 AND key = 'fiscal_year_start_month'");
          q.bind(1, company);
          q.bind(2, std::to_string(start));
          q.exec();
        }
        now_start = storage::fiscal_year_start_month(
            text("SELECT value FROM settings WHERE company_id = '" + company + "' AND key = 'fiscal_year_start_month'"));
        if (change) now_start = start;
        const auto wrong = [&](const std::string& why) {
          if (tally.wrong++ == 0) {
            tally.first_wrong = company + " " + date.to_string() + " placed " + std::to_string(placed.fiscal_year) +
                                "/" + std::to_string(placed.period_number) + ", start " + std::to_string(now_start) +
                                ": " + why;
          }
        };
        books::YearMade made;
        try {
          made = books::make_fiscal_year(lease, company, placed.fiscal_year, now_start);
        } catch (const core::ApiError& e) {
          if (tally.unmakeable++ == 0) tally.first_unmakeable = company + " " + date.to_string() + ": " + e.text();
          continue;
        }
        ++tally.made;
        // The booking named beside it may name a period the year made does
        // not have: the year is made by its plan all the same, and the
        // making tells the booking among those outside its periods.
        {
          SQLite::Statement held(lease.db(),
                                 "SELECT 1 FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 AND "
                                 "period_number = ?3");
          held.bind(1, company);
          held.bind(2, placed.fiscal_year);
          held.bind(3, static_cast<std::int64_t>(placed.period_number));
          const bool lacks = !held.executeStep();
          const bool told = std::any_of(made.outside_year.begin(), made.outside_year.end(),
                                        [](const books::BookingOutsideYear& b) { return b.id == 1001; });
          if (lacks && made.generation.created > 0 && !told) wrong("the named booking's lacking period is not told");
          if (lacks && told) ++tally.named_outside;
        }
        SQLite::Statement q(lease.db(),
                            "SELECT fiscal_year, period_number FROM transactions WHERE company_id = ?1 AND id = 1000");
        q.bind(1, company);
        q.executeStep();
        const books::PeriodSlot now{q.getColumn(0).getInt(), q.getColumn(1).getInt64()};
        // The booking whose writer named the period keeps it.
        SQLite::Statement n(lease.db(),
                            "SELECT fiscal_year || '/' || period_number FROM transactions WHERE company_id = ?1 AND "
                            "id = 1001");
        n.bind(1, company);
        const std::string named = n.executeStep() ? n.getColumn(0).getString() : "<none>";
        if (named != std::to_string(placed.fiscal_year) + "/" + std::to_string(placed.period_number)) {
          wrong("the named booking moved to " + named);
        }
        if (now != placed) ++tally.moved;
        try {
          const auto where = books::PeriodPlacement(lease, company).holding(date);
          if (where.slot != now) wrong("not where the placement of now puts its date");
        } catch (const core::ApiError& e) {
          wrong("its date can no longer be placed: " + e.text());
        }
        const auto held = books::stored_period_holding(lease, company, date);
        if (held && *held != now) wrong("not in the stored period holding its date");
        if (now.fiscal_year == placed.fiscal_year && !held) wrong("left in the year made, which does not hold it");
      }
    }
    return tally;
  }
};

TEST_F(BookingThenMaking, ABookingLiesInThePeriodHoldingItsDateOnceItsYearIsMade) {
  for (const std::uint32_t seed : {5u, 23u, 71u}) {
    SCOPED_TRACE(seed);
    const auto tally = run_making(seed);
    EXPECT_EQ(tally.wrong, 0) << tally.first_wrong;
    EXPECT_GT(tally.made, 0);
    EXPECT_GT(tally.moved, 0);
    // A date is placed only in a year that can be made, also after the
    // start month changed.
    EXPECT_EQ(tally.unmakeable, 0) << tally.first_unmakeable;
    EXPECT_GT(tally.named_outside, 0);
  }
}

TEST_F(BookingDatePlacement, ADateIsPlacedInThePeriodThatHoldsIt) {
  for (const std::uint32_t seed : {11u, 29u, 47u}) {
    SCOPED_TRACE(seed);
    const auto tally = run(seed, [](storage::Lease& lease, const std::string& company, const core::Date& date) {
      return books::place_booking_date(lease, company, date).slot;
    });
    EXPECT_EQ(tally.wrong, 0) << tally.first_wrong;
    // Every kind of date came up.
    EXPECT_GT(tally.held, 0);
    EXPECT_GT(tally.before, 0);
    EXPECT_GT(tally.made, 0);
  }
}

// The calendar's year and month, as the self-dating routes took them: the
// property finds it wrong.
TEST_F(BookingDatePlacement, TheCalendarsMonthFailsIt) {
  const auto tally = run(11u, [](storage::Lease& lease, const std::string& company, const core::Date& date) {
    if (const auto held = books::stored_period_holding(lease, company, date)) return *held;
    return books::PeriodSlot{date.year(), static_cast<std::int64_t>(date.month())};
  });
  EXPECT_GT(tally.wrong, 0);
}

}  // namespace
}  // namespace morvinta::books_test
