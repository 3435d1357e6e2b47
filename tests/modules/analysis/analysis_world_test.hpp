#pragma once
// The books behind the analysis, budget and scenario routes, through the
// real server: companies "acme" and "beta" with their groups, a few users,
// accounts, and short ways to call the routes and look into the database.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/api_harness.hpp"

namespace morvinta::analysis_test {

using harness::HeaderList;
using harness::HttpResult;
using Json = nlohmann::ordered_json;

class World {
 public:
  World();

  harness::ApiHarness api;
  std::string admin;   // Admin of "default": every company, every key
  std::string keeper;  // Boekhouder of "acme", tied to "acme" only
  std::string robot;   // Api group of "acme": no "analysis.manage"

  HeaderList as(const std::string& user) { return api.session_headers(user); }
  HttpResult get(const std::string& path, const std::string& user);
  HttpResult get(const std::string& path) { return get(path, admin); }
  HttpResult send(const std::string& method, const std::string& path, const Json& body, const std::string& user);
  HttpResult post(const std::string& path, const Json& body) { return send("POST", path, body, admin); }
  HttpResult del(const std::string& path, const std::string& user);
  HttpResult del(const std::string& path) { return del(path, admin); }

  std::string text(const std::string& sql);
  std::int64_t count(const std::string& sql) { return api.count(sql); }
  void exec(const std::string& sql) { api.exec(sql); }

  void add_account(const std::string& company, const std::string& id, const std::string& description,
                   bool balance = false);
  // A posted booking of the year and period; lines as (account, amount,
  // "Debit"/"Credit"); its id.
  struct Line {
    std::string account;
    std::string amount;
    std::string side;
  };
  std::int64_t book(const std::string& company, int year, int period, const std::vector<Line>& lines);
};

std::string error_key(const HttpResult& r);
Json body_of(const HttpResult& r);

}  // namespace morvinta::analysis_test
