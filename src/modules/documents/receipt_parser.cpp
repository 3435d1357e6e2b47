/*
 * Reads loosely formatted receipt text with simple scanners and combines their findings in
 * parse_receipt_text. VAT comes first, from the positioned table or else from lines with a VAT
 * word, because the search for the total needs the VAT amount to leave it out. The subtotal
 * follows from both, and validation runs last on the filled record. The small scanners for
 * numbers, amounts and rates are shared by the larger searches and report a miss as an empty
 * optional.
 */
#include "modules/documents/receipt_parser.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/dates.hpp"
#include "core/text.hpp"

#include <fmt/format.h>

namespace morvinta::documents {

using core::Decimal;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The views point into the given text, which must outlive them. A closing newline adds no empty
// line, and a carriage return is removed only in front of a newline: "a\r\nb\r" gives "a" and
// "b\r".
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

bool contains_any(std::string_view lower, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (lower.find(w) != std::string_view::npos) return true;
  }
  return false;
}

// Has to be tested before is_total_line, since "subtotaal" also contains "totaal".
bool is_subtotal_line(std::string_view lower) {
  return contains_any(lower, {"subtotaal", "subtotal", "sub-total", "surtotaal", "zwischensumme", "sous-total"});
}

// "totaal" counts anywhere in the line but "total" only at its very start, so "total 12.50"
// matches and "grand total 12.50" does not.
bool is_total_line(std::string_view lower) {
  return lower.find("totaal") != std::string_view::npos || lower.rfind("total", 0) == 0 ||
         lower.find("te betalen") != std::string_view::npos || lower.find("bedrag") != std::string_view::npos;
}

// Returns the first valid date as year-month-day, trying day-first before year-first at each run
// of digits. "3-4-24" gives 2024-04-03. In "2024-03-05" the day-first attempt reads 20, finds a
// digit where a separator is needed and gives way to the year-first one.
std::optional<std::string> find_date(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size()) {
    if (!is_digit(t[i])) {
      ++i;
      continue;
    }
    // day-month-year
    if (auto d = read_number_at(t, i, 1, 2); d && d->second < t.size()) {
      const char sep = t[d->second];
      if (sep == '-' || sep == '.' || sep == '/') {
        // Both separators must be the same character, so "12-03.2024" is not taken as a date.
        if (auto m = read_number_at(t, d->second + 1, 1, 2); m && m->second < t.size() && t[m->second] == sep) {
          if (auto y = read_number_at(t, m->second + 1, 2, 4)) {
            int year = static_cast<int>(y->first);
            // Two-digit years fall in 2000 to 2099. A three-digit year passes the reader but fails
            // the range test below.
            if (year < 100) year += 2000;
            if (year >= 1970 && year <= 2100 && m->first >= 1 && m->first <= 12 && d->first >= 1 &&
                d->first <= core::days_in_month(year, m->first)) {
              return fmt::format("{:04}-{:02}-{:02}", year, m->first, d->first);
            }
          }
        }
      }
    }
    // year-month-day
    if (auto y = read_number_at(t, i, 4, 4); y && y->second < t.size() && t[y->second] == '-') {
      if (auto m = read_number_at(t, y->second + 1, 1, 2); m && m->second < t.size() && t[m->second] == '-') {
        if (auto d = read_number_at(t, m->second + 1, 1, 2)) {
          const int year = static_cast<int>(y->first);
          if (year >= 1970 && year <= 2100 && m->first >= 1 && m->first <= 12 && d->first >= 1 &&
              d->first <= core::days_in_month(year, m->first)) {
            return fmt::format("{:04}-{:02}-{:02}", year, m->first, d->first);
          }
        }
      }
    }
    while (i < t.size() && is_digit(t[i])) ++i;
    // That character is no digit, so no date can start there. The index may end one past the size,
    // which the loop test also stops.
    ++i;  // and the character after the run
  }
  return std::nullopt;
}

