// One worked year of a partnership through the routes (sales at 21 % and
// 9 %, an EU supply, VAT shifted onto the buyer, a margin sale, a fixed
// asset, a correction in a later period), closed, and a second year. Every
// figure the readers of balances give is compared with figures summed here
// from the bookings themselves: the ledger balance route, the trial balance,
// the custom report, the balance sheet and the profit and loss, the annual
// report data set, the audit file, the year status, the OB worksheet and
// the next year's opening.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/decimal.hpp"
#include "reports_world.hpp"
#include "support/books_balance.hpp"
#include "support/multipart_form.hpp"

namespace morvinta::reports_test {
namespace {

using core::Decimal;

struct Entry {
  const char* account;
  const char* amount;
  char side;  // 'D' or 'C'
};

struct Booking {
  int year;
  int period;
  const char* date;
  const char* journal;
  const char* description;
  std::vector<Entry> lines;
};

// The worked year 2025 and the start of 2026.
const std::vector<Booking> kBookings = {
    {2025, 1, "2025-01-06", "MEMO", "Inbreng vennoten", {{"11000", "10000.00", 'D'}, {"20000", "10000.00", 'C'}}},
    {2025, 2, "2025-02-10", "VERKOOP", "Verkoop 21%",
     {{"13000", "1210.00", 'D'}, {"80000", "1000.00", 'C'}, {"15010", "210.00", 'C'}}},
    {2025, 3, "2025-03-12", "VERKOOP", "Verkoop 9%",
     {{"13000", "545.00", 'D'}, {"80001", "500.00", 'C'}, {"15020", "45.00", 'C'}}},
    {2025, 4, "2025-04-08", "VERKOOP", "Levering binnen de EU", {{"13000", "2000.00", 'D'}, {"80003", "2000.00", 'C'}}},
    {2025, 5, "2025-05-20", "INKOOP", "Dienst met verlegde BTW",
     {{"40100", "500.00", 'D'}, {"15200", "105.00", 'D'}, {"15620", "105.00", 'C'}, {"16000", "500.00", 'C'}}},
    {2025, 6, "2025-06-02", "INKOOP", "Inkoop margegoed", {{"40000", "800.00", 'D'}, {"11000", "800.00", 'C'}}},
    // Sold for 1210.00: the VAT is 21/121 of the margin of 410.00.
    {2025, 6, "2025-06-14", "VERKOOP", "Verkoop margegoed",
     {{"11000", "1210.00", 'D'}, {"80000", "1138.84", 'C'}, {"15010", "71.16", 'C'}}},
    {2025, 7, "2025-07-01", "INKOOP", "Machine",
     {{"02000", "4000.00", 'D'}, {"15200", "840.00", 'D'}, {"16000", "4840.00", 'C'}}},
    {2025, 9, "2025-09-30", "INKOOP", "Huur",
     {{"43100", "1500.00", 'D'}, {"15200", "315.00", 'D'}, {"11000", "1815.00", 'C'}}},
    // The sale of February corrected in October.
    {2025, 10, "2025-10-15", "VERKOOP", "Creditnota februari",
     {{"80000", "200.00", 'D'}, {"15010", "42.00", 'D'}, {"13000", "242.00", 'C'}}},
    {2025, 11, "2025-11-05", "BANK", "Ontvangsten", {{"11000", "2968.00", 'D'}, {"13000", "2968.00", 'C'}}},
    {2025, 12, "2025-12-20", "BANK", "Betaling machine", {{"16000", "4840.00", 'D'}, {"11000", "4840.00", 'C'}}},
    {2025, 12, "2025-12-31", "MEMO", "Afschrijving machine", {{"48000", "400.00", 'D'}, {"02100", "400.00", 'C'}}},
    // A late invoice of the year's last period, received after the year's
    // end and dated on its last day: a booking of 2025, whichever comes
    // first, the booking or the making of the year.
    {2025, 12, "2025-12-31", "INKOOP", "Nagekomen huur december",
     {{"43100", "100.00", 'D'}, {"16000", "100.00", 'C'}}},
    {2026, 1, "2026-01-15", "VERKOOP", "Verkoop 2026",
     {{"13000", "605.00", 'D'}, {"80000", "500.00", 'C'}, {"15010", "105.00", 'C'}}},
    {2026, 2, "2026-02-10", "BANK", "Betaling dienst", {{"16000", "500.00", 'D'}, {"11000", "500.00", 'C'}}},
};

const std::set<std::string> kProfitLoss = {"40000", "40100", "43100", "48000", "80000", "80001", "80003"};
const std::vector<std::string> kVatAccounts = {"15010", "15020", "15200", "15220", "15620"};

// Debit minus credit per account over the bookings that satisfy `keep`.
template <class Keep>
std::map<std::string, Decimal> balances(Keep keep) {
  std::map<std::string, Decimal> out;
  for (const auto& b : kBookings) {
    if (!keep(b)) continue;
    for (const auto& l : b.lines) {
      const Decimal amount = Decimal::parse(l.amount);
      out[l.account] += l.side == 'D' ? amount : -amount;
    }
  }
  return out;
}

std::map<std::string, Decimal> year_balances(int year) {
  return balances([&](const Booking& b) { return b.year == year; });
}

// Credit minus debit of the profit-and-loss accounts: positive for a profit.
Decimal result_of(const std::map<std::string, Decimal>& balances) {
  Decimal result;
  for (const auto& [account, balance] : balances) {
    if (kProfitLoss.count(account) != 0) result -= balance;
  }
  return result;
}

Decimal dec(const Json& text) { return Decimal::parse(text.get<std::string>()); }

struct WorkedYear : ReportsWorld {
  void book_all(int year) {
    for (const auto& b : kBookings) {
      if (b.year != year) continue;
      Json lines = Json::array();
      int nr = 0;
      for (const auto& l : b.lines) {
        lines.push_back(Json{{"line_nr", ++nr},
                             {"account_id", l.account},
                             {"doc_ref", nullptr},
                             {"effective_date", b.date},
                             {"description", b.description},
                             {"amount", l.amount},
                             {"debit_credit", l.side == 'D' ? "Debit" : "Credit"},
                             {"relation_id", nullptr},
                             {"invoice_ref", nullptr}});
      }
      const Json body{{"company_id", "acme"},      {"id", 0},          {"journal_id", b.journal},
                      {"description", b.description}, {"period_number", b.period}, {"fiscal_year", b.year},
                      {"date", b.date},            {"lines", std::move(lines)}};
      const auto r = api.client().post_json("/api/v1/journals/book?force=true", body, as(admin));
      ASSERT_EQ(r.status, 200) << b.description << ": " << r.body;
    }
  }
  Json call(const std::string& method, const std::string& path, const Json& body = Json()) {
    const auto r = body.is_null() ? api.client().request(method, path, "", as(admin))
                                  : api.client().post_json(path, body, as(admin));
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return Json::parse(r.body, nullptr, false);
  }
  Decimal ledger_balance(const std::string& account, int year, const std::string& extra = "") {
    return dec(call("GET", "/api/v1/ledger/balance?company_id=acme&id=" + account + "&fiscal_year=" +
                               std::to_string(year) + extra)["balance"]);
  }
  // The custom report's cells per account: one total column over the year.
  std::map<std::string, Decimal> custom_totals(int year) {
    const std::string y = std::to_string(year);
    const Json config{{"rows", {{"type", "account"}}},
                      {"columns", {{"type", "total"}}},
                      {"filter", {{"date_range", {{"from", y + "-01-01"}, {"to", y + "-12-31"}}}}}};
    std::map<std::string, Decimal> out;
    const Json answer = call("POST", "/api/v1/custom-reports/preview?company_id=acme", {{"config", config}});
    for (const auto& row : answer["rows"]) {
      out[row["code"].get<std::string>()] = dec(row["cells"][0]);
    }
    return out;
  }
  std::string audit_file(int year) {
    const auto r = api.client().get("/api/v1/xaf/export?company_id=acme&year=" + std::to_string(year), as(admin));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  }
  harness::HttpResult import_audit_file(const std::string& company, const std::string& file,
                                       const std::string& mode = "") {
    auto headers = as(admin);
    headers.emplace("Content-Type", harness::multipart_content_type());
    return api.client().request("POST",
                                "/api/v1/xaf/import?company_id=" + company +
                                    (mode.empty() ? "" : "&opening_balance_mode=" + mode),
                                harness::multipart_body({{"file", file, std::string("books.xaf"), std::nullopt}}),
                                headers);
  }
  // The figures of one company's year, each reader keyed by account.
  Json figures(const std::string& company, int year) {
    const std::string q = "?company_id=" + company + "&fiscal_year=" + std::to_string(year);
    Json out;
    const Json trial = report("/trial-balance" + q, admin);
    for (const auto& l : trial["lines"]) out["trial"][l["account_id"].get<std::string>()] = l["balance"];
    out["trial"]["total_debit"] = trial["total_debit"];
    out["trial"]["total_credit"] = trial["total_credit"];
    const Json sheet = report("/balance-sheet" + q, admin);
    for (const char* side : {"assets", "liabilities"}) {
      for (const auto& l : sheet[side]) out["sheet"][side][l["account_id"].get<std::string>()] = l["amount"];
    }
    out["sheet"]["total_assets"] = sheet["total_assets"];
    out["sheet"]["total_liabilities"] = sheet["total_liabilities"];
    const Json pl = report("/profit-loss" + q, admin);
    for (const char* side : {"revenue", "expenses"}) {
      for (const auto& l : pl[side]) out["pl"][side][l["account_id"].get<std::string>()] = l["amount"];
    }
    out["pl"]["net_result"] = pl["net_result"];
    out["stats"] = report("/stats" + q, admin)["profit"];
    out["trend"] = report("/monthly-trend" + q, admin)["series"];
    const Json liquidity = report("/liquidity-trend" + q, admin);
    out["liquidity"] = {liquidity["opening_balance"], liquidity["series"]};
    for (const auto& [from, to] : {std::pair{1, 12}, std::pair{10, 12}}) {
      const Json ob = call("GET", "/api/v1/vat/ob-worksheet" + q + "&from_period=" + std::to_string(from) +
                                      "&to_period=" + std::to_string(to));
      for (const auto& [key, value] : ob.items()) {
        if (key.rfind("r", 0) == 0) out["ob"][std::to_string(from)][key] = value;
      }
    }
    const Json status = call("GET", "/api/v1/yearend/status?company_id=" + company);
    for (const auto& y : status["years"]) {
      if (y["year"] == year) out["year_status"] = y["net_result"];
    }
    return out;
  }
  // Debit minus credit per account from the audit file's opening-balance
  // lines and booking lines, the year-end closing booking left out as every
  // report leaves it out.
  std::map<std::string, Decimal> audit_file_balances(int year) {
    const std::string file = audit_file(year);
    const auto inner = [](const std::string& text, const std::string& tag, std::size_t from = 0) {
      const auto open = text.find("<" + tag + ">", from);
      if (open == std::string::npos) return std::string();
      const auto start = open + tag.size() + 2;
      return text.substr(start, text.find("</" + tag + ">", start) - start);
    };
    std::map<std::string, Decimal> out;
    std::size_t at = 0;
    while ((at = file.find("<transaction>", at)) != std::string::npos) {
      const auto end = file.find("</transaction>", at);
      const std::string t = file.substr(at, end - at);
      at = end;
      if (inner(t, "desc").rfind("Year-end closing", 0) == 0) continue;
      std::size_t line = 0;
      while ((line = t.find("<trLine>", line)) != std::string::npos) {
        const std::string l = t.substr(line, t.find("</trLine>", line) - line);
        const Decimal amount = Decimal::parse(inner(l, "amnt"));
        out[inner(l, "accID")] += inner(l, "amntTp") == "D" ? amount : -amount;
        ++line;
      }
    }
    for (at = file.find("<obLine>"); at != std::string::npos; at = file.find("<obLine>", at + 1)) {
      const std::string l = file.substr(at, file.find("</obLine>", at) - at);
      const Decimal amount = Decimal::parse(inner(l, "amnt"));
      out[inner(l, "accID")] += inner(l, "amntTp") == "D" ? amount : -amount;
    }
    return out;
  }
};

void expect_same(const std::map<std::string, Decimal>& expected, const std::map<std::string, Decimal>& got,
                 const std::string& reader) {
  std::set<std::string> accounts;
  for (const auto& [a, v] : expected) accounts.insert(a);
  for (const auto& [a, v] : got) accounts.insert(a);
  for (const auto& account : accounts) {
    const auto e = expected.find(account);
    const auto g = got.find(account);
    const Decimal want = e == expected.end() ? Decimal() : e->second;
    const Decimal have = g == got.end() ? Decimal() : g->second;
    EXPECT_EQ(have, want) << reader << ", account " << account << ": " << have.to_string() << " against "
                          << want.to_string();
  }
}

TEST(WorkedYear, EveryReaderAgreesWithTheBookingsBeforeAndAfterTheClose) {
  WorkedYear w;
  w.book_all(2025);
  auto expected = year_balances(2025);
  Decimal result = result_of(expected);
  ASSERT_EQ(result, Decimal::parse("1138.84"));  // the table itself: 4438.84 revenue, 3300.00 costs

  // The annual report's sections: each account on the side of its balance.
  const auto section = [&](const char* parent, const char* label) {
    return w.call("POST", "/api/v1/annual-report/sections?company_id=acme",
                  {{"company_id", "acme"}, {"parent", parent}, {"label", label}})["id"].get<std::int64_t>();
  };
  const std::int64_t assets = section("balance_assets", "Activa");
  const std::int64_t equity = section("balance_liabilities", "Eigen vermogen");
  const std::int64_t debts = section("balance_liabilities", "Schulden");
  const std::int64_t revenue = section("pl_revenue", "Netto-omzet");
  const std::int64_t costs = section("pl_expenses", "Kosten");
  Json mappings = Json::array();
  std::map<std::string, std::int64_t> section_of;
  for (const auto& [account, balance] : expected) {
    const bool pl = kProfitLoss.count(account) != 0;
    section_of[account] = pl ? (balance.is_positive() ? costs : revenue) : (balance.is_positive() ? assets : debts);
  }
  section_of["20000"] = equity;
  section_of["99997"] = equity;
  section_of["99998"] = equity;
  for (const auto& [account, id] : section_of) mappings.push_back({{"section_id", id}, {"account_id", account}});
  w.call("POST", "/api/v1/annual-report/sections/accounts/bulk?company_id=acme",
         {{"company_id", "acme"}, {"mappings", mappings}});

  const auto check_year_2025 = [&](const std::string& moment) {
    SCOPED_TRACE(moment);
    // The ledger balance route, account by account.
    std::map<std::string, Decimal> ledger;
    for (const auto& [account, id] : section_of) ledger[account] = w.ledger_balance(account, 2025);
    expect_same(expected, ledger, "ledger balance");

    const Json trial = w.report("/trial-balance?company_id=acme&fiscal_year=2025");
    std::map<std::string, Decimal> tb;
    for (const auto& l : trial["lines"]) tb[l["account_id"]] = dec(l["balance"]);
    expect_same(expected, tb, "trial balance");
    EXPECT_EQ(trial["total_debit"], trial["total_credit"]);

    // The custom report reads by days, which hold every booking of 2025.
    expect_same(expected, w.custom_totals(2025), "custom report");

    const Json sheet = w.report("/balance-sheet?company_id=acme&fiscal_year=2025");
    const Json pl = w.report("/profit-loss?company_id=acme&fiscal_year=2025");
    std::map<std::string, Decimal> statements;
    for (const char* side : {"assets", "expenses"}) {
      for (const auto& l : (std::string(side) == "assets" ? sheet : pl)[side]) statements[l["account_id"]] = dec(l["amount"]);
    }
    for (const char* side : {"liabilities", "revenue"}) {
      for (const auto& l : (std::string(side) == "liabilities" ? sheet : pl)[side]) {
        statements[l["account_id"]] = -dec(l["amount"]);
      }
    }
    expect_same(expected, statements, "balance sheet and profit and loss");
    EXPECT_EQ(dec(pl["net_result"]), result);
    // The balance sheet balances with the year's result.
    EXPECT_EQ(dec(sheet["total_assets"]) - dec(sheet["total_liabilities"]), result);
    EXPECT_EQ(dec(w.report("/stats?company_id=acme&fiscal_year=2025")["profit"]), result);

    // The annual report data set: credit-side groups show credit minus debit.
    const Json data = w.call("GET", "/api/v1/annual-report/generate?company_id=acme&fiscal_year=2025");
    EXPECT_EQ(data.dump().find("\"-0"), std::string::npos) << data.dump();
    std::map<std::string, Decimal> report;
    for (const auto& [group, negate] : std::vector<std::pair<Json, bool>>{{data["balance"]["assets"], false},
                                                                          {data["balance"]["liabilities"], true},
                                                                          {data["profit_loss"]["revenue"], true},
                                                                          {data["profit_loss"]["expenses"], false}}) {
      for (const auto& s : group["sections"]) {
        for (const auto& a : s["accounts"]) report[a["account_id"]] = negate ? -dec(a["current"]) : dec(a["current"]);
      }
    }
    expect_same(expected, report, "annual report");
    EXPECT_EQ(dec(data["profit_loss"]["result_before_tax"]["current"]), result);
    EXPECT_EQ(dec(data["balance"]["check"]["diff_current"]), result);

    expect_same(expected, w.audit_file_balances(2025), "audit file");

    // Box 5g is the movement of the VAT accounts, nothing is settled yet.
    Decimal vat;
    for (const auto& account : kVatAccounts) {
      if (const auto it = expected.find(account); it != expected.end()) vat -= it->second;
    }
    const Json ob = w.call("GET", "/api/v1/vat/ob-worksheet?company_id=acme&fiscal_year=2025&from_period=1&to_period=12");
    EXPECT_DOUBLE_EQ(ob["r5g"].get<double>(), vat.to_double());
    EXPECT_DOUBLE_EQ(ob["r3b_rev"].get<double>(), 2000.0);
    EXPECT_DOUBLE_EQ(ob["r2a_vat"].get<double>(), 105.0);
  };
  check_year_2025("before the close");

  // The audit file read back into another company gives the same figures,
  // and the same file a second time is refused without a trace.
  const std::string file = w.audit_file(2025);
  const auto imported = w.import_audit_file("copy", file);
  ASSERT_EQ(imported.status, 200) << imported.body;
  std::map<std::string, Decimal> copied;
  const Json copy_trial = w.report("/trial-balance?company_id=copy&fiscal_year=2025", w.admin);
  for (const auto& l : copy_trial["lines"]) {
    copied[l["account_id"]] = dec(l["balance"]);
  }
  expect_same(expected, copied, "audit file imported");
  const auto bookings = w.api.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'copy'");
  EXPECT_EQ(w.import_audit_file("copy", file).status, 400);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'copy'"), bookings);

  // Made before it is closed: every booking named its period, so nothing
  // moves and the year's result is that of its bookings.
  const Json made = w.call("POST", "/api/v1/periods?company_id=acme&year=2025");
  EXPECT_FALSE(made.contains("bookings_placed_again")) << made.dump();
  EXPECT_FALSE(made.contains("bookings_outside_year")) << made.dump();
  ASSERT_EQ(result_of(year_balances(2025)), Decimal::parse("1138.84"));
  const Json closed = w.call("POST", "/api/v1/yearend/2025/close?company_id=acme");
  EXPECT_EQ(dec(closed["net_result"]), result);
  check_year_2025("after the close");

  // The result: in the year status and the capital movements, and carried
  // into equity by the next year's opening, which equals the closing balances.
  const Json status = w.call("GET", "/api/v1/yearend/status?company_id=acme");
  for (const auto& y : status["years"]) {
    if (y["year"] == 2025) EXPECT_EQ(dec(y["net_result"]), result);
  }
  EXPECT_EQ(dec(w.call("GET", "/api/v1/annual-report/capital-mutations?company_id=acme&fiscal_year=2025")["net_result"]),
            result);
  std::map<std::string, Decimal> closing;
  for (const auto& [account, balance] : expected) {
    if (kProfitLoss.count(account) == 0) closing[account] = balance;
  }
  closing["99997"] -= result;
  std::map<std::string, Decimal> opening;
  for (const auto& [account, id] : section_of) {
    if (kProfitLoss.count(account) == 0) opening[account] = w.ledger_balance(account, 2026, "&up_to_period=0");
  }
  expect_same(closing, opening, "opening 2026");

  w.book_all(2026);
  auto expected_2026 = year_balances(2026);
  for (const auto& [account, balance] : closing) expected_2026[account] += balance;
  const Decimal result_2026 = result_of(expected_2026);
  EXPECT_EQ(result_2026, Decimal::parse("500.00"));
  const Json trial = w.report("/trial-balance?company_id=acme&fiscal_year=2026");
  std::map<std::string, Decimal> tb;
  for (const auto& l : trial["lines"]) tb[l["account_id"]] = dec(l["balance"]);
  expect_same(expected_2026, tb, "trial balance 2026");
  expect_same(expected_2026, w.audit_file_balances(2026), "audit file 2026");
  const Json sheet = w.report("/balance-sheet?company_id=acme&fiscal_year=2026");
  EXPECT_EQ(dec(sheet["total_assets"]) - dec(sheet["total_liabilities"]), result_2026);
  const Json cmp = w.report("/comparison?company_id=acme&year1=2025&year2=2026");
  std::map<std::string, Decimal> year1;
  for (const auto& l : cmp["lines"]) year1[l["account_id"]] = dec(l["year1_balance"]);
  expect_same(expected, year1, "comparison");
}

// The closed year moved to an empty company by its audit file: every report
// of the year there gives the source's figures, the year closes there with
// the same result, and the file again, re-dated or with a line break added,
// is refused as the repeat it is.
TEST(WorkedYear, AClosedYearMovedByItsAuditFileKeepsEveryFigure) {
  WorkedYear w;
  w.book_all(2025);
  const Decimal result = result_of(year_balances(2025));
  w.call("POST", "/api/v1/periods?company_id=acme&year=2025");  // made before it is closed
  ASSERT_EQ(dec(w.call("POST", "/api/v1/yearend/2025/close?company_id=acme")["net_result"]), result);
  const std::string file = w.audit_file(2025);
  const auto moved = w.import_audit_file("moved", file);
  ASSERT_EQ(moved.status, 200) << moved.body;

  const auto figures = [&](const std::string& company) { return w.figures(company, 2025); };
  const Json source = figures("acme");
  EXPECT_EQ(dec(source["pl"]["net_result"]), result);
  EXPECT_EQ(dec(source["year_status"]), result);
  EXPECT_EQ(figures("moved"), source);
  const Json sheet = w.report("/balance-sheet?company_id=moved&fiscal_year=2025", w.admin);
  for (const auto& l : sheet["assets"]) EXPECT_NE(l["account_id"], "99997");

  // Closed there too: the same result, and still the same figures.
  w.call("POST", "/api/v1/periods?company_id=moved&year=2025");  // made before it is closed
  const Json closed = w.call("POST", "/api/v1/yearend/2025/close?company_id=moved");
  EXPECT_EQ(closed["status"], "closed");
  EXPECT_EQ(dec(closed["net_result"]), result);
  EXPECT_EQ(figures("moved"), source);

  // The same bookings in another file are a repeat, whatever the bytes.
  std::string redated = file;
  const auto created = redated.find("<dateCreated>");
  ASSERT_NE(created, std::string::npos);
  redated.replace(created, std::string("<dateCreated>2026-01-01").size(), "<dateCreated>1999-12-31");
  const auto lines = w.api.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'moved'");
  for (const auto& again : {redated, file + "\n"}) {
    const auto r = w.import_audit_file("moved", again);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_NE(r.body.find("already been imported into company 'moved'"), std::string::npos) << r.body;
  }
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'moved'"), lines);
}

// Two years moved by their audit files, the closed year and the next with
// its opening: every report of both years there gives the source's figures
// (the liquidity trend counts the imported opening once, as the source
// counts its close's own), and the first year closes there without any
// switch, taking the imported opening for its own.
TEST(WorkedYear, TwoYearsMovedByTheirAuditFilesKeepEveryReportAndClose) {
  WorkedYear w;
  w.book_all(2025);
  w.call("POST", "/api/v1/periods?company_id=acme&year=2025");  // made before it is closed
  ASSERT_EQ(w.call("POST", "/api/v1/yearend/2025/close?company_id=acme")["status"], "closed");
  w.book_all(2026);
  for (const int year : {2025, 2026}) {
    const auto moved = w.import_audit_file("moved", w.audit_file(year));
    ASSERT_EQ(moved.status, 200) << year << ": " << moved.body;
  }
  const auto same_figures = [&](const std::string& moment) {
    SCOPED_TRACE(moment);
    for (const int year : {2025, 2026}) {
      const Json source = w.figures("acme", year);
      EXPECT_EQ(w.figures("moved", year), source) << year;
      if (year == 2025) {
        EXPECT_EQ(dec(source["pl"]["net_result"]), result_of(year_balances(2025)));
        EXPECT_EQ(source["trial"]["total_debit"], source["trial"]["total_credit"]);
      }
    }
  };
  same_figures("imported");
  // The opening of 2026 is the cash of 2025's end, counted once.
  const Json trend = w.report("/liquidity-trend?company_id=moved&fiscal_year=2026", w.admin);
  EXPECT_EQ(dec(trend["opening_balance"]), year_balances(2025)["11000"]) << trend.dump();
  // The later year alone: its opening is all there is of 2025, and counts.
  const auto alone = w.import_audit_file("later", w.audit_file(2026));
  ASSERT_EQ(alone.status, 200) << alone.body;
  EXPECT_EQ(w.report("/liquidity-trend?company_id=later&fiscal_year=2026", w.admin)["opening_balance"],
            trend["opening_balance"]);

  const std::string openings =
      "SELECT COUNT(*) FROM transactions WHERE company_id = 'moved' AND fiscal_year = 2026 AND period_number = 0";
  ASSERT_EQ(w.api.count(openings), 1);
  w.call("POST", "/api/v1/periods?company_id=moved&year=2025");  // made before it is closed
  const Json closed = w.call("POST", "/api/v1/yearend/2025/close?company_id=moved");
  EXPECT_EQ(closed["reused_opening"], true) << closed.dump();
  EXPECT_EQ(closed["opening_balance_generated"], false);
  EXPECT_EQ(dec(closed["net_result"]), result_of(year_balances(2025)));
  EXPECT_EQ(w.api.count(openings), 1);
  same_figures("closed there");
}

// An import that replaces an opening (a close's own, or one an earlier
// import brought) leaves the year one opening, which the liquidity trend
// counts once and a close reuses; an import taken back leaves the opening it
// would have replaced. An imported opening is not the close's: the reopen
// keeps it.
TEST(WorkedYear, AnOpeningReplacedByAnImportIsCountedOnceAndOutlivesAReopen) {
  WorkedYear w;
  w.book_all(2025);
  w.call("POST", "/api/v1/periods?company_id=acme&year=2025");  // made before it is closed
  ASSERT_EQ(w.call("POST", "/api/v1/yearend/2025/close?company_id=acme")["status"], "closed");
  w.book_all(2026);
  const auto openings = [&](const std::string& company) {
    return w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = '" + company +
                       "' AND fiscal_year = 2026 AND period_number = 0");
  };
  const auto cash_at_start = [&](const std::string& company) {
    return dec(w.report("/liquidity-trend?company_id=" + company + "&fiscal_year=2026", w.admin)["opening_balance"]);
  };
  const Decimal cash = year_balances(2025)["11000"];
  ASSERT_EQ(cash_at_start("acme"), cash);

