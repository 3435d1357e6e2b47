// And a file this program wrote before, whose items leave out the part of
// an account's opening on no relation, is read as its books were.
//
// An imported opening whose relations' items have both signs (an invoice
// beside a payment on account, a credit note, a supplier's advance): every
// item is a line on the side of its own sign, so that no stored line holds
// a negative amount and the opening can be changed and reversed like any
// booking; the account's balance and every relation's items are the
// source's, and the account's debit and credit columns show the items.
#include <gtest/gtest.h>

#include "build_before_file.hpp"
#include "round_trip_world.hpp"

namespace morvinta::xaf_test {
namespace {
namespace opening_sides {

const std::string D = "Debit";
const std::string C = "Credit";

// The relations' debit and credit in the debtors' or creditors' report.
std::string relation_columns(RoundTripWorld& w, const std::string& company, int year, const std::string& kind) {
  std::string out;
  const Json report = w.report(fmt::format("/{}?company_id={}&fiscal_year={}", kind, company, year));
  for (const auto& item : report["items"]) {
    out += fmt::format("{}{} {} / {}", out.empty() ? "" : "; ", item["relation_id"].get<std::string>(),
                       item["debit"].get<std::string>(), item["credit"].get<std::string>());
  }
  return out;
}

std::string opening_lines(RoundTripWorld& w, const std::string& company, int year, const std::string& account) {
  return query_text(w, fmt::format("SELECT l.amount || ' ' || l.debit_credit || ' ' || COALESCE(l.relation_id, '-') || "
                                   "' ' || COALESCE(l.invoice_ref, '-') FROM transaction_lines l JOIN transactions t "
                                   "ON t.company_id = l.company_id AND t.id = l.transaction_id WHERE t.company_id = "
                                   "'{}' AND t.fiscal_year = {} AND t.period_number = 0 AND l.account_id = '{}' "
                                   "ORDER BY l.line_nr",
                                   company, year, account));
}

// 2026: K1 invoiced 121.00 (INV-1), and beside it a second booking; 2027
// exported (the year closed or not) and imported with 2026 into a new
// company.
TEST(XafOpeningSides, AnItemOfTheOtherSignIsALineOnTheOtherSide) {
  struct Case {
    std::string name;
    std::vector<TripLine> second;      // the second booking of 2026
    std::string account;               // the account whose opening is looked at
    std::string lines;                 // the copy's opening lines on it
    std::string kind, relations;       // the copy's report of 2027: each relation's debit / credit
    std::string columns;               // the copy's 2027 columns of the account
  };
  const std::vector<Case> cases{
      {"a payment on account", {{"11000", "50.00", D}, {"13000", "50.00", C, "K2"}}, "13000",
       "121.00 Debit K1 INV-1;50.00 Credit K2 -", "debtors", "K1 141.00 / 0; K2 0 / 50.00", "141 / 50"},
      {"a credit note",
       {{"13000", "60.50", C, "K3", "CN-1"}, {"80000", "50.00", D}, {"15010", "10.50", D}}, "13000",
       "121.00 Debit K1 INV-1;60.50 Credit K3 CN-1", "debtors", "K1 141.00 / 0; K3 0 / 60.50", "141 / 60.5"},
      {"a supplier's advance beside its invoice",
       {{"40000", "200.00", D}, {"16000", "200.00", C, "S1", "I-1"}, {"16000", "80.00", D, "S1"},
        {"11000", "80.00", C}},
       "16000", "80.00 Debit S1 -;200.00 Credit S1 I-1", "creditors", "S1 80.00 / 200.00", "80 / 200"},
  };
  for (const auto& c : cases) {
    for (const bool closed : {false, true}) {
      SCOPED_TRACE(c.name + (closed ? ", 2026 closed" : ", 2026 open"));
      RoundTripWorld w;
      w.make_company("src", 1);
      w.make_chart("src");
      for (const int year : {2026, 2027}) w.make_periods("src", year);
      w.book("src", "2026-11-10", "VERKOOP", "Factuur INV-1",
             {{"13000", "121.00", D, "K1", "INV-1"}, {"80000", "121.00", C}});
      w.book("src", "2026-12-01", "MEMO", "Tweede", c.second);
      if (closed) w.close("src", 2026);
      w.book("src", "2027-01-05", "VERKOOP", "Factuur F4", {{"13000", "20.00", D, "K1", "F4"}, {"80000", "20.00", C}});
      for (const int year : {2026, 2027}) {
        const auto r = w.import_file("copy", w.export_year("src", year));
        ASSERT_EQ(r.status, 200) << r.body;
      }
      EXPECT_EQ(w.negative_lines("copy"), "-");
      EXPECT_EQ(opening_lines(w, "copy", 2027, c.account), c.lines);
      EXPECT_EQ(relation_columns(w, "copy", 2027, c.kind), c.relations);
      // The balances, the relations' items and the ageing are the
      // source's; the account's columns show the items.
      auto source = w.figures("src", 2027);
      const auto copy = w.figures("copy", 2027);
      EXPECT_EQ(copy.columns.at(c.account), c.columns);
      source.columns[c.account] = c.columns;
      EXPECT_EQ(copy, source) << "source:\n" << describe(source) << "copy:\n" << describe(copy);

      // Written again and imported again, the copy's figures hold.
      const auto again = w.import_file("again", w.export_year("copy", 2027));
      ASSERT_EQ(again.status, 200) << again.body;
      EXPECT_EQ(w.figures("again", 2027), copy) << describe(w.figures("again", 2027));

      // The opening can be changed unchanged and reversed, like any booking.
      EXPECT_EQ(w.change_and_reverse_opening("copy", 2027), std::pair(200, 200));
      EXPECT_EQ(w.negative_lines("copy"), "-");
    }
  }
}


// The books of the build before's file (build_before_file.hpp), booked
// here through the same routes.
void book_build_before_books(RoundTripWorld& w) {
  w.make_company("src", 1);
  w.make_chart("src");
  for (const int year : {2026, 2027}) w.make_periods("src", year);
  w.book("src", "2026-10-01", "INKOOP", "Inkoop I-1", {{"40000", "200.00", D}, {"16000", "200.00", C, "S1", "I-1"}});
  w.book("src", "2026-11-10", "VERKOOP", "Factuur INV-1", {{"13000", "121.00", D, "K1", "INV-1"}, {"80000", "121.00", C}});
  w.book("src", "2026-12-01", "BANK", "Vooruitbetaling K2", {{"11000", "50.00", D}, {"13000", "50.00", C, "K2"}});
  w.book("src", "2026-12-15", "MEMO", "Correctie debiteuren", {{"13000", "30.00", D}, {"11000", "30.00", C}});
  w.book("src", "2027-01-20", "BANK", "Ontvangst INV-1", {{"11000", "121.00", D}, {"13000", "121.00", C, "K1", "INV-1"}});
}

// The build before's file of 2027 imports as its books were: the 30.00 its
// debtors' items leave out is an item on no relation, and the answer says
// so; this build's file of the same books (which states that part) imports
// to the same figures without a word; the same file under another
// package's header imports alike (the header grants and takes nothing).
TEST(XafOpeningSides, AFileTheBuildBeforeWroteIsReadAsItsBooksWere) {
  RoundTripWorld w;
  book_build_before_books(w);
  const std::string before(kBuildBeforeFile);
  const auto r = w.import_file("copy", before);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json().value("warnings", Json::array()),
            Json::array({"The opening balance's subledger items on account 13000 sum to 71.00 debit, the account's "
                         "opening lines to 101.00 debit: the 30.00 debit they leave out is booked on no relation, "
                         "as the file holds it"}));
  EXPECT_EQ(opening_lines(w, "copy", 2027, "13000"), "121.00 Debit K1 INV-1;50.00 Credit K2 -;30.00 Debit - -");
  EXPECT_EQ(w.negative_lines("copy"), "-");
  auto source = w.figures("src", 2027);
  const auto copy = w.figures("copy", 2027);
  EXPECT_EQ(copy.columns.at("13000"), "151 / 171");
  source.columns["13000"] = "151 / 171";
  EXPECT_EQ(copy, source) << "source:\n" << describe(source) << "copy:\n" << describe(copy);

  const auto now = w.import_file("now", w.export_year("src", 2027));
  ASSERT_EQ(now.status, 200) << now.body;
  EXPECT_FALSE(now.json().contains("warnings")) << now.body;
  EXPECT_EQ(w.figures("now", 2027), copy);

  const auto other = w.import_file(
      "other", replaced(before, "<softwareDesc>Morvinta</softwareDesc>", "<softwareDesc>Ander pakket</softwareDesc>"));
  ASSERT_EQ(other.status, 200) << other.body;
  EXPECT_EQ(other.json().value("warnings", Json::array()), r.json().value("warnings", Json::array()));
  EXPECT_EQ(w.figures("other", 2027), copy);

  EXPECT_EQ(w.change_and_reverse_opening("copy", 2027), std::pair(200, 200));
}

}  // namespace opening_sides
}  // namespace
}  // namespace morvinta::xaf_test
