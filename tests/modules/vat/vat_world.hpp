#pragma once
// The books behind the VAT routes, through the real server: companies
// "acme" and "beta" on the general chart (template algemeen), an installation
// administrator, a bookkeeper and a read-only user of acme, and short ways to
// book, call the routes and look into the database.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bookkeeping.hpp"
#include "support/api_harness.hpp"

namespace morvinta::vat_test {

using harness::HeaderList;
using harness::HttpResult;
using Json = nlohmann::json;
using Line = std::tuple<std::string, std::string, core::DebitCredit>;  // account, amount, side

constexpr auto D = core::DebitCredit::Debit;
constexpr auto C = core::DebitCredit::Credit;

class VatWorld {
 public:
  VatWorld();

  harness::ApiHarness api;
  std::string admin, keeper, reader;

  HeaderList as(const std::string& user) { return api.session_headers(user); }
  HttpResult get(const std::string& path, const std::string& who = "");
  HttpResult send(const std::string& method, const std::string& path, const Json& body, const std::string& who = "");
  HttpResult post(const std::string& path, const Json& body, const std::string& who = "") {
    return send("POST", path, body, who);
  }
  HttpResult del(const std::string& path, const std::string& who = "");

  // A posted booking in journal MEMO, dated the 15th of the period's month;
  // lines may carry a relation as a fourth element through `relation`.
  std::int64_t book(const std::string& company, int year, int period, const std::vector<Line>& lines,
                    const std::string& relation = "", const std::string& date = "");
  std::int64_t count(const std::string& sql) { return api.count(sql); }
  // A balance account the chart lacks.
  void add_account(const std::string& company, const std::string& id) {
    api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('" + company + "', '" +
             id + "', 'Rekening " + id + "', 'Balance')");
  }
  // One text of the first row ("" for NULL, "<none>" for no row).
  std::string text(const std::string& sql);
  // The whole of a company's VAT and margin rows and bookings, to show that
  // a refusal changed nothing.
  std::string state(const std::string& company);
};

}  // namespace morvinta::vat_test
