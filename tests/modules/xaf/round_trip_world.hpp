/*
 * Sets up companies, books on them, exports and imports their years and boils the reports down to
 * figures that can be compared before and after. Most steps go through the HTTP routes with the
 * administrator's session; the chart is inserted with SQL, and the control import and the ageing
 * on a fixed day call the program directly. A company needs its periods and its chart before an
 * ordinary booking, because the booking looks up the stored period of its date. The figures are
 * normalised text in sorted maps, so two sets can be compared with == and printed for a failed
 * test.
 */
#pragma once
// Books written through the routes, exported per year and imported again:
// a small chart, bookings on relations and invoices, and the figures of the
// reports that must hold after the round trip.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <SQLiteCpp/Transaction.h>

#include "core/decimal.hpp"
#include "modules/reports/relation_reports.hpp"
#include "modules/xaf/import.hpp"
#include "schema_check.hpp"
#include "xaf_world.hpp"

namespace morvinta::xaf_test {

// The amount is decimal text and is sent as such. The empty defaults allow a line to be written
// with just its first three values; an absent relation or invoice goes out as null.
struct TripLine {
  std::string account, amount, side;  // side "Debit" or "Credit"
  std::optional<std::string> relation{}, invoice{};
};

// The figures a round trip keeps, each keyed by what it is of.
struct Figures {
  // Zero balances are left out, so an account at zero and an account that is missing compare as
  // equal.
  std::map<std::string, std::string> trial;      // account: balance
  // Keeps what the balance hides: an account with 100 debit and 100 credit is absent from trial
  // but stands here as "100 / 100".
  std::map<std::string, std::string> columns;    // account: "debit / credit"
  std::map<std::string, std::string> debtors;    // relation: balance
  std::map<std::string, std::string> creditors;  // relation: balance
  // A key looks like "debtors K1 bucket_0_30". The total is kept as a band of its own.
  std::map<std::string, std::string> ageing;     // "kind relation band": amount
  bool operator==(const Figures&) const = default;
};

// Brings amounts to one spelling, so that "121.00" and "121" compare as equal text. The tests for
// "0" in figures depend on this, since a report may write zero with decimals. The value must be a
// JSON string; a JSON number throws.
inline std::string canonical(const Json& value) {
  return core::Decimal::parse(value.get<std::string>()).normalized().to_string();
}

struct RoundTripWorld : XafWorld {
  // Works on a copy, so the session's own headers stay without the content type.
  harness::HeaderList json_headers() {
    auto h = admin_session;
    h.emplace("Content-Type", "application/json");
    return h;
  }
  harness::HttpResult post(const std::string& path, const Json& body) {
    return api.client().request("POST", path, body.dump(), json_headers());
  }
  Json report(const std::string& path) {
    const auto r = get("/api/v1/reports" + path);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    // With false as the third argument a body that isn't JSON gives a discarded value instead of
    // an exception. The status check above has then already recorded the path and the answer.
    return Json::parse(r.body, nullptr, false);
  }

