/*
 * Builds two read-only reports on numbering. For booking ids, SQL finds the runs of missing ids
 * and the totals come from the lowest id, the highest id and the count. For invoice references,
 * SQL groups them per journal, and the code then splits each into prefix, number and width and
 * looks for holes within every series that shares a prefix and width. Caps on runs, series span
 * and listed references bound the size of the output.
 */
#include "modules/bulk/number_control.hpp"

#include <algorithm>
#include <map>

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "http/records/rows.hpp"
#include "modules/bulk/records.hpp"

namespace morvinta::bulk {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kMaxGapRuns = 500;
// Largest distance between the first and last number of a series that is still searched for gaps.
// It bounds the number-by-number walk when one stray reference lies far from the rest: 1 and
// 100001 are still searched, 1 and 100002 are not.
constexpr std::int64_t kMaxGroupSpan = 100000;
// Applies per series of one prefix and width, not per journal.
constexpr std::size_t kMaxMissingRefs = 200;

// The length of `text` without its trailing Unicode white space.
std::size_t without_trailing_space(std::string_view text) {
  static constexpr std::string_view kMultiByte[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80"};
  std::size_t end = text.size();
  // Each pass strips one space, either a single ASCII byte or one whole listed sequence, and the
  // loop ends at the first pass that strips nothing. Mixed endings are thus removed in any order,
  // and text of nothing but spaces gives 0.
  for (bool trimmed = true; trimmed && end > 0;) {
    trimmed = false;
    const char c = text[end - 1];
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      --end;
      trimmed = true;
      continue;
    }
    for (const auto space : kMultiByte) {
      if (text.substr(0, end).ends_with(space)) {
        end -= space.size();
        trimmed = true;
        break;
      }
    }
  }
  return end;
}

// One journal's references as the query returned them: distinct texts, untrimmed, each with the
// number of different bookings that carry it.
struct JournalRefs {
  std::string journal_type;
  std::vector<std::pair<std::string, std::int64_t>> refs;  // reference, bookings
};

Json journal_report(const std::string& journal_id, const JournalRefs& journal) {
  Json duplicates = Json::array();
  std::map<std::pair<std::string, std::size_t>, std::vector<std::int64_t>> groups;
  std::int64_t non_numeric = 0;
  for (const auto& [ref, count] : journal.refs) {
    if (count > 1) duplicates.push_back(Json{{"ref", ref}, {"count", count}});
    if (const auto parts = split_invoice_ref(ref)) {
      // The width is part of the key because padding distinguishes series: "F-7" and "F-07" have
      // the same number but land in different groups. For the same reason "F-9" and "F-10" are not
      // compared with each other.
      groups[{parts->prefix, parts->width}].push_back(parts->number);
    } else {
      ++non_numeric;
    }
  }
  Json gaps = Json::array();
  for (auto& [key, numbers] : groups) {
    std::sort(numbers.begin(), numbers.end());
    // References that differ only in trailing white space, such as "F1" and "F1 ", split into the
    // same number, so repeats are removed. A series needs two different numbers before anything
    // can be missing between them.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    if (numbers.size() < 2) continue;
    const std::int64_t first = numbers.front(), last = numbers.back();
    if (last - first > kMaxGroupSpan) continue;
    const std::unordered_set<std::int64_t> present(numbers.begin(), numbers.end());
    // With "F-001", "F-002" and "F-005" the numbers are 1, 2 and 5, and the result is "F-003" and
    // "F-004". "from" and "to" are the ends of the series, also when the list of missing
    // references was cut off.
    const auto missing = missing_numbers(key.first, key.second, present, first, last, kMaxMissingRefs);
    if (missing.empty()) continue;
    gaps.push_back(Json{{"prefix", key.first}, {"from", first}, {"to", last}, {"missing", missing}});
  }
  return Json{{"journal_id", journal_id},
              {"journal_type", journal.journal_type},
              {"ref_count", journal.refs.size()},
              {"duplicates", std::move(duplicates)},
              {"numeric_gaps", std::move(gaps)},
              {"non_numeric_refs", non_numeric}};
}

}  // namespace

