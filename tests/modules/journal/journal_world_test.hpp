#pragma once
// The books behind the journal and transaction routes, through the real
// server: companies "default", "acme" and "beta" with their groups, users
// of every kind, and short ways to call the routes and look into the
// database behind them.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/api_harness.hpp"

namespace morvinta::journal_test {
using namespace morvinta::http;

using harness::HeaderList;
using harness::HttpResult;
using Json = nlohmann::ordered_json;

// The accounts every company of the world starts with (type ProfitLoss).
inline constexpr const char* kChart[] = {"1000", "1100", "1200", "1500", "1510", "1520", "1600",
                                         "4000", "4001", "4002", "4010", "4020", "4100", "8000"};

// The journals every company of the world starts with, unless made bare.
inline constexpr const char* kWorldJournals[] = {"MEMO", "INK", "INKOOP", "VERKOOP"};

class BooksWorld {
 public:
  // Without journals for the tests of the journals' own routes.
  enum class Journals { Standard, None };
  explicit BooksWorld(Journals journals = Journals::Standard);

  harness::ApiHarness& api() { return api_; }

  // The installation administrator (Admin of "default").
  std::string admin;
  // Boekhouder of "acme", tied to "acme" only.
  std::string keeper;
  // Klant (client portal) of "acme", tied to "acme" only.
  std::string client;
  // Api group of "acme": the owner of acme's API key.
  std::string robot;

  HeaderList as(const std::string& user);
  HeaderList as_admin() { return as(admin); }
  // A bearer API key of `user` for `company`.
  HeaderList key_of(const std::string& user, const std::string& company);

  HttpResult get(const std::string& path, const HeaderList& headers) const;
  HttpResult get(const std::string& path) { return get(path, as_admin()); }
  HttpResult send(const std::string& method, const std::string& path, const Json& body,
                  const HeaderList& headers) const;
  HttpResult post(const std::string& path, const Json& body) { return send("POST", path, body, as_admin()); }
  HttpResult put(const std::string& path, const Json& body) { return send("PUT", path, body, as_admin()); }
  HttpResult del(const std::string& path, const HeaderList& headers) const;
  HttpResult del(const std::string& path) { return del(path, as_admin()); }

  // Database look-ups: one text ("" for NULL, "<none>" for no row) and a count.
  std::string text(const std::string& sql, const std::vector<std::string>& params = {});
  std::int64_t count(const std::string& sql, const std::vector<std::string>& params = {});
  void exec(const std::string& sql);
  // The whole state of the books of a company, to show a refusal changed nothing.
  std::string books_state(const std::string& company = "default");

  // An account of type ProfitLoss; one that exists already stays as it is.
  void add_account(const std::string& company, const std::string& id);
  // A journal of type Memorial; one that exists already stays as it is.
  void add_journal(const std::string& company, const std::string& id);
  // A relation by that id and name; one that exists already stays as it is.
  void add_relation(const std::string& company, const std::string& id);
  // A fiscal period with its own dates ("%Y-%m-%d"), open or closed.
  void add_period(const std::string& company, int year, int period, const std::string& start, const std::string& end,
                  bool closed = false);
  // The twelve periods of a calendar year 2025-style: period N is month N.
  void add_calendar_year(const std::string& company, int year);
  void close_period(const std::string& company, int year, int period);

  // A posted booking through the route (asserts success); its number.
  std::int64_t book(const Json& body);

 private:
  harness::ApiHarness api_;
  harness::HttpClient http_;
};

// A line of a booking body.
Json line(std::int64_t nr, const std::string& account, const std::string& amount, const std::string& side,
          const std::string& date = "2025-03-14", const std::string& description = "regel");
// A booking body of journal "MEMO" with the given lines.
Json booking(const std::string& company, const std::string& date, int year, int period, Json lines,
             const std::string& description = "Boeking");
// Debit `debit_account`, credit `credit_account`, one amount, dated `date`.
Json simple_booking(const std::string& company, const std::string& date, const std::string& amount,
                    const std::string& debit_account = "4000", const std::string& credit_account = "1100");

// The error key of a JSON error reply ("" when there is none).
std::string error_key(const HttpResult& r);
// The reply as JSON with its keys in order.
Json body_of(const HttpResult& r);

}  // namespace morvinta::journal_test
