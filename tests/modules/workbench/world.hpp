/*
 * Builds a fresh installation for each workbench test and wraps the calls the tests make on it.
 * The constructor fills the database through the harness, and the user strings it keeps serve both
 * to send requests and to compare with stored user ids. Requests go through the API under a user's
 * session, while text() and state() read the database directly, so a test can check what a route
 * really stored. error_of() takes the error out of an answer.
 */
#pragma once
// Two client companies K and O, and the people around them: a client of
// K (Klant), K's bookkeeper, a read-only user of K, a bookkeeper of O
// only, and the installation administrator.
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "support/api_harness.hpp"

namespace workbench_test {

using morvinta::harness::ApiHarness;
using morvinta::harness::ApiHarnessOptions;
using morvinta::harness::HeaderList;
using morvinta::harness::HttpResult;
using Json = nlohmann::json;

struct World {
  ApiHarness api;
  std::string klant, boek, reader, other, admin;

  explicit World(ApiHarnessOptions options = {}) : api(std::move(options)) {
    api.add_companies_with_groups({"K", "O"});
    // The groups named here belong to the companies, so the companies are added first. The
    // administrator joins a group of "default" and is given no company list.
    klant = api.add_user("klant", {{"K", "Klant"}}, {"K"});
    boek = api.add_user("boek", {{"K", "Boekhouder"}}, {"K"});
    reader = api.add_user("reader", {{"K", "Readonly"}}, {"K"});
    other = api.add_user("other", {{"O", "Boekhouder"}}, {"O"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    // OR IGNORE leaves a journal or account that already exists as it is.
    api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES "
             "('K', 'M', 'M', 'Memorial'), ('O', 'M', 'M', 'Memorial')");
    api.exec("INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) VALUES "
             "('K', '1000', 'Kosten', 'ProfitLoss'), ('K', '2000', 'Bank', 'Balance'), "
             "('O', '1000', 'Kosten', 'ProfitLoss'), ('O', '2000', 'Bank', 'Balance')");
  }

  // A booking with one line per (amount, side).
  void booking(const std::string& company, std::int64_t id, const std::string& date,
               const std::vector<std::pair<std::string, std::string>>& lines = {}) {
    // The values are joined into the SQL as they stand, so a quote in one would break the
    // statement. The fiscal year is the date's first four characters, 2024 for "2024-03-05"; the
    // period is always 1.
    const std::string n = std::to_string(id);
    api.exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
             "VALUES ('" + company + "', " + n + ", 'M', 'b" + n + "', 1, " + date.substr(0, 4) + ", '" + date + "')");
    int nr = 0;
    for (const auto& [amount, side] : lines) {
      // Lines are numbered from 1 in the order given. "Debit" goes to account 1000 and any other
      // side to 2000; nothing here checks that the lines balance.
      api.exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
               "description, amount, debit_credit) VALUES ('" + company + "', " + n + ", " + std::to_string(++nr) +
               ", '" + (side == "Debit" ? "1000" : "2000") + "', '" + date + "', 'l', '" + amount + "', '" + side +
               "')");
    }
  }

  HeaderList as(const std::string& user, bool json = false) { return api.session_headers(user, json); }
  HttpResult get(const std::string& user, const std::string& path) { return api.client().get(path, as(user)); }
  HttpResult post(const std::string& user, const std::string& path, const Json& body = Json::object()) {
    return api.client().request("POST", path, body.dump(), as(user, true));
  }
  HttpResult del(const std::string& user, const std::string& path) {
    return api.client().request("DELETE", path, {}, as(user));
  }
  std::string text(const std::string& sql) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), sql);
    // Reads the first column of the first row, and keeps "no row" and "a NULL" apart, which tests
    // rely on.
    if (!q.executeStep()) return "<none>";
    return q.getColumn(0).isNull() ? "<null>" : q.getColumn(0).getString();
  }
  // A fingerprint of everything these routes may change, to show a refusal
  // changed nothing.
  std::string state() {
    // Notices just what these queries select: new minutes on an existing time entry, for example,
    // would not show. A route that changes other data needs a query here.
    std::string out;
    for (const char* sql : {"SELECT COUNT(*) FROM mailbox_messages", "SELECT COUNT(*) FROM time_entries",
                            "SELECT COUNT(*) FROM transaction_questions",
                            "SELECT COUNT(*) FROM transaction_question_threads",
                            "SELECT group_concat(status || COALESCE(resolved_at, '-')) FROM transaction_question_threads",
                            "SELECT group_concat(id || workflow_status) FROM companies",
                            "SELECT group_concat(id || is_private) FROM transactions"}) {
      out += text(sql) + "|";
    }
    return out;
  }
};

inline std::string error_of(const HttpResult& r) {
  try {
    // A JSON object without "error" gives an empty string. A body that isn't a JSON object comes
    // back whole, so a failed comparison prints it.
    return r.json().value("error", "");
  } catch (const std::exception&) {
    return r.body;
  }
}

}  // namespace workbench_test
