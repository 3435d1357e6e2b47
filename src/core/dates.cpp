/*
 * Turns calendar dates and instants into text and back, with days counted from 1970-01-01 as the
 * common ground for arithmetic. The readers hand back an optional reason, where an empty result
 * means success; the throwing entry points wrap that reason in a DateError and the noexcept ones
 * reduce it to an empty optional. Parsed numbers go through Date::from_ymd, which knows the month
 * lengths, while day and month arithmetic checks the supported range before building a Date.
 * Pattern output runs through format_fields, which appends to a single string. Instants are split
 * into a DateTime by utc_datetime, and local readings come from shifting the instant by the zone
 * offset first.
 */
#include "core/dates.hpp"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "core/api_error.hpp"

namespace morvinta::core {

namespace {

using Kind = DateError::Kind;

const char* reason_text(Kind kind) {
  switch (kind) {
    case Kind::OutOfRange:
      return "input is out of range";
    case Kind::Impossible:
      return "no possible date and time matching input";
    case Kind::NotEnough:
      return "input is not enough for unique date and time";
    case Kind::Invalid:
      return "input contains invalid characters";
    case Kind::TooShort:
      return "premature end of input";
    case Kind::TooLong:
      return "trailing input";
    case Kind::BadFormat:
      return "bad or unsupported format string";
  }
  // Reached only for a value outside the enum, since the switch covers all its members.
  return "invalid date";
}

// Plain comparisons keep both character tests independent of the C locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Division in C++ truncates toward zero, so a mixed-sign quotient with a remainder is one too
// high: for -1 / 12, q is 0 and the result -1. add_months relies on this for month totals below
// zero. b must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date, by whole 400-year eras
// counted from 1 March so that the leap day ends the year.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the last two months of the previous year, which began on 1
  // March.
  y -= m <= 2 ? 1 : 0;
  // Subtracting 399 makes the truncating division round down for negative years: y = -1 gives era
  // -1 and yoe 399, so yoe stays within 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Months from March on repeat a 31, 30, 31, 30, 31 day rhythm of 153 days, and (153 * mp + 2) /
  // 5 is the number of days before month mp. For 1 April, mp is 1 and doy is 155 / 5 + 1 - 1 = 31.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. For 1970-01-01
  // itself era is 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of days_from_civil; the two must keep the same era start and offset.
constexpr Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days gathered so far, so that dividing by 365 gives the
  // year. The last term matters only on the final day of the era: for doe 146096 the sum is 145999
  // and yoe 399, where without it 146000 / 365 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Undoes the 153-day month formula: doy 30 gives 152 / 153 = 0 (March) and doy 31 gives 157 /
  // 153 = 1 (April).
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February get back the year that the March-based count took from them.
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// The supported years as day numbers, so from_days and add_days can check the range without
// converting first.
constexpr std::int64_t kMinDays = days_from_civil(Date::kMinYear, 1, 1);
constexpr std::int64_t kMaxDays = days_from_civil(Date::kMaxYear, 12, 31);

// ---- reading ----------------------------------------------------------------

struct Fields {
  // Each field stays empty until a directive stores it, which is how a missing field and a
  // repeated one are told apart from a value of zero.
  std::optional<std::int64_t> year;
  std::optional<std::int64_t> month;
  std::optional<std::int64_t> day;
  // The time fields are range-checked while reading but do not reach the resulting Date.
  std::optional<std::int64_t> hour;
  std::optional<std::int64_t> minute;
  std::optional<std::int64_t> second;
};

// A cursor that moves forward over the text without backing up. A non-empty result ends the
// reading, and fields stored before the failure stay in Fields. text_ is a view, so the characters
// must outlive the reader.
class PatternReader {
 public:
  explicit PatternReader(std::string_view text) : text_(text) {}

  // None on success, else the reason.
  std::optional<Kind> run(std::string_view pattern, Fields& f) {
    if (auto k = read(pattern, f)) return k;
    // White space is skipped before the check for leftovers, so "2024-01-05 " passes and
    // "2024-01-05x" is TooLong.
    skip_space();
    if (pos_ < text_.size()) return Kind::TooLong;
    return std::nullopt;
  }