  // Taken back: its last journal's booking falls in a closed period, after
  // its opening (journal BEGIN) replaced the close's own and took its mark.
  const auto late = w.call("POST", "/api/v1/journals/book?force=true",
                           {{"company_id", "acme"}, {"id", 0}, {"journal_id", "VERKOOP"}, {"description", "Laat"},
                            {"period_number", 11}, {"fiscal_year", 2026}, {"date", "2026-11-10"},
                            {"lines", {{{"line_nr", 1}, {"account_id", "13000"}, {"effective_date", "2026-11-10"},
                                        {"description", "Laat"}, {"amount", "10.00"}, {"debit_credit", "Debit"}},
                                       {{"line_nr", 2}, {"account_id", "80000"}, {"effective_date", "2026-11-10"},
                                        {"description", "Laat"}, {"amount", "10.00"}, {"debit_credit", "Credit"}}}}});
  ASSERT_TRUE(late.contains("id")) << late.dump();
  const std::string first_file = w.audit_file(2025);
  const std::string later_file = w.audit_file(2026);
  w.call("POST", "/api/v1/periods/close?company_id=acme&year=2026&period=11");
  const auto refused = w.import_audit_file("acme", later_file, "overwrite");
  ASSERT_EQ(refused.status, 403) << refused.body;
  EXPECT_EQ(openings("acme"), 1);
  EXPECT_EQ(cash_at_start("acme"), cash);

