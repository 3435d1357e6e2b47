// Every reader of the open items asks the one reading its own question:
// the debtors and creditors reports (on a day and for the whole year), the
// ageing, the liquidity forecast, the bank's open items (of all relations
// and of one), the statement matcher (all relations, and one relation at a
// time sharing one moment) and the audit file's opening (in order, from
// the year its items start). Each answer is held against the items summed
// here line by line from the rule the header states, on random books.
// Control: the same sums counting the held bookings must disagree.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "books/year_opening.hpp"
#include "random_open_item_books.hpp"

namespace morvinta::books_test {
namespace {

using core::Date;
using core::Decimal;

// One row of transactions, keyed by its id in the maps below. Period 0 marks an opening, and the
// date stays text because it is only compared or parsed when a band is needed.
struct Booking {
  std::int32_t year = 0;
  int period = 0;
  std::string date;
  bool posted = true;
};

// Amounts stay as stored text until items adds them up. Where base is set it is summed instead of
// amount: a line of 100 with base 12.34 adds 12.34.
struct LineRow {
  std::int64_t booking = 0;
  std::string account, amount, side, effective;
  std::optional<std::string> relation, invoice, base;
};

// The books as read back, and the items they hold summed line by line.
class Reference {
 public:
  // Reads every table once, so the reference must be built after the books are filled. The queries
  // name no company; fill writes to acme alone.
  explicit Reference(storage::Lease& lease) {
    SQLite::Statement b(lease.db(), "SELECT id, fiscal_year, period_number, date, is_posted FROM transactions");
    while (b.executeStep()) {
      bookings_[b.getColumn(0).getInt64()] = {b.getColumn(1).getInt(), b.getColumn(2).getInt(),
                                              b.getColumn(3).getString(), b.getColumn(4).getInt() == 1};
    }
    // Keeps NULL apart from an empty string here; items and line_asked decide later where the two
    // mean the same.
    const auto text = [](const SQLite::Column& c) { return c.isNull() ? std::nullopt : std::optional(c.getString()); };
    SQLite::Statement l(lease.db(),
                        "SELECT transaction_id, account_id, amount, debit_credit, effective_date, relation_id, "
                        "invoice_ref, base_amount FROM transaction_lines");
    while (l.executeStep()) {
      lines_.push_back({l.getColumn(0).getInt64(), l.getColumn(1).getString(), l.getColumn(2).getString(),
                        l.getColumn(3).getString(), l.getColumn(4).getString(), text(l.getColumn(5)),
                        text(l.getColumn(6)), text(l.getColumn(7))});
    }
    // The underscores match any character, which is harmless, since marks are looked up by their
    // full name.
    SQLite::Statement m(lease.db(), "SELECT name, value FROM sequences WHERE name LIKE 'year_end_%'");
    while (m.executeStep()) marks_[m.getColumn(0).getString()] = m.getColumn(1).getInt64();
    SQLite::Statement r(lease.db(), "SELECT id, name FROM relations");
    while (r.executeStep()) names_[r.getColumn(0).getString()] = r.getColumn(1).getString();
  }

  // The latest year up to `year` with a posted opening the close did not book.
  std::optional<std::int32_t> start_year(std::int32_t year) const {
    std::optional<std::int32_t> out;
    for (const auto& [id, b] : bookings_) {
      // With posted openings in 2023 and 2025, the latter carrying the close's mark, a question
      // for 2026 starts at 2023. Without a qualifying opening the result is empty and no early
      // year is cut off.
      if (b.posted && b.period == 0 && b.year <= year && !booked_by_close(id) && (!out || b.year > *out)) out = b.year;
    }
    return out;
  }