 private:
  // The pattern over the text: a directive reads its field, a blank any
  // run of blanks, anything else itself.
  std::optional<Kind> read(std::string_view pattern, Fields& f) {
    for (std::size_t pi = 0; pi < pattern.size(); ++pi) {
      const char pc = pattern[pi];
      if (pc == '%') {
        // A '%' as the last character of the pattern has no directive after it.
        if (++pi >= pattern.size()) return Kind::BadFormat;
        if (auto k = read_directive(pattern[pi], f)) return k;
      } else if (is_space(pc)) {
        // The run may be empty, so the pattern "%d %m" also reads "0501".
        skip_space();
      } else if (auto k = literal(pc)) {
        return k;
      }
    }
    return std::nullopt;
  }

  // The field of "%<spec>".
  std::optional<Kind> read_directive(char spec, Fields& f) {
    std::int64_t v = 0;
    switch (spec) {
      case 'Y':
        if (auto k = read_year(v)) return k;
        // Checked before storing, so the later narrowing to int keeps the value.
        if (v < Date::kMinYear || v > Date::kMaxYear) return Kind::OutOfRange;
        return set(f.year, v);
      case 'y':
        if (auto k = read_number(2, v)) return k;
        // This shares its slot with %Y, so a pattern holding both needs them to agree: 2024 with
        // 24 passes, 2024 with 23 is Impossible.
        return set(f.year, v < 70 ? 2000 + v : 1900 + v);
      case 'm':
        return read_field(2, 1, 12, f.month);
      case 'd':
      case 'e':
        return read_field(2, 1, 31, f.day);
      case 'H':
        return read_field(2, 0, 23, f.hour);
      case 'M':
        return read_field(2, 0, 59, f.minute);
      case 'S':
        // 60 admits a leap second.
        return read_field(2, 0, 60, f.second);
      case 'F':
        // Reads on from the same position into the same slots. The inner pattern holds no %F, so
        // the recursion ends after one level.
        return read("%Y-%m-%d", f);
      case '%':
        return literal('%');
      default:
        return Kind::BadFormat;
    }
  }

  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }

  // White space in the text is not skipped here, so with "%Y-%m-%d" the text "2024 -1-5" fails as
  // Invalid at the blank.
  std::optional<Kind> literal(char c) {
    if (pos_ >= text_.size()) return Kind::TooShort;
    if (text_[pos_] != c) return Kind::Invalid;
    ++pos_;
    return std::nullopt;
  }

  // Stops after max_digits without complaint and leaves further digits to the next pattern item.
  // That lets "%Y%m%d" split "20240105" into 2024, 01 and 05.
  std::optional<Kind> read_number(int max_digits, std::int64_t& value) {
    skip_space();
    if (pos_ >= text_.size()) return Kind::TooShort;
    if (!is_digit(text_[pos_])) return Kind::Invalid;
    value = 0;
    for (int n = 0; n < max_digits && pos_ < text_.size() && is_digit(text_[pos_]); ++n, ++pos_) {
      value = value * 10 + (text_[pos_] - '0');
    }
    return std::nullopt;
  }