// The prefix may be empty and leading zeros count towards the width: "0042" gives "", 42 and 4.
std::optional<InvoiceRefParts> split_invoice_ref(std::string_view ref) {
  const std::string_view trimmed = ref.substr(0, without_trailing_space(ref));
  std::size_t start = trimmed.size();
  while (start > 0 && trimmed[start - 1] >= '0' && trimmed[start - 1] <= '9') --start;
  const std::string_view digits = trimmed.substr(start);
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    const int d = c - '0';
    // Tests before multiplying, so value never overflows. With 922337203685477580 read so far, a
    // final 7 still fits as the largest 64-bit value, while an 8 returns none.
    if (value > (INT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return InvoiceRefParts{std::string(trimmed.substr(0, start)), value, digits.size()};
}

std::vector<std::string> missing_numbers(const std::string& prefix, std::size_t width,
                                         const std::unordered_set<std::int64_t>& numbers, std::int64_t first,
                                         std::int64_t last, std::size_t max_results) {
  std::vector<std::string> out;
  for (std::int64_t n = first; n <= last && out.size() < max_results; ++n) {
    if (numbers.count(n) == 0) out.push_back(prefix + fmt::format("{:0{}}", n, width));
  }
  return out;
}

Json booking_number_report(storage::Lease& conn, const std::string& company_id) {
  SQLite::Statement totals(conn.db(),
                           "SELECT MIN(id), MAX(id), COUNT(*) FROM transactions WHERE company_id = ?1");
  totals.bind(1, company_id);
  totals.executeStep();
  // MIN and MAX are null when the company has no bookings; the report is then all zeros with null
  // ends.
  if (totals.getColumn(0).isNull() || totals.getColumn(1).isNull()) {
    return Json{{"min", nullptr}, {"max", nullptr}, {"present", 0}, {"expected", 0}, {"missing", 0},
                {"gaps", Json::array()}};
  }
  const std::int64_t min = totals.getColumn(0).getInt64(), max = totals.getColumn(1).getInt64();
  const std::int64_t present = totals.getColumn(2).getInt64();
  // Counted from the lowest id present, so ids before it are not missing. Ids 3, 4, 7 and 10 give
  // 8 expected, 4 present and 4 missing.
  const std::int64_t expected = max - min + 1;

  // A run starts after an id that has no direct successor and ends before the next id in use; the
  // highest id is excluded because nothing follows it. Ids 3, 4, 7 and 10 give the runs 5 to 6 and
  // 8 to 9. The limit cuts this list, not the "missing" total above.
  SQLite::Statement runs(
      conn.db(),
      "SELECT gap_start, gap_end, gap_end - gap_start + 1 AS count FROM (SELECT (t.id + 1) AS gap_start, (SELECT "
      "MIN(n.id) FROM transactions n WHERE n.company_id = ?1 AND n.id > t.id) - 1 AS gap_end FROM transactions t "
      "WHERE t.company_id = ?1 AND t.id < (SELECT MAX(id) FROM transactions WHERE company_id = ?1) AND NOT EXISTS "
      "(SELECT 1 FROM transactions x WHERE x.company_id = ?1 AND x.id = t.id + 1) ORDER BY gap_start LIMIT " +
          std::to_string(kMaxGapRuns) + ") ORDER BY gap_start");
  runs.bind(1, company_id);
  return Json{{"min", min},           {"max", max},  {"present", present}, {"expected", expected},
              {"missing", expected - present}, {"gaps", http::records::to_json(http::records::map_rows<NumberGapRow>(runs))}};
}

Json invoice_ref_report(storage::Lease& conn, const std::string& company_id, std::int32_t fiscal_year) {
  // Counts distinct bookings, so one reference on several lines of the same booking is no
  // duplicate. Grouping uses the stored text, so variants with different trailing white space stay
  // separate references.
  SQLite::Statement q(conn.db(),
                      "SELECT t.journal_id, j.journal_type, l.invoice_ref, COUNT(DISTINCT l.transaction_id) FROM "
                      "transaction_lines l JOIN transactions t ON t.company_id = l.company_id AND t.id = "
                      "l.transaction_id JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id WHERE "
                      "l.company_id = ?1 AND t.fiscal_year = ?2 AND l.invoice_ref IS NOT NULL AND TRIM(l.invoice_ref) "
                      "<> '' AND j.journal_type IN ('Sales', 'Purchase') GROUP BY t.journal_id, l.invoice_ref ORDER BY "
                      "t.journal_id, l.invoice_ref");
  q.bind(1, company_id);
  q.bind(2, fiscal_year);
  std::map<std::string, JournalRefs> journals;
  while (q.executeStep()) {
    // A journal enters the map with its first reference, so one without references in the year
    // does not appear in the report.
    auto [at, fresh] = journals.try_emplace(q.getColumn(0).getString());
    if (fresh) at->second.journal_type = q.getColumn(1).getString();
    at->second.refs.emplace_back(q.getColumn(2).getString(), q.getColumn(3).getInt64());
  }
  Json list = Json::array();
  for (const auto& [journal_id, journal] : journals) list.push_back(journal_report(journal_id, journal));
  return Json{{"fiscal_year", fiscal_year}, {"journals", std::move(list)}};
}

}  // namespace morvinta::bulk