  // Walks all lines, drops those whose booking or own fields the question leaves out, and adds the
  // rest into one sum per key. `count_held` lets held bookings in, which gives the control its
  // deliberately different answer.
  std::vector<Row> items(const books::OpenItemsAsked& asked, bool count_held = false) const {
    const auto start = start_year(asked.fiscal_year);
    // The ageing day waits beside the item, because whether it is shown depends on the balance
    // after the last line.
    struct Sum {
      books::OpenItem item;
      std::optional<std::string> aged_from;
    };
    // Account, relation, invoice and band make up one item. An empty optional sorts before any
    // value, so the map's order puts items without a relation or invoice first.
    std::map<std::tuple<std::string, std::optional<std::string>, std::optional<std::string>, int>, Sum> sums;
    for (const auto& l : lines_) {
      const auto found = bookings_.find(l.booking);
      if (found == bookings_.end() || !counts(found->first, found->second, asked, start, count_held)) continue;
      if (!line_asked(l, asked)) continue;
      const Booking& b = found->second;
      // An opening's line ages from its own effective date, any other line from the date of its
      // booking.
      const std::string aged_day = b.period == 0 ? l.effective : b.date;
      const int band = asked.aged_against ? band_of(*asked.aged_against, aged_day) : 0;
      // An empty invoice and none fall into the same item, and without by_invoice all of a
      // relation's invoices do.
      const auto invoice = asked.by_invoice && l.invoice && !l.invoice->empty() ? l.invoice : std::nullopt;
      auto& s = sums[{l.account, l.relation, invoice, band}];
      s.item.account_id = l.account;
      s.item.relation_id = l.relation;
      s.item.invoice_ref = invoice;
      s.item.band = band;
      (l.side == "Debit" ? s.item.debit : s.item.credit) += Decimal::parse(l.base.value_or(l.amount));
      // Comparing the days as text gives date order because they are written year first with
      // zero-padded months and days.
      const auto earliest = [](std::optional<std::string>& at, const std::string& day) {
        if (!at || day < *at) at = day;
      };
      if (asked.with_last_date && (!s.item.last_effective_date || l.effective > *s.item.last_effective_date)) {
        s.item.last_effective_date = l.effective;
      }
      if (asked.with_first_date) earliest(s.item.first_effective_date, l.effective);
      if (asked.with_aged_from) earliest(s.aged_from, aged_day);
    }
    std::vector<Row> out;
    for (auto& [key, s] : sums) {
      if (asked.with_relation_names && s.item.relation_id) {
        // Lines may name K3, which has no row in relations; its items keep an empty name.
        if (const auto n = names_.find(*s.item.relation_id); n != names_.end()) s.item.relation_name = n->second;
      }
      // An item whose debit and credit cancel is still handed over, but without a day it ages
      // from.
      if (!s.item.balance().is_zero()) s.item.aged_from = s.aged_from;
      out.push_back(row(s.item));
    }
    return out;
  }

