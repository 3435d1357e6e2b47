// The anomaly list over the books as stored: every kind of finding with the
// names it shows, whatever order the bookings were stored in.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "modules/checks/insights.hpp"
#include "support/api_harness.hpp"

namespace morvinta::checks_test {
namespace {

using Json = nlohmann::ordered_json;

struct StoredLine {
  const char* account;
  const char* amount;
  const char* relation = nullptr;
  const char* invoice = nullptr;
};

struct StoredBooking {
  int id;
  const char* date;
  std::vector<StoredLine> lines;
};

void store(harness::ApiHarness& api, const StoredBooking& b) {
  const auto date = core::Date::parse(b.date);
  api.exec(fmt::format("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                       "fiscal_year, date) VALUES ('acme', {}, 'MEM', 'Boeking {}', {}, {}, '{}')",
                       b.id, b.id, date.month(), date.year(), b.date));
  int nr = 0;
  for (const auto& l : b.lines) {
    const auto text = [](const char* v) { return v ? fmt::format("'{}'", v) : std::string("NULL"); };
    api.exec(fmt::format("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                         "effective_date, description, amount, debit_credit, relation_id, invoice_ref) VALUES "
                         "('acme', {}, {}, '{}', '{}', 'regel', '{}', 'Debit', {}, {})",
                         b.id, ++nr, l.account, b.date, l.amount, text(l.relation), text(l.invoice)));
  }
}

TEST(AnomalyList, EveryKindWithItsNamesFromBookingsStoredOutOfOrder) {
  harness::ApiHarness api;
  api.add_company("acme");
  for (const auto* sql :
       {"INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '4000', 'Kosten', "
        "'ProfitLoss'), ('acme', '1500', 'Te betalen btw', 'Balance'), ('acme', '1300', 'Crediteuren', 'Balance')",
        "INSERT INTO vat_codes (company_id, id, description, to_pay_account_id) VALUES ('acme', 'H', 'Hoog', '1500')",
        "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Bakker'), ('acme', 'R2', 'Slager')",
        "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEM', "
        "'Memoriaal', 'Memorial')",
        "INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) VALUES "
        "('acme', 2025, 'quarter', 1)"}) {
    api.exec(sql);
  }
  // Candidates (the open second quarter) first and out of id order, the
  // filed history of the first quarter after them.
  const std::vector<StoredBooking> candidates{
      {35, "2025-05-04", {{"4000", "102", "R2"}, {"1500", "21"}, {"1300", "123"}}},
      {30, "2025-04-02", {{"4000", "500"}, {"1500", "21"}, {"4000", "600"}}},
      {33, "2025-04-20", {{"4000", "101", "R1", " f-1 "}, {"1500", "21"}}},
      {31, "2025-04-10", {{"4000", "100"}, {"1300", "100"}}},
      {34, "2025-05-01", {{"1500", "21"}, {"4000", "102", "R2"}}},
      {32, "2025-04-15", {{"4000", "100", "R1", "F-1"}, {"1500", "21"}}},
  };
  for (const auto& b : candidates) store(api, b);
  const char* spread[] = {"90", "92", "94", "96", "98", "100", "100", "102", "104", "106", "108", "110"};
  for (int i = 0; i < 12; ++i) {
    store(api, {i + 1, "2025-02-03", {{"4000", spread[i]}, {"1500", "21"}, {"1300", "121"}}});
  }

  const auto items = checks::collect_anomaly_items(api.pool(), "acme", core::Date::parse("2025-06-30"));
  Json all = Json::array();
  for (const auto& item : items) all.push_back(item);
  // Newest first; the outlier from the first of booking 30's two lines.
  const auto expected = Json::parse(R"([
    {"transaction_id": 35, "date": "2025-05-04", "description": "Boeking 35", "journal_id": "MEM", "anomalies": [
      {"type": "possible_duplicate", "relation_id": "R2", "relation_name": "Slager", "amount": "102",
       "other_transaction_id": 34, "days_apart": 3}]},
    {"transaction_id": 34, "date": "2025-05-01", "description": "Boeking 34", "journal_id": "MEM", "anomalies": [
      {"type": "possible_duplicate", "relation_id": "R2", "relation_name": "Slager", "amount": "102",
       "other_transaction_id": 35, "days_apart": 3}]},
    {"transaction_id": 33, "date": "2025-04-20", "description": "Boeking 33", "journal_id": "MEM", "anomalies": [
      {"type": "duplicate_invoice", "relation_id": "R1", "relation_name": "Bakker", "invoice_ref": "f-1",
       "other_transaction_id": 32}]},
    {"transaction_id": 32, "date": "2025-04-15", "description": "Boeking 32", "journal_id": "MEM", "anomalies": [
      {"type": "duplicate_invoice", "relation_id": "R1", "relation_name": "Bakker", "invoice_ref": "f-1",
       "other_transaction_id": 33}]},
    {"transaction_id": 31, "date": "2025-04-10", "description": "Boeking 31", "journal_id": "MEM", "anomalies": [
      {"type": "account_vat_combo", "account_id": "4000", "account_description": "Kosten", "vat_accounts": [],
       "usual_vat_accounts": ["1500"]}]},
    {"transaction_id": 30, "date": "2025-04-02", "description": "Boeking 30", "journal_id": "MEM", "anomalies": [
      {"type": "amount_outlier", "account_id": "4000", "account_description": "Kosten", "amount": "500",
       "typical_low": "70.3480", "typical_high": "129.6520"}]}
  ])");
  EXPECT_EQ(all, expected) << all.dump(2);
}

}  // namespace
}  // namespace morvinta::checks_test
