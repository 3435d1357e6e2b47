// Seeded random books of every shape of year (calendar, July-June,
// February-January, and a fifteen-month year after a change of start
// month), each year exported and imported into a new company of the same
// shape, once as written, once with its foreign amounts signed by their
// sides as another package writes them, and once with bookings whose lines
// state a foreign currency beside plain lines or two foreign currencies
// (booked at the file's amounts, each account as the file sums it), and
// into books of another base with bookings stating a third currency (each
// figure the file's converted at one rate): every figure of the trial balance
// (each account's debit and credit too), debtors, creditors and ageing
// holds in every year, whatever the signs of a relation's items (payments
// on account of no invoice and credit notes beside invoices, and parts of
// the debtors' and creditors' accounts on no relation), but for the
// columns of the accounts whose opening items have both signs: those show
// the items, each on the side of its sign, as the file's subledgers state
// them. No imported line holds a negative amount, and the imported opening
// can be changed unchanged and reversed. Each file imported alone into a
// company of every other shape holds the file's closing balances at the
// file's end. The control, the import reading the opening without its
// subledgers, must lose the items open at a year's start.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <regex>

#include "round_trip_world.hpp"

namespace morvinta::xaf_test {
namespace {

struct Shape {
  std::string name;
  int start_month;
  bool transitional;  // 2024 a calendar year, then April: 2025 runs fifteen months
};

const std::vector<Shape> kShapes{
    {"calendar", 1, false}, {"july", 7, false}, {"february", 2, false}, {"transitional", 1, true}};

constexpr int kFirst = 2024;
constexpr int kSecond = 2025;

void make_years(RoundTripWorld& w, const std::string& company, const Shape& shape) {
  w.make_company(company, shape.start_month);
  w.make_periods(company, kFirst);
  if (shape.transitional) w.make_company(company, 4);
  w.make_periods(company, kSecond);
}

std::string cents(std::int64_t c) { return fmt::format("{}.{:02d}", c / 100, c % 100); }

struct Invoice {
  std::string relation, ref;
  std::int64_t open = 0;  // cents
};

class RandomBooks {
 public:
  RandomBooks(RoundTripWorld& w, std::uint32_t seed) : w_(w), rng_(seed) {}

  int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng_); }