 private:
  // A mark counts only if its value is this very id, so another opening of the same year without
  // the mark remains a typed one. The id must be in bookings_, as at() throws otherwise.
  bool booked_by_close(std::int64_t id) const {
    const auto& b = bookings_.at(id);
    for (const auto& name : {periods::opening_mark(b.year - 1), fmt::format("year_end_correction:{}:{}", b.year - 1, id)}) {
      if (const auto m = marks_.find(name); m != marks_.end() && m->second == id) return true;
    }
    return false;
  }
  bool closing(std::int64_t id, const Booking& b) const {
    const auto m = marks_.find(periods::closing_mark(b.year));
    return m != marks_.end() && m->second == id;
  }
  bool counts(std::int64_t id, const Booking& b, const books::OpenItemsAsked& asked, std::optional<std::int32_t> start,
              bool count_held) const {
    if ((!b.posted && !count_held) || b.year > asked.fiscal_year || (start && b.year < *start) || closing(id, b)) {
      return false;
    }
    // A question tied to no relation or invoice leaves out what a close booked after the start
    // year; in the start year itself such a booking still counts.
    if (!asked.need_relation && !asked.need_invoice && !asked.relation_id && booked_by_close(id) &&
        (!start || b.year > *start)) {
      return false;
    }
    // The day cuts only within the asked year. Earlier years and the year's own openings count
    // whole, whatever their date.
    return !asked.as_of || b.year < asked.fiscal_year || b.period == 0 || b.date <= asked.as_of->to_string();
  }
  static bool line_asked(const LineRow& l, const books::OpenItemsAsked& asked) {
    // A trailing % makes the pattern a prefix: 13% takes 1300 and 1310, while 1300 takes only
    // itself. Patterns must not be empty, since back() reads the last character.
    const bool on_account = std::any_of(asked.account_patterns.begin(), asked.account_patterns.end(), [&](auto& p) {
      return p.back() == '%' ? l.account.rfind(p.substr(0, p.size() - 1), 0) == 0 : l.account == p;
    });
    if (!on_account) return false;
    // A named relation also rejects lines without one, as an empty optional never equals it;
    // need_relation matters only when no relation is named.
    if (asked.relation_id ? l.relation != asked.relation_id : asked.need_relation && !l.relation) return false;
    return !asked.need_invoice || (l.invoice && !l.invoice->empty());
  }
  // Against 2026-12-31, 2026-12-01 is 30 days old and falls in band 0, 2026-11-30 is 31 days old
  // and falls in band 1. Later days and unreadable ones also land in band 0.
  static int band_of(const Date& against, const std::string& day) {
    const auto from = Date::try_parse(day);
    const std::int64_t age = from ? against.days_since_epoch() - from->days_since_epoch() : 0;
    return age <= 30 ? 0 : age <= 60 ? 1 : age <= 90 ? 2 : 3;
  }