  // Replaced: an imported opening, by the same file sent again.
  for (const auto* file : {&first_file, &later_file}) ASSERT_EQ(w.import_audit_file("moved", *file).status, 200);
  const auto again = w.import_audit_file("moved", later_file, "overwrite");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(openings("moved"), 1);
  EXPECT_EQ(cash_at_start("moved"), cash);
  w.call("POST", "/api/v1/periods?company_id=moved&year=2025");  // made before it is closed
  const Json closed = w.call("POST", "/api/v1/yearend/2025/close?company_id=moved");
  EXPECT_EQ(closed["reused_opening"], true) << closed.dump();
  EXPECT_EQ(openings("moved"), 1);
  EXPECT_EQ(cash_at_start("moved"), cash);
  w.call("POST", "/api/v1/yearend/2025/reopen?company_id=moved");
  EXPECT_EQ(openings("moved"), 1);
  EXPECT_EQ(cash_at_start("moved"), cash);
}

TEST(WorkedYear, TheClosingBookingIsLeftOutOfEveryReaderOfTheYear) {
  ReportsWorld w;
  w.book("acme", 2025, 2, {{"13000", "1210.00", D}, {"80000", "1000.00", C}, {"15010", "210.00", C}});
  w.book("acme", 2025, 11, {{"13000", "605.00", D}, {"80000", "500.00", C}, {"15010", "105.00", C}});
  w.book("acme", 2025, 11, {{"43100", "300.00", D}, {"11000", "300.00", C}});
  const auto admin = w.as(w.admin);
  const auto get = [&](const std::string& path) {
    const auto r = w.api.client().get(path, admin);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return Json::parse(r.body, nullptr, false);
  };
  const Json quarters = Json::parse(R"({"rows":{"type":"account"},"columns":{"type":"period","granularity":"quarter"},
    "filter":{"date_range":{"from":"2025-01-01","to":"2025-12-31"}}})");
  const auto figures = [&] {
    Json out;
    out["ledger"] = get("/api/v1/ledger/balance?company_id=acme&id=80000&fiscal_year=2025");
    const auto r = w.api.client().post_json("/api/v1/custom-reports/preview?company_id=acme", {{"config", quarters}},
                                            admin);
    EXPECT_EQ(r.status, 200) << r.body;
    out["quarters"] = Json::parse(r.body, nullptr, false)["rows"];
    out["trend"] = get("/api/v1/reports/monthly-trend?company_id=acme&fiscal_year=2025")["series"];
    out["status"] = get("/api/v1/yearend/status?company_id=acme")["years"][0]["net_result"];
    return out;
  };
  const Json before = figures();
  EXPECT_EQ(before["ledger"]["balance"], "-1500.00");
  // Made before it is closed.
  ASSERT_EQ(w.api.client().request("POST", "/api/v1/periods?company_id=acme&year=2025", "", admin).status, 200);
  const auto closed = w.api.client().request("POST", "/api/v1/yearend/2025/close?company_id=acme", "", admin);
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(figures(), before);
  // Revenue of the fourth quarter is the November sale alone.
  for (const auto& row : before["quarters"]) {
    if (row["code"] == "80000") EXPECT_EQ(row["cells"][3], "-500.00");
  }
  // The account's card lists what its balance counts: the closing booking not.
  EXPECT_EQ(get("/api/v1/ledger/entries?company_id=acme&id=80000&fiscal_year=2025")["total"], 2);
}

}  // namespace
}  // namespace morvinta::reports_test

