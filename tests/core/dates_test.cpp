/*
 * Tests the date and time functions with tables of input and expected result: reading and writing
 * dates, calendar arithmetic, UTC instants, RFC 3339 and SQLite texts, and local time. The small
 * helpers ymd, at and thrown_kind build the expected values and turn a thrown DateError into its
 * kind. Most tests share no state, but the local-time tests change the TZ variable of the whole
 * process, and their fixture puts it back after each test.
 */
#include "core/dates.hpp"

#include "core/api_error.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace morvinta::core {

// Readable failure output.
static void PrintTo(const Date& d, std::ostream* os) { *os << d.to_string(); }
// GoogleTest finds PrintTo through the namespace of the printed type. Both overloads therefore
// stand in morvinta::core itself and not in the unnamed namespace below, which that lookup does
// not reach.
static void PrintTo(const DateTime& v, std::ostream* os) { *os << format_datetime(v, "%F %T.") << v.nanosecond; }

namespace {

using namespace std::chrono_literals;
using Kind = DateError::Kind;

// value() throws when from_ymd refuses, so an impossible date typed into a table fails its test at
// once.
Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

// The fields are read as UTC. ns is the part below one second and is narrowed to 32 bits, so
// longer steps are added to the result as durations instead.
Timestamp at(int y, unsigned m, unsigned d, unsigned hh, unsigned mm, unsigned ss, std::int64_t ns = 0) {
  return to_timestamp(DateTime{ymd(y, m, d), hh, mm, ss, static_cast<std::uint32_t>(ns)});
}

// Gives nullopt when nothing is thrown, which equals no Kind, so a missing refusal fails the
// comparison. Other exception types pass through and fail the test themselves.
template <typename F>
std::optional<Kind> thrown_kind(F&& f) {
  try {
    f();
  } catch (const DateError& e) {
    return e.kind();
  }
  return std::nullopt;
}

// ---- reading dates --------------------------------------------------------------

TEST(DateParse, AcceptsTheDatePattern) {
  struct Case {
    std::string text;
    Date expected;
  };
  // The lenient reader takes one or two digits for month and day, skips spaces before a number and
  // ignores whitespace at the end. A short year is taken literally: "24-01-05" is the year 24, not
  // 2024.
  const std::vector<Case> cases = {
      {"2024-02-29", ymd(2024, 2, 29)},
      {"2000-02-29", ymd(2000, 2, 29)},
      {"1900-02-28", ymd(1900, 2, 28)},
      {"2024-1-5", ymd(2024, 1, 5)},
      {" 2024-01-05", ymd(2024, 1, 5)},
      {"2024-01-05 ", ymd(2024, 1, 5)},
      {"2024-12-31\n", ymd(2024, 12, 31)},
      {"2024- 1- 5", ymd(2024, 1, 5)},
      {"+2024-01-05", ymd(2024, 1, 5)},
      {"-0044-03-15", ymd(-44, 3, 15)},
      {"0001-01-01", ymd(1, 1, 1)},
      {"9999-12-31", ymd(9999, 12, 31)},
      {"24-01-05", ymd(24, 1, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Date::parse(c.text), c.expected);
    EXPECT_EQ(Date::try_parse(c.text), c.expected);
  }
}

TEST(DateParse, RefusalsGiveTheReaderReason) {
  struct Case {
    std::string text;
    Kind kind;
  };
  // The kind follows from where reading stops. In "2024-011-05" the month takes two digits, 01,
  // and the next character is not a dash: Invalid. In "2024-001-05" the month is 00, which is out
  // of range before the dash is looked at. An unsigned year takes at most four digits, so
  // "12345-01-01" fails at the 5, while "+12345-01-01" is read whole and is then out of range.
  const std::vector<Case> cases = {
      {"2023-02-29", Kind::OutOfRange},
      {"2024-13-01", Kind::OutOfRange},
      {"2024-00-10", Kind::OutOfRange},
      {"2024-04-31", Kind::OutOfRange},
      {"2024-01-32", Kind::OutOfRange},
      {"2024-01-00", Kind::OutOfRange},
      {"+12345-01-01", Kind::OutOfRange},
      {"", Kind::TooShort},
      {"   ", Kind::TooShort},
      {"2024", Kind::TooShort},
      {"2024-03", Kind::TooShort},
      {"2024-03-", Kind::TooShort},
      {"2024-01- ", Kind::TooShort},
      {"2024-01-05T10:00", Kind::TooLong},
      {"2024-01-05x", Kind::TooLong},
      {"2024-01-05 1", Kind::TooLong},
      {"2024-01-050", Kind::TooLong},
      {"2024/01/05", Kind::Invalid},
      {"abcd", Kind::Invalid},
      {"20240105", Kind::Invalid},
      {"12345-01-01", Kind::Invalid},
      {"2024-011-05", Kind::Invalid},
      {"2024-001-05", Kind::OutOfRange},
      {"2024 -01-05", Kind::Invalid},
      {"2024-ja-05", Kind::Invalid},
      {"+-2024-01-05", Kind::Invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(thrown_kind([&] { Date::parse(c.text); }), c.kind);
    // The reader that does not throw must refuse exactly the same texts.
    EXPECT_FALSE(Date::try_parse(c.text).has_value());
  }
}

TEST(DateParse, ReasonTexts) {
  struct Case {
    Kind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Kind::OutOfRange, "input is out of range"},
      {Kind::Impossible, "no possible date and time matching input"},
      {Kind::NotEnough, "input is not enough for unique date and time"},
      {Kind::Invalid, "input contains invalid characters"},
      {Kind::TooShort, "premature end of input"},
      {Kind::TooLong, "trailing input"},
      {Kind::BadFormat, "bad or unsupported format string"},
  };
  for (const auto& c : cases) EXPECT_EQ(DateError(c.kind).what(), c.text);
  // Checks the text on an error that the parser itself throws, not only on one built by hand.
  try {
    Date::parse("2023-02-29");
    ADD_FAILURE();
  } catch (const DateError& e) {
    EXPECT_STREQ(e.what(), "input is out of range");
  }
}

// The strict reader allows no sign, no spaces and no missing zeros. "+024-01-05" has the right
// length and still fails, since a sign is not a digit. "0000-00-00" has the right shape and fails
// only because there is no such date.
TEST(DateParse, StrictFormIsExactlyFourTwoTwoDigits) {
  struct Case {
    std::string text;
    std::optional<Date> expected;
    // Read only for rows without an expected date.
    Kind kind = Kind::Invalid;
  };
  const std::vector<Case> cases = {
      {"2024-02-29", ymd(2024, 2, 29)},
      {"0001-01-01", ymd(1, 1, 1)},
      {"2024-1-5", std::nullopt, Kind::Invalid},
      {" 2024-01-05", std::nullopt, Kind::Invalid},
      {"+024-01-05", std::nullopt, Kind::Invalid},
      {"2024-01-05 ", std::nullopt, Kind::TooLong},
      {"2024-01", std::nullopt, Kind::TooShort},
      {"", std::nullopt, Kind::TooShort},
      {"2023-02-29", std::nullopt, Kind::OutOfRange},
      {"2024-13-01", std::nullopt, Kind::OutOfRange},
      {"0000-00-00", std::nullopt, Kind::OutOfRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Date::try_parse_strict(c.text), c.expected);
    if (c.expected) {
      EXPECT_EQ(Date::parse_strict(c.text), *c.expected);
    } else {
      EXPECT_EQ(thrown_kind([&] { Date::parse_strict(c.text); }), c.kind);
    }
  }
}

TEST(DateParse, StrftimePatterns) {
  struct Case {
    std::string text;
    std::string pattern;
    std::optional<Date> expected;
    Kind kind = Kind::Invalid;
  };
  // Two-digit years turn at 70: 69 gives 2069 and 70 gives 1970. A space in the pattern matches
  // any run of whitespace, even an empty one, so "2024-01-0513:45" is accepted. Time fields are
  // checked although only the date is returned, so hour 25 is refused. A field given twice must
  // agree with itself: "2024 2023" is Impossible, while 2024 repeated is fine. In the last row %d
  // takes "20" and then meets a 2 where the dash should be.
  const std::vector<Case> cases = {
      {"05-01-2024", "%d-%m-%Y", ymd(2024, 1, 5)},
      {"5-1-2024", "%d-%m-%Y", ymd(2024, 1, 5)},
      {"20240105", "%Y%m%d", ymd(2024, 1, 5)},
      {"05.01.2024", "%d.%m.%Y", ymd(2024, 1, 5)},
      {"5-1-24", "%d-%m-%y", ymd(2024, 1, 5)},
      {"31-12-69", "%d-%m-%y", ymd(2069, 12, 31)},
      {"31-12-70", "%d-%m-%y", ymd(1970, 12, 31)},
      {"2024-01-05", "%F", ymd(2024, 1, 5)},
      {"2024-01-05 13:45:10", "%Y-%m-%d %H:%M:%S", ymd(2024, 1, 5)},
      {"2024-01-05\t\t13:45", "%Y-%m-%d %H:%M", ymd(2024, 1, 5)},
      {"2024-01-0513:45", "%Y-%m-%d %H:%M", ymd(2024, 1, 5)},
      {"5% 2024-01-05", "5%% %F", ymd(2024, 1, 5)},
      // A European date read as year-first: year 5, month 1, day 20, then "24" is left.
      {"05-01-2024", "%Y-%m-%d", std::nullopt, Kind::TooLong},
      {"30-02-2024", "%d-%m-%Y", std::nullopt, Kind::OutOfRange},
      {"2024-01-05 25:00", "%Y-%m-%d %H:%M", std::nullopt, Kind::OutOfRange},
      {"2024-01", "%Y-%m", std::nullopt, Kind::NotEnough},
      {"2024 2023", "%Y %Y", std::nullopt, Kind::Impossible},
      {"2024 2024-01-05", "%Y %F", ymd(2024, 1, 5)},
      {"2024-01-05", "%Y-%m-%Q", std::nullopt, Kind::BadFormat},
      {"2024", "%Y%", std::nullopt, Kind::BadFormat},
      {"2024-01-05", "%d-%m-%Y", std::nullopt, Kind::Invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " as " + c.pattern);
    if (c.expected) {
      EXPECT_EQ(Date::parse(c.text, c.pattern), *c.expected);
    } else {
      EXPECT_EQ(thrown_kind([&] { Date::parse(c.text, c.pattern); }), c.kind);
    }
  }
}

// ---- calendar arithmetic --------------------------------------------------------

TEST(DateCalendar, DaysSinceEpochAndWeekday) {
  struct Case {
    Date date;
    std::int64_t days;
    Weekday weekday;
  };
  // From 1970 to 2000 there are 30 years of 365 days and 7 leap days: 10950 + 7 = 10957. 1 March
  // 2000 is 31 + 29 days later, 11017, which holds only if 2000 is a leap year. Days before 1970
  // count as negative.
  const std::vector<Case> cases = {
      {ymd(1970, 1, 1), 0, Weekday::Thursday},     {ymd(1969, 12, 31), -1, Weekday::Wednesday},
      {ymd(2000, 1, 1), 10957, Weekday::Saturday}, {ymd(2000, 3, 1), 11017, Weekday::Wednesday},
      {ymd(2024, 2, 29), 19782, Weekday::Thursday}, {ymd(2025, 3, 3), 20150, Weekday::Monday},
      {ymd(2023, 12, 31), 19722, Weekday::Sunday}, {ymd(1, 1, 1), -719162, Weekday::Monday},
      {ymd(9999, 12, 31), 2932896, Weekday::Friday},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date.to_string());
    EXPECT_EQ(c.date.days_since_epoch(), c.days);
    EXPECT_EQ(Date::from_days(c.days), c.date);
    EXPECT_EQ(c.date.weekday(), c.weekday);
  }
  // A default-constructed Date is day zero, not an invalid value.
  EXPECT_EQ(Date(), ymd(1970, 1, 1));
}

TEST(DateCalendar, ConsecutiveDaysWalkTheCalendar) {
  // Four centuries and a bit, across the 1900 and 2000 century rules.
  Date d = ymd(1799, 12, 31);
  // ASSERT stops at the first wrong day; with EXPECT one slip could repeat for some 146,000 days.
  for (std::int64_t z = d.days_since_epoch(); z < ymd(2201, 1, 1).days_since_epoch(); ++z) {
    const Date next = Date::from_days(z + 1);
    ASSERT_EQ(next.days_since_epoch(), z + 1);
    // Needs the weekday values to run from 0 to 6 in calendar order; which day has the value 0
    // does not matter here.
    ASSERT_EQ(static_cast<unsigned>(next.weekday()), (static_cast<unsigned>(d.weekday()) + 1) % 7);
    // The expected next date is worked out from the month lengths, apart from the day-number
    // arithmetic in from_days, so the two check each other.
    if (d.day() < days_in_month(d.year(), d.month())) {
      ASSERT_EQ(next, ymd(d.year(), d.month(), d.day() + 1));
    } else if (d.month() < 12) {
      ASSERT_EQ(next, ymd(d.year(), d.month() + 1, 1));
    } else {
      ASSERT_EQ(next, ymd(d.year() + 1, 1, 1));
    }
    ASSERT_LT(d, next);
    d = next;
  }
}

TEST(DateCalendar, LeapYearsAndMonthLengths) {
  struct Case {
    int year;
    bool leap;
  };
  // Centuries are leap years only when divisible by 400. Year 0 exists and is a leap year, and the
  // rule runs on into negative years.
  for (const auto& c : std::vector<Case>{
           {2024, true}, {2023, false}, {1900, false}, {2000, true}, {2100, false}, {0, true}, {-4, true}}) {
    EXPECT_EQ(is_leap_year(c.year), c.leap) << c.year;
  }
  struct Month {
    int year;
    unsigned month;
    unsigned days;
  };
  // Months 0 and 13 give 0 days instead of throwing, so no day number fits in them.
  for (const auto& c : std::vector<Month>{
           {2024, 2, 29}, {2023, 2, 28}, {2024, 4, 30}, {2024, 12, 31}, {2024, 0, 0}, {2024, 13, 0}}) {
    EXPECT_EQ(days_in_month(c.year, c.month), c.days) << c.year << "-" << c.month;
  }
  EXPECT_FALSE(Date::from_ymd(2023, 2, 29));
  EXPECT_FALSE(Date::from_ymd(10000, 1, 1));
  EXPECT_FALSE(Date::from_ymd(2024, 6, 0));
}

TEST(DateCalendar, AddingDaysMonthsAndYears) {
  struct Case {
    Date from;
    char unit;
    std::int64_t amount;
    Date expected;
  };
  // Adding months or years keeps the day and cuts it to the length of the target month: 31 January
  // plus one month is 29 February in 2024, never a day in March. Going back 13 months from January
  // 2024 passes two year ends and gives December 2022. 29 February plus four years stays the 29th,
  // plus one year becomes the 28th.
  const std::vector<Case> cases = {
      {ymd(2024, 2, 28), 'd', 1, ymd(2024, 2, 29)},   {ymd(2023, 2, 28), 'd', 1, ymd(2023, 3, 1)},
      {ymd(2024, 12, 31), 'd', 1, ymd(2025, 1, 1)},   {ymd(2024, 3, 1), 'd', -1, ymd(2024, 2, 29)},
      {ymd(2024, 1, 1), 'd', 366, ymd(2025, 1, 1)},   {ymd(2024, 1, 1), 'd', 0, ymd(2024, 1, 1)},
      {ymd(2024, 1, 31), 'm', 1, ymd(2024, 2, 29)},   {ymd(2023, 1, 31), 'm', 1, ymd(2023, 2, 28)},
      {ymd(2024, 3, 31), 'm', -1, ymd(2024, 2, 29)},  {ymd(2024, 5, 15), 'm', 12, ymd(2025, 5, 15)},
      {ymd(2024, 1, 15), 'm', -13, ymd(2022, 12, 15)}, {ymd(2024, 12, 31), 'm', 2, ymd(2025, 2, 28)},
      {ymd(2024, 10, 31), 'm', 1, ymd(2024, 11, 30)}, {ymd(2024, 2, 29), 'y', 1, ymd(2025, 2, 28)},
      {ymd(2024, 2, 29), 'y', 4, ymd(2028, 2, 29)},   {ymd(2024, 2, 29), 'y', -1, ymd(2023, 2, 28)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from.to_string() + " + " + std::to_string(c.amount) + c.unit);
    const Date got = c.unit == 'd' ? c.from.add_days(c.amount)
                     : c.unit == 'm' ? c.from.add_months(c.amount)
                                     : c.from.add_years(c.amount);
    EXPECT_EQ(got, c.expected);
    // Only day steps can be checked backwards like this; a month step that was cut short does not
    // tell where it began.
    if (c.unit == 'd') {
      EXPECT_EQ(days_between(c.from, got), c.amount);
    }
  }
  // Dates run from year -9999 to 9999, and a step past either end is refused rather than wrapped.
  EXPECT_EQ(thrown_kind([] { ymd(9999, 12, 31).add_days(1); }), Kind::OutOfRange);
  EXPECT_EQ(thrown_kind([] { ymd(-9999, 1, 1).add_days(-1); }), Kind::OutOfRange);
  EXPECT_EQ(thrown_kind([] { ymd(9999, 12, 1).add_months(1); }), Kind::OutOfRange);
  EXPECT_EQ(thrown_kind([] { ymd(2024, 1, 1).add_years(8000); }), Kind::OutOfRange);
  // The extreme amounts would overflow a signed 64-bit sum, which is undefined behaviour, so they
  // have to be refused before or without such an addition. The same holds for INT64_MIN months
  // below.
  EXPECT_EQ(thrown_kind([] { ymd(2024, 1, 1).add_days(INT64_MAX); }), Kind::OutOfRange);
  EXPECT_EQ(thrown_kind([] { ymd(2024, 1, 1).add_months(INT64_MIN); }), Kind::OutOfRange);
  // The last valid day number is 2932896, for 9999-12-31.
  EXPECT_EQ(thrown_kind([] { Date::from_days(3'000'000); }), Kind::OutOfRange);
}

TEST(DateCalendar, MonthBoundsAndDifferences) {
  struct Case {
    Date date;
    Date first;
    Date last;
  };
  // Includes a date that is already the last of its month and one that is already the first; both
  // must come back unchanged.
  for (const auto& c : std::vector<Case>{{ymd(2024, 2, 10), ymd(2024, 2, 1), ymd(2024, 2, 29)},
                                         {ymd(2023, 2, 10), ymd(2023, 2, 1), ymd(2023, 2, 28)},
                                         {ymd(2024, 4, 30), ymd(2024, 4, 1), ymd(2024, 4, 30)},
                                         {ymd(2024, 12, 1), ymd(2024, 12, 1), ymd(2024, 12, 31)}}) {
    EXPECT_EQ(c.date.first_of_month(), c.first);
    EXPECT_EQ(c.date.end_of_month(), c.last);
  }
  struct Diff {
    Date from;
    Date to;
    std::int64_t days;
  };
  // The count leaves out one of the two ends, so 1 January to 31 December of a leap year is 365,
  // not 366. It is negative when the second date is earlier: 10 March to 1 March is -9.
  for (const auto& c : std::vector<Diff>{{ymd(2024, 1, 1), ymd(2024, 12, 31), 365},
                                         {ymd(2023, 1, 1), ymd(2024, 1, 1), 365},
                                         {ymd(2024, 1, 1), ymd(2025, 1, 1), 366},
                                         {ymd(2024, 3, 10), ymd(2024, 3, 1), -9}}) {
    EXPECT_EQ(days_between(c.from, c.to), c.days);
  }
}

// ---- writing dates --------------------------------------------------------------

TEST(DateFormat, Patterns) {
  struct Case {
    Date date;
    std::string pattern;
    std::string expected;
  };
  // %Y writes at least four digits, with a minus sign in front that does not count towards them:
  // year 44 is 0044 and year -44 is -0044. %e pads with a space, and %j gives the day of the year
  // in three digits.
  const std::vector<Case> cases = {
      {ymd(2024, 1, 5), "%Y-%m-%d", "2024-01-05"}, {ymd(2024, 1, 5), "%d-%m-%Y", "05-01-2024"},
      {ymd(2024, 1, 5), "%d-%m", "05-01"},         {ymd(2024, 1, 5), "%Y%m%d", "20240105"},
      {ymd(2024, 1, 5), "%Y-%m", "2024-01"},       {ymd(2024, 1, 5), "%Y", "2024"},
      {ymd(2024, 1, 5), "%y", "24"},               {ymd(2005, 1, 5), "%y", "05"},
      {ymd(2024, 1, 5), "%e", " 5"},               {ymd(2024, 1, 5), "%j", "005"},
      {ymd(2024, 12, 31), "%j", "366"},            {ymd(2024, 1, 5), "%F", "2024-01-05"},
      {ymd(2024, 1, 5), "100%% op %d", "100% op 05"}, {ymd(44, 3, 15), "%Y-%m-%d", "0044-03-15"},
      {ymd(-44, 3, 15), "%Y-%m-%d", "-0044-03-15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(c.date.format(c.pattern), c.expected);
  }
  EXPECT_EQ(ymd(2024, 2, 29).to_string(), "2024-02-29");
  EXPECT_EQ(ymd(7, 1, 1).to_string(), "0007-01-01");
  // A date has no hour, so %H is refused when writing, although the pattern reader accepts it. A
  // lone % at the end is refused as well.
  for (const std::string bad : {"%H", "%Q", "%", "%Y-%"}) {
    EXPECT_EQ(thrown_kind([&] { (void)ymd(2024, 1, 5).format(bad); }), Kind::BadFormat) << bad;
  }
}

// ---- instants ---------------------------------------------------------------------

TEST(DateTimeUtc, BrokenDownAndBack) {
  struct Case {
    Timestamp t;
    DateTime expected;
  };
  // One nanosecond before the epoch must fall on the last second of 1969 with 999999999 ns.
  // Division that rounds towards zero would put it in 1970, so days and seconds have to be rounded
  // down.
  const std::vector<Case> cases = {
      {Timestamp{}, DateTime{ymd(1970, 1, 1), 0, 0, 0, 0}},
      {Timestamp{-1ns}, DateTime{ymd(1969, 12, 31), 23, 59, 59, 999'999'999}},
      {Timestamp{1'740'837'909'123'456'789ns}, DateTime{ymd(2025, 3, 1), 14, 5, 9, 123'456'789}},
      {Timestamp{951'782'400s}, DateTime{ymd(2000, 2, 29), 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const DateTime v = utc_datetime(c.t);
    EXPECT_EQ(v, c.expected) << format_datetime(v, "%F %T");
    EXPECT_EQ(to_timestamp(v), c.t);
    EXPECT_EQ(utc_date(c.t), c.expected.date);
  }
  // Characters that belong to no field are copied as they stand, which is how one function serves
  // several stamp styles.
  EXPECT_EQ(format_datetime(DateTime{ymd(2024, 1, 5), 7, 8, 9, 0}, "%Y%m%d_%H%M%S"), "20240105_070809");
  EXPECT_EQ(format_datetime(DateTime{ymd(2024, 1, 5), 7, 8, 9, 0}, "%Y%m%d-%H%M%S"), "20240105-070809");
  EXPECT_EQ(format_datetime(DateTime{ymd(2024, 1, 5), 7, 8, 9, 0}, "%Y-%m-%d %H:%M"), "2024-01-05 07:08");
}

TEST(DateTimeRfc3339, UtcFormWithShortestFraction) {
  const Timestamp base = at(2025, 3, 1, 14, 5, 9);
  struct Case {
    std::int64_t ns;
    std::string expected;
  };
  // The shortest form writes no fraction, or 3, 6 or 9 digits, whichever first holds the value
  // exactly. So 100 ms is written .100 and not .1, and 1000 ns needs six digits: .000001.
  const std::vector<Case> cases = {
      {0, "2025-03-01T14:05:09+00:00"},
      {123'000'000, "2025-03-01T14:05:09.123+00:00"},
      {100'000'000, "2025-03-01T14:05:09.100+00:00"},
      {250'000'000, "2025-03-01T14:05:09.250+00:00"},
      {123'456'000, "2025-03-01T14:05:09.123456+00:00"},
      {1'000, "2025-03-01T14:05:09.000001+00:00"},
      {123'456'789, "2025-03-01T14:05:09.123456789+00:00"},
      {345'678'900, "2025-03-01T14:05:09.345678900+00:00"},
      {1, "2025-03-01T14:05:09.000000001+00:00"},
  };
  for (const auto& c : cases) {
    const Timestamp t = base + std::chrono::nanoseconds{c.ns};
    EXPECT_EQ(format_rfc3339_utc(t), c.expected);
    EXPECT_EQ(parse_rfc3339(c.expected), t) << c.expected;
  }
  // Half a second before the epoch is written as the second before it plus .500; the fraction is
  // never negative.
  EXPECT_EQ(format_rfc3339_utc(Timestamp{-500ms}), "1969-12-31T23:59:59.500+00:00");
}

TEST(DateTimeRfc3339, OffsetsDigitsAndZoneStyles) {
  const Timestamp t = at(2025, 3, 1, 14, 5, 9, 123'000'000);
  struct Case {
    std::chrono::seconds offset;
    FractionDigits digits;
    ZoneStyle zone;
    std::string expected;
  };
  // The offset moves the clock reading but not the instant: at +11:00, 14:05 becomes 01:05 on the
  // next day. ZuluWhenZero writes Z only for offset zero, so one hour east still shows +01:00.
  const std::vector<Case> cases = {
      {0s, FractionDigits::Shortest, ZoneStyle::Numeric, "2025-03-01T14:05:09.123+00:00"},
      {0s, FractionDigits::Micros, ZoneStyle::ZuluWhenZero, "2025-03-01T14:05:09.123000Z"},
      {0s, FractionDigits::None, ZoneStyle::ZuluWhenZero, "2025-03-01T14:05:09Z"},
      {0s, FractionDigits::Nanos, ZoneStyle::Numeric, "2025-03-01T14:05:09.123000000+00:00"},
      {0s, FractionDigits::Millis, ZoneStyle::Numeric, "2025-03-01T14:05:09.123+00:00"},
      {3600s, FractionDigits::None, ZoneStyle::ZuluWhenZero, "2025-03-01T15:05:09+01:00"},
      {-5h, FractionDigits::None, ZoneStyle::Numeric, "2025-03-01T09:05:09-05:00"},
      {5h + 30min, FractionDigits::Shortest, ZoneStyle::Numeric, "2025-03-01T19:35:09.123+05:30"},
      {-10h, FractionDigits::None, ZoneStyle::Numeric, "2025-03-01T04:05:09-10:00"},
      {11h, FractionDigits::None, ZoneStyle::Numeric, "2025-03-02T01:05:09+11:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339(t, c.offset, c.digits, c.zone), c.expected);
    // Without fraction digits the 123 ms are lost, so the text cannot give t back.
    if (c.digits != FractionDigits::None) {
      EXPECT_EQ(parse_rfc3339(c.expected), t) << c.expected;
    }
  }
}

// This works because '+' sorts before '.' and before the digits: "09+00:00" comes before
// "09.001+00:00", and ".100+00:00" before ".100000001+00:00". A closing Z sorts after both and
// would break the order, as would mixing offsets.
TEST(DateTimeRfc3339, TextOrderFollowsTime) {
  // Expiry checks compare these texts byte by byte.
  const Timestamp base = at(2025, 12, 31, 23, 59, 58);
  // The steps must stay in ascending order, since each is compared with the one before. The last
  // one, 2 s, crosses into 2026, so every field of the text changes.
  const std::vector<std::chrono::nanoseconds> steps = {0ns, 1ns, 1us, 1ms, 100ms, 999'999'999ns, 1s, 1500ms, 2s};
  for (std::size_t i = 1; i < steps.size(); ++i) {
    EXPECT_LT(format_rfc3339_utc(base + steps[i - 1]), format_rfc3339_utc(base + steps[i]))
        << format_rfc3339_utc(base + steps[i - 1]) << " vs " << format_rfc3339_utc(base + steps[i]);
  }
}

TEST(DateTimeRfc3339, Parse) {
  const Timestamp t0 = at(2025, 3, 1, 14, 5, 9);
  struct Case {
    std::string text;
    std::optional<Timestamp> expected;
  };
  // A small t or z and a space in place of T are accepted, but a text without a zone is refused,
  // because it names no single instant. Digits after the ninth are dropped, not rounded. The leap
  // second 23:59:60 is read as the first second of the next day. Offsets need their colon and must
  // stay below 24 hours.
  const std::vector<Case> cases = {
      {"2025-03-01T14:05:09+00:00", t0},
      {"2025-03-01t14:05:09Z", t0},
      {"2025-03-01 14:05:09z", t0},
      {"2025-03-01T15:05:09+01:00", t0},
      {"2025-03-01T09:05:09-05:00", t0},
      {"2025-03-02T00:05:09+10:00", t0},
      {"2025-03-01T14:05:09.5Z", t0 + 500ms},
      {"2025-03-01T14:05:09.123456789123Z", t0 + 123'456'789ns},
      {"2016-12-31T23:59:60Z", at(2017, 1, 1, 0, 0, 0)},
      {"2025-03-01 14:05:09", std::nullopt},
      {"2025-03-01T14:05:09", std::nullopt},
      {"2025-03-01T14:05Z", std::nullopt},
      {"2025-03-01T24:00:00Z", std::nullopt},
      {"2025-02-30T00:00:00Z", std::nullopt},
      {"2025-03-01T14:05:09.Z", std::nullopt},
      {"2025-03-01T14:05:09+0100", std::nullopt},
      {"2025-03-01T14:05:09+01:00x", std::nullopt},
      {"2025-03-01T14:05:09+24:00", std::nullopt},
      {"2025-03-01T14:05:09 Z", std::nullopt},
      {"2025-3-1T14:05:09Z", std::nullopt},
      {"2025-03-01X14:05:09Z", std::nullopt},
      {"2025-03-01", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.expected) << c.text;
}

TEST(DateTimeSqlite, DatetimeNowForm) {
  const Timestamp t0 = at(2025, 3, 1, 14, 5, 9);
  EXPECT_EQ(format_sqlite_utc(t0), "2025-03-01 14:05:09");
  // The fraction is cut off, not rounded, so .999 stays in the same second.
  EXPECT_EQ(format_sqlite_utc(t0 + 999ms), "2025-03-01 14:05:09");
  EXPECT_EQ(format_sqlite_utc(at(2024, 12, 31, 23, 59, 59)), "2024-12-31 23:59:59");
  struct Case {
    std::string text;
    std::optional<Timestamp> expected;
  };
  // Only the exact 19-character form is read, and it is taken as UTC. Unlike the RFC 3339 reader,
  // this one refuses second 60, a T separator and a fraction.
  const std::vector<Case> cases = {
      {"2025-03-01 14:05:09", t0},
      {"2000-02-29 00:00:00", at(2000, 2, 29, 0, 0, 0)},
      {"2025-03-01T14:05:09", std::nullopt},
      {"2025-03-01 14:05", std::nullopt},
      {"2025-03-01 14:05:09.123", std::nullopt},
      {"2025-03-01 14:05:60", std::nullopt},
      {"2023-02-29 00:00:00", std::nullopt},
      {"2025-03-01 14:05:09+00:00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_sqlite_utc(c.text), c.expected) << c.text;
}

TEST(DateTimeNow, RoundTripsThroughText) {
  const Timestamp t = now();
  // Holds at the clock's full precision, because the shortest fraction grows to nine digits when
  // needed.
  EXPECT_EQ(parse_rfc3339(format_rfc3339_utc(t)), t);
  // Assumes that the machine's clock is set to 2024 or later.
  EXPECT_GT(utc_date(t).year(), 2023);
}

// Local time follows TZ; POSIX rules need no zone database.
class DateTimeLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied, since a later setenv may invalidate the pointer from getenv. When TZ is
    // not set, saved_ stays empty.
    if (const char* old = std::getenv("TZ")) saved_ = old;
  }
  // Runs after a failed assertion too, so a zone set here does not leak into later tests in the
  // same process.
  void TearDown() override {
    // A variable that was not set must be removed again, because an empty TZ does not mean the
    // same as none.
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // tzset makes the C library read the variable again; without it, a conversion might still use
  // the zone of the previous row. The environment belongs to the whole process, so no other thread
  // may read it meanwhile.
  static void use_zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(DateTimeLocal, StampsAndOffsets) {
  struct Case {
    const char* tz;
    Timestamp t;
    std::chrono::seconds offset;
    std::string stamp;
    std::string stamp_minutes;
    std::string rfc3339;
    Date local;
  };
  // The sign in a POSIX rule is turned round: CET-1 means one hour ahead of UTC, and EST5 below
  // means five hours behind.
  const char* amsterdam = "CET-1CEST,M3.5.0,M10.5.0/3";
  const char* new_york = "EST5EDT,M3.2.0,M11.1.0";
  // Two rows change the date. 22:30:15 UTC on 1 July plus two hours of summer time is 00:30:15 on
  // 2 July, and 03:00 UTC less five hours is 22:00 on 14 January. So local_date must not simply
  // return the UTC date.
  const std::vector<Case> cases = {
      {amsterdam, at(2025, 1, 15, 12, 0, 0), 3600s, "2025-01-15_13-00-00", "2025-01-15_13-00",
       "2025-01-15T13:00:00+01:00", ymd(2025, 1, 15)},
      {amsterdam, at(2025, 7, 1, 22, 30, 15, 250'000'000), 7200s, "2025-07-02_00-30-15", "2025-07-02_00-30",
       "2025-07-02T00:30:15.250+02:00", ymd(2025, 7, 2)},
      {new_york, at(2025, 1, 15, 3, 0, 0), -18000s, "2025-01-14_22-00-00", "2025-01-14_22-00",
       "2025-01-14T22:00:00-05:00", ymd(2025, 1, 14)},
      {"UTC0", at(2025, 1, 15, 3, 4, 5), 0s, "2025-01-15_03-04-05", "2025-01-15_03-04", "2025-01-15T03:04:05+00:00",
       ymd(2025, 1, 15)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rfc3339);
    // Must come before the calls below, which take their zone from the process and not from an
    // argument.
    use_zone(c.tz);
    EXPECT_EQ(local_utc_offset(c.t), c.offset);
    EXPECT_EQ(local_file_stamp(c.t), c.stamp);
    EXPECT_EQ(local_file_stamp_minutes(c.t), c.stamp_minutes);
    EXPECT_EQ(format_rfc3339_local(c.t), c.rfc3339);
    EXPECT_EQ(local_date(c.t), c.local);
    // Reading back does not depend on TZ, since the text carries its own offset.
    EXPECT_EQ(parse_rfc3339(c.rfc3339), c.t);
  }
}

}  // namespace
}  // namespace morvinta::core

TEST(CheckedDateFromYmd, DatesAndRefusals) {
  using morvinta::core::ApiError;
  using morvinta::core::checked_date_from_ymd;
  struct Case {
    std::int64_t year;
    unsigned month, day;
    const char* expected;  // the date, or the refusal text
  };
  // A refusal carries a message key, a bar and then the three numbers exactly as they were given.
  // The years 262143 and -262144 lie outside the range of Date and must appear unchanged in that
  // text, while -5 is an ordinary year and is written -0005.
  const Case cases[] = {
      {2024, 2, 29, "2024-02-29"},
      {2023, 2, 29, "error.invalid_date|year=2023&month=2&day=29"},
      {2000, 2, 29, "2000-02-29"},
      {1900, 2, 29, "error.invalid_date|year=1900&month=2&day=29"},
      {2024, 4, 31, "error.invalid_date|year=2024&month=4&day=31"},
      {2024, 13, 1, "error.invalid_date|year=2024&month=13&day=1"},
      {2024, 0, 1, "error.invalid_date|year=2024&month=0&day=1"},
      {2024, 1, 0, "error.invalid_date|year=2024&month=1&day=0"},
      {2024, 12, 31, "2024-12-31"},
      {2025, 1, 1, "2025-01-01"},
      {-5, 1, 1, "-0005-01-01"},
      {262143, 1, 1, "error.invalid_date|year=262143&month=1&day=1"},
      {-262144, 12, 31, "error.invalid_date|year=-262144&month=12&day=31"},
  };
  for (const auto& c : cases) {
    std::string got;
    // Both outcomes end up in the same string, so a date that should have been refused shows up as
    // a mismatch with the expected refusal text.
    try {
      got = checked_date_from_ymd(c.year, c.month, c.day).to_string();
    } catch (const ApiError& e) {
      EXPECT_EQ(e.kind(), morvinta::core::ApiErrorKind::Validation);
      got = e.text();
    }
    EXPECT_EQ(got, c.expected) << c.year << "-" << c.month << "-" << c.day;
  }
}