  // Up to four digits, or a sign and any number of digits.
  std::optional<Kind> read_year(std::int64_t& value) {
    skip_space();
    if (pos_ >= text_.size()) return Kind::TooShort;
    // Without a sign a fifth digit is left unread: "12024-01-05" reads 1202 and then fails on the
    // '4' where '-' is expected.
    if (text_[pos_] != '+' && text_[pos_] != '-') return read_number(4, value);
    const bool negative = text_[pos_] == '-';
    ++pos_;
    if (pos_ >= text_.size()) return Kind::TooShort;
    if (!is_digit(text_[pos_])) return Kind::Invalid;
    value = 0;
    for (; pos_ < text_.size() && is_digit(text_[pos_]); ++pos_) {
      // Once the value has ten digits, more are consumed but not added. It therefore stays below
      // 10^10, cannot overflow, and is still refused by the range check in read_directive.
      if (value < 1'000'000'000) value = value * 10 + (text_[pos_] - '0');
    }
    if (negative) value = -value;
    return std::nullopt;
  }

  std::optional<Kind> read_field(int max_digits, std::int64_t lo, std::int64_t hi, std::optional<std::int64_t>& slot) {
    std::int64_t v = 0;
    if (auto k = read_number(max_digits, v)) return k;
    if (v < lo || v > hi) return Kind::OutOfRange;
    return set(slot, v);
  }

  static std::optional<Kind> set(std::optional<std::int64_t>& slot, std::int64_t v) {
    // Giving a field twice is fine as long as both values are equal.
    if (slot && *slot != v) return Kind::Impossible;
    slot = v;
    return std::nullopt;
  }

  std::string_view text_;
  // Index of the next unread character; never beyond text_.size().
  std::size_t pos_ = 0;
};

// Fills `out` or gives the reason.
std::optional<Kind> read_with_pattern(std::string_view text, std::string_view pattern, Date& out) {
  Fields f;
  if (auto k = PatternReader(text).run(pattern, f)) return k;
  // Tested after the whole text has matched, so a mismatch in the text is reported ahead of a
  // pattern that lacks a field.
  if (!f.year || !f.month || !f.day) return Kind::NotEnough;
  const auto d = Date::from_ymd(static_cast<int>(*f.year), static_cast<unsigned>(*f.month),
                                static_cast<unsigned>(*f.day));
  // Year, month and day are each in range by now; what is left to refuse is a day its month lacks,
  // such as 30 February.
  if (!d) return Kind::OutOfRange;
  out = *d;
  return std::nullopt;
}

// "YYYY-MM-DD" and nothing else.
std::optional<Kind> read_strict(std::string_view text, Date& out) {
  for (std::size_t i = 0; i < 10; ++i) {
    // Testing the length inside the loop reports whichever fault comes first: "2024x" is Invalid,
    // "2024-" is TooShort.
    if (i >= text.size()) return Kind::TooShort;
    const bool ok = (i == 4 || i == 7) ? text[i] == '-' : is_digit(text[i]);
    if (!ok) return Kind::Invalid;
  }
  if (text.size() > 10) return Kind::TooLong;
  // Relies on the loop above having confirmed digits at these positions.
  const auto num = [&](std::size_t from, std::size_t len) {
    unsigned v = 0;
    for (std::size_t i = from; i < from + len; ++i) v = v * 10 + static_cast<unsigned>(text[i] - '0');
    return v;
  };
  const auto d = Date::from_ymd(static_cast<int>(num(0, 4)), num(5, 2), num(8, 2));
  // Month 13 or day 0 has the right shape and is caught here.
  if (!d) return Kind::OutOfRange;
  out = *d;
  return std::nullopt;
}

// ---- writing ------------------------------------------------------------------

void put_padded(std::string& out, std::int64_t v, int width, char pad = '0') {
  // A value wider than `width` is written in full. Callers pass non-negative values, because a
  // minus sign would end up behind the padding.
  std::string digits = std::to_string(v);
  if (static_cast<int>(digits.size()) < width) out.append(static_cast<std::size_t>(width) - digits.size(), pad);
  out += digits;
}

void put_year(std::string& out, int year) {
  if (year < 0) out.push_back('-');
  // The sign is written separately, so year -44 becomes "-0044".
  put_padded(out, year < 0 ? -static_cast<std::int64_t>(year) : year, 4);
}

void put_date(std::string& out, const Date& d) {
  put_year(out, d.year());
  out.push_back('-');
  put_padded(out, d.month(), 2);
  out.push_back('-');
  put_padded(out, d.day(), 2);
}

void put_clock(std::string& out, const DateTime& v) {
  put_padded(out, v.hour, 2);
  out.push_back(':');
  put_padded(out, v.minute, 2);
  out.push_back(':');
  put_padded(out, v.second, 2);
}

// The field of "%<spec>".
void put_directive(std::string& out, const DateTime& v, char spec) {
  switch (spec) {
    case 'Y':
      return put_year(out, v.date.year());
    case 'y':
      // The remainder takes the sign of the year, so adding 100 brings it back into 0..99: year -5
      // gives 95.
      return put_padded(out, ((v.date.year() % 100) + 100) % 100, 2);
    case 'm':
      return put_padded(out, v.date.month(), 2);
    case 'd':
      return put_padded(out, v.date.day(), 2);
    case 'e':
      return put_padded(out, v.date.day(), 2, ' ');
    case 'j':
      // 1 January exists in each supported year, so value() has something to return. The count
      // starts at 1 and reaches 366 on 31 December 2024.
      return put_padded(out, days_between(Date::from_ymd(v.date.year(), 1, 1).value(), v.date) + 1, 3);
    case 'F':
      return put_date(out, v.date);
    case 'H':
      return put_padded(out, v.hour, 2);
    case 'M':
      return put_padded(out, v.minute, 2);
    case 'S':
      return put_padded(out, v.second, 2);
    case 'T':
      return put_clock(out, v);
    case '%':
      return out.push_back('%');
    default:
      throw DateError(Kind::BadFormat);
  }
}

std::string format_fields(const DateTime& v, std::string_view pattern, bool with_time) {
  std::string out;
  out.reserve(pattern.size() + 16);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out.push_back(pattern[i]);
      continue;
    }
    if (++i >= pattern.size()) throw DateError(Kind::BadFormat);
    const char spec = pattern[i];
    const bool time_spec = spec == 'H' || spec == 'M' || spec == 'S' || spec == 'T';
    // A plain date arrives here with a time of zero; the refusal keeps it from printing a made-up
    // 00.
    if (time_spec && !with_time) throw DateError(Kind::BadFormat);
    put_directive(out, v, spec);
  }
  return out;
}

