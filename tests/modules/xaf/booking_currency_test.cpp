// A booking keeps the currency it was booked in, whatever base is set since,
// and every reader says the same of it: its stored name, the invoice, the
// revaluation and the audit file (held to the schema, and imported again
// with the trial balance it was written from).
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "round_trip_world.hpp"
#include "support/books_balance.hpp"

namespace morvinta::xaf_test::booking_currency_test {
namespace {

std::string flat(const std::string& xml) { return std::regex_replace(xml, std::regex(">\\s+<"), "><"); }

std::string element(const std::string& xml, const std::string& name) {
  std::smatch m;
  return std::regex_search(xml, m, std::regex("<" + name + ">([^<]*)</" + name + ">")) ? m[1].str() : "";
}

// What each reader says of the books at one moment.
struct Seen {
  std::string stored;     // each sale: its stored currency, rate and base amount of its first line
  std::string invoices;   // each sale: its invoice's currency and amount due
  std::string revalued;   // the currencies of the items the revaluation finds
  std::string header;     // the audit file's curCode
  std::string stating;    // the currencies its booking lines state beside their amounts
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "stored {" << s.stored << "} invoices {" << s.invoices << "} revalued {" << s.revalued
             << "} header " << s.header << " stating {" << s.stating << "}";
}

struct Books : RoundTripWorld {
  std::string id_of(const std::string& company, const std::string& description) {
    return query_text(*this, "SELECT id FROM transactions WHERE company_id = '" + company + "' AND description = '" +
                                 description + "'");
  }
  std::string stored(const std::string& company) {
    return query_text(*this, "SELECT group_concat(shown, '; ') FROM (SELECT t.description || ': ' || t.currency || "
                             "' ' || COALESCE(t.exchange_rate, '-') || ' ' || COALESCE(l.base_amount, '-') AS shown "
                             "FROM transactions t JOIN transaction_lines l ON l.company_id = t.company_id AND "
                             "l.transaction_id = t.id AND l.line_nr = 1 WHERE t.company_id = '" + company +
                                 "' ORDER BY t.description)");
  }
  Seen seen(const std::string& company, const std::string& file) {
    Seen s;
    s.stored = stored(company);
    for (const std::string sale : {"foreign sale", "plain sale"}) {
      const auto r = get("/api/v1/ubl?company_id=" + company + "&id=" + id_of(company, sale));
      EXPECT_EQ(r.status, 200) << sale << ": " << r.body;
      std::smatch m;
      const std::string body = r.body;
      const bool due = std::regex_search(body, m, std::regex("<cbc:PayableAmount currencyID=\"([A-Z]+)\">([0-9.]+)<"));
      s.invoices += (s.invoices.empty() ? "" : "; ") + sale + ": " + element(body, "cbc:DocumentCurrencyCode") +
                    (due ? " " + m[1].str() + " " + m[2].str() : " none due");
    }
    const auto preview = get("/api/v1/currency/revalue/preview?company_id=" + company + "&year=2026&period=3");
    EXPECT_EQ(preview.status, 200) << preview.body;
    const Json items = Json::parse(preview.body)["items"];
    for (const auto& item : items) {
      s.revalued += (s.revalued.empty() ? "" : " ") + item["currency"].get<std::string>();
    }
    s.header = element(file, "curCode");
    const std::string text = flat(file);
    std::set<std::string> stating;
    std::smatch found;
    for (auto at = text.cbegin(); std::regex_search(at, text.cend(), found, std::regex("<currency><curCode>([A-Z]+)<"));
         at = found.suffix().first) {
      stating.insert(found[1].str());
    }
    for (const auto& code : stating) s.stating += (s.stating.empty() ? "" : " ") + code;
    return s;
  }
};

// Under a base of the euro, of the dollar, and of a company's own (pound),
// a sale booked without a currency and a sale in another currency, before
// and after the base changes: the sale without one is stored under the base
// of its day and stays so, is invoiced in it and never revalued; the other
// keeps its currency, rate and base amounts, and is revalued while its
// currency is foreign to the base. The audit file names the base of the
// day, and the lines of a sale in another currency state it; imported
// again, it holds the same trial balance and the same currencies. A sale
// changed as it reads after the base changed keeps its currency too.
TEST(BookingCurrency, ABookingKeepsItsCurrencyWhateverBaseIsSetSince) {
  struct Rate {
    std::string from, to, rate;
  };
  struct Case {
    std::string name;
    std::string installation_base, own_base;  // own_base "" for none
    std::string other, booked_at;             // the foreign sale's currency and rate
    std::vector<Rate> rates;                  // on 2026-03-31
    std::string then_installation_base, then_own_base;
    Seen before, after;
    std::string copies_before, copies_after;  // the copy's sales as stored
  };
  const std::vector<Case> cases{
      {"a base of the euro, then of the dollar", "EUR", "", "USD", "0.95", {{"USD", "EUR", "1.00"}}, "USD", "",
       {"foreign sale: USD 0.95 114.95; plain sale: EUR - -", "foreign sale: USD USD 121.00; plain sale: EUR EUR 121.00",
        "USD", "EUR", "USD"},
       {"foreign sale: USD 0.95 114.95; plain sale: EUR - -", "foreign sale: USD USD 121.00; plain sale: EUR EUR 121.00",
        "", "USD", "EUR"},
       "foreign sale: USD 0.95 114.95; plain sale: EUR - -", "foreign sale: USD - -; plain sale: EUR - -"},
      {"a base of the dollar, then of the euro", "USD", "", "EUR", "1.10", {{"EUR", "USD", "1.20"}}, "EUR", "",
       {"foreign sale: EUR 1.10 133.10; plain sale: USD - -", "foreign sale: EUR EUR 121.00; plain sale: USD USD 121.00",
        "EUR", "USD", "EUR"},
       {"foreign sale: EUR 1.10 133.10; plain sale: USD - -", "foreign sale: EUR EUR 121.00; plain sale: USD USD 121.00",
        "", "EUR", "USD"},
       "foreign sale: EUR 1.1 133.10; plain sale: USD - -", "foreign sale: EUR - -; plain sale: USD - -"},
      // The pound has rates to the euro: a sale of the company's base is
      // still never valued as foreign.
      {"a company's own base of the pound, then the installation's euro", "EUR", "GBP", "USD", "0.80",
       {{"USD", "GBP", "0.85"}, {"GBP", "EUR", "1.17"}, {"USD", "EUR", "0.95"}}, "EUR", "",
       {"foreign sale: USD 0.80 96.80; plain sale: GBP - -", "foreign sale: USD USD 121.00; plain sale: GBP GBP 121.00",
        "USD", "GBP", "USD"},
       {"foreign sale: USD 0.80 96.80; plain sale: GBP - -", "foreign sale: USD USD 121.00; plain sale: GBP GBP 121.00",
        "USD", "EUR", "GBP USD"},
       "foreign sale: USD 0.8 96.80; plain sale: GBP - -", "foreign sale: USD 0.8 96.80; plain sale: GBP - -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Books w;
    w.api.set_setting("default", "base_currency", c.installation_base);
    for (const std::string company : {"src", "copy1", "copy2"}) {
      w.make_company(company, 1);
      w.make_chart(company);
      w.make_periods(company, 2026);
      w.api.exec("UPDATE companies SET tax_ident = 'NL999999999B01' WHERE id = '" + company + "'");
    }
    for (const std::string company : {"src", "copy1"}) {
      if (!c.own_base.empty()) w.api.set_setting(company, "base_currency", c.own_base);
    }
    for (const auto& r : c.rates) {
      w.api.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES ('" + r.from + "', '" +
                 r.to + "', '" + r.rate + "', '2026-03-31')");
    }
    const auto sale = [](const std::string& invoice) {
      return std::vector<TripLine>{
          {"13000", "121.00", "Debit", "K1", invoice}, {"80000", "100.00", "Credit"}, {"15010", "21.00", "Credit"}};
    };
    w.book("src", "2026-02-10", "VERKOOP", "plain sale", sale("F1"));
    w.book("src", "2026-02-11", "VERKOOP", "foreign sale", sale("F2"), std::pair{c.other, c.booked_at});
    const auto trial = w.figures("src", 2026).trial;

    const std::string before = w.export_year("src", 2026);
    EXPECT_EQ(w.seen("src", before), c.before);
    auto r = w.import_file("copy1", before);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(w.stored("copy1"), c.copies_before);
    EXPECT_EQ(w.figures("copy1", 2026).trial, trial);

    w.api.set_setting("default", "base_currency", c.then_installation_base);
    w.api.set_setting("src", "base_currency", c.then_own_base);
    // Each sale changed as it reads (a new description) keeps its currency.
    for (const std::string sale : {"plain sale", "foreign sale"}) {
      auto read = w.get("/api/v1/transactions/get?company_id=src&id=" + w.id_of("src", sale));
      ASSERT_EQ(read.status, 200) << read.body;
      const auto r = w.api.client().request("PUT", "/api/v1/transactions/update?company_id=src", read.body,
                                            w.json_headers());
      ASSERT_EQ(r.status, 200) << sale << ": " << r.body;
    }
    const std::string after = w.export_year("src", 2026);
    EXPECT_EQ(w.seen("src", after), c.after);
    EXPECT_EQ(w.figures("src", 2026).trial, trial);  // nothing booked is renamed or valued anew
    r = w.import_file("copy2", after);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(w.stored("copy2"), c.copies_after);
    EXPECT_EQ(w.figures("copy2", 2026).trial, trial);
  }
}

// The golden sale with each of its two lines stating a currency (none
// where empty): 100.00 of another, its own 121.00 of the file's.
std::string sale_stating(const std::string& first, const std::string& second) {
  const auto stating = [](const std::string& code) {
    return code.empty() ? std::string()
                        : "\n            <currency><curCode>" + code + "</curCode><curAmnt>" +
                              (code == "EUR" ? "121.00" : "100.00") + "</curAmnt></currency>";
  };
  std::string text = replaced(kGoldenText, "<custSupID>D1001</custSupID>\n          </trLine>",
                              "<custSupID>D1001</custSupID>" + stating(first) + "\n          </trLine>");
  return replaced(text, "<amntTp>C</amntTp>\n          </trLine>", "<amntTp>C</amntTp>" + stating(second) + "\n          </trLine>");
}

// The golden file with its ledger and its one booking made of `lines`
// (account, amount, side, and what follows amntTp: a relation, an invoice,
// a currency the line states).
struct FileLine {
  std::string account, amount, side, stated;
};
std::string file_of(const std::vector<FileLine>& lines) {
  std::string text = kGoldenText;
  const auto ledger_at = text.find("<generalLedger>");
  const auto ledger_end = text.find("</generalLedger>");
  std::string ledger = "<generalLedger>";
  for (const auto& [id, type] : {std::pair{"1100", "B"}, {"1300", "B"}, {"7000", "P"}, {"8000", "P"}}) {
    ledger += fmt::format("<ledgerAccount><accID>{}</accID><accDesc>Rekening {}</accDesc><accTp>{}</accTp>"
                          "</ledgerAccount>", id, id, type);
  }
  text.replace(ledger_at, ledger_end - ledger_at, ledger);
  const auto first = text.find("<trLine>");
  const auto last = text.rfind("</trLine>") + std::string("</trLine>").size();
  std::string written;
  int nr = 0;
  for (const auto& l : lines) {
    written += fmt::format("<trLine><nr>{}</nr><accID>{}</accID><docRef>M1</docRef><effDate>2024-01-15</effDate>"
                           "<desc>Inkoop</desc><amnt>{}</amnt><amntTp>{}</amntTp>{}</trLine>",
                           ++nr, l.account, l.amount, l.side, l.stated);
  }
  text.replace(first, last - first, written);
  const auto debit = std::string("<totalDebit>121.00</totalDebit>"), credit = std::string("<totalCredit>121.00</totalCredit>");
  text = replaced(replaced(text, debit, "<totalDebit>105.00</totalDebit>"), credit, "<totalCredit>105.00</totalCredit>");
  return replaced(text, "<linesCount>2</linesCount>", "<linesCount>" + std::to_string(lines.size()) + "</linesCount>");
}

std::string stating(const std::string& code, const std::string& amount) {
  return "<currency><curCode>" + code + "</curCode><curAmnt>" + amount + "</curAmnt></currency>";
}

// In an audit file every line's amnt is in the file's currency, and a line
// states its own foreign amount beside it: a foreign purchase with its
// costs beside it states a currency on some lines and none on others. Such
// a booking, or one of two foreign currencies, is booked in the file's
// currency at the file's amounts, each account as the file sums it, the
// foreign amounts the store cannot hold named in the warnings; lines all
// in one currency are a booking of that currency, and lines naming the
// file's own lose nothing and say nothing.
TEST(BookingCurrency, ABookingWhoseLinesStateSeveralCurrenciesIsBookedAtTheFilesAmounts) {
  struct Case {
    std::string name;
    std::vector<FileLine> lines;
    std::string stored;   // each line: currency, amount, side, base amount
    std::string warning;  // "" for none
  };
  const std::string cust = "<custSupID>D1001</custSupID><invRef>F1</invRef>";
  const std::vector<Case> cases{
      {"dollars beside plain lines",
       {{"1100", "95.00", "D", stating("USD", "100.00")},
        {"1300", "95.00", "C", cust + stating("USD", "100.00")},
        {"7000", "10.00", "D", ""},
        {"1100", "10.00", "C", ""}},
       "EUR 95.00 Debit -;EUR 95.00 Credit -;EUR 10.00 Debit -;EUR 10.00 Credit -",
       "Booking VK 42 states its lines in more than one currency: it is booked in EUR, the file's currency, at the "
       "file's amounts; the amounts its lines state in another currency are not kept (line 1 USD 100.00, line 2 USD "
       "100.00)"},
      {"dollars and pounds",
       {{"1100", "95.00", "D", stating("USD", "100.00")},
        {"1300", "95.00", "C", cust + stating("GBP", "81.20")},
        {"7000", "10.00", "D", stating("GBP", "8.55")},
        {"1100", "10.00", "C", stating("USD", "10.53")}},
       "EUR 95.00 Debit -;EUR 95.00 Credit -;EUR 10.00 Debit -;EUR 10.00 Credit -",
       "Booking VK 42 states its lines in more than one currency: it is booked in EUR, the file's currency, at the "
       "file's amounts; the amounts its lines state in another currency are not kept (line 1 USD 100.00, line 2 GBP "
       "81.20, line 3 GBP 8.55, line 4 USD 10.53)"},
      {"every line in dollars",
       {{"1100", "95.00", "D", stating("USD", "100.00")},
        {"1300", "95.00", "C", cust + stating("USD", "100.00")},
        {"7000", "10.00", "D", stating("USD", "10.53")},
        {"1100", "10.00", "C", stating("USD", "10.53")}},
       "USD 100.00 Debit 95.00;USD 100.00 Credit 95.00;USD 10.53 Debit 10.00;USD 10.53 Credit 10.00", ""},
      {"the file's currency named beside plain lines",
       {{"1100", "95.00", "D", stating("EUR", "95.00")},
        {"1300", "95.00", "C", cust},
        {"7000", "10.00", "D", stating("EUR", "10.00")},
        {"1100", "10.00", "C", ""}},
       "EUR 95.00 Debit -;EUR 95.00 Credit -;EUR 10.00 Debit -;EUR 10.00 Credit -", ""},
  };
  XafWorld w;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string company = "co" + std::to_string(&c - cases.data());
    const auto r = w.upload("/api/v1/xaf/import?company_id=" + company, file_of(c.lines));
    ASSERT_EQ(r.status, 200) << r.body;
    const Json warnings = Json::parse(r.body).value("warnings", Json::array());
    const bool warned = std::any_of(warnings.begin(), warnings.end(), [&](const Json& x) {
      return x.is_string() && x.get<std::string>() == c.warning;
    });
    EXPECT_EQ(warned, !c.warning.empty()) << r.body;
    if (c.warning.empty()) {
      for (const auto& x : warnings) EXPECT_EQ(x.get<std::string>().find("more than one currency"), std::string::npos);
    }
    const std::string of_company = " FROM transaction_lines l JOIN transactions t ON t.company_id = l.company_id AND "
                                   "t.id = l.transaction_id WHERE t.company_id = '" + company + "'";
    EXPECT_EQ(query_text(w, "SELECT t.currency || ' ' || l.amount || ' ' || l.debit_credit || ' ' || "
                            "COALESCE(l.base_amount, '-')" + of_company + " ORDER BY l.line_nr"),
              c.stored);
    // Each account as the file sums it: 1100 85.00 debit, 1300 95.00
    // credit, 7000 10.00 debit.
    EXPECT_EQ(query_text(w, "SELECT l.account_id || ' ' || decimal_sum(CASE l.debit_credit WHEN 'Debit' THEN "
                            "COALESCE(l.base_amount, l.amount) ELSE '-' || COALESCE(l.base_amount, l.amount) END)" +
                                of_company + " GROUP BY l.account_id ORDER BY l.account_id"),
              "1100 85.00;1300 -95.00;7000 10.00");
    const auto faults = harness::books_balance_faults(w.api, w.admin_session);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  }
}

// A file's amnt are its books' figures in the file's currency: every
// booking's base amounts are those, converted at the rate table's rate of
// the file's currency to the company's base where the two differ, whatever
// currency its lines state, both ways (a euro file into pound books, a
// pound file into euro books). Lines all in another currency keep their
// own amounts where they balance and the books can hold them; otherwise
// the booking is booked at the file's amounts and the warnings name the
// amounts not kept. Lines all in the base, in a file of another currency,
// are a booking of the base at the file's amounts converted. Where the
// table has no rate of the pair the file is refused naming both, and
// nothing is written.
TEST(BookingCurrency, EveryBookingsBaseAmountsAreTheFilesAmountsInTheCompanysBase) {
  struct Case {
    std::string name, base, header;
    std::vector<FileLine> lines;
    std::string stored;   // each line: currency, amount, side, base amount; or the refusal
    std::string warning;  // "" for none
  };
  const auto four = [](const std::string& big, const std::string& small, const std::string& code) {
    const auto own = [&](const std::string& amount) { return code.empty() ? std::string() : stating(code, amount); };
    return std::vector<FileLine>{{"1100", "95.00", "D", own(big)},
                                 {"1300", "95.00", "C", "<custSupID>D1001</custSupID><invRef>F1</invRef>" + own(big)},
                                 {"7000", "10.00", "D", own(small)},
                                 {"1100", "10.00", "C", own(small)}};
  };
  const std::vector<Case> cases{
      {"a euro file of dollars into pound books", "GBP", "EUR", four("100.00", "10.53", "USD"),
       "USD 100.00 Debit 80.75;USD 100.00 Credit 80.75;USD 10.53 Debit 8.50;USD 10.53 Credit 8.50", ""},
      {"a pound file of dollars into euro books", "EUR", "GBP", four("100.00", "10.53", "USD"),
       "USD 100.00 Debit 111.15;USD 100.00 Credit 111.15;USD 10.53 Debit 11.70;USD 10.53 Credit 11.70", ""},
      {"a pound file of dollars into pound books", "GBP", "GBP", four("100.00", "10.53", "USD"),
       "USD 100.00 Debit 95.00;USD 100.00 Credit 95.00;USD 10.53 Debit 10.00;USD 10.53 Credit 10.00", ""},
      {"a euro file of plain lines into pound books", "GBP", "EUR", four("", "", ""),
       "EUR 95.00 Debit 80.75;EUR 95.00 Credit 80.75;EUR 10.00 Debit 8.50;EUR 10.00 Credit 8.50", ""},
      {"a pound file of plain lines into euro books", "EUR", "GBP", four("", "", ""),
       "GBP 95.00 Debit 111.15;GBP 95.00 Credit 111.15;GBP 10.00 Debit 11.70;GBP 10.00 Credit 11.70", ""},
      {"a pound file of euro lines into euro books", "EUR", "GBP", four("111.15", "11.70", "EUR"),
       "EUR 111.15 Debit -;EUR 111.15 Credit -;EUR 11.70 Debit -;EUR 11.70 Credit -",
       "Booking VK 42 states its lines in EUR, this company's base currency: it is booked at the file's amounts in "
       "GBP converted to EUR, as the file's other bookings are; the amounts its lines state are not kept (line 1 "
       "EUR 111.15, line 2 EUR 111.15, line 3 EUR 11.70, line 4 EUR 11.70)"},
      {"dollars a cent apart", "EUR", "EUR",
       {{"1100", "105.00", "D", stating("USD", "111.11")},
        {"8000", "52.50", "C", stating("USD", "55.55")},
        {"8000", "52.50", "C", stating("USD", "55.55")}},
       "EUR 105.00 Debit -;EUR 52.50 Credit -;EUR 52.50 Credit -",
       "Booking VK 42 states its lines in USD at amounts that do not balance (debit 111.11, credit 111.10): it is "
       "booked in EUR, the file's currency, at the file's amounts; the amounts its lines state are not kept (line 1 "
       "USD 111.11, line 2 USD 55.55, line 3 USD 55.55)"},
      {"dollars a cent apart into pound books", "GBP", "EUR",
       {{"1100", "105.00", "D", stating("USD", "111.11")},
        {"8000", "52.50", "C", stating("USD", "55.55")},
        {"8000", "52.50", "C", stating("USD", "55.55")}},
       "EUR 105.00 Debit 89.24;EUR 52.50 Credit 44.62;EUR 52.50 Credit 44.62",
       "Booking VK 42 states its lines in USD at amounts that do not balance (debit 111.11, credit 111.10): it is "
       "booked in EUR, the file's currency, at the file's amounts; the amounts its lines state are not kept (line 1 "
       "USD 111.11, line 2 USD 55.55, line 3 USD 55.55)"},
      {"yen with places", "EUR", "EUR", four("15000.5", "1500.5", "JPY"),
       "EUR 95.00 Debit -;EUR 95.00 Credit -;EUR 10.00 Debit -;EUR 10.00 Credit -",
       "Booking VK 42 states its lines in JPY at amounts the books cannot hold in it (no ISO 4217 code, or more "
       "places than it has): it is booked in EUR, the file's currency, at the file's amounts; the amounts its lines "
       "state are not kept (line 1 JPY 15000.5, line 2 JPY 15000.5, line 3 JPY 1500.5, line 4 JPY 1500.5)"},
      {"a dollar file into pound books, no rate of the pair", "GBP", "USD", four("", "", ""),
       "The audit file's amounts are in USD and this company's books in GBP, and no exchange rate of USD to GBP is "
       "known on or before 2024-01-15: add the rates of USD to GBP and import it again, or, while company 'co9' "
       "holds no bookings, give it the base currency USD first",
       ""},
  };
  XafWorld w;
  w.api.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES ('EUR', 'GBP', '0.85', "
             "'2024-01-01'), ('GBP', 'EUR', '1.17', '2024-01-01')");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string company = "co" + std::to_string(&c - cases.data());
    w.api.add_company(company);
    if (c.base != "EUR") w.api.set_setting(company, "base_currency", c.base);
    const auto before = w.books_state(company);
    const auto file = replaced(file_of(c.lines), "<curCode>EUR</curCode>", "<curCode>" + c.header + "</curCode>");
    const auto r = w.upload("/api/v1/xaf/import?company_id=" + company, file);
    if (c.stored.rfind("The audit file", 0) == 0) {
      EXPECT_EQ(r.status, 400) << r.body;
      EXPECT_EQ(r.json().value("error", ""), c.stored);
      EXPECT_EQ(w.books_state(company), before);
      continue;
    }
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().value("warnings", Json::array()), c.warning.empty() ? Json::array() : Json::array({c.warning}));
    const std::string of_company = " FROM transaction_lines l JOIN transactions t ON t.company_id = l.company_id AND "
                                   "t.id = l.transaction_id WHERE t.company_id = '" + company + "'";
    EXPECT_EQ(query_text(w, "SELECT t.currency || ' ' || l.amount || ' ' || l.debit_credit || ' ' || "
                            "COALESCE(l.base_amount, '-')" + of_company + " ORDER BY l.line_nr"),
              c.stored);
    const auto faults = harness::books_balance_faults(w.api, w.admin_session);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  }
}