// Rebuilds table rows from the line positions, finds the header row and reads a rate and an amount
// from the rows beneath it. Without lines or a header the result is empty, and the caller falls
// back to plain text.
std::vector<VatLine> vat_lines_from_table(const std::vector<OcrLine>& lines) {
  if (lines.empty()) return {};
  std::vector<std::int32_t> heights;
  for (const auto& l : lines) heights.push_back(std::max<std::int32_t>(l.height, 1));
  std::sort(heights.begin(), heights.end());
  std::int32_t median = heights[heights.size() / 2];
  // Small median heights are set to 15, which keeps the tolerance at 9 or more; a median of 30
  // gives 18.
  if (median < 16) median = 15;
  const auto tolerance = static_cast<std::int64_t>(0.6f * static_cast<float>(median));

  std::vector<std::vector<const OcrLine*>> rows;
  for (const auto& l : lines) {
    bool placed = false;
    for (auto& row : rows) {
      // Compared with the first line of the row only, so a slanted scan cannot stretch a row step
      // by step down the page.
      if (std::llabs(static_cast<std::int64_t>(row.front()->y) - l.y) <= tolerance) {
        row.push_back(&l);
        placed = true;
        break;
      }
    }
    if (!placed) rows.push_back({&l});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.front()->y < b.front()->y; });

  const auto row_text = [](const std::vector<const OcrLine*>& row) {
    std::string s;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) s += ' ';
      s += row[i]->text;
    }
    return core::ascii_lower(s);
  };
  // One past the last row stands for "no header found".
  std::size_t header = rows.size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string t = row_text(rows[i]);
    // Spellings such as "8tw" and "brut0" let a header still match when letters were read as
    // digits.
    if ((contains_vat_keyword(t) || t.find("8tw") != std::string::npos) &&
        contains_any(t, {"netto", "nettu", "bruto", "brut0"})) {
      header = i;
      break;
    }
  }
  if (header == rows.size()) return {};
  const std::int64_t header_y = rows[header].front()->y;
  std::vector<VatLine> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i == header) continue;
    const std::int64_t y = rows[i].front()->y;
    // Only rows up to 250 units below the header count: with the header at 100, a row at 350 is
    // read and one at 351 is not.
    if (y <= header_y || y > header_y + 250) continue;
    auto cells = rows[i];
    // Cells are put in left-to-right order because the choice of the amount below depends on their
    // position.
    std::stable_sort(cells.begin(), cells.end(), [](const OcrLine* a, const OcrLine* b) { return a->x < b->x; });
    std::optional<std::uint8_t> rate;
    std::vector<Decimal> amounts;
    for (const auto* c : cells) {
      if (!rate) {
        if (auto r = find_vat_rate_percent(c->text); r && *r < 31) rate = r;
      }
      if (auto a = find_last_amount(c->text)) amounts.push_back(*a);
    }
    if (rate && amounts.size() >= 2) {
      // With two amounts the first is taken, otherwise the one at half the count. "21%", "100,00",
      // "21,00", "121,00" has three amounts and gives 21.00. With "21,00%" the rate cell counts as
      // an amount too, and index 2 of four is again 21.00.
      out.push_back({*rate, amounts.size() == 2 ? amounts[0] : amounts[amounts.size() / 2]});
    }
  }
  return out;
}

// The largest amount on a total line wins outright. Without one, the amount seen on the most lines
// is chosen from those of at least half the largest: 4.50, 8.00, 12.50 and 12.50 give a threshold
// of 6.25 and the answer 12.50.
std::optional<Decimal> find_total(const std::vector<std::string_view>& lines, const std::optional<Decimal>& vat_amount) {
  std::optional<Decimal> keyword_total;
  struct Seen {
    int count = 0;
    std::size_t last_line = 0;
  };
  std::unordered_map<Decimal, Seen> counted;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string lower = core::ascii_lower(lines[n]);
    if (is_subtotal_line(lower)) continue;
    const auto amount = find_last_amount(lines[n]);
    if (!amount) continue;
    // A line such as "totaal btw 21,00" names a VAT total, so it cannot set the keyword total.
    if (is_total_line(lower) && !contains_vat_keyword(lower)) {
      if (!keyword_total || *amount > *keyword_total) keyword_total = amount;
    }
    // The VAT amount is kept out of the counting only; a total line with the same figure has
    // already been taken above.
    if (vat_amount && *amount == *vat_amount) continue;
    auto& seen = counted[*amount];
    ++seen.count;
    seen.last_line = n;
  }
  if (keyword_total) return keyword_total;
  if (counted.empty()) return std::nullopt;
  Decimal largest = counted.begin()->first;
  for (const auto& [a, s] : counted) largest = std::max(largest, a);
  const Decimal threshold = largest / Decimal(2);
  std::optional<std::pair<Decimal, Seen>> best;
  for (const auto& [a, s] : counted) {
    if (a < threshold) continue;
    // Equal counts go to the amount seen further down, then to the larger one, so the order of the
    // hash map does not affect the result.
    if (!best || s.count > best->second.count ||
        (s.count == best->second.count &&
         (s.last_line > best->second.last_line || (s.last_line == best->second.last_line && a > best->first)))) {
      best = std::make_pair(a, s);
    }
  }
  // Reached when all amounts are negative: with -10.00 as the largest, the threshold is -5.00 and
  // nothing passes it.
  if (!best) return std::nullopt;
  return best->first;
}