  // A day of one of the year's stored periods.
  std::string day_of(const std::string& company, int year) {
    const auto days = query_text(w_, fmt::format("SELECT start_date || ' ' || end_date FROM fiscal_periods WHERE "
                                                 "company_id = '{}' AND fiscal_year = {} AND period_number >= 1 "
                                                 "ORDER BY period_number",
                                                 company, year));
    std::vector<std::string> periods;
    for (std::size_t at = 0; at < days.size();) {
      const auto end = days.find(';', at);
      periods.push_back(days.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    const auto& p = periods[static_cast<std::size_t>(pick(0, static_cast<int>(periods.size()) - 1))];
    const auto first = core::Date::parse(p.substr(0, 10));
    const auto last = core::Date::parse(p.substr(11, 10));
    return first.add_days(pick(0, static_cast<int>(last.days_since_epoch() - first.days_since_epoch())))
        .to_string();
  }

  void year(const std::string& company, int year) {
    const int count = pick(5, 9);
    for (int i = 0; i < count; ++i) {
      const std::string date = day_of(company, year);
      const int kind = pick(0, 11);
      if (kind <= 2) {  // a sale with VAT
        const std::int64_t net = pick(1000, 90000);
        const std::int64_t vat = (net * 21 + 50) / 100;
        Invoice inv{"K" + std::to_string(pick(1, 3)), fmt::format("V{}-{}", year, ++number_), net + vat};
        w_.book(company, date, "VERKOOP", "Verkoop " + inv.ref,
                {{"13000", cents(net + vat), "Debit", inv.relation, inv.ref},
                 {"80000", cents(net), "Credit"},
                 {"15010", cents(vat), "Credit"}});
        sales_.push_back(inv);
      } else if (kind <= 4) {  // a purchase with VAT
        const std::int64_t net = pick(1000, 40000);
        const std::int64_t vat = (net * 21 + 50) / 100;
        Invoice inv{"S" + std::to_string(pick(1, 2)), fmt::format("I{}-{}", year, ++number_), net + vat};
        w_.book(company, date, "INKOOP", "Inkoop " + inv.ref,
                {{"40000", cents(net), "Debit"},
                 {"15020", cents(vat), "Debit"},
                 {"16000", cents(net + vat), "Credit", inv.relation, inv.ref}});
        purchases_.push_back(inv);
      } else if (kind <= 6 && !sales_.empty()) {  // a receipt, part or whole, sometimes without the invoice
        auto& inv = sales_[static_cast<std::size_t>(pick(0, static_cast<int>(sales_.size()) - 1))];
        if (inv.open == 0) continue;
        const std::int64_t paid = pick(0, 1) == 0 ? inv.open : std::max<std::int64_t>(1, inv.open / 3);
        inv.open -= paid;
        const bool named = pick(0, 4) != 0;
        w_.book(company, date, "BANK", "Ontvangst " + inv.ref,
                {{"11000", cents(paid), "Debit"},
                 {"13000", cents(paid), "Credit", inv.relation, named ? std::optional(inv.ref) : std::nullopt}});
      } else if (kind == 7 && !purchases_.empty()) {  // a payment
        auto& inv = purchases_[static_cast<std::size_t>(pick(0, static_cast<int>(purchases_.size()) - 1))];
        if (inv.open == 0) continue;
        const std::int64_t paid = pick(0, 1) == 0 ? inv.open : std::max<std::int64_t>(1, inv.open / 2);
        inv.open -= paid;
        w_.book(company, date, "BANK", "Betaling " + inv.ref,
                {{"16000", cents(paid), "Debit", inv.relation, inv.ref}, {"11000", cents(paid), "Credit"}});
      } else if (kind == 8) {  // a sale in dollars
        const std::int64_t amount = pick(1000, 50000);
        const std::string ref = fmt::format("U{}-{}", year, ++number_);
        w_.book(company, date, "VERKOOP", "Export " + ref,
                {{"13000", cents(amount), "Debit", "K" + std::to_string(pick(1, 3)), ref},
                 {"80000", cents(amount), "Credit"}},
                std::pair{std::string("USD"), fmt::format("0.9{}", pick(0, 9))});
      } else if (kind == 10) {  // a credit note, of an open invoice or of none
        const std::int64_t net = pick(500, 20000);
        std::int64_t gross = net + (net * 21 + 50) / 100;
        Invoice* of = nullptr;
        if (!sales_.empty() && pick(0, 1) == 0) of = &sales_[static_cast<std::size_t>(pick(0, static_cast<int>(sales_.size()) - 1))];
        if (of != nullptr && of->open == 0) of = nullptr;
        if (of != nullptr) {
          gross = std::min(gross, of->open);
          of->open -= gross;
        }
        const std::int64_t vat = gross - gross * 100 / 121;
        const std::string relation = of ? of->relation : "K" + std::to_string(pick(1, 3));
        const std::string ref = of ? of->ref : fmt::format("C{}-{}", year, ++number_);
        w_.book(company, date, "VERKOOP", "Creditnota " + ref,
                {{"13000", cents(gross), "Credit", relation, ref},
                 {"80000", cents(gross - vat), "Debit"},
                 {"15010", cents(vat), "Debit"}});
      } else if (kind == 11) {  // a correction of the debtors' or creditors' account on no relation
        const std::int64_t amount = pick(100, 5000);
        const bool debtors = pick(0, 1) == 0;
        const bool up = pick(0, 1) == 0;
        const std::string account = debtors ? "13000" : "16000";
        w_.book(company, date, "MEMO", "Correctie " + account,
                {{account, cents(amount), up ? "Debit" : "Credit"}, {"20000", cents(amount), up ? "Credit" : "Debit"}});
      } else if (pick(0, 1) == 0) {  // a payment on account, of no invoice, by a customer or to a supplier
        const std::int64_t amount = pick(100, 20000);
        if (pick(0, 1) == 0) {
          w_.book(company, date, "BANK", "Vooruitbetaling",
                  {{"11000", cents(amount), "Debit"}, {"13000", cents(amount), "Credit", "K" + std::to_string(pick(1, 3))}});
        } else {
          w_.book(company, date, "BANK", "Voorschot",
                  {{"16000", cents(amount), "Debit", "S" + std::to_string(pick(1, 2))}, {"11000", cents(amount), "Credit"}});
        }
      } else {  // a memorial booking on no relation
        const std::int64_t amount = pick(100, 20000);
        w_.book(company, date, "MEMO", "Inbreng", {{"11000", cents(amount), "Debit"}, {"20000", cents(amount), "Credit"}});
      }
    }
  }

  // A typed opening of the second year that restates the first year's end:
  // the debtors and creditors by relation under "OB-" invoices, the result
  // on the capital account.
  void typed_opening(const std::string& company) {
    const Figures end = w_.figures(company, kFirst);
    std::vector<TripLine> lines;
    core::Decimal result;
    const Json trial = w_.report(fmt::format("/trial-balance?company_id={}&fiscal_year={}", company, kFirst));
    for (const auto& l : trial["lines"]) {
      const auto account = l["account_id"].get<std::string>();
      const auto balance = core::Decimal::parse(l["balance"].get<std::string>());
      if (l["account_type"] == "ProfitLoss") {
        result += balance;
        continue;
      }
      const auto add = [&](const core::Decimal& amount, std::optional<std::string> relation) {
        if (amount.is_zero()) return;
        std::optional<std::string> invoice;
        if (relation) invoice = "OB-" + *relation;
        lines.push_back({account, amount.abs().with_scale(2).to_string(), amount.is_negative() ? "Credit" : "Debit",
                         relation, invoice});
      };
      if (account == "13000" || account == "16000") {
        core::Decimal rest = balance;
        for (const auto& [relation, open] : account == "13000" ? end.debtors : end.creditors) {
          const auto amount = account == "13000" ? core::Decimal::parse(open) : -core::Decimal::parse(open);
          add(amount, relation);
          rest = rest - amount;
        }
        add(rest, std::nullopt);
      } else if (account == "99997") {
        result += balance;
      } else {
        add(balance, std::nullopt);
      }
    }
    if (!result.is_zero()) {
      lines.push_back({"99997", result.abs().with_scale(2).to_string(), result.is_negative() ? "Credit" : "Debit"});
    }
    const auto first_day = query_text(w_, fmt::format("SELECT MIN(start_date) FROM fiscal_periods WHERE company_id = "
                                                      "'{}' AND fiscal_year = {} AND period_number >= 1",
                                                      company, kSecond));
    if (!lines.empty()) w_.book(company, first_day, "BEGIN", "Beginbalans", lines, std::nullopt, kSecond);
  }

 private:
  RoundTripWorld& w_;
  std::mt19937 rng_;
  int number_ = 0;
  std::vector<Invoice> sales_, purchases_;
};

// The file's closing balances as a company of any shape holds them at the
// file's end: each balance-sheet account, the equity accounts together with
// every result (a year boundary of the company inside the file's year
// carries the results onto the capital account).
std::map<std::string, std::string> closing(RoundTripWorld& w, const std::string& company, const std::string& date) {
  const auto [year, period] = w.slot(company, date);
  const Json trial = w.report(fmt::format("/trial-balance?company_id={}&fiscal_year={}&date={}", company, year, date));
  std::map<std::string, std::string> out;
  if (!trial.contains("lines")) return {{"no trial balance", date}};
  core::Decimal equity;
  for (const auto& l : trial["lines"]) {
    const auto account = l["account_id"].get<std::string>();
    const auto balance = core::Decimal::parse(l["balance"].get<std::string>());
    if (l["account_type"] == "ProfitLoss" || account == "99997" || account == "99998") {
      equity += balance;
    } else if (!balance.is_zero()) {
      out[account] = balance.normalized().to_string();
    }
  }
  if (!equity.is_zero()) out["equity and results"] = equity.normalized().to_string();
  return out;
}

// The file as a package writes it that signs each line's own amount by its
// side: every credit line's curAmnt negative.
std::string signed_by_side(const std::string& file) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const auto from = file.find("<trLine>", at);
    if (from == std::string::npos) break;
    const auto to = file.find("</trLine>", from);
    std::string line = file.substr(from, to - from);
    const auto amount = line.find("<curAmnt>");
    if (line.find("<amntTp>C</amntTp>") != std::string::npos && amount != std::string::npos &&
        line.compare(amount + 9, 4, "0.00") != 0) {
      line.insert(amount + 9, "-");
    }
    out += file.substr(at, from - at) + line;
    at = to;
  }
  return out + file.substr(at);
}