// An opening of 100.00 on the debtors' account in items of 33.33, 33.33
// and 33.34, in a file whose amounts are in another currency than the
// books': the items' base amounts sum to the line converted as one amount
// (95.00 at 0.95, 117.00 at 1.17), the cent the rounding of the items
// leaves going to the item whose product lies furthest from its rounding
// (the first of equals), and the opening balances in the base currency.
TEST(BookingCurrency, AForeignOpeningsItemsSumToTheirConvertedLine) {
  struct Case {
    std::string currency, rate;
    std::string items, line;  // the items' base amounts by invoice; the account's converted opening
  };
  const std::vector<Case> cases{
      {"USD", "0.95", "B1 31.67;B2 31.66;B3 31.67", "95.00"},
      {"GBP", "1.17", "B1 38.99;B2 39.00;B3 39.01", "117.00"},
      {"CHF", "1.0633", "B1 35.44;B2 35.44;B3 35.45", "106.33"},
  };
  XafWorld w;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.currency);
    const std::string company = "co" + c.currency;
    w.api.exec("INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES ('" + c.currency +
               "', 'EUR', '" + c.rate + "', '2024-01-01')");
    std::string items;
    int nr = 0;
    for (const char* amount : {"33.33", "33.33", "33.34"}) {
      items += fmt::format("<obSbLine><nr>{0}</nr><obLineNr>1</obLineNr><desc>Beginbalans</desc><amnt>{1}</amnt>"
                           "<amntTp>D</amntTp><custSupID>D1001</custSupID><invRef>B{0}</invRef></obSbLine>",
                           ++nr, amount);
    }
    const std::string file = replaced(
        replaced(declaring_opening_accounts(kGoldenText), "<curCode>EUR</curCode>", "<curCode>" + c.currency + "</curCode>"),
        "    <transactions>\n",
        "    <openingBalance><opBalDate>2024-01-01</opBalDate><opBalDesc>Beginbalans 2024</opBalDesc><linesCount>2"
        "</linesCount><totalDebit>100.00</totalDebit><totalCredit>100.00</totalCredit>"
        "<obLine><nr>1</nr><accID>1300</accID><amnt>100.00</amnt><amntTp>D</amntTp></obLine>"
        "<obLine><nr>2</nr><accID>0500</accID><amnt>100.00</amnt><amntTp>C</amntTp></obLine>"
        "<obSubledgers><obSubledger><sbType>CU</sbType><sbDesc>Debiteuren</sbDesc><linesCount>3</linesCount>"
        "<totalDebit>100.00</totalDebit><totalCredit>0.00</totalCredit>" + items +
            "</obSubledger></obSubledgers></openingBalance>\n    <transactions>\n");
    const auto r = w.upload("/api/v1/xaf/import?company_id=" + company, file);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string opening = "FROM transaction_lines l JOIN transactions t ON t.company_id = l.company_id AND t.id = "
                                "l.transaction_id WHERE t.company_id = '" + company + "' AND t.period_number = 0";
    EXPECT_EQ(query_text(w, "SELECT l.invoice_ref || ' ' || l.base_amount " + opening +
                                " AND l.account_id = '1300' ORDER BY l.invoice_ref"),
              c.items);
    EXPECT_EQ(query_text(w, "SELECT decimal_sum(l.base_amount) " + opening + " AND l.account_id = '1300'"), c.line);
    EXPECT_EQ(query_text(w, "SELECT l.base_amount " + opening + " AND l.account_id = '0500'"), c.line);
    EXPECT_EQ(query_text(w, "SELECT DISTINCT t.currency || ' ' || t.exchange_rate " + opening), c.currency + " " + c.rate);
  }
}

}  // namespace
}  // namespace morvinta::xaf_test::booking_currency_test