namespace morvinta::reports_test {
namespace {

// A line's amount in the base currency: its base amount, else its amount.
Decimal base_amount_of(const Json& line) {
  const auto base = line.find("base_amount");
  return dec(base != line.end() && base->is_string() ? *base : line.at("amount"));
}

// Debit minus credit per account of the lines of `bookings` (items of the
// bookings list route) that `keep` keeps.
template <class Keep>
std::map<std::string, Decimal> listed_balances(const Json& bookings, Keep keep) {
  std::map<std::string, Decimal> out;
  for (const auto& b : bookings) {
    if (!keep(b)) continue;
    for (const auto& l : b["lines"]) {
      const Decimal amount = base_amount_of(l);
      out[l.at("account_id").get<std::string>()] += l.at("debit_credit") == "Debit" ? amount : -amount;
    }
  }
  return out;
}

bool liquid(const std::string& account) { return account.rfind("10", 0) == 0 || account.rfind("11", 0) == 0; }

}  // namespace

// Bookings at the year's edges (period 1 dated before the year's first day
// and period 12 dated after its last, kept in the period named before the
// year has periods as after, 1 January, 31 December, an opening and a
// closing): every reader of a fiscal year counts exactly the postings of
// that fiscal year, as the bookings list route gives them; the readers of
// figures leave the year's closing booking out.
TEST(WorkedYear, EveryBookingOfAYearIsInThatYearsReports) {
  WorkedYear w;
  w.book_all(2025);
  const auto book = [&](int year, int period, const char* date, const char* debit, const char* credit,
                        const char* amount, int status = 200) {
    const Json line_d{{"line_nr", 1}, {"account_id", debit},     {"effective_date", date}, {"description", "Rand"},
                      {"amount", amount}, {"debit_credit", "Debit"}};
    const Json line_c{{"line_nr", 2}, {"account_id", credit},     {"effective_date", date}, {"description", "Rand"},
                      {"amount", amount}, {"debit_credit", "Credit"}};
    const auto r = w.api.client().post_json(
        "/api/v1/journals/book?force=true",
        {{"company_id", "acme"}, {"id", 0}, {"journal_id", "MEMO"}, {"description", std::string("Rand ") + date},
         {"period_number", period}, {"fiscal_year", year}, {"date", date}, {"lines", Json::array({line_d, line_c})}},
        w.as(w.admin));
    EXPECT_EQ(r.status, status) << date << ": " << r.body;
  };
  // Outside the days making the year would give: kept as named, as once it
  // is made.
  book(2025, 1, "2024-12-28", "43100", "11000", "50.00");
  book(2025, 1, "2025-01-01", "11000", "80000", "60.00");
  w.call("POST", "/api/v1/periods?company_id=acme&year=2025");  // made before it is closed
  ASSERT_EQ(w.call("POST", "/api/v1/yearend/2025/close?company_id=acme")["status"], "closed");
  w.book_all(2026);
  book(2026, 1, "2026-01-01", "11000", "80000", "75.00");
  book(2026, 12, "2026-12-31", "43100", "11000", "20.00");
  // Once the year has its periods, a date after its last day is kept too.
  book(2026, 12, "2027-01-04", "43100", "16000", "30.00");

  for (const int year : {2025, 2026}) {
    SCOPED_TRACE(year);
    const std::string y = std::to_string(year);
    const std::string q = "?company_id=acme&fiscal_year=" + y;
    const Json list = w.call("GET", "/api/v1/transactions" + q + "&per_page=1000");
    ASSERT_TRUE(list.contains("items")) << list.dump();
    const Json& bookings = list["items"];
    ASSERT_GT(bookings.size(), 2u) << list.dump();
    ASSERT_TRUE(bookings[0].contains("lines")) << bookings[0].dump();
    // The edges are the year's: by its period, not by its date.
    std::set<std::string> dates;
    for (const auto& b : bookings) dates.insert(b.at("date").get<std::string>());
    for (const char* edge : year == 2025 ? std::vector{"2025-01-01", "2025-12-31"}
                                         : std::vector{"2026-01-01", "2026-12-31"}) {
      EXPECT_EQ(dates.count(edge), 1u) << edge;
    }
    const auto closing = [&](const Json& b) { return b["description"].get<std::string>().rfind("Year-end closing", 0) == 0; };
    const auto all = listed_balances(bookings, [](const Json&) { return true; });
    const auto figures = listed_balances(bookings, [&](const Json& b) { return !closing(b); });
    Decimal result;
    for (const auto& [account, balance] : figures) {
      if (kProfitLoss.count(account) != 0) result -= balance;
    }
    // 2025 has no opening of its own and no year before it to carry in.
    EXPECT_EQ(w.call("GET", "/api/v1/transactions?company_id=acme&fiscal_year=2024&per_page=1000")["items"],
              Json::array());
    const auto& carried = figures;

    const Json trial = w.report("/trial-balance" + q, w.admin);
    std::map<std::string, Decimal> tb;
    for (const auto& l : trial["lines"]) tb[l["account_id"]] = dec(l["balance"]);
    expect_same(carried, tb, "trial balance");
    EXPECT_EQ(trial["total_debit"], trial["total_credit"]);

    const Json sheet = w.report("/balance-sheet" + q, w.admin);
    const Json pl = w.report("/profit-loss" + q, w.admin);
    std::map<std::string, Decimal> statements;
    for (const auto& l : sheet["assets"]) statements[l["account_id"]] = dec(l["amount"]);
    for (const auto& l : pl["expenses"]) statements[l["account_id"]] = dec(l["amount"]);
    for (const auto& l : sheet["liabilities"]) statements[l["account_id"]] = -dec(l["amount"]);
    for (const auto& l : pl["revenue"]) statements[l["account_id"]] = -dec(l["amount"]);
    expect_same(carried, statements, "balance sheet and profit and loss");
    EXPECT_EQ(dec(pl["net_result"]), result);
    EXPECT_EQ(dec(sheet["total_assets"]) - dec(sheet["total_liabilities"]), result);

    EXPECT_EQ(dec(w.report("/stats" + q, w.admin)["profit"]), result);
    const Json annual = w.report("/annual-accounts" + q, w.admin);
    EXPECT_EQ(annual["trial_balance"]["lines"], trial["lines"]);
    EXPECT_EQ(dec(annual["profit_loss"]["net_result"]), result);

    // The cash at the year's end: the year's movements of the liquid
    // accounts, its opening carrying the years before.
    Decimal cash;
    for (const auto& [account, balance] : carried) {
      if (liquid(account)) cash += balance;
    }
    const Json liquidity = w.report("/liquidity-trend" + q, w.admin);
    ASSERT_TRUE(liquidity["series"].is_array()) << liquidity.dump();
    EXPECT_EQ(dec(liquidity["series"][0]["values"].back()), cash) << liquidity.dump();

    // The account statements and the ledger balance, account by account:
    // the card lists the lines its balance counts, the closing booking not.
    std::map<std::string, Decimal> entries, ledger;
    for (const auto& [account, balance] : all) {
      const Json page = w.call("GET", "/api/v1/ledger/entries?company_id=acme&id=" + account + "&fiscal_year=" + y +
                                          "&per_page=1000");
      ASSERT_TRUE(page["items"].is_array()) << page.dump();
      for (const auto& e : page["items"]) {
        const Decimal amount = base_amount_of(e);
        entries[account] += e.at("debit_credit") == "Debit" ? amount : -amount;
      }
      ledger[account] = w.ledger_balance(account, year);
    }
    expect_same(figures, entries, "account statements");
    expect_same(carried, ledger, "ledger balance");

    expect_same(carried, w.audit_file_balances(year), "audit file");
  }
  const auto faults = harness::books_balance_faults(w.api, w.as(w.admin));
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// The worked year booked before and after it is made: the same result, that
// of its bookings as named, the late invoice dated after the year's end
// among them, kept in December in both orders with a warning naming its
// date and December's days.
TEST(WorkedYear, TheYearsResultIsThatOfItsBookingsWhicheverComesFirst) {
  for (const bool made_first : {false, true}) {
    SCOPED_TRACE(made_first ? "made, then booked" : "booked, then made");
    WorkedYear w;
    if (made_first) w.call("POST", "/api/v1/periods?company_id=acme&year=2025");
    w.book_all(2025);
    const Json late{{"company_id", "acme"}, {"id", 0}, {"journal_id", "INKOOP"}, {"description", "Nagekomen huur"},
                    {"period_number", 12}, {"fiscal_year", 2025}, {"date", "2026-01-05"},
                    {"lines", Json::array({{{"line_nr", 1}, {"account_id", "43100"}, {"effective_date", "2026-01-05"},
                                            {"description", "huur"}, {"amount", "100.00"}, {"debit_credit", "Debit"}},
                                           {{"line_nr", 2}, {"account_id", "16000"}, {"effective_date", "2026-01-05"},
                                            {"description", "huur"}, {"amount", "100.00"}, {"debit_credit", "Credit"}}})}};
    const auto taken = w.api.client().post_json("/api/v1/journals/book?force=true", late, w.as(w.admin));
    ASSERT_EQ(taken.status, 200) << taken.body;
    const Json params = Json::parse(taken.body)["warnings"][0]["params"];
    EXPECT_EQ(params["date"], "2026-01-05") << taken.body;
    EXPECT_EQ(params["period_start"], "2025-12-01") << taken.body;
    EXPECT_EQ(params["period_end"], "2025-12-31") << taken.body;
    if (!made_first) {
      const Json made = w.call("POST", "/api/v1/periods?company_id=acme&year=2025");
      EXPECT_FALSE(made.contains("bookings_placed_again")) << made.dump();
    }
    const Json pl = w.report("/profit-loss?company_id=acme&fiscal_year=2025");
    EXPECT_EQ(dec(pl["net_result"]), Decimal::parse("1038.84"));
    const Json trial = w.report("/trial-balance?company_id=acme&fiscal_year=2025");
    std::map<std::string, Decimal> tb;
    for (const auto& l : trial["lines"]) tb[l["account_id"]] = dec(l["balance"]);
    auto expected = year_balances(2025);  // and the late invoice
    expected["43100"] += Decimal::parse("100.00");
    expected["16000"] -= Decimal::parse("100.00");
    expect_same(expected, tb, "trial balance");
    EXPECT_EQ(dec(w.call("POST", "/api/v1/yearend/2025/close?company_id=acme")["net_result"]),
              Decimal::parse("1038.84"));
  }
}

}  // namespace morvinta::reports_test
