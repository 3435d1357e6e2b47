#pragma once
// Company "acme" with its standard groups behind the real server: a booker
// and two approvers in the Boekhouder group, an outsider, and short ways to
// make rules, book, decide and look into the database.
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/api_harness.hpp"

namespace morvinta::approvals_test {

using harness::HeaderList;
using harness::HttpResult;
using Json = nlohmann::ordered_json;

// The rule condition "amount over" for one side of a booking.
inline Json amount_over(const std::string& amount, const std::string& side) {
  return Json{{"type", "amount_over"}, {"amount", amount}, {"side", side}};
}

class ApprovalsWorld {
 public:
  ApprovalsWorld();

  harness::ApiHarness api;
  std::string admin;     // installation administrator
  std::string booker;    // Boekhouder of acme: books and asks
  std::string approver;  // Boekhouder of acme
  std::string second;    // Boekhouder of acme
  std::string outsider;  // Admin of acme, outside the approver group
  std::string group;     // acme's Boekhouder group id

  // From now on the user's requests share one session, made here. A session
  // is a row written on a connection of the test's own, which tries the
  // write lock again at SQLite's intervals: while writers keep that lock
  // busy, the server's connections, woken at each commit, take it first,
  // and the row can wait past its time-out. So a test with writers beside
  // makes its sessions before they start.
  // REQUIRES: no other thread uses the world yet.
  void keep_session(const std::string& user);

  HttpResult get(const std::string& path, const std::string& user);
  HttpResult post(const std::string& path, const Json& body, const std::string& user);
  HttpResult post(const std::string& path, const Json& body, const HeaderList& headers);

  // A rule of acme through the route (asserts success); its id.
  std::string add_rule(const Json& trigger, const std::string& mode, int sort_order = 0);
  // A booking of acme in journal MEM, 2025-03-14, by the booker: the reply.
  Json book(const std::vector<std::pair<std::string, std::string>>& debits,
            const std::vector<std::pair<std::string, std::string>>& credits, const std::string& description = "Huur");
  // {"status": ...} of a decision, or the error reply.
  HttpResult decide(const std::string& request_id, const std::string& decision, const std::string& user,
                    const std::string& company = "acme");

  std::string text(const std::string& sql);  // "" for NULL, "<none>" for no row
  std::int64_t count(const std::string& sql) { return api.count(sql); }
  std::vector<std::string> column(const std::string& sql);
  // The whole state the approvals write, to show a refusal changed nothing.
  std::string state();

 private:
  HeaderList session_of(const std::string& user);
  std::map<std::string, HeaderList> kept_sessions_;
};

std::string error_key(const HttpResult& r);
Json body_of(const HttpResult& r);

}  // namespace morvinta::approvals_test
