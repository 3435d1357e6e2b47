#pragma once
// A server with the companies "acme" (Acme BV, Utrecht) and "beta", a
// book-keeper of both, a read-only user and a member without rights; the
// annual report's configuration (sections, mappings, stakeholders, assets)
// and bookings written straight into the database.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bookkeeping.hpp"
#include "support/api_harness.hpp"

namespace morvinta::annual_report_data_test {

using Json = nlohmann::ordered_json;
using core::DebitCredit;
constexpr auto D = DebitCredit::Debit;
constexpr auto C = DebitCredit::Credit;

struct Line {
  std::string account;
  std::string amount;
  DebitCredit side;
  std::string base{};
};

struct ReportWorld {
  harness::ApiHarness api;
  std::string clerk, reader, stranger;
  ReportWorld();

  harness::HeaderList as(const std::string& user, bool json = false) { return api.session_headers(user, json); }
  // Under /api/v1/annual-report, as the book-keeper unless `who` is given.
  harness::HttpResult get(const std::string& path, const std::string& who = "");
  Json json(const std::string& path, const std::string& who = "");
  harness::HttpResult post(const std::string& path, const Json& body, const std::string& who = "");
  harness::HttpResult del(const std::string& path, const std::string& who = "");

  void account(const std::string& company, const std::string& id, const std::string& description,
               core::AccountType type);
  std::int64_t section(const std::string& company, const std::string& parent, const std::string& label,
                       int sort_order = 0, bool show_detail = true, bool calculated = false);
  void map(std::int64_t section, const std::string& company, const std::string& account, int sort_order = 0);
  // The sections of the small business template, by label.
  std::map<std::string, std::int64_t> template_sections(const std::string& company);
  std::int64_t book(const std::string& company, int year, std::uint8_t period, const std::vector<Line>& lines,
                    const std::string& journal = "MEMO");
  void stakeholder(const std::string& company, const std::string& id, const std::string& name,
                   const std::string& share_pct, std::optional<std::string> capital,
                   std::optional<std::string> current, const std::string& interest_rate = "0", int sort_order = 0);
  void asset(const std::string& company, const std::string& id, const std::string& description,
             std::optional<std::string> category, const std::string& purchase_date, const std::string& price,
             int years = 5, std::optional<std::string> disposed = {}, const std::string& residual = "0");
  std::string text(const std::string& sql);
};

// Acme's chart and template mapping: bank 1100 -> "Liquide middelen", 8000
// -> "Netto-omzet", 40000 -> "Kostprijs van de omzet", 43100 ->
// "Huisvestingskosten", equity 0500 -> "Eigen vermogen"; 2024: a sale of
// 1000.00, a purchase of 400.00 and rent of 250.00, all by bank.
void add_trading_year(ReportWorld& w);

}  // namespace morvinta::annual_report_data_test
