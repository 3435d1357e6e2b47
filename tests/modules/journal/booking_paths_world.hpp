#pragma once
// Three companies on the standard chart, one of each shape of year, behind
// the real server: "cal" keeps the calendar year 2026; "july" starts its
// years in July and keeps FY2026 (2026-07-01 to 2027-06-30); "fifteen" kept
// the calendar year 2026 (with a booking, so it stands), then moved its
// start to April, so that its FY2027
// runs from 2027-01-01 to 2028-03-31 in fifteen monthly periods; "late"
// keeps the calendar year 2026 and books of 2025 without its periods. Each route
// that stores a booking is one call here, answering what it stored or why
// it refused.
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "support/api_harness.hpp"

namespace morvinta::journal_test {

using PlainJson = nlohmann::json;
using harness::HttpResult;

class PathsWorld {
 public:
  harness::ApiHarness api;
  std::string admin;

  PathsWorld() {
    api.add_companies_with_groups({"cal", "july", "fifteen", "late"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    for (const char* company : {"cal", "july", "fifteen", "late"}) api.apply_chart(company, admin);
    make_year("cal", 2026);
    start_month("july", 7);
    make_year("july", 2026);
    make_year("fifteen", 2026);
    // A booking holds its 2026, so the year stands when the start month moves.
    const auto holding = book(booking("fifteen", 0, "MEMO", 2026, 6, "2026-06-10",
                                      {line(1, "11000", "Debit", "1.00", "2026-06-10"),
                                       line(2, "80000", "Credit", "1.00", "2026-06-10")}));
    EXPECT_EQ(holding.status, 200) << holding.body;
    start_month("fifteen", 4);
    make_year("fifteen", 2027);
    make_year("late", 2026);
    const auto kept = book(booking("late", 0, "MEMO", 2025, 2, "2025-02-10",
                                   {line(1, "11000", "Debit", "1.00", "2025-02-10"),
                                    line(2, "80000", "Credit", "1.00", "2025-02-10")}));
    EXPECT_EQ(kept.status, 200) << kept.body;
  }

  HttpResult send(const std::string& method, const std::string& path, const PlainJson& body) {
    return api.client().request(method, path, body.is_null() ? std::string() : body.dump(),
                                api.session_headers(admin, true));
  }
  HttpResult get(const std::string& path) { return api.client().get(path, api.session_headers(admin)); }
  void start_month(const std::string& company, int month) {
    const auto r = send("POST", "/api/v1/settings?company_id=" + company,
                        {{"company_id", company}, {"key", "fiscal_year_start_month"}, {"value", std::to_string(month)}});
    EXPECT_EQ(r.status, 200) << r.body;
  }
  void make_year(const std::string& company, int year) {
    const auto r = api.client().request(
        "POST", "/api/v1/periods?company_id=" + company + "&year=" + std::to_string(year), "", api.session_headers(admin));
    EXPECT_EQ(r.status, 200) << r.body;
  }
  std::string text(const std::string& sql) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), sql);
    return q.executeStep() && !q.getColumn(0).isNull() ? q.getColumn(0).getString() : "<none>";
  }
  std::int64_t bookings(const std::string& company) {
    return api.count("SELECT COUNT(*) FROM transactions WHERE company_id = '" + company + "'");
  }

  static PlainJson line(int nr, const std::string& account, const std::string& side, const std::string& amount,
                   const std::string& date) {
    return {{"line_nr", nr},          {"account_id", account}, {"effective_date", date}, {"description", "regel"},
            {"amount", amount},       {"debit_credit", side}};
  }
  static PlainJson booking(const std::string& company, std::int64_t id, const std::string& journal, int year, int period,
                      const std::string& date, const PlainJson& lines) {
    return {{"company_id", company}, {"id", id},     {"journal_id", journal}, {"description", "Boeking " + date},
            {"period_number", period}, {"fiscal_year", year}, {"date", date}, {"lines", lines}};
  }
  HttpResult book(const PlainJson& body) {
    return send("POST", "/api/v1/journals/book?force=true&company_id=" + body["company_id"].get<std::string>(), body);
  }
  HttpResult change(const PlainJson& body) {
    return send("PUT", "/api/v1/transactions/update?company_id=" + body["company_id"].get<std::string>(), body);
  }
};

}  // namespace morvinta::journal_test