  // A company of the given start month, with nothing in it.
  void make_company(const std::string& id, int start_month) {
    // An existing company is kept, so this may be called again with the same id to set another
    // start month.
    api.exec("INSERT OR IGNORE INTO companies (id, name) VALUES ('" + id + "', 'Company " + id + "')");
    // The month is sent as text: 4 goes out as "4".
    const auto r = post("/api/v1/settings?company_id=" + id,
                        {{"company_id", id}, {"key", "fiscal_year_start_month"}, {"value", std::to_string(start_month)}});
    EXPECT_EQ(r.status, 200) << r.body;
  }
  void make_periods(const std::string& id, int year) {
    const auto r = api.client().request("POST", fmt::format("/api/v1/periods?company_id={}&year={}", id, year), "",
                                        admin_session);
    EXPECT_EQ(r.status, 200) << r.body;
  }
  // The chart, journals, VAT code and relations the books use.
  void make_chart(const std::string& id) {
    // The accounts go in first because the VAT code below refers to 15010 and 15020.
    for (const auto& [account, type] : std::vector<std::pair<const char*, const char*>>{
             {"11000", "Balance"}, {"13000", "Balance"}, {"15010", "Balance"}, {"15020", "Balance"},
             {"16000", "Balance"}, {"20000", "Balance"}, {"99997", "Balance"}, {"99998", "Balance"},
             {"40000", "ProfitLoss"}, {"80000", "ProfitLoss"}}) {
      api.exec(fmt::format("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                           "('{}', '{}', 'Rekening {}', '{}')",
                           id, account, account, type));
    }
    for (const auto& [journal, type] : std::vector<std::pair<const char*, const char*>>{
             {"MEMO", "Memorial"}, {"VERKOOP", "Sales"}, {"INKOOP", "Purchase"}, {"BANK", "Bank"}, {"BEGIN", "Opening"}}) {
      api.exec(fmt::format("INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                           "('{}', '{}', 'Dagboek {}', '{}')",
                           id, journal, journal, type));
    }
    api.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, to_claim_account_id) "
             "VALUES ('" + id + "', 'H', 'Hoog', '21', '15010', '15020')");
    // The rows hold only an id and a name; nothing here marks a relation as debtor or creditor.
    for (const char* relation : {"K1", "K2", "K3", "S1", "S2"}) {
      api.exec(fmt::format("INSERT INTO relations (company_id, id, name) VALUES ('{}', '{}', 'Relatie {}')", id,
                           relation, relation));
    }
  }

  // The stored period that holds the day: fiscal year and number.
  std::pair<int, int> slot(const std::string& company, const std::string& date) {
    // Year and number come back as one text, such as "2024 3", because the helper is used for a
    // single value. Dates are compared as text, which works for the year-month-day form. Period 0,
    // the opening, is excluded, and if periods of several years hold the day the earliest year is
    // taken.
    const auto found = query_text(*this, "SELECT fiscal_year || ' ' || period_number FROM fiscal_periods WHERE "
                                         "company_id = '" + company + "' AND period_number >= 1 AND start_date <= '" +
                                             date + "' AND end_date >= '" + date + "' ORDER BY fiscal_year LIMIT 1");
    EXPECT_FALSE(found.empty()) << company << " holds no period of " << date;
    // Both stay 0 if the text doesn't start with a number, so a failed lookup returns {0, 0} after
    // the recorded failure.
    int year = 0, period = 0;
    std::sscanf(found.c_str(), "%d %d", &year, &period);
    return {year, period};
  }

  // Books through the booking route; an opening (period 0) of `opening_year`.
  void book(const std::string& company, const std::string& date, const std::string& journal,
            const std::string& description, const std::vector<TripLine>& lines,
            std::optional<std::pair<std::string, std::string>> currency = std::nullopt,
            std::optional<int> opening_year = std::nullopt) {
    // An opening takes its year from the caller and period 0, without looking up the date:
    // opening_year 2024 gives {2024, 0} even when the date falls outside every stored period.
    const auto [year, period] = opening_year ? std::pair{*opening_year, 0} : slot(company, date);
    // The lines start as an explicit array, so a booking without lines is sent as [] and not as
    // null.
    Json body{{"company_id", company}, {"id", 0},           {"journal_id", journal}, {"description", description},
              {"period_number", period}, {"fiscal_year", year}, {"date", date},         {"lines", Json::array()}};
    int nr = 0;
    for (const auto& l : lines) {
      // Lines are numbered from 1 in the order given, and each one repeats the booking's date and
      // description.
      body["lines"].push_back(Json{{"line_nr", ++nr},
                                   {"account_id", l.account},
                                   {"doc_ref", nullptr},
                                   {"effective_date", date},
                                   {"description", description},
                                   {"amount", l.amount},
                                   {"debit_credit", l.side},
                                   {"relation_id", l.relation ? Json(*l.relation) : Json(nullptr)},
                                   {"invoice_ref", l.invoice ? Json(*l.invoice) : Json(nullptr)}});
    }
    // Code and rate come as a pair, so neither can be sent without the other. Without a currency
    // both keys are left out of the body, not sent as null.
    if (currency) {
      body["currency"] = currency->first;
      body["exchange_rate"] = currency->second;
    }
    const auto r = post("/api/v1/journals/book?force=true&company_id=" + company, body);
    // ASSERT leaves only this function, and requires it to return void. The calling test goes on
    // unless it checks for the failure itself.
    ASSERT_EQ(r.status, 200) << body.dump() << ": " << r.body;
  }
  void close(const std::string& company, int year) {
    const auto r = api.client().request("POST", fmt::format("/api/v1/yearend/{}/close?company_id={}", year, company), "",
                                        admin_session);
    ASSERT_EQ(r.status, 200) << r.body;
  }

  // The year's audit file, held to the schema.
  std::string export_year(const std::string& company, int year) {
    // The bytes are returned as received, ready for import_file. The schema check also runs after
    // a wrong status, as EXPECT doesn't stop.
    const auto r = get(fmt::format("/api/v1/xaf/export?company_id={}&year={}", company, year));
    EXPECT_EQ(r.status, 200) << r.body;
    expect_valid_audit_file(r.body, fmt::format("{} {}", company, year));
    return r.body;
  }
  // Nothing is checked here, so a test can also expect a refusal.
  harness::HttpResult import_file(const std::string& company, const std::string& file) {
    return upload("/api/v1/xaf/import?company_id=" + company, file);
  }
  // The import with the opening's subledgers dropped, as an earlier build
  // read them: the control the round trip must tell apart.
  void import_without_opening_items(const std::string& company, const std::string& file) {
    // Calls the importer directly with the option set, without a request, so an error arrives as
    // an exception and not as a status.
    xaf::ImportOptions options;
    options.drop_opening_items = true;
    xaf::import_audit_file(api.pool(), file, company, "keep_existing", {}, options);
  }

  // The year's opening (its first period-0 booking) written back through
  // the change route as the detail route gives it, then reversed: both
  // answers. {0, 0} where the year has none.
  std::pair<int, int> change_and_reverse_opening(const std::string& company, int year) {
    // MIN without matching rows still yields one row, holding NULL, so "no opening" is not the
    // same as "no row". The check below takes both an empty text and "-" as none.
    const auto id = query_text(*this, fmt::format("SELECT MIN(id) FROM transactions WHERE company_id = '{}' AND "
                                                  "fiscal_year = {} AND period_number = 0",
                                                  company, year));
    if (id.empty() || id == "-") return {0, 0};
    const auto got = get(fmt::format("/api/v1/transactions/get?company_id={}&id={}", company, id));
    EXPECT_EQ(got.status, 200) << got.body;
    // The detail route's answer is sent back unaltered, so the two routes have to agree on the
    // form of a booking.
    const auto changed =
        api.client().request("PUT", "/api/v1/transactions/update?company_id=" + company, got.body, json_headers());
    EXPECT_EQ(changed.status, 200) << changed.body;
    // The id was read as text and is turned into a number for the body. The reversal is tried even
    // if the change was refused, so both statuses are real answers.
    const auto reversed = post("/api/v1/transactions/reverse?company_id=" + company,
                               Json{{"company_id", company}, {"id", std::stoll(id)}});
    EXPECT_EQ(reversed.status, 200) << reversed.body;
    return {changed.status, reversed.status};
  }
  // The company's stored lines that hold a negative amount.
  std::string negative_lines(const std::string& company) {
    // Amounts are tested as text by their leading minus sign. Each hit reads like "12/1 11000
    // Debit -5.00", and hits are joined with commas.
    return query_text(*this, "SELECT group_concat(transaction_id || '/' || line_nr || ' ' || account_id || ' ' || "
                             "debit_credit || ' ' || amount) FROM transaction_lines WHERE company_id = '" + company +
                                 "' AND amount LIKE '-%'");
  }

  // The ageing as the report gives it on `day`.
  Json ageing_on(const std::string& company, int year, const std::string& kind, const core::Date& day) {
    // The lease is declared before the transaction and so destroyed after it: the transaction ends
    // before the connection is given back. A deferred transaction takes no lock until the first
    // read, and from then on the report's queries see one state of the database.
    auto lease = api.pool().acquire();
    SQLite::Transaction read(lease.db(), SQLite::TransactionBehavior::DEFERRED);
    return reports::ageing(lease, company, year, kind, day);
  }

  // The figures of the year; the ageing against today, or against `aged_on`.
  Figures figures(const std::string& company, int year, std::optional<core::Date> aged_on = std::nullopt) {
    Figures f;
    const std::string q = fmt::format("?company_id={}&fiscal_year={}", company, year);
    const Json trial = report("/trial-balance" + q);
    for (const auto& l : trial["lines"]) {
      const auto account = l["account_id"].get<std::string>();
      const auto balance = canonical(l["balance"]);
      if (balance != "0") f.trial[account] = balance;
      const auto debit = canonical(l["debit"]);
      const auto credit = canonical(l["credit"]);
      // Either side is enough to keep the account: a debit of 121 without credit is stored as "121
      // / 0".
      if (debit != "0" || credit != "0") f.columns[account] = debit + " / " + credit;
    }
    // Each kind is paired with the map it fills, and its name also serves as the report's path,
    // the ageing type and the start of the ageing key.
    for (const auto& [kind, into] : {std::pair{"debtors", &f.debtors}, std::pair{"creditors", &f.creditors}}) {
      const Json open = report(std::string("/") + kind + q);
      for (const auto& item : open["items"]) {
        (*into)[item["relation_id"].get<std::string>()] = canonical(item["balance"]);
      }
      // A fixed day goes past the route to ageing_on; both ways give the same "items" structure.
      // Pass aged_on when the expected bands must not depend on the day the test runs.
      const Json aged = aged_on ? ageing_on(company, year, kind, *aged_on)
                                : report(std::string("/aging") + q + "&type=" + kind);
      for (const auto& item : aged["items"]) {
        for (const char* band : {"bucket_0_30", "bucket_31_60", "bucket_61_90", "bucket_90_plus", "total"}) {
          const auto amount = canonical(item[band]);
          // Empty bands are left out, so a relation whose whole balance of 121 is in one band
          // gives two entries, that band and the total.
          if (amount != "0") f.ageing[fmt::format("{} {} {}", kind, item["relation_id"].get<std::string>(), band)] = amount;
        }
      }
    }
    return f;
  }
};

// One line per part, such as "trial: 11000=121 80000=-121". The maps are sorted, so equal figures
// give equal text and a difference is easy to spot in a failure message.
inline std::string describe(const Figures& f) {
  std::string out;
  for (const auto& [name, part] : {std::pair{"trial", &f.trial}, std::pair{"columns", &f.columns},
                                   std::pair{"debtors", &f.debtors},
                                   std::pair{"creditors", &f.creditors}, std::pair{"ageing", &f.ageing}}) {
    out += std::string(name) + ":";
    for (const auto& [k, v] : *part) out += " " + k + "=" + v;
    out += "\n";
  }
  return out;
}

}  // namespace morvinta::xaf_test
