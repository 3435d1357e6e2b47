#pragma once
// Calendar dates, instants and their text forms.
//
// Forms in use:
// - dates: "%Y-%m-%d" (2024-02-29), stored and compared as text;
// - RFC 3339 UTC instants with the offset "+00:00" and 0, 3, 6 or 9 fraction
//   digits (the fewest that show the instant exactly); expiry texts are
//   compared as plain text with the current time written the same way;
// - "%Y-%m-%d %H:%M:%S" in UTC, the form of SQLite's datetime('now');
// - local-time file stamps "%Y-%m-%d_%H-%M-%S" and "%Y-%m-%d_%H-%M".
// Whatever depends on the clock takes the instant as an argument.
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvinta::core {

// A date text that names no date. what() is exactly one of the reasons
// below, so callers can quote it ("Invalid date '{}': {}").
class DateError : public std::runtime_error {
 public:
  enum class Kind {
    OutOfRange,     // "input is out of range": month 13, day 32, 2023-02-29, year beyond ±9999
    Impossible,     // "no possible date and time matching input": a field given twice, differently
    NotEnough,      // "input is not enough for unique date and time": the pattern lacks a field
    Invalid,        // "input contains invalid characters": no digit or the wrong separator
    TooShort,       // "premature end of input": empty or cut short
    TooLong,        // "trailing input": text after the last field
    BadFormat,      // "bad or unsupported format string"
  };
  explicit DateError(Kind kind);
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

enum class Weekday : unsigned { Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday };

bool is_leap_year(int year) noexcept;
// 0 for a month outside 1..12.
unsigned days_in_month(int year, unsigned month) noexcept;

// A valid day of the proleptic Gregorian calendar, years -9999..9999.
class Date {
 public:
  static constexpr int kMinYear = -9999;
  static constexpr int kMaxYear = 9999;

  // 1970-01-01.
  constexpr Date() noexcept = default;

  // None when the day does not exist.
  static std::optional<Date> from_ymd(int year, unsigned month, unsigned day) noexcept;
  // Days since 1970-01-01 (negative before). Throws DateError (OutOfRange).
  static Date from_days(std::int64_t days_since_epoch);

  // The "%Y-%m-%d" reader used for every date in requests, files and
  // queries: optional white space before each number and at the end; the
  // year has up to four digits, or a sign and any number of digits; month
  // and day one or two digits (2024-1-5 is 5 January 2024). Throws DateError.
  static Date parse(std::string_view text);
  static std::optional<Date> try_parse(std::string_view text) noexcept;
  // Exactly "YYYY-MM-DD": four, two and two digits, nothing else. For texts
  // that must also order correctly as text. Throws DateError.
  static Date parse_strict(std::string_view text);
  static std::optional<Date> try_parse_strict(std::string_view text) noexcept;
  // A strftime-style pattern (bank exports: "%d-%m-%Y", "%Y%m%d", ...).
  // Fields: %Y, %y (00-69 is 20xx, 70-99 is 19xx), %m, %d, %e, %F
  // (= %Y-%m-%d), and %H, %M, %S, which are checked and ignored; %% is a
  // percent sign. Numbers take one or two digits (the year as above) with
  // optional white space before them; a white-space character in the
  // pattern takes any run of white space; white space may end the text.
  // Throws DateError.
  static Date parse(std::string_view text, std::string_view pattern);

  int year() const noexcept { return year_; }
  unsigned month() const noexcept { return month_; }
  unsigned day() const noexcept { return day_; }

  std::int64_t days_since_epoch() const noexcept;
  Weekday weekday() const noexcept;

  // These throw DateError (OutOfRange) past the supported years.
  Date add_days(std::int64_t days) const;
  // The same day in the month `months` later (or earlier), clamped to that
  // month's length: 2024-01-31 plus one month is 2024-02-29.
  Date add_months(std::int64_t months) const;
  // Clamped the same way: 2024-02-29 plus one year is 2025-02-28.
  Date add_years(std::int64_t years) const;
  Date first_of_month() const noexcept;
  Date end_of_month() const noexcept;

  // "%Y-%m-%d"; the year zero-padded to four digits, "-" before a negative one.
  std::string to_string() const;
  // strftime-style: %Y %y %m %d %e %F %j %%; anything else throws
  // DateError (BadFormat).
  std::string format(std::string_view pattern) const;

  friend constexpr auto operator<=>(const Date&, const Date&) noexcept = default;

 private:
  constexpr Date(int year, unsigned month, unsigned day) noexcept
      : year_(year), month_(static_cast<std::uint8_t>(month)), day_(static_cast<std::uint8_t>(day)) {}

  std::int32_t year_ = 1970;
  std::uint8_t month_ = 1;
  std::uint8_t day_ = 1;
};

// The date of a year, month and day, or ApiError::validation
// "error.invalid_date|year={}&month={}&day={}" when no such day exists in the
// supported years. For dates a request derives from numbers (a fiscal year's
// first and last day), where the refusal names what was asked.
Date checked_date_from_ymd(std::int64_t year, std::uint32_t month, std::uint32_t day);

// to - from, in days.
std::int64_t days_between(const Date& from, const Date& to) noexcept;

// An instant, with the resolution of the system clock.
using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

Timestamp now() noexcept;

// A wall-clock reading: a date and a time of day.
struct DateTime {
  Date date;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  std::uint32_t nanosecond = 0;

  friend constexpr auto operator<=>(const DateTime&, const DateTime&) noexcept = default;
};

DateTime utc_datetime(Timestamp t);
// The instant of a UTC wall-clock reading.
Timestamp to_timestamp(const DateTime& utc);
// The server's local time zone (TZ), as the C library sees it.
std::chrono::seconds local_utc_offset(Timestamp t);
DateTime local_datetime(Timestamp t);
Date utc_date(Timestamp t);
Date local_date(Timestamp t);

// strftime-style: the fields of Date::format plus %H %M %S %T (= %H:%M:%S).
std::string format_datetime(const DateTime& value, std::string_view pattern);

enum class FractionDigits {
  Shortest,  // none when zero, else the fewest of 3, 6 or 9 that show it exactly
  None,      // truncated to the second
  Millis,
  Micros,
  Nanos,
};
enum class ZoneStyle {
  Numeric,        // always "+HH:MM" / "-HH:MM"
  ZuluWhenZero,   // "Z" for a zero offset
};

// "YYYY-MM-DDTHH:MM:SS[.f]" and the zone, showing t at the given offset.
std::string format_rfc3339(Timestamp t, std::chrono::seconds utc_offset,
                           FractionDigits digits = FractionDigits::Shortest,
                           ZoneStyle zone = ZoneStyle::Numeric);
// The system's usual stamp: UTC, "+00:00", shortest fraction, e.g.
// "2025-03-01T14:05:09.123+00:00". Such texts order like their instants.
std::string format_rfc3339_utc(Timestamp t);
// Local time with its numeric offset, e.g. "2025-03-01T15:05:09+01:00".
std::string format_rfc3339_local(Timestamp t);
// Date, "T", "t" or a space, "HH:MM:SS", an optional fraction (digits past
// the ninth are ignored), then "Z", "z" or "+HH:MM"/"-HH:MM". None for
// anything else.
std::optional<Timestamp> parse_rfc3339(std::string_view text) noexcept;

// "%Y-%m-%d %H:%M:%S" in UTC, as SQLite's datetime('now') writes.
std::string format_sqlite_utc(Timestamp t);
// Exactly that form, read as UTC.
std::optional<Timestamp> parse_sqlite_utc(std::string_view text) noexcept;

// Local-time stamps for file names: "%Y-%m-%d_%H-%M-%S" and "%Y-%m-%d_%H-%M".
std::string local_file_stamp(Timestamp t);
std::string local_file_stamp_minutes(Timestamp t);

// "januari" .. "december" for months 1 to 12; "?" for any other number.
std::string_view dutch_month_name(unsigned month);
// "jan" .. "dec" for each month number from `first` to `last` in turn, "??"
// for a number outside 1 to 12; none when `first` is after `last`.
std::vector<std::string> short_month_labels(std::uint32_t first, std::uint32_t last);

}  // namespace morvinta::core
