#pragma once
// The annual-report routes through the real server: companies "acme" and
// "beta" with their standard groups, an installation administrator, a
// bookkeeper and a read-only user of "acme", and short ways to put ledger
// accounts and bookings in place.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/api_harness.hpp"

namespace morvinta::annual_report_test {

using Json = nlohmann::ordered_json;

// The path of an annual-report route.
inline std::string url(const std::string& path) { return "/api/v1/annual-report" + path; }

struct Line {
  std::string account;
  std::string amount;
  std::string side;  // "Debit" or "Credit"
};

class World {
 public:
  World();

  // A JSON body goes out with its content type; the user defaults to the
  // administrator.
  harness::HttpResult send(const std::string& method, const std::string& path, const Json& body,
                           const std::string& user = "");
  harness::HttpResult get(const std::string& path, const std::string& user = "");
  harness::HttpResult call(const std::string& method, const std::string& path, const std::string& user = "");
  // The reply as JSON; fails the test unless the status is 200.
  Json ok(const harness::HttpResult& r);

  void account(const std::string& company, const std::string& id, const std::string& description,
               const std::string& type = "ProfitLoss", const std::string& rgs = "", const std::string& category = "");
  // A booking with the next free number, dated 15 June of the year.
  std::int64_t booking(const std::string& company, std::int32_t year, const std::vector<Line>& lines,
                       bool posted = true, const std::string& journal = "MEMO", const std::string& description = "");
  // A section through the route; its id.
  std::int64_t section(const std::string& company, const std::string& parent, const std::string& label);

  std::int64_t count(const std::string& sql) { return api.count(sql); }
  std::string text(const std::string& sql);

  harness::ApiHarness api;
  harness::HttpClient http;
  std::string admin, keeper, reader;

 private:
  std::int64_t next_booking_ = 1000;
};

// The "error" text of a JSON error reply, else the body.
std::string error_text(const harness::HttpResult& r);

}  // namespace morvinta::annual_report_test
