/*
 * Seeds one company's ledger and bank inbox with direct SQL, drives an integration over HTTP, and
 * builds the JSON bodies a fake Mollie or Stripe hands out. The seeding methods write through `w`,
 * which belongs to the same ProviderWorld that creates and syncs the integration, so both act on
 * one database. A test seeds first, sets the fake's answers, syncs, and then reads the stored
 * match with `event`.
 */
#include "payment_world.hpp"

#include <gtest/gtest.h>

namespace morvinta::integrations_test {

PaymentWorld::PaymentWorld() {
  for (const auto* account : {"1200", "4310", "1010"}) {
    w.api.exec(std::string("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '") +
               account + "', 'Rekening', 'Balance')");
  }
  w.api.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'VRK', 'Verkoop', "
             "'Sales')");
}

// Arguments are pasted between quotes in the SQL text, so pass plain text without a single quote.
void PaymentWorld::add_booking(std::int64_t id, const std::string& date, const std::string& amount,
                               const std::string& journal, const std::string& invoice_ref,
                               const std::string& relation) {
  // An empty argument becomes SQL NULL rather than empty text, so a booking without a reference or
  // relation holds no value there.
  const std::string ref = invoice_ref.empty() ? "NULL" : "'" + invoice_ref + "'";
  const std::string rel = relation.empty() ? "NULL" : "'" + relation + "'";
  const std::string n = std::to_string(id);
  // The fiscal year is the first four characters of `date`, so it must be written as 2025-03-10,
  // which gives 2025. The period stays 1 whatever the month.
  w.api.exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
             "VALUES ('acme', " + n + ", '" + journal + "', 'Factuur', 1, " + date.substr(0, 4) + ", '" + date + "')");
  // Both lines carry the same amount, which keeps the booking in balance; only the debtor line
  // names the relation.
  w.api.exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
             "description, amount, debit_credit, relation_id, invoice_ref) VALUES ('acme', " + n + ", 1, '1300', '" +
             date + "', 'Debiteur', '" + amount + "', 'Debit', " + rel + ", " + ref + "), ('acme', " + n +
             ", 2, '8000', '" + date + "', 'Omzet', '" + amount + "', 'Credit', NULL, " + ref + ")");
}

void PaymentWorld::add_relation(const std::string& id) {
  w.api.exec("INSERT INTO relations (company_id, id, name) VALUES ('acme', '" + id + "', 'Klant " + id + "')");
}

void PaymentWorld::add_bank_line(const std::string& description, const std::string& amount) {
  // Shared by all worlds in the process, so two lines with equal text and amount still get
  // different hashes, such as pay1 and pay2.
  static int n = 0;
  w.api.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, status, "
             "dedup_hash) VALUES ('acme', '2025-04-03', '" + amount + "', 'Credit', '" + description +
             "', 'unbooked', 'pay" + std::to_string(++n) + "')");
}

std::string PaymentWorld::create(const std::string& kind, const Json& credentials, Json config, bool sandbox) {
  return provider.add(kind, credentials, std::move(config), sandbox);
}

HttpResult PaymentWorld::sync(const std::string& id) { return provider.sync(id); }

Json PaymentWorld::sync_ok(const std::string& id) {
  const auto r = sync(id);
  // A fatal assertion cannot be used in a function that returns a value, so after a failure the
  // body is still returned.
  EXPECT_EQ(r.status, 200) << r.body;
  return body_of(r);
}

Json PaymentWorld::event(const std::string& external_id, const std::string& event_type) {
  // Without a type only the external id selects the row; name the type when one id has several
  // events.
  const std::string where = "external_id = '" + external_id + "'" +
                            (event_type.empty() ? std::string() : " AND event_type = '" + event_type + "'");
  const std::string row = w.text(
      "SELECT json_object('type', event_type, 'status', match_status, 'confidence', match_confidence, 'reasons', "
      "json(match_reasons_json), 'invoice', matched_invoice_id, 'relation', matched_relation_id, 'proposal', "
      "json(suggested_lines_json)) FROM integration_events WHERE " + where);
  // No matching row comes back as JSON null, which a test can compare directly.
  return row == "<none>" ? Json(nullptr) : Json::parse(row);
}

std::string mollie_payments_page(const std::vector<Json>& payments, const std::string& next_from) {
  Json page = {{"count", payments.size()}, {"_embedded", {{"payments", payments}}}};
  // The last page has a null `next`. With `next_from` "tr_9" the link ends in
  // "from=tr_9&limit=250" and names Mollie's public host, not the fake's address.
  page["_links"] = {{"next", next_from.empty() ? Json(nullptr)
                                               : Json{{"href", "https://api.mollie.com/v2/payments?from=" + next_from +
                                                                   "&limit=250"}}}};
  return page.dump();
}

std::string mollie_settlements_page(const std::vector<Json>& settlements) {
  return Json{{"_embedded", {{"settlements", settlements}}}, {"_links", {{"next", nullptr}}}}.dump();
}

Json mollie_payment(const std::string& id, const std::string& status, const std::string& amount,
                    const std::string& description, const std::string& paid_at) {
  Json p = {{"id", id}, {"status", status}, {"amount", {{"value", amount}, {"currency", "EUR"}}},
            {"description", description}, {"createdAt", paid_at}};
  // `createdAt` takes the same time for any status, but only a paid payment has `paidAt`.
  if (status == "paid") p["paidAt"] = paid_at;
  return p;
}

std::string stripe_list(const std::vector<Json>& items, bool has_more) {
  return Json{{"object", "list"}, {"data", items}, {"has_more", has_more}}.dump();
}

}  // namespace morvinta::integrations_test
