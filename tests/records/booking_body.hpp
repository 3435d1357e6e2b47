#pragma once
// A booking body as the booking routes read it: Debit lines, then Credit
// lines ({account, amount}), numbered from 1, in the period and year of its
// date.
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvinta::records_test {

using Entries = std::vector<std::pair<std::string, std::string>>;

inline nlohmann::ordered_json booking_of(const std::string& company, const std::string& journal,
                                         const std::string& date, const std::string& description,
                                         const Entries& debits, const Entries& credits) {
  using Json = nlohmann::ordered_json;
  Json lines = Json::array();
  const auto add = [&](const Entries& side, const char* dc) {
    for (const auto& [account, amount] : side) {
      lines.push_back(Json{{"line_nr", lines.size() + 1}, {"account_id", account}, {"doc_ref", nullptr},
                           {"effective_date", date}, {"description", "regel"}, {"amount", amount},
                           {"debit_credit", dc}, {"relation_id", nullptr}, {"invoice_ref", nullptr}});
    }
  };
  add(debits, "Debit");
  add(credits, "Credit");
  return Json{{"company_id", company},
              {"id", 0},
              {"journal_id", journal},
              {"description", description},
              {"period_number", std::stoi(date.substr(5, 2))},
              {"fiscal_year", std::stoi(date.substr(0, 4))},
              {"date", date},
              {"lines", lines}};
}

}  // namespace morvinta::records_test