  std::map<std::int64_t, Booking> bookings_;
  std::vector<LineRow> lines_;
  std::map<std::string, std::int64_t> marks_;
  std::map<std::string, std::string> names_;
};

// The readers' questions of year `year` (its last day where one is asked),
// as each reader puts them, by name.
std::vector<std::pair<std::string, books::OpenItemsAsked>> questions(std::int32_t year, std::int32_t last_year,
                                                                   std::optional<std::int32_t> start) {
  const auto ask = [&](std::vector<std::string> patterns, std::int32_t fiscal_year) {
    books::OpenItemsAsked a;
    a.account_patterns = std::move(patterns);
    a.fiscal_year = fiscal_year;
    return a;
  };
  // Order and number matter to the test: six questions for each of two patterns, then the matcher
  // at index 12 and the audit opening at 13.
  std::vector<std::pair<std::string, books::OpenItemsAsked>> out;
  for (const char* pattern : {"13%", "16%"}) {
    out.emplace_back(fmt::format("relation report {}", pattern), ask({pattern}, year));
    auto on_day = ask({pattern}, year);
    on_day.as_of = Date::from_ymd(year, 6, 30);
    out.emplace_back(fmt::format("relation report {} on a day", pattern), on_day);
    auto ageing = ask({pattern}, year);
    ageing.aged_against = Date::from_ymd(year, 12, 31);
    out.emplace_back(fmt::format("ageing {}", pattern), ageing);
    auto liquidity = ask({pattern}, last_year);
    liquidity.by_invoice = true;
    liquidity.with_relation_names = false;
    liquidity.with_last_date = true;
    out.emplace_back(fmt::format("liquidity {}", pattern), liquidity);
    // Copied from the liquidity question, so it keeps the last year, the split by invoice and the
    // last date.
    auto bank = liquidity;
    bank.need_relation = false;
    bank.need_invoice = true;
    bank.with_first_date = true;
    out.emplace_back(fmt::format("bank open items {}", pattern), bank);
    bank.relation_id = "K2";
    out.emplace_back(fmt::format("bank open items {} of a relation", pattern), bank);
  }
  auto matcher = ask({"13%", "16%"}, last_year);
  matcher.by_invoice = true;
  matcher.need_invoice = true;
  matcher.with_relation_names = false;
  out.emplace_back("statement matcher", matcher);
  // If the items start in this very year, the year itself is asked with a day before all its
  // bookings, which leaves just its openings. Otherwise the end of the year before is asked.
  auto audit = ask({"13%", "16%"}, start && *start == year ? year : year - 1);
  if (start && *start == year) audit.as_of = Date::from_ymd(1, 1, 1);
  audit.by_invoice = true;
  audit.with_relation_names = false;
  audit.with_aged_from = true;
  audit.in_order = true;
  out.emplace_back("audit file opening", audit);
  return out;
}

class OpenItemsReaders : public RandomOpenItemBooks {
 protected:
  static std::vector<Row> read(storage::Lease& lease, const books::OpenItemsAsked& asked) {
    std::vector<Row> out;
    books::read_open_items(lease, "acme", asked, [&](const books::OpenItem& i) { out.push_back(row(i)); });
    return out;
  }
  // Sorting both sides ignores order but not repetition: an item handed over twice still makes the
  // lists differ.
  static std::vector<Row> sorted(std::vector<Row> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

TEST_F(OpenItemsReaders, EveryReadersQuestionGivesTheItemsTheLinesSumTo) {
  int with_items = 0, told_apart = 0, compared = 0;
  for (unsigned seed = 1; seed <= 14; ++seed) {
    SCOPED_TRACE(seed);
    empty_books();
    fill(seed, seed > 10);
    auto lease = pool().acquire();
    const Reference reference(lease);
    const auto books = books::book_years(lease, "acme");
    ASSERT_TRUE(books);
    for (std::int32_t year = kOrderFirstYear; year <= kOrderLastYear + 1; ++year) {
      const auto start = books::open_items_start_year(lease, "acme", year);
      ASSERT_EQ(start, reference.start_year(std::min(year, books->last)));
      // The start found for this year also holds for the audit question when that asks the year
      // before: a start other than this year is the latest one up to the year before too.
      books::OpenItemsMoment moment{start, std::nullopt};
      for (auto [name, asked] : questions(year, books->last, start)) {
        SCOPED_TRACE(fmt::format("{} {}", name, year));
        const auto expected = reference.items(asked);
        if (asked.in_order) asked.moment = &moment;
        const auto got = read(lease, asked);
        EXPECT_EQ(sorted(got), sorted(expected));
        // In order: by account, relation, invoice (none before any) and band, each once.
        const auto key = [](const Row& r) {
          const auto text = [](const std::string& s) { return s == "<none>" ? std::string() : s; };
          return std::tuple(std::get<0>(r), text(std::get<1>(r)), text(std::get<2>(r)), std::get<3>(r));
        };
        if (asked.in_order) {
          // Looks for a neighbour that fails to rise; finding none proves both the order and that
          // no key repeats.
          EXPECT_TRUE(std::adjacent_find(got.begin(), got.end(), [&](const Row& a, const Row& b) {
                        return key(a) >= key(b);
                      }) == got.end());
        }
        with_items += expected.empty() ? 0 : 1;
        told_apart += reference.items(asked, true) != expected ? 1 : 0;
        ++compared;
      }
      // The matcher's relations one at a time, sharing the moment.
      for (const char* relation : {"K1", "K2", "K3"}) {
        auto asked = questions(year, books->last, start)[12].second;
        ASSERT_FALSE(asked.in_order);
        asked.relation_id = relation;
        asked.fiscal_year = books->last;
        // One moment, empty at first, serves both reads, so the second must give the same items
        // with whatever the first left in it.
        books::OpenItemsMoment last_year;
        asked.moment = &last_year;
        EXPECT_EQ(sorted(read(lease, asked)), sorted(reference.items(asked))) << relation;
        EXPECT_EQ(sorted(read(lease, asked)), sorted(reference.items(asked))) << relation << " again";
      }
    }
  }
  // Fourteen seeds, five years (2023 to 2027) and fourteen questions make 980. The two floors
  // below keep the test from passing on empty answers or on books where held bookings make no
  // difference.
  EXPECT_EQ(compared, 14 * 5 * 14);
  EXPECT_GT(with_items, 600);
  EXPECT_GT(told_apart, 100);
}

}  // namespace
}  // namespace morvinta::books_test
