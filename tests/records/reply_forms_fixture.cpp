/*
 * Prepares the server data for the reply-form tests and builds the booking bodies they post. The
 * base constructor writes periods, journal and accounts straight into the database; the derived
 * one runs after it and creates its integration through the route, naming the journal MEM.
 * Bookings go through a route too, with a body from booking_body whose lines come from
 * booking_line, while add_draft writes its row by SQL under the integration id that the
 * constructor stored.
 */
#include "records/reply_forms_fixture.hpp"

#include <cstdio>

#include <gtest/gtest.h>

namespace morvinta::reply_forms_test {

ReplyFormsWorld::ReplyFormsWorld() {
  // 2025 is not a leap year, so February ends on the 28th.
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m <= 12; ++m) {
    char row[200];
    // The longest row, from month 10 on, takes 186 characters and fits the buffer; snprintf would
    // cut a longer one without failing here.
    std::snprintf(row, sizeof row,
                  "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, "
                  "end_date, status) VALUES ('acme', 2025, %d, 'Periode %d', '2025-%02d-01', '2025-%02d-%02d', 'Open')",
                  m, m, m, m, days[m - 1]);
    api.exec(row);
  }
  // OR IGNORE leaves a MEM journal that already exists untouched.
  api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
           "VALUES ('acme', 'MEM', 'Memoriaal', 'Memorial')");
  api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
           "('acme', '1000', 'Kas', 'Balance'), ('acme', '8000', 'Omzet', 'ProfitLoss'), "
           "('acme', '4300', 'Huur', 'ProfitLoss')");
}

std::int64_t ReplyFormsWorld::book(const std::string& amount) {
  const auto r = admin_post("/api/v1/journals/book?force=true", booking_body(amount));
  EXPECT_EQ(r.status, 200) << r.body;
  // EXPECT_EQ above does not stop the function, so a refused booking returns 0 instead of reading
  // an id from the refusal.
  if (r.status != 200) return 0;
  return harness::body_of(r).value("id", std::int64_t{0});
}

StoredTextsWorld::StoredTextsWorld() {
  const auto r = admin_post("/api/v1/integrations?company_id=acme",
                            Json{{"provider", "mollie"},
                                 {"name", "Webshop"},
                                 {"sandbox", true},
                                 {"credentials", {{"api_key", "test_abc"}}},
                                 {"sync_journal_id", "MEM"}});
  EXPECT_EQ(r.status, 200) << r.body;
  integration = harness::body_of(r).value("id", "");
}

// The id serves as external id as well. suggestion_sql goes into the statement unquoted, which
// lets a caller store NULL; a text must first pass through sql_text.
void StoredTextsWorld::add_draft(const std::string& id, const std::string& suggestion_sql) {
  exec("INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, event_type, "
       "payload_json, processed_at, match_confidence, match_reasons_json, suggested_lines_json, match_status) "
       "VALUES (" + sql_text(id) + ", " + sql_text(integration) + ", 'acme', 'mollie', " + sql_text(id) +
       ", 'payment.paid', '{}', '2025-03-14T10:00:00Z', 'high', '[]', " + suggestion_sql + ", 'pending_review')");
}

std::string sql_text(const std::string& text) {
  std::string out = "'";
  // A quote inside the text is doubled, as SQL asks: a'b becomes 'a''b'.
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The amount stands on both lines, so the booking balances, and period 3 of 2025 agrees with the
// date.
Json booking_body(const std::string& amount) {
  return Json{{"company_id", "acme"},
              {"id", 0},
              {"journal_id", "MEM"},
              {"description", "Boeking"},
              {"period_number", 3},
              {"fiscal_year", 2025},
              {"date", "2025-03-14"},
              {"lines", Json::array({booking_line(1, "1000", amount, "Debit"),
                                     booking_line(2, "8000", amount, "Credit")})}};
}

Json booking_line(std::int64_t nr, const std::string& account, const std::string& amount, const std::string& side) {
  return Json{{"line_nr", nr},
              {"account_id", account},
              {"doc_ref", nullptr},
              {"effective_date", "2025-03-14"},
              {"description", "regel"},
              {"amount", amount},
              {"debit_credit", side},
              {"relation_id", nullptr},
              {"invoice_ref", nullptr}};
}

std::string keys_of(const Json& object) {
  std::string out;
  // An empty object gives an empty string, so this text keeps the two cases apart.
  if (!object.is_object()) return "<not an object>";
  for (const auto& [key, value] : object.items()) out += (out.empty() ? "" : ",") + key;
  return out;
}

}  // namespace morvinta::reply_forms_test