// The file as books of several currencies in one booking write it: of the
// bookings whose lines state a currency, by turns the last line states
// none (a foreign sale beside a plain line) or the pound (a booking of two
// foreign currencies). `mixed` counts the bookings changed.
std::string of_mixed_currencies(const std::string& file, int& mixed) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const auto from = file.find("<transaction>", at);
    if (from == std::string::npos) break;
    const auto to = file.find("</transaction>", from);
    std::string booking = file.substr(from, to - from);
    const auto last = booking.rfind("<currency>");
    if (last != std::string::npos && booking.find("<currency>") != last) {
      const auto end = booking.find("</currency>", last) + std::string("</currency>").size();
      if (++mixed % 2 == 1) {
        booking.erase(last, end - last);
      } else {
        const auto code = booking.find("<curCode>", last) + std::string("<curCode>").size();
        booking.replace(code, 3, "GBP");
      }
    }
    out += file.substr(at, from - at) + booking;
    at = to;
  }
  return out + file.substr(at);
}

// The columns a copy of `source` shows once the file's opening is booked:
// on an account whose opening lines carry items, each item and what the
// items leave of its line a part on the side of its sign, in place of the
// line as the file states it.
std::map<std::string, std::string> columns_with_items(std::map<std::string, std::string> columns,
                                                      const std::string& file) {
  const auto from = file.find("<openingBalance>");
  if (from == std::string::npos) return columns;
  const std::string opening =
      std::regex_replace(file.substr(from, file.find("</openingBalance>") - from), std::regex(">\\s+<"), "><");
  const auto field = [](const std::string& xml, const std::string& name) {
    std::smatch m;
    return std::regex_search(xml, m, std::regex("<" + name + ">([^<]*)</" + name + ">")) ? m[1].str() : "";
  };
  const auto signed_of = [&](const std::string& xml) {
    const auto amount = core::Decimal::parse(field(xml, "amnt"));
    return field(xml, "amntTp") == "C" ? -amount : amount;
  };
  const auto each = [&](const std::string& name, const auto& visit) {
    const std::regex block("<" + name + ">(.*?)</" + name + ">");
    for (std::sregex_iterator it(opening.begin(), opening.end(), block), end; it != end; ++it) visit((*it)[1].str());
  };
  struct Line {
    std::string account;
    core::Decimal amount;
    std::vector<core::Decimal> items;
  };
  std::map<std::string, Line> lines;  // by nr
  each("obLine", [&](const std::string& l) { lines[field(l, "nr")] = {field(l, "accID"), signed_of(l), {}}; });
  each("obSbLine", [&](const std::string& i) { lines[field(i, "obLineNr")].items.push_back(signed_of(i)); });
  std::map<std::string, std::array<core::Decimal, 4>> of;  // account: file debit, credit; parts debit, credit
  const auto add = [](core::Decimal& debit, core::Decimal& credit, const core::Decimal& amount) {
    (amount.is_negative() ? credit : debit) += amount.abs();
  };
  for (const auto& [nr, line] : lines) {
    auto& sums = of[line.account];
    add(sums[0], sums[1], line.amount);
    core::Decimal rest = line.amount;
    for (const auto& item : line.items) {
      add(sums[2], sums[3], item);
      rest -= item;
    }
    if (line.items.empty() || !rest.is_zero()) add(sums[2], sums[3], rest);
  }
  for (const auto& [account, sums] : of) {
    if (sums[0] == sums[2] && sums[1] == sums[3]) continue;
    auto& shown = columns[account];
    const auto slash = shown.find(" / ");
    const auto debit = core::Decimal::parse(shown.substr(0, slash)) - sums[0] + sums[2];
    const auto credit = core::Decimal::parse(shown.substr(slash + 3)) - sums[1] + sums[3];
    shown = debit.normalized().to_string() + " / " + credit.normalized().to_string();
  }
  return columns;
}

