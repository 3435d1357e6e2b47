#pragma once
// A server with two companies on the "algemeen" chart, an installation
// administrator, a book-keeper, a read-only user and a member without any
// right, and bookings written straight into the books.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bookkeeping.hpp"
#include "core/dates.hpp"
#include "support/api_harness.hpp"

namespace morvinta::reports_test {

using Json = nlohmann::json;
using core::DebitCredit;
constexpr auto D = DebitCredit::Debit;
constexpr auto C = DebitCredit::Credit;

struct Line {
  std::string account;
  std::string amount;
  DebitCredit side;
  std::string relation{};
  std::string invoice{};
  std::string base{};
};

struct ReportsWorld {
  harness::ApiHarness api;
  std::string admin, clerk, reader, stranger;
  ReportsWorld();

  harness::HeaderList as(const std::string& user) { return api.session_headers(user); }
  // GET under /api/v1/reports as the book-keeper (or `who`).
  harness::HttpResult get(const std::string& path, const std::string& who = "");
  Json report(const std::string& path, const std::string& who = "");
  std::int64_t book(const std::string& company, int year, std::uint8_t period, core::Date date,
                    const std::vector<Line>& lines, const std::string& journal = "MEMO", bool posted = true);
  std::int64_t book(const std::string& company, int year, std::uint8_t period, const std::vector<Line>& lines,
                    const std::string& journal = "MEMO") {
    return book(company, year, period, *core::Date::from_ymd(year, period == 0 ? 1 : period, 15), lines, journal);
  }
};

}  // namespace morvinta::reports_test
