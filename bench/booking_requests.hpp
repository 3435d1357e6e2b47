#pragma once
// Request bodies of the booking routes for the programs that book through
// the real server, in company "default" on the accounts and journal that
// add_admin_session (server_process.hpp) makes: costs 4000 against bank
// 1100 in journal MEMO, in 2025.
#include <string>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "open_item_books.hpp"

namespace morvinta::bench {

// POST /api/v1/journals/book: `amount` Debit on 4000 and Credit on 1100 on
// `date` ("2025-MM-DD"; its month is the period).
inline nlohmann::json booking_body(const std::string& date, const std::string& amount,
                                   const std::string& description = "Bench booking") {
  using Json = nlohmann::json;
  const auto line = [&](int nr, const char* account, const char* side) {
    return Json{{"line_nr", nr},          {"account_id", account}, {"doc_ref", nullptr},
                {"effective_date", date}, {"description", "Bench"}, {"amount", amount},
                {"debit_credit", side},   {"relation_id", nullptr}, {"invoice_ref", nullptr}};
  };
  const int period = std::stoi(date.substr(5, 2));
  return Json{{"company_id", "default"}, {"id", 0},           {"journal_id", "MEMO"}, {"description", description},
              {"period_number", period}, {"fiscal_year", 2025}, {"date", date},
              {"lines", Json::array({line(1, "4000", "Debit"), line(2, "1100", "Credit")})}};
}

// POST /api/v1/journals/book-batch of `rows` purchases of 4000 against 1100,
// amounts 10.00 to 99.00 by row number; row i is dated `first_day` plus
// i % `days` days.
inline nlohmann::json batch_body(int rows, const std::string& first_day = "2025-03-14", int days = 1) {
  using Json = nlohmann::json;
  const auto first = core::Date::parse(first_day);
  Json items = Json::array();
  for (int i = 0; i < rows; ++i) {
    items.push_back(Json{{"date", first.add_days(i % days).to_string()},
                         {"journal_id", "MEMO"},
                         {"description", "Bench row"},
                         {"expense_account_id", "4000"},
                         {"counter_account_id", "1100"},
                         {"amount", std::to_string(10 + i % 90) + ".00"}});
  }
  return Json{{"items", items}};
}

// POST /api/v1/journals/book-batch of `rows` sales of 13000 against 80000 on
// 2025-06-14, each naming one of the 300 relations of open_item_books.hpp
// and an invoice of its own: `prefix` and the row's number.
inline std::string invoiced_batch(int rows, const std::string& prefix) {
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < rows; ++i) {
    items.push_back({{"date", "2025-06-14"},
                     {"journal_id", "MEMO"},
                     {"description", "Bench sale"},
                     {"expense_account_id", "13000"},
                     {"counter_account_id", "80000"},
                     {"amount", std::to_string(100 + i % 800) + ".25"},
                     {"relation_id", open_item_relation(i % 300)},
                     {"invoice_ref", prefix + std::to_string(i)}});
  }
  return nlohmann::json{{"items", items}}.dump();
}

}  // namespace morvinta::bench