// Every figure times `factor`: the books of a file whose every amount is
// converted at one exact rate.
Figures scaled(const Figures& f, const core::Decimal& factor) {
  const auto times = [&](const std::string& amount) {
    return (core::Decimal::parse(amount) * factor).normalized().to_string();
  };
  Figures out;
  for (const auto& [from, into] : {std::pair{&f.trial, &out.trial}, std::pair{&f.debtors, &out.debtors},
                                   std::pair{&f.creditors, &out.creditors}, std::pair{&f.ageing, &out.ageing}}) {
    for (const auto& [key, amount] : *from) (*into)[key] = times(amount);
  }
  for (const auto& [account, shown] : f.columns) {
    const auto slash = shown.find(" / ");
    out.columns[account] = times(shown.substr(0, slash)) + " / " + times(shown.substr(slash + 3));
  }
  return out;
}

std::string last_day(XafWorld& w, const std::string& company, int year) {
  return query_text(w, fmt::format("SELECT MAX(end_date) FROM fiscal_periods WHERE company_id = '{}' AND "
                                   "fiscal_year = {} AND period_number >= 1",
                                   company, year));
}

TEST(XafRoundTripProperty, EveryFigureHoldsAfterEachYearIsExportedAndImported) {
  int controls_failed = 0;
  int controls_run = 0;
  int foreign_files = 0;
  int openings_changed = 0;
  int openings_of_both_signs = 0;  // with items of both signs on one account
  int mixed_bookings = 0;          // of several currencies, beside plain lines or of two foreign ones
  int third_currency_files = 0;    // into the pound books, with dollar bookings
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    const Shape& shape = kShapes[seed % kShapes.size()];
    SCOPED_TRACE(fmt::format("seed {} ({})", seed, shape.name));
    RoundTripWorld w;
    w.api.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES ('EUR', 'GBP', '2', "
               "'2000-01-01'), ('USD', 'GBP', '0.5', '2000-01-01')");
    make_years(w, "src", shape);
    w.make_chart("src");
    RandomBooks books(w, seed);
    books.year("src", kFirst);
    const int start = books.pick(0, 2);
    if (start == 0) w.close("src", kFirst);
    if (start == 1) books.typed_opening("src");
    books.year("src", kSecond);
    if (::testing::Test::HasFatalFailure()) return;

    const std::map<int, std::string> files{{kFirst, w.export_year("src", kFirst)},
                                           {kSecond, w.export_year("src", kSecond)}};
    // Each file as written, and with its foreign amounts signed by their
    // sides as another package writes them.
    int signed_lines = 0;
    enum class Written { AsIs, SignedBySide, OfMixedCurrencies };
    for (const auto& [copy, how] : {std::pair{"copy", Written::AsIs}, std::pair{"signed", Written::SignedBySide},
                                    std::pair{"mixed", Written::OfMixedCurrencies}}) {
      make_years(w, copy, shape);
      for (const auto& [year, file] : files) {
        const std::string written = how == Written::SignedBySide        ? signed_by_side(file)
                                    : how == Written::OfMixedCurrencies ? of_mixed_currencies(file, mixed_bookings)
                                                                        : file;
        if (how == Written::SignedBySide && written != file) ++signed_lines;
        const auto r = w.import_file(copy, written);
        ASSERT_EQ(r.status, 200) << copy << " " << year << ": " << r.body;
      }
      for (const int year : {kFirst, kSecond}) {
        auto source = w.figures("src", year);
        source.columns = columns_with_items(source.columns, files.at(year));
        const auto copied = w.figures(copy, year);
        EXPECT_EQ(copied, source) << copy << " " << year << "\nsource:\n" << describe(source) << "copy:\n"
                                  << describe(copied);
      }
      EXPECT_EQ(w.negative_lines(copy), "-") << copy;
      // The opening, changed unchanged and reversed like any booking.
      const auto [changed, reversed] = w.change_and_reverse_opening(copy, kSecond);
      if (changed != 0) {
        ++openings_changed;
        EXPECT_EQ(changed, 200) << copy;
        EXPECT_EQ(reversed, 200) << copy;
      }
      EXPECT_EQ(w.negative_lines(copy), "-") << copy;
    }
    foreign_files += signed_lines > 0 ? 1 : 0;

    // Into books of another base, the pound, beside a rate of the euro to it
    // of exactly 2 and a dollar rate that must not count: every booking,
    // whatever currency its lines state (the dollar, a third currency, or
    // the pound beside it in the mixed file), is booked at the file's
    // amounts converted at that one rate, so each figure is the source's
    // doubled.
    for (const auto& [copy, how] : {std::pair{"pounds", Written::AsIs}, std::pair{"pounds_mixed",
                                                                                  Written::OfMixedCurrencies}}) {
      make_years(w, copy, shape);
      w.api.set_setting(copy, "base_currency", "GBP");
      for (const auto& [year, file] : files) {
        int ignored = 0;
        const auto r = w.import_file(copy, how == Written::AsIs ? file : of_mixed_currencies(file, ignored));
        ASSERT_EQ(r.status, 200) << copy << " " << year << ": " << r.body;
        if (file.find("<curCode>USD</curCode>") != std::string::npos) ++third_currency_files;
      }
      for (const int year : {kFirst, kSecond}) {
        auto source = w.figures("src", year);
        source.columns = columns_with_items(source.columns, files.at(year));
        const auto expected = scaled(source, core::Decimal(2));
        const auto copied = w.figures(copy, year);
        EXPECT_EQ(copied, expected) << copy << " " << year << "\nexpected:\n" << describe(expected) << "copy:\n"
                                    << describe(copied);
      }
      EXPECT_EQ(w.negative_lines(copy), "-") << copy;
    }
    const std::string& second = files.at(kSecond);
    const auto opening = second.substr(0, second.find("</openingBalance>"));
    if (std::regex_search(opening, std::regex("<amntTp>C</amntTp>\\s*<custSupID>K"))) ++openings_of_both_signs;

    // The control: read without the opening's subledgers, a year that
    // starts with items open loses them.
    make_years(w, "control", shape);
    for (const auto& [year, file] : files) w.import_without_opening_items("control", file);
    if (files.at(kSecond).find("<obSbLine>") != std::string::npos) {
      ++controls_run;
      if (w.figures("control", kSecond) != w.figures("src", kSecond)) ++controls_failed;
    }

    // Each file alone into a company of every other shape.
    for (const auto& other : kShapes) {
      if (other.name == shape.name) continue;
      for (const auto& [year, file] : files) {
        const std::string company = fmt::format("{}{}", other.name, year);
        make_years(w, company, other);
        const auto r = w.import_file(company, file);
        ASSERT_EQ(r.status, 200) << company << ": " << r.body;
        const std::string end = last_day(w, "src", year);
        EXPECT_EQ(closing(w, company, end), closing(w, "src", end)) << company << " at " << end;
      }
    }
  }
  EXPECT_GT(foreign_files, 0);
  EXPECT_GT(mixed_bookings, 1);
  EXPECT_GT(third_currency_files, 0);
  EXPECT_GT(openings_changed, 0);
  EXPECT_GT(openings_of_both_signs, 0);
  EXPECT_GT(controls_run, 0);
  EXPECT_EQ(controls_failed, controls_run);
}

}  // namespace
}  // namespace morvinta::xaf_test
