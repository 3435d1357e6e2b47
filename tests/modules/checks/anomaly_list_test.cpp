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

// Company acme's chart (costs 4000, VAT payable 1500 of code H, creditors
// 1300), the relations of `relations_sql` and memorial journal MEM, its
// first quarter of 2025 filed.
void store_chart_with_filed_quarter(harness::ApiHarness& api, const char* relations_sql) {
  for (const auto* sql :
       {"INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '4000', 'Kosten', "
        "'ProfitLoss'), ('acme', '1500', 'Te betalen btw', 'Balance'), ('acme', '1300', 'Crediteuren', 'Balance')",
        "INSERT INTO vat_codes (company_id, id, description, to_pay_account_id) VALUES ('acme', 'H', 'Hoog', '1500')",
        relations_sql,
        "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEM', "
        "'Memoriaal', 'Memorial')",
        "INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) VALUES "
        "('acme', 2025, 'quarter', 1)"}) {
    api.exec(sql);
  }
}

// The filed quarter's history: twelve bookings 1..12 of some 100 on 4000
// with VAT.
void store_filed_history(harness::ApiHarness& api) {
  const char* spread[] = {"90", "92", "94", "96", "98", "100", "100", "102", "104", "106", "108", "110"};
  for (int i = 0; i < 12; ++i) {
    store(api, {i + 1, "2025-02-03", {{"4000", spread[i]}, {"1500", "21"}, {"1300", "121"}}});
  }
}

// The list as of 30 June 2025, as one array.
Json anomalies_listed_at_end_of_june(harness::ApiHarness& api) {
  Json all = Json::array();
  for (const auto& item : checks::collect_anomaly_items(api.pool(), "acme", core::Date::parse("2025-06-30"))) {
    all.push_back(item);
  }
  return all;
}

TEST(AnomalyList, EveryKindWithItsNamesFromBookingsStoredOutOfOrder) {
  harness::ApiHarness api;
  api.add_company("acme");
  store_chart_with_filed_quarter(api, "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', "
                                      "'Bakker'), ('acme', 'R2', 'Slager')");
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
  store_filed_history(api);

  const Json all = anomalies_listed_at_end_of_june(api);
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

// What the list leaves out (dismissed findings, reversed bookings and their
// reversals, bookings before the years it looks back on) and what it reads
// (a line's base amount, an opening booking as its year's first period, a
// relation it does not know).
TEST(AnomalyList, DismissalsReversalsOldYearsBaseAmountsAndUnknownNames) {
  harness::ApiHarness api;
  api.add_company("acme");
  store_chart_with_filed_quarter(api, "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Bakker')");
  store_filed_history(api);
  const std::vector<StoredBooking> bookings{
      {50, "2025-04-03", {{"4000", "500"}, {"1300", "500"}}},                // outlier dismissed, combo kept
      {51, "2025-04-04", {{"4000", "700"}, {"1500", "21"}}},                 // its one finding dismissed
      {52, "2025-04-05", {{"4000", "900"}, {"1500", "21"}}},                 // reversed by 53
      {53, "2025-04-06", {{"4000", "-900"}, {"1500", "-21"}}},               // the reversal
      {54, "2020-05-01", {{"4000", "100", "R1", "F-7"}, {"1500", "21"}}},    // before the years looked at
      {55, "2025-05-02", {{"4000", "100", "R1", "F-7"}, {"1500", "21"}}},    // so no duplicate of 54
      {56, "2025-05-03", {{"4000", "100"}, {"1500", "21"}}},                 // its base amount is 800
      {57, "2025-05-10", {{"4000", "77", "R9"}, {"1500", "21"}}},            // a relation not stored
      {58, "2025-05-12", {{"4000", "77", "R9"}, {"1500", "21"}}},
      {59, "2025-01-01", {{"4000", "100", "R1", "F-8"}, {"1500", "21"}}},    // the opening: filed
      {60, "2025-05-20", {{"4000", "100", "R1", "F-8"}, {"1500", "21"}}},
  };
  for (const auto& b : bookings) store(api, b);
  for (const auto* sql :
       {"UPDATE transactions SET reverses_id = 52 WHERE company_id = 'acme' AND id = 53",
        "UPDATE transactions SET period_number = 0 WHERE company_id = 'acme' AND id = 59",
        "UPDATE transaction_lines SET base_amount = '800' WHERE company_id = 'acme' AND transaction_id = 56 AND "
        "line_nr = 1",
        "INSERT INTO anomaly_dismissals (company_id, transaction_id, anomaly_type) VALUES ('acme', 50, "
        "'amount_outlier'), ('acme', 51, 'amount_outlier')"}) {
    api.exec(sql);
  }

  const Json all = anomalies_listed_at_end_of_june(api);
  // 50 keeps its VAT combination; 51 and the reversed pair are gone; 55 is
  // no duplicate of the older 54; 60 is one of the filed opening 59.
  const auto expected = Json::parse(R"([
    {"transaction_id": 60, "date": "2025-05-20", "description": "Boeking 60", "journal_id": "MEM", "anomalies": [
      {"type": "duplicate_invoice", "relation_id": "R1", "relation_name": "Bakker", "invoice_ref": "f-8",
       "other_transaction_id": 59}]},
    {"transaction_id": 58, "date": "2025-05-12", "description": "Boeking 58", "journal_id": "MEM", "anomalies": [
      {"type": "possible_duplicate", "relation_id": "R9", "relation_name": "", "amount": "77",
       "other_transaction_id": 57, "days_apart": 2}]},
    {"transaction_id": 57, "date": "2025-05-10", "description": "Boeking 57", "journal_id": "MEM", "anomalies": [
      {"type": "possible_duplicate", "relation_id": "R9", "relation_name": "", "amount": "77",
       "other_transaction_id": 58, "days_apart": 2}]},
    {"transaction_id": 56, "date": "2025-05-03", "description": "Boeking 56", "journal_id": "MEM", "anomalies": [
      {"type": "amount_outlier", "account_id": "4000", "account_description": "Kosten", "amount": "800",
       "typical_low": "76.2784", "typical_high": "123.7216"}]},
    {"transaction_id": 50, "date": "2025-04-03", "description": "Boeking 50", "journal_id": "MEM", "anomalies": [
      {"type": "account_vat_combo", "account_id": "4000", "account_description": "Kosten", "vat_accounts": [],
       "usual_vat_accounts": ["1500"]}]}
  ])");
  EXPECT_EQ(all, expected) << all.dump(2);
}

}  // namespace
}  // namespace morvinta::checks_test
