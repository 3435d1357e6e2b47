/*
 * Feeds hand-built lines straight to detect_anomalies, without server or database, and compares
 * the findings as text. Lines of all bookings go in as one list, and a separate set of ids says
 * which bookings are candidates; the rest serve as history or as the other half of a pair. The
 * helper make builds a line and describe turns findings into sorted strings, so expected values
 * are written in sorted order too. Most tests are tables of cases that sit just on or just past a
 * limit, which makes the numbers in them matter.
 */
#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "modules/checks/anomaly.hpp"

namespace morvinta::books {
namespace {

using Kind = AnomalyLineKind;

// The defaults give lines one shared date and no relation or reference, so a test spells out just
// what its check looks at.
AnomalyLine make(std::int64_t tx, std::string account, std::string_view amount, Kind kind,
                 std::string_view date = "2024-01-10", std::optional<std::string> relation = std::nullopt,
                 std::optional<std::string> ref = std::nullopt) {
  return {tx, std::move(account), std::move(relation), std::move(ref), core::Decimal::parse(amount),
          core::Date::parse(date), kind};
}

std::string join(const std::vector<std::string>& list) {
  std::string out = "[";
  // A size above 1 means something already follows the bracket, so the comma goes between items
  // and an empty list gives "[]".
  for (const auto& s : list) out += (out.size() > 1 ? "," : "") + s;
  return out + "]";
}

// One line per finding, sorted, so that the kinds whose order is not fixed compare.
std::vector<std::string> describe(const std::vector<Anomaly>& found) {
  std::vector<std::string> out;
  for (const auto& a : found) {
    out.push_back(std::visit(
        [](const auto& f) -> std::string {
          using T = std::decay_t<decltype(f)>;
          // Each finding type has its own branch because the fields differ; the final else takes
          // the one kind left, the possible duplicate.
          if constexpr (std::is_same_v<T, AmountOutlier>) {
            return fmt::format("outlier {} {} {} [{}, {}]", f.transaction_id, f.account_id, f.amount.to_string(),
                               f.typical_low.to_string(), f.typical_high.to_string());
          } else if constexpr (std::is_same_v<T, AccountVatCombo>) {
            return fmt::format("combo {} {} {} usual {}", f.transaction_id, f.account_id, join(f.vat_accounts),
                               join(f.usual_vat_accounts));
          } else if constexpr (std::is_same_v<T, DuplicateInvoice>) {
            return fmt::format("invoice {} {} {} {}", f.transaction_id, f.other_transaction_id, f.relation_id,
                               f.invoice_ref);
          } else {
            return fmt::format("duplicate {} {} {} {} {}d", f.transaction_id, f.other_transaction_id, f.relation_id,
                               f.amount.to_string(), f.days_apart);
          }
        },
        a));
  }
  // Sorting is by text, so kinds come out as combo, duplicate, invoice, outlier whatever order
  // they were found in.
  std::sort(out.begin(), out.end());
  return out;
}

// History bookings 1..n on account 8000, one line each.
std::vector<AnomalyLine> history(const std::vector<std::string>& amounts) {
  std::vector<AnomalyLine> lines;
  for (std::size_t i = 0; i < amounts.size(); ++i) {
    // Ids run from 1, well below the 50 and 100 the tests use for candidates, so history and
    // candidates never share a booking.
    lines.push_back(make(static_cast<std::int64_t>(i + 1), "8000", amounts[i], Kind::ProfitLossAccount));
  }
  return lines;
}

TEST(AmountOutliers, MedianAndDeviationOfTheHistory) {
  // The median is 100 and the median distance to it is 5 (halfway between 4 and 6). The expected
  // bounds lie 4 x 1.4826 x 5 = 29.652 either side, giving 70.348 and 129.652.
  const std::vector<std::string> spread{"90", "92", "94", "96", "98", "100", "100", "102", "104", "106", "108", "110"};
  struct Case {
    const char* name;
    std::vector<std::string> sample;
    std::vector<std::string> candidate_amounts;  // one candidate booking each, from id 100 on
    std::vector<std::string> expected;
  };
  // The bounds themselves are still normal; 0.0001 beyond is not. Twelve history amounts are the
  // least that will do. When more than half equal the median, the deviation is zero and even 10000
  // goes unreported, since no range can be drawn.
  const std::vector<Case> cases{
      {"bounds are not outliers", spread, {"129.652", "70.348", "100"}, {}},
      {"just past the bounds", spread, {"129.6521", "70.3479"},
       {"outlier 100 8000 129.6521 [70.3480, 129.6520]", "outlier 101 8000 70.3479 [70.3480, 129.6520]"}},
      {"eleven amounts are too few", std::vector<std::string>(spread.begin(), spread.end() - 1), {"10000"}, {}},
      {"no spread, no bounds", {"100", "100", "100", "100", "100", "100", "100", "100", "100", "100", "100", "130"},
       {"10000"}, {}},
      {"a median absolute deviation of zero",
       {"90", "95", "100", "100", "100", "100", "100", "100", "100", "100", "105", "110"}, {"10000"}, {}},
  };
  for (const auto& c : cases) {
    auto lines = history(c.sample);
    std::unordered_set<std::int64_t> candidates;
    for (std::size_t i = 0; i < c.candidate_amounts.size(); ++i) {
      const auto id = static_cast<std::int64_t>(100 + i);
      lines.push_back(make(id, "8000", c.candidate_amounts[i], Kind::ProfitLossAccount));
      // Being in this set keeps an amount out of the sample. With 129.6521 and 70.3479 mixed in,
      // the median deviation would rise from 5 to 6 and neither would be reported.
      candidates.insert(id);
    }
    EXPECT_EQ(describe(detect_anomalies(lines, candidates)), c.expected) << c.name;
  }
}

TEST(AmountOutliers, OneFindingPerBookingAndAccountFromItsFirstLine) {
  auto lines = history({"90", "92", "94", "96", "98", "100", "100", "102", "104", "106", "108", "110"});
  // Both lines lie outside the bounds, yet one finding results, and it carries 500, the first in
  // list order, not the larger 900.
  lines.push_back(make(50, "8000", "500", Kind::ProfitLossAccount));
  lines.push_back(make(50, "8000", "900", Kind::ProfitLossAccount));
  lines.push_back(make(50, "1300", "1400", Kind::OtherAccount));  // only profit-and-loss lines are measured
  const auto found = detect_anomalies(lines, {50});
  EXPECT_EQ(describe(found), (std::vector<std::string>{"outlier 50 8000 500 [70.3480, 129.6520]"}));
  EXPECT_EQ(anomaly_type_name(found[0]), "amount_outlier");
  EXPECT_EQ(anomaly_transaction_id(found[0]), 50);
  // The same lines without candidates give nothing: history is measured against but not reported.
  EXPECT_TRUE(detect_anomalies(lines, {}).empty());
}

TEST(AccountVatCombos, ANewCombinationOfAWellKnownAccount) {
  // History bookings each book 4000 with VAT account 1630; booking 5 also has 1600, in another order.
  const auto with_history = [](int bookings) {
    std::vector<AnomalyLine> lines;
    for (int id = 1; id <= bookings; ++id) {
      lines.push_back(make(id, "4000", "100", Kind::ProfitLossAccount));
      lines.push_back(make(id, "1630", "21", Kind::VatAccount));
      // Booking 5 gives the history a second combination, 1600 with 1630. It is known from then
      // on, but the usual one stays 1630 alone, as the other bookings have it.
      if (id == 5) lines.push_back(make(id, "1600", "1", Kind::VatAccount));
      lines.push_back(make(id, "1000", "121", Kind::OtherAccount));
    }
    return lines;
  };
  struct Case {
    const char* name;
    int history;
    std::vector<std::string> candidate_vat;
    std::vector<std::string> expected;
  };
  // Eight history bookings are needed before an account counts as well known. Combinations compare
  // as sets: 1630, 1600, 1630 equals booking 5's pair despite the order and the repeat. Having no
  // VAT account is a combination as well, shown as [].
  const std::vector<Case> cases{
      {"seven bookings are too few", 7, {}, {}},
      {"no VAT account where there always was one", 8, {}, {"combo 100 4000 [] usual [1630]"}},
      {"a combination the history has", 8, {"1630"}, {}},
      {"the same accounts in another order", 8, {"1630", "1600", "1630"}, {}},
      {"a new combination", 9, {"1630", "1700"}, {"combo 100 4000 [1630,1700] usual [1630]"}},
  };
  for (const auto& c : cases) {
    auto lines = with_history(c.history);
    // The candidate books 100, the same as the history, so the amount cannot add an outlier to the
    // findings.
    lines.push_back(make(100, "4000", "100", Kind::ProfitLossAccount));
    for (const auto& vat : c.candidate_vat) lines.push_back(make(100, vat, "21", Kind::VatAccount));
    const auto found = detect_anomalies(lines, {100});
    EXPECT_EQ(describe(found), c.expected) << c.name;
    for (const auto& a : found) EXPECT_EQ(anomaly_type_name(a), "account_vat_combo");
  }
}

TEST(DuplicateInvoices, OneReferenceOfOneRelationOnTwoBookings) {
  // The lines are of kind OtherAccount, which shows that the invoice check does not need a
  // profit-and-loss account.
  const auto pl = [](std::int64_t tx, std::string relation, std::string ref) {
    return make(tx, "8000", "10", Kind::OtherAccount, "2024-01-10", std::move(relation), std::move(ref));
  };
  struct Case {
    const char* name;
    std::vector<AnomalyLine> lines;
    std::unordered_set<std::int64_t> candidates;
    std::vector<std::string> expected;
  };
  // References are trimmed and lower-cased before comparing, and reported in that form. Blank ones
  // drop out, so two bookings without a reference do not match. Of several matches the lowest id
  // is named: 5 and 7 both point to 3, although 7 comes first in the list, and 3 itself is not
  // reported because it is no candidate.
  const std::vector<Case> cases{
      {"trimmed and lower-cased", {pl(1, "R1", "INV-1 "), pl(2, "R1", "inv-1")}, {2}, {"invoice 2 1 R1 inv-1"}},
      {"two candidates name each other", {pl(1, "R1", "A"), pl(2, "R1", "a")}, {1, 2},
       {"invoice 1 2 R1 a", "invoice 2 1 R1 a"}},
      {"other relations do not count", {pl(1, "R1", "A"), pl(2, "R2", "A")}, {1, 2}, {}},
      {"one booking is no duplicate", {pl(1, "R1", "A"), pl(1, "R1", "A")}, {1}, {}},
      {"blank references do not count", {pl(1, "R1", "  "), pl(2, "R1", "")}, {1, 2}, {}},
      {"the smallest other booking", {pl(7, "R1", "A"), pl(3, "R1", "A"), pl(5, "R1", "A")}, {5, 7},
       {"invoice 5 3 R1 a", "invoice 7 3 R1 a"}},
  };
  for (const auto& c : cases) {
    const auto found = detect_anomalies(c.lines, c.candidates);
    EXPECT_EQ(describe(found), c.expected) << c.name;
  }
}

TEST(PossibleDuplicates, SameRelationAndTotalWithinTenDays) {
  const auto pl = [](std::int64_t tx, std::string_view amount, std::string_view date,
                     std::optional<std::string> ref = std::nullopt, std::string relation = "R1") {
    return make(tx, "4000", amount, Kind::ProfitLossAccount, date, std::move(relation), std::move(ref));
  };
  struct Case {
    const char* name;
    std::vector<AnomalyLine> lines;
    std::unordered_set<std::int64_t> candidates;
    std::vector<std::string> expected;
  };
  // Totals are compared by value per booking, so 50.00 equals 50 and 30 + 20 equals 50, while each
  // finding shows its own booking's notation. Ten days apart still counts, eleven does not. A
  // reference on one side leaves the pair suspect; references on both sides clear it, as they then
  // are two different invoices.
  const std::vector<Case> cases{
      {"ten days apart", {pl(1, "50.00", "2024-03-01", "F-1"), pl(2, "50", "2024-03-11")}, {1, 2},
       {"duplicate 1 2 R1 50.00 10d", "duplicate 2 1 R1 50 10d"}},
      {"eleven days apart", {pl(1, "50", "2024-03-01"), pl(2, "50", "2024-03-12")}, {1, 2}, {}},
      {"both with a reference", {pl(1, "50", "2024-03-01", "F-1"), pl(2, "50", "2024-03-02", "F-2")}, {1, 2}, {}},
      {"only candidates are reported", {pl(1, "50", "2024-03-05"), pl(2, "50", "2024-03-01")}, {1},
       {"duplicate 1 2 R1 50 4d"}},
      {"totals per booking", {pl(1, "30", "2024-03-01"), pl(1, "20", "2024-03-01"), pl(2, "50", "2024-03-01")}, {2},
       {"duplicate 2 1 R1 50 0d"}},
      {"zero totals are left out", {pl(1, "0", "2024-03-01"), pl(2, "0.00", "2024-03-01")}, {1, 2}, {}},
      {"another relation", {pl(1, "50", "2024-03-01"), pl(2, "50", "2024-03-01", {}, "R2")}, {1, 2}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(detect_anomalies(c.lines, c.candidates)), c.expected) << c.name;
}

TEST(PossibleDuplicates, NotForABookingAlreadyReportedAsADuplicateInvoice) {
  // All three total 50 within two days. Booking 2 shares its reference with 1 and is reported for
  // that alone, though 3 would match it too. Booking 3 has no reference and names 1, the lowest
  // id, rather than 2, which is a day nearer.
  const std::vector<AnomalyLine> lines{
      make(1, "4000", "50", Kind::ProfitLossAccount, "2024-03-01", "R1", "F-9"),
      make(2, "4000", "50", Kind::ProfitLossAccount, "2024-03-02", "R1", "f-9"),
      make(3, "4000", "50", Kind::ProfitLossAccount, "2024-03-03", "R1"),
  };
  EXPECT_EQ(describe(detect_anomalies(lines, {2, 3})),
            (std::vector<std::string>{"duplicate 3 1 R1 50 2d", "invoice 2 1 R1 f-9"}));
}

}  // namespace
}  // namespace morvinta::books
