#pragma once
// A real server with the installation administrator signed in, for the
// query-string and stored-document tables: short ways to call a route and to
// look at or damage the text that a route stored.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/api_harness.hpp"
#include "support/chart_world.hpp"

namespace morvinta::records_test {

using harness::HeaderList;
using harness::HttpResult;
using Json = nlohmann::ordered_json;

// The JSON of an answer, members in the order written.
using harness::body_of;

class DocumentsWorld {
 public:
  DocumentsWorld();

  harness::ApiHarness& api() { return api_; }
  // Admin of "default": acts on every company with every permission.
  std::string admin;

  HttpResult call(const std::string& method, const std::string& path, const std::string& body = {}) const;
  HttpResult get(const std::string& path) const { return call("GET", path); }
  HttpResult post(const std::string& path, const Json& body) const { return call("POST", path, body.dump()); }

  // The first column of the first row: "<null>" for NULL, "<none>" for no row.
  std::string text(const std::string& sql, const std::vector<std::string>& params = {});
  void exec(const std::string& sql, const std::vector<std::string>& params = {});

  // A ledger account and a journal of company "default".
  void add_account(const std::string& id, const std::string& type = "ProfitLoss");
  void add_journal(const std::string& id, const std::string& type = "Memorial");
  // The twelve monthly periods of a year of company "default", all open.
  void add_calendar_year(int year);
  // A booking of company "default" in journal "MEMO" through the booking
  // route, Debit lines then Credit lines ({account, amount}); the answer.
  HttpResult book(const std::string& date, const std::vector<std::pair<std::string, std::string>>& debits,
                  const std::vector<std::pair<std::string, std::string>>& credits,
                  const std::string& description = "Boeking") const;

 private:
  harness::ApiHarness api_;
  HeaderList headers_;
};

}  // namespace morvinta::records_test