// Takes the first line that looks like a name, on the assumption that it stands near the top, and
// returns it trimmed but otherwise unchanged.
std::optional<std::string> find_supplier(const std::vector<std::string_view>& lines) {
  static constexpr std::array<std::string_view, 7> kNever = {"btw", "ref", "bon", "tijd", "datum", "kassa", "factuur"};
  for (auto raw : lines) {
    const std::string line = core::trim_unicode(raw);
    if (line.empty()) continue;
    int letters = 0;
    int digits = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    const auto length = static_cast<std::int32_t>(line.size());
    for (std::int32_t i = 0; i < length;) {
      UChar32 c;
      U8_NEXT(bytes, i, length, c);
      // U8_NEXT gives a negative value for malformed UTF-8 and has already moved past it, so bad
      // bytes count as neither letter nor digit.
      if (c < 0) continue;
      if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) ++letters;
      if (c >= '0' && c <= '9') ++digits;
    }
    if (letters < 3 || digits > letters) continue;
    // Skips short labels such as "Datum:"; the limit is in bytes.
    if (line.back() == ':' && line.size() <= 10) continue;
    const std::string lower = core::ascii_lower(line);
    // The whole line must equal a listed word, so "bon" is skipped while a longer line containing
    // it can still be chosen.
    if (std::find(kNever.begin(), kNever.end(), lower) != kNever.end()) continue;
    return line;
  }
  return std::nullopt;
}

std::string two_places(const Decimal& d) { return d.with_scale(2).to_string(); }

}  // namespace

bool contains_vat_keyword(std::string_view lower) {
  return contains_any(lower, {"btw", "b.t.w", "vat", "tax", "omzetbelasting", "mwst", "mehrwertsteuer", "tva"});
}

// Returns the value and the position after it. Reading stops at max_digits even inside a longer
// run, so "2024" with a maximum of 2 gives 20, and callers must check the next character. A
// maximum of at most 9 keeps the value within 32 bits.
std::optional<std::pair<std::uint32_t, std::size_t>> read_number_at(std::string_view text, std::size_t pos,
                                                                    std::size_t min_digits, std::size_t max_digits) {
  std::uint32_t value = 0;
  std::size_t n = 0;
  while (pos + n < text.size() && n < max_digits && is_digit(text[pos + n])) {
    value = value * 10 + static_cast<std::uint32_t>(text[pos + n] - '0');
    ++n;
  }
  if (n < min_digits) return std::nullopt;
  return std::make_pair(value, pos + n);
}

// Returns the last token with exactly two decimals. The final comma or point is the decimal mark
// and earlier ones are dropped: "1.234,56" becomes 1234.56, while "12.500" is passed over.
std::optional<Decimal> find_last_amount(std::string_view t) {
  std::optional<Decimal> last;
  std::size_t i = 0;
  while (i < t.size()) {
    if (!is_digit(t[i]) && t[i] != '-') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < t.size() && (is_digit(t[i]) || t[i] == '-' || t[i] == ',' || t[i] == '.')) ++i;
    const std::string_view token = t.substr(start, i - start);
    // A token directly after a colon is left out, as in a clock time; in "totaal: 12,50" the space
    // keeps the amount.
    if ((start > 0 && t[start - 1] == ':') || token.size() < 3) continue;
    const auto sep = token.find_last_of(",.");
    if (sep == std::string_view::npos) continue;
    if (token.size() - sep - 1 != 2 || !is_digit(token[sep + 1]) || !is_digit(token[sep + 2])) continue;
    std::string number;
    for (std::size_t k = 0; k < token.size(); ++k) {
      const char c = token[k];
      if (is_digit(c) || c == '-') {
        number += c;
      } else if (k == sep) {
        number += '.';
      }
    }
    if (auto d = Decimal::try_parse(number)) last = d;
  }
  return last;
}