// Reads exactly `len` digits at `pos`.
bool fixed_digits(std::string_view text, std::size_t pos, std::size_t len, unsigned& value) {
  // On failure `value` may hold a partial number, so callers use it only after true.
  if (pos + len > text.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + len; ++i) {
    if (!is_digit(text[i])) return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

// "HH:MM:SS" at `pos`, advancing it.
bool read_clock(std::string_view text, std::size_t& pos, unsigned& h, unsigned& m, unsigned& s) {
  // The short-circuit order matters: each separator's index is tested against the size before that
  // character is read.
  if (!fixed_digits(text, pos, 2, h) || pos + 2 >= text.size() || text[pos + 2] != ':' ||
      !fixed_digits(text, pos + 3, 2, m) || pos + 5 >= text.size() || text[pos + 5] != ':' ||
      !fixed_digits(text, pos + 6, 2, s)) {
    return false;
  }
  // The position has moved even when the range check below fails; the callers then give up on the
  // text.
  pos += 8;
  // A leap second (60) counts as the first second of the next minute.
  return h <= 23 && m <= 59 && s <= 60;
}

Timestamp instant_of(const Date& d, unsigned h, unsigned m, unsigned s, std::uint32_t ns) {
  using namespace std::chrono;
  // Parts are summed, so second 60 carries over: 2016-12-31 23:59:60 becomes 2017-01-01 00:00:00.
  return Timestamp{sys_days{days{d.days_since_epoch()}}} + hours{h} + minutes{m} + seconds{s} + nanoseconds{ns};
}

}  // namespace

DateError::DateError(Kind kind) : std::runtime_error(reason_text(kind)), kind_(kind) {}

bool is_leap_year(int year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(int year, unsigned month) noexcept {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The zero makes Date::from_ymd refuse a bad month through its day test, as no day from 1 up is
  // within it.
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// ---- Date ---------------------------------------------------------------------

Date checked_date_from_ymd(std::int64_t year, std::uint32_t month, std::uint32_t day) {
  std::optional<Date> date;
  // The 64-bit year is compared before the cast, since narrowing first could turn 4294969320 into
  // 2024.
  if (year >= Date::kMinYear && year <= Date::kMaxYear) date = Date::from_ymd(static_cast<int>(year), month, day);
  if (!date) {
    throw ApiError::validation(fmt::format("error.invalid_date|year={}&month={}&day={}", year, month, day));
  }
  return *date;
}

std::optional<Date> Date::from_ymd(int year, unsigned month, unsigned day) noexcept {
  // The month has no test of its own; days_in_month returns 0 for a bad one, which fails `day >
  // 0`.
  if (year < kMinYear || year > kMaxYear || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  // The constructor checks nothing and narrows month and day to 8 bits, so whoever calls it must
  // have established that the day exists.
  return Date(year, month, day);
}

Date Date::from_days(std::int64_t days_since_epoch) {
  if (days_since_epoch < kMinDays || days_since_epoch > kMaxDays) throw DateError(Kind::OutOfRange);
  const Civil c = civil_from_days(days_since_epoch);
  return Date(static_cast<int>(c.year), c.month, c.day);
}

Date Date::parse(std::string_view text) { return parse(text, "%Y-%m-%d"); }

std::optional<Date> Date::try_parse(std::string_view text) noexcept {
  Date d;
  // A returned reason means failure, so the condition holds when reading went wrong.
  if (read_with_pattern(text, "%Y-%m-%d", d)) return std::nullopt;
  return d;
}

Date Date::parse_strict(std::string_view text) {
  Date d;
  if (auto k = read_strict(text, d)) throw DateError(*k);
  return d;
}

std::optional<Date> Date::try_parse_strict(std::string_view text) noexcept {
  Date d;
  if (read_strict(text, d)) return std::nullopt;
  return d;
}

Date Date::parse(std::string_view text, std::string_view pattern) {
  Date d;
  if (auto k = read_with_pattern(text, pattern, d)) throw DateError(*k);
  return d;
}

std::int64_t Date::days_since_epoch() const noexcept { return days_from_civil(year_, month_, day_); }

Weekday Date::weekday() const noexcept {
  // 1970-01-01 was a Thursday.
  const std::int64_t z = days_since_epoch();
  // z % 7 lies in -6..6; adding 7 makes it positive, and 3 is Thursday counted from Monday as 0.
  // For 1969-12-31, z is -1 and (-1 + 7 + 3) % 7 = 2, Wednesday.
  return static_cast<Weekday>(((z % 7) + 7 + 3) % 7);
}

Date Date::add_days(std::int64_t days) const {
  const std::int64_t z = days_since_epoch();
  // The limits are moved by z instead of adding `days` first, so an extreme argument cannot
  // overflow the sum.
  if (days < kMinDays - z || days > kMaxDays - z) throw DateError(Kind::OutOfRange);
  return from_days(z + days);
}

Date Date::add_months(std::int64_t months) const {
  // The span is 19999 years or 239988 months; nothing larger can stay in range, and refusing it
  // first keeps the total below small.
  constexpr std::int64_t kSpan = (kMaxYear - kMinYear + 1) * 12;
  if (months < -kSpan || months > kSpan) throw DateError(Kind::OutOfRange);
  // Months counted from January of year 0. For January 2024 minus one month the total is 24287,
  // which gives y = 2023 and m = 24287 - 24276 + 1 = 12.
  const std::int64_t total = static_cast<std::int64_t>(year_) * 12 + (month_ - 1) + months;
  const std::int64_t y = floor_div(total, 12);
  const auto m = static_cast<unsigned>(total - y * 12 + 1);
  if (y < kMinYear || y > kMaxYear) throw DateError(Kind::OutOfRange);
  const unsigned last = days_in_month(static_cast<int>(y), m);
  return Date(static_cast<int>(y), m, std::min<unsigned>(day_, last));
}

Date Date::add_years(std::int64_t years) const {
  // Bounding the years first keeps the multiplication by 12 from overflowing.
  if (years < -(kMaxYear - kMinYear) || years > kMaxYear - kMinYear) throw DateError(Kind::OutOfRange);
  return add_months(years * 12);
}

Date Date::first_of_month() const noexcept { return Date(year_, month_, 1); }

Date Date::end_of_month() const noexcept { return Date(year_, month_, days_in_month(year_, month_)); }

std::string Date::to_string() const {
  std::string out;
  // Ten characters fit a year without a sign; a negative one makes the string grow.
  out.reserve(10);
  put_year(out, year_);
  out.push_back('-');
  put_padded(out, month_, 2);
  out.push_back('-');
  put_padded(out, day_, 2);
  return out;
}

std::string Date::format(std::string_view pattern) const {
  return format_fields(DateTime{*this}, pattern, false);
}

std::int64_t days_between(const Date& from, const Date& to) noexcept {
  return to.days_since_epoch() - from.days_since_epoch();
}

// ---- instants -----------------------------------------------------------------

Timestamp now() noexcept {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

DateTime utc_datetime(Timestamp t) {
  using namespace std::chrono;
  // Flooring, unlike a truncating cast, puts an instant just before 1970 on 1969-12-31, so
  // since_midnight is never negative.
  const auto day = floor<days>(t);
  const auto since_midnight = t - day;
  const auto secs = duration_cast<seconds>(since_midnight).count();
  DateTime v;
  v.date = Date::from_days(day.time_since_epoch().count());
  v.hour = static_cast<unsigned>(secs / 3600);
  v.minute = static_cast<unsigned>(secs / 60 % 60);
  v.second = static_cast<unsigned>(secs % 60);
  v.nanosecond = static_cast<std::uint32_t>((since_midnight - seconds{secs}).count());
  return v;
}

Timestamp to_timestamp(const DateTime& utc) {
  // The fields are added without a range check, so hour 25 runs on into the next day.
  return instant_of(utc.date, utc.hour, utc.minute, utc.second, utc.nanosecond);
}

std::chrono::seconds local_utc_offset(Timestamp t) {
  const std::time_t tt = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  std::tm tm{};
  // If the C library cannot convert the time, local time is taken to equal UTC.
  if (localtime_r(&tt, &tm) == nullptr) return std::chrono::seconds{0};
  // Seconds east of UTC at this very instant, daylight saving included, so the offset must be
  // looked up anew for each instant.
  return std::chrono::seconds{tm.tm_gmtoff};
}

// The result carries no zone; passing it to to_timestamp would read it as UTC.
DateTime local_datetime(Timestamp t) { return utc_datetime(t + local_utc_offset(t)); }

Date utc_date(Timestamp t) { return utc_datetime(t).date; }

Date local_date(Timestamp t) { return local_datetime(t).date; }

std::string format_datetime(const DateTime& value, std::string_view pattern) {
  return format_fields(value, pattern, true);
}

std::string format_rfc3339(Timestamp t, std::chrono::seconds utc_offset, FractionDigits digits, ZoneStyle zone) {
  const DateTime v = utc_datetime(t + utc_offset);
  std::string out = format_fields(v, "%Y-%m-%dT%H:%M:%S", true);
  const std::uint32_t ns = v.nanosecond;
  int width = 0;
  switch (digits) {
    case FractionDigits::Shortest:
      // 120000000 ns needs 3 digits, 123456000 needs 6 and 123456789 needs 9.
      width = ns == 0 ? 0 : ns % 1'000'000 == 0 ? 3 : ns % 1'000 == 0 ? 6 : 9;
      break;
    case FractionDigits::None:
      break;
    case FractionDigits::Millis:
      width = 3;
      break;
    case FractionDigits::Micros:
      width = 6;
      break;
    case FractionDigits::Nanos:
      width = 9;
      break;
  }
  if (width > 0) {
    std::string frac;
    // Padding to nine digits before cutting keeps leading zeros: 5000000 ns becomes "005000000"
    // and then "005" at width 3. Cutting truncates and does not round up.
    put_padded(frac, ns, 9);
    out.push_back('.');
    out.append(frac, 0, static_cast<std::size_t>(width));
  }
  const auto offset_minutes = std::chrono::duration_cast<std::chrono::minutes>(utc_offset).count();
  if (offset_minutes == 0 && zone == ZoneStyle::ZuluWhenZero) {
    out.push_back('Z');
  } else {
    // Sign and size are written apart, so -90 minutes gives "-01:30".
    const std::int64_t a = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    out.push_back(offset_minutes < 0 ? '-' : '+');
    put_padded(out, a / 60, 2);
    out.push_back(':');
    put_padded(out, a % 60, 2);
  }
  return out;
}

std::string format_rfc3339_utc(Timestamp t) { return format_rfc3339(t, std::chrono::seconds{0}); }

std::string format_rfc3339_local(Timestamp t) { return format_rfc3339(t, local_utc_offset(t)); }

std::optional<Timestamp> parse_rfc3339(std::string_view text) noexcept {
  // Ten characters of date and the separator; this also covers the access to text[10].
  if (text.size() < 11) return std::nullopt;
  Date date;
  if (read_strict(text.substr(0, 10), date)) return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  std::size_t pos = 11;
  unsigned h = 0;
  unsigned m = 0;
  unsigned s = 0;
  if (!read_clock(text, pos, h, m, s)) return std::nullopt;
  std::uint32_t ns = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int n = 0;
    for (; pos < text.size() && is_digit(text[pos]); ++pos, ++n) {
      if (n < 9) ns = ns * 10 + static_cast<std::uint32_t>(text[pos] - '0');
    }
    if (n == 0) return std::nullopt;
    // Scales a short fraction up to nanoseconds: ".5" leaves ns = 5 and n = 1, and eight
    // multiplications make it 500000000.
    for (; n < 9; ++n) ns *= 10;
  }
  // The zone is required, so a text that ends after the time is refused.
  if (pos >= text.size()) return std::nullopt;
  std::int64_t offset_minutes = 0;
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const bool negative = text[pos] == '-';
    unsigned oh = 0;
    unsigned om = 0;
    if (!fixed_digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !fixed_digits(text, pos + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset_minutes = (negative ? -1 : 1) * static_cast<std::int64_t>(oh * 60 + om);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  // The offset is east of UTC and so is taken off: 15:05:09+01:00 becomes 14:05:09 UTC.
  return instant_of(date, h, m, s, ns) - std::chrono::minutes{offset_minutes};
}

std::string format_sqlite_utc(Timestamp t) { return format_fields(utc_datetime(t), "%Y-%m-%d %H:%M:%S", true); }

std::optional<Timestamp> parse_sqlite_utc(std::string_view text) noexcept {
  // Date, blank and clock fill exactly 19 characters, so no check for trailing text is needed
  // later.
  if (text.size() != 19 || text[10] != ' ') return std::nullopt;
  Date date;
  if (read_strict(text.substr(0, 10), date)) return std::nullopt;
  std::size_t pos = 11;
  unsigned h = 0;
  unsigned m = 0;
  unsigned s = 0;
  // Unlike parse_rfc3339, this refuses the leap second 60.
  if (!read_clock(text, pos, h, m, s) || s > 59) return std::nullopt;
  return instant_of(date, h, m, s, 0);
}

// Where clocks go back in autumn, two instants an hour apart give the same stamp, so it is not
// unique by itself.
std::string local_file_stamp(Timestamp t) { return format_fields(local_datetime(t), "%Y-%m-%d_%H-%M-%S", true); }

std::string local_file_stamp_minutes(Timestamp t) {
  return format_fields(local_datetime(t), "%Y-%m-%d_%H-%M", true);
}

std::string_view dutch_month_name(unsigned month) {
  static constexpr std::string_view kNames[] = {"januari", "februari", "maart",     "april",   "mei",      "juni",
                                                "juli",    "augustus", "september", "oktober", "november", "december"};
  if (month < 1 || month > 12) return "?";
  return kNames[month - 1];
}

std::vector<std::string> short_month_labels(std::uint32_t first, std::uint32_t last) {
  static constexpr std::string_view kLabels[] = {"jan", "feb", "mrt", "apr", "mei", "jun",
                                                 "jul", "aug", "sep", "okt", "nov", "dec"};
  std::vector<std::string> out;
  // The counter is 64 bits wide so that a `last` of 4294967295 still ends the loop; a 32-bit
  // counter would wrap to 0.
  for (std::uint64_t m = first; m <= last; ++m) out.emplace_back(m >= 1 && m <= 12 ? kLabels[m - 1] : "??");
  return out;
}

}  // namespace morvinta::core