// Returns the first whole number followed by a percent sign, with spaces allowed between. A
// fraction is read past and dropped, so "21,00 %" gives 21. A value over 255 is skipped and the
// search goes on.
std::optional<std::uint8_t> find_vat_rate_percent(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size()) {
    if (!is_digit(t[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    const std::string_view integer = t.substr(start, i - start);
    if (i + 1 < t.size() && (t[i] == ',' || t[i] == '.') && is_digit(t[i + 1])) {
      ++i;
      while (i < t.size() && is_digit(t[i])) ++i;
    }
    std::size_t j = i;
    while (j < t.size() && t[j] == ' ') ++j;
    if (j < t.size() && t[j] == '%') {
      std::uint32_t v = 0;
      bool fits = integer.size() <= 3;
      if (fits) {
        for (char c : integer) v = v * 10 + static_cast<std::uint32_t>(c - '0');
        fits = v <= 255;
      }
      if (fits) return static_cast<std::uint8_t>(v);
    }
  }
  return std::nullopt;
}

// The verdict stays unset when there are several VAT lines or when a figure is missing, since one
// rate cannot then be checked against the total.
ReceiptValidation validate_receipt(const ParsedReceipt& r) {
  ReceiptValidation v;
  if (r.vat_lines.size() > 1 || !r.total || !r.vat_amount || !r.vat_rate) return v;
  if (*r.vat_rate == 0) {
    if (!r.vat_amount->is_zero()) {
      v.warnings.push_back("BTW-tarief 0% maar bon vermeldt BTW-bedrag " + r.vat_amount->to_string() +
                           "; mogelijk verkeerd tarief gelezen");
      v.vat_consistent = false;
    } else {
      v.vat_consistent = true;
    }
    return v;
  }
  try {
    const Decimal rate(static_cast<std::int64_t>(*r.vat_rate));
    // The total includes VAT, so the share is rate / (100 + rate): 121.00 at 21% gives 21.00. One
    // percent of that allows 0.21, so 21.20 passes and 21.30 brings a warning.
    const Decimal expected = *r.total * rate / (Decimal(100) + rate);
    const Decimal diff = (*r.vat_amount - expected).abs();
    Decimal tolerance = expected.abs() / Decimal(100);
    const Decimal floor = Decimal::parse("0.02");
    // Keeps small receipts from failing on rounding: an expected 0.21 would otherwise allow only
    // 0.0021.
    if (tolerance < floor) tolerance = floor;
    if (diff > tolerance) {
      v.warnings.push_back("BTW " + std::to_string(*r.vat_rate) + "% × subtotaal zou " + two_places(expected) +
                           " geven, bon vermeldt " + r.vat_amount->to_string() + " (verschil " + two_places(diff) + ")");
      v.vat_consistent = false;
    } else {
      v.vat_consistent = true;
    }
  } catch (const std::exception&) {
    // figures beyond 28 digits: no check
  }
  return v;
}

ParsedReceipt parse_receipt_text(std::string_view text, const std::vector<OcrLine>& positioned) {
  ParsedReceipt r;
  r.raw_text = std::string(text);
  const auto lines = text_lines(text);
  r.date = find_date(text);

  r.vat_lines = vat_lines_from_table(positioned);
  if (r.vat_lines.empty()) {
    for (auto line : lines) {
      if (!contains_vat_keyword(core::ascii_lower(line))) continue;
      const auto rate = find_vat_rate_percent(line);
      const auto amount = find_last_amount(line);
      if (rate && *rate < 31 && amount) r.vat_lines.push_back({*rate, *amount});
    }
  }
  if (!r.vat_lines.empty()) {
    const VatLine* best = &r.vat_lines.front();
    for (const auto& l : r.vat_lines) {
      // The largest VAT line supplies both amount and rate; of equal amounts the later line wins.
      if (l.amount >= best->amount) best = &l;
    }
    r.vat_amount = best->amount;
    r.vat_rate = best->rate;
  } else {
    // No line held both figures in usable form, so they are gathered separately. The last match of
    // each wins, and the two may come from different lines.
    for (auto line : lines) {
      if (!contains_vat_keyword(core::ascii_lower(line))) continue;
      if (auto a = find_last_amount(line)) r.vat_amount = a;
      if (auto rate = find_vat_rate_percent(line); rate && *rate < 31) r.vat_rate = rate;
    }
  }

  try {
    r.total = find_total(lines, r.vat_amount);
    if (r.total && r.vat_amount) {
      const Decimal diff = *r.total - *r.vat_amount;
      // A total that does not exceed the VAT gives no subtotal; 121.00 with 21.00 VAT gives
      // 100.00.
      if (diff > Decimal(0)) r.subtotal = diff;
    }
  } catch (const std::exception&) {
    // figures beyond 28 digits: leave the total out
  }
  r.supplier_guess = find_supplier(lines);
  r.validation = validate_receipt(r);
  return r;
}

nlohmann::ordered_json serialize_vat_line(const VatLine& line) {
  nlohmann::ordered_json j;
  j["rate"] = line.rate;
  j["amount"] = line.amount.to_string();
  return j;
}

nlohmann::ordered_json serialize_receipt_validation(const ReceiptValidation& v) {
  nlohmann::ordered_json j;
  // Null means that no check was possible, which readers must keep apart from false.
  j["vat_consistent"] = v.vat_consistent ? nlohmann::ordered_json(*v.vat_consistent) : nlohmann::ordered_json(nullptr);
  j["warnings"] = v.warnings;
  return j;
}

}  // namespace morvinta::documents
