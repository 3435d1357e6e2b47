// Bank transactions through Tink and Yapily into the bank inbox: the consent
// a sync uses, the line each transaction becomes, and the paging.
#include <gtest/gtest.h>

#include "modules/integrations/providers/psd2_import.hpp"
#include "provider_world.hpp"

namespace morvinta::integrations_test {
namespace {

using namespace morvinta::integrations;
using harness::FakeProvider;
using harness::FakeRequest;

// Prints the inbox as text so that a test can compare all lines at once. IFNULL shows a missing
// counterparty as <null>, which keeps it apart from an empty one. The statement is declared after
// the connection and so is destroyed before the connection is given up.
std::string lines_of(IntegrationsWorld& w) {
  std::string out;
  auto conn = w.api.pool().acquire();
  SQLite::Statement q(conn.db(),
                      "SELECT statement_date, amount, debit_credit, description, IFNULL(counterparty_name, '<null>'), "
                      "IFNULL(counterparty_iban, '<null>'), bank_account_iban, dedup_hash, status FROM "
                      "bank_staging_lines ORDER BY id");
  while (q.executeStep()) {
    for (int i = 0; i < 9; ++i) out += q.getColumn(i).getString() + (i < 8 ? "|" : "\n");
  }
  return out;
}

// One line per transaction read: id, amount, currency, description, date, counterparty.
std::string describe(const TransactionPage& page) {
  // An empty description or date leaves only its separator, which is why some expected lines have
  // three spaces before the dash.
  std::string out;
  for (const auto& t : page.transactions) {
    out += t.id + " " + t.amount.to_string() + " " + t.currency + " " + t.description + " " + t.date + " " +
           t.counterparty_name.value_or("-") + "\n";
  }
  return out;
}

// The amount is `unscaledValue` divided by ten to the power of `scale`: -1250 with scale 2 is
// -12.50, and 12345 with scale 0 stays 12345. A missing or unreadable scale counts as 2, so "+7"
// becomes 0.07. Left out are the item without an id, the one whose unscaled value is not a whole
// number and the one with scale 29.
TEST(Psd2Transactions, TinkItemsReadExactlyOrNotAtAll) {
  const auto page = parse_exact_json(R"j({"transactions":[
      {"id":"a","amount":{"value":{"unscaledValue":"-1250","scale":"2"},"currencyCode":"EUR"},
       "descriptions":{"display":"Koffie"},"dates":{"booked":"2025-03-01"},
       "identifiers":{"providerTransactionId":"prov-1"},"counterparties":{"payer":{"name":"Jansen BV"}}},
      {"id":"b","amount":{"value":{"unscaledValue":"12345"}},"description":"los","date":"2025-03-02"},
      {"id":"c","amount":{"value":{"unscaledValue":"12345","scale":"0"}}},
      {"id":"d","amount":{"value":{"unscaledValue":"12.5"}}},
      {"amount":{"value":{"unscaledValue":"1"}}},
      {"id":"e","amount":{"value":{"unscaledValue":"1","scale":"29"}}},
      {"id":"f","amount":{"value":{"unscaledValue":"+7","scale":"x"}},"identifiers":{"providerTransactionId":"p"}}
    ],"nextPageToken":""})j");
  const auto read = parse_tink_transaction_page(page);
  EXPECT_FALSE(read.next_page_token);
  // Items a and f also carry a providerTransactionId, but the plain `id` is the one kept. Without
  // a currency code the result is EUR.
  EXPECT_EQ(describe(read),
            "a -12.50 EUR Koffie 2025-03-01 Jansen BV\n"
            "b 123.45 EUR los 2025-03-02 -\n"
            "c 12345 EUR   -\n"
            "f 0.07 EUR   -\n");
}

// The amount may be a number inside `transactionAmount`, or a number or string directly on the
// item. Item 3 has a string inside `transactionAmount` and is left out, as is item 6, whose text
// is not a number.
TEST(Psd2Transactions, YapilyAmountsFromTheNumbersText) {
  const auto page = parse_exact_json(R"j({"data":[
      {"id":"1","transactionAmount":{"amount":-12.5,"currency":"GBP"},"description":"x","date":"2025-01-02"},
      {"id":"2","amount":"7.10","reference":"ref","bookingDateTime":"2025-01-03T10:00:00Z"},
      {"id":"3","transactionAmount":{"amount":"5.00"}},
      {"id":"4","amount":0.1,"description":null,"reference":"r","payerDetails":{"name":"Payer"}},
      {"id":"5","amount":12345678901234567.89,"payeeDetails":{"name":"Payee"},"payerDetails":{"name":"Payer"}},
      {"id":"6","amount":"abc"}
    ],"meta":{"pagination":{"next":"c2"}}})j");
  const auto read = parse_yapily_transaction_page(page);
  EXPECT_EQ(read.next_page_token.value_or("-"), "c2");
  // Item 2 has no description and takes its reference, but the explicit null of item 4 does not
  // fall back. In item 5 the payee goes before the payer, and all 19 digits survive, which a
  // double could not hold.
  EXPECT_EQ(describe(read),
            "1 -12.5 GBP x 2025-01-02 -\n"
            "2 7.10 EUR ref 2025-01-03T10:00:00Z -\n"
            "4 0.1 EUR   Payer\n"
            "5 12345678901234567.89 EUR   Payee\n");
  // The inbox text drops the sign and the trailing zeros; whether money came in or went out is
  // kept in the debit_credit column instead.
  EXPECT_EQ(psd2_amount_text(core::Decimal::parse("-12.50")), "12.5");
  EXPECT_EQ(psd2_amount_text(core::Decimal::parse("-100.00")), "100");
  EXPECT_EQ(psd2_amount_text(core::Decimal::parse("0.00")), "0");
}

class Psd2SyncTest : public ::testing::Test {
 protected:
  ProviderWorld p;
};

// Follows two pages into the inbox and then syncs again, to show that reading the same
// transactions twice adds no lines.
TEST_F(Psd2SyncTest, TinkPagesBecomeInboxLinesOnce) {
  // The route answers by page token: a request without one gets the first page, any other gets the
  // last page, which has no next token. That ends the paging after two requests.
  p.fake.set_routes({{"GET", "/data/v2/transactions", [](const FakeRequest& r) {
                        if (r.param("pageToken").empty()) {
                          return FakeProvider::json(R"j({"transactions":[
                            {"id":"t1","amount":{"value":{"unscaledValue":"-1250","scale":"2"}},
                             "descriptions":{"display":"Huur"},"dates":{"booked":"2025-03-01"},
                             "identifiers":{"providerTransactionId":"prov-1"},
                             "counterparties":{"payer":{"name":"Jansen BV"}}},
                            {"id":"t2","amount":{"value":{"unscaledValue":"0"}},"date":"2025-03-02T08:00:00+01:00"},
                            {"id":"t3","amount":{"value":{"unscaledValue":"500"}},"date":"01-03-2025"}
                          ],"nextPageToken":"page 2"})j");
                        }
                        return FakeProvider::json(R"j({"transactions":[
                          {"id":"t4","amount":{"value":{"unscaledValue":"100000","scale":"2"}},"date":"2025-03-05"}]})j");
                      }}});
  const std::string id = p.add("tink", {{"client_id", "cid"}, {"client_secret", "cs"}});
  p.add_consent(id, "tink", "NL BANK/1", "access-tok");
  auto r = p.sync(id);
  ASSERT_EQ(r.status, 200) << r.body;
  // Four transactions were sent. The date of t3 is not in year-month-day order, so it is left out
  // and counts as neither processed nor skipped; only the log mentions it.
  EXPECT_EQ(body_of(r)["events_processed"], 3);
  EXPECT_EQ(body_of(r)["events_skipped"], 0);
  EXPECT_TRUE(body_of(r)["note"].is_null());
  EXPECT_TRUE(body_of(r)["new_cursor"].is_null());
  const auto requests = p.fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The bank id holds a space and a slash to show that it is percent-encoded, and the page token
  // is encoded the same way in the second request.
  EXPECT_EQ(requests[0].target, "/data/v2/transactions?accountIdIn=NL%20BANK%2F1&pageSize=100");
  EXPECT_EQ(requests[1].target, "/data/v2/transactions?accountIdIn=NL%20BANK%2F1&pageSize=100&pageToken=page%202");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer access-tok");
  // The sign becomes Debit or Credit, with zero as Credit, and the amount is written without it:
  // -1250 at scale 2 gives 12.5 Debit. A timestamp is cut to its date. The dedup hash is built
  // from the provider and the transaction's own id, not from prov-1.
  EXPECT_EQ(lines_of(p.w),
            "2025-03-01|12.5|Debit|Huur|Jansen BV|<null>|NL BANK/1|psd2:tink:t1|unbooked\n"
            "2025-03-02|0|Credit||<null>|<null>|NL BANK/1|psd2:tink:t2|unbooked\n"
            "2025-03-05|1000|Credit||<null>|<null>|NL BANK/1|psd2:tink:t4|unbooked\n");
  EXPECT_NE(p.log().find("transaction t3 left out"), std::string::npos);

  // No cursor was kept, so this sync reads both pages again. The three stored lines are recognised
  // and counted as skipped, and a sync with nothing processed is recorded as no_changes.
  r = p.sync(id);
  EXPECT_EQ(body_of(r)["events_processed"], 0);
  EXPECT_EQ(body_of(r)["events_skipped"], 3);
  EXPECT_EQ(p.w.count("SELECT COUNT(*) FROM bank_staging_lines"), 3);
  EXPECT_EQ(p.w.text("SELECT last_sync_status FROM integrations"), "no_changes");
}

// Lacking a consent is not an error: the sync answers 200 and gives the reason in `note`. The
// steps build on each other in one integration, so their order matters.
TEST_F(Psd2SyncTest, WithoutAUsableConsentNothingIsAsked) {
  const std::string id = p.add("tink", {{"client_id", "cid"}, {"client_secret", "cs"}});
  auto r = p.sync(id);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_of(r)["note"], "integrations.psd2.no_active_consent");
  EXPECT_EQ(body_of(r)["events_processed"], 0);

  // A consent past its end is marked so and not used.
  const std::string old = p.add_consent(id, "tink", "B1", "tok", "2025-01-01T00:00:00+00:00",
                                        "2025-04-01T00:00:00+00:00");
  // `add_consent` stores the row as active whatever its dates are, so it is this sync that notices
  // the end date and changes the status.
  r = p.sync(id);
  EXPECT_EQ(body_of(r)["note"], "integrations.psd2.no_active_consent");
  EXPECT_EQ(p.w.text("SELECT status FROM psd2_consents WHERE id = '" + old + "'"), "expired");

  // This consent keeps the default end date in 2100, so the sync gets past the expiry check and
  // stops at the token.
  const std::string empty = p.add_consent(id, "tink", "B2", "");
  r = p.sync(id);
  EXPECT_EQ(body_of(r)["note"], "integrations.psd2.no_access_token");
  // Covers all three syncs at once, as the recorded requests are never cleared in between.
  EXPECT_TRUE(p.fake.requests().empty());
  (void)empty;
}

// Both consents are active and unexpired. The creation dates are given because the default would
// make them equally old.
TEST_F(Psd2SyncTest, TheNewestConsentIsRead) {
  p.fake.set_routes({{"GET", "/data/v2/transactions", [](const FakeRequest&) {
                        return FakeProvider::json(R"j({"transactions":[]})j");
                      }}});
  const std::string id = p.add("tink", {{"client_id", "cid"}, {"client_secret", "cs"}});
  p.add_consent(id, "tink", "OLD", "t-old", "2026-01-01T00:00:00+00:00");
  p.add_consent(id, "tink", "NEW", "t-new", "2026-02-01T00:00:00+00:00");
  ASSERT_EQ(p.sync(id).status, 200);
  // One request means that the older consent is not read as well.
  ASSERT_EQ(p.fake.requests().size(), 1u);
  EXPECT_EQ(p.fake.requests()[0].param("accountIdIn"), "NEW");
  EXPECT_EQ(p.fake.requests()[0].header("Authorization"), "Bearer t-new");
}

// Yapily takes the consent token in a header of its own, while Authorization carries the
// application's credentials. With Tink the consent token itself is the bearer token.
TEST_F(Psd2SyncTest, YapilySendsTheConsentTokenAndFollowsItsCursor) {
  p.fake.set_routes({{"GET", "/accounts/*", [](const FakeRequest& r) {
                        if (r.param("cursor").empty()) {
                          return FakeProvider::json(R"j({"data":[
                            {"id":"y1","transactionAmount":{"amount":-12.5,"currency":"GBP"},"description":"Taxi",
                             "date":"2025-05-01","payeeDetails":{"name":"Cab Ltd"}},
                            {"id":"y2","amount":"7.10","bookingDateTime":"2025-05-02T09:30:00+02:00"},
                            {"id":"y3","transactionAmount":{"amount":"5.00"},"date":"2025-05-03"}],
                            "meta":{"pagination":{"next":"n/2"}}})j");
                        }
                        return FakeProvider::json(R"j({"data":[{"id":"y4","amount":0.1,"date":"2025-05-04"}],
                                                     "meta":{"pagination":{"next":""}}})j");
                      }}});
  const std::string id = p.add("yapily", {{"application_id", "app:1"}, {"application_secret", "geheim"}});
  p.add_consent(id, "yapily", "inst/1", "consent-token");
  const auto r = p.sync(id);
  ASSERT_EQ(r.status, 200) << r.body;
  // Of the four transactions y3 is left out, because its amount is a string inside
  // `transactionAmount`.
  EXPECT_EQ(body_of(r)["events_processed"], 3);
  const auto requests = p.fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The bank id is part of the path here, so its slash must be encoded or it would split the
  // segment in two.
  EXPECT_EQ(requests[0].target, "/accounts/inst%2F1/transactions?limit=100");
  EXPECT_EQ(requests[1].target, "/accounts/inst%2F1/transactions?limit=100&cursor=n%2F2");
  EXPECT_EQ(requests[0].header("consent"), "consent-token");
  EXPECT_EQ(requests[0].header("Authorization"), "Basic YXBwOjE6Z2VoZWlt");
  EXPECT_EQ(lines_of(p.w),
            "2025-05-01|12.5|Debit|Taxi|Cab Ltd|<null>|inst/1|psd2:yapily:y1|unbooked\n"
            "2025-05-02|7.1|Credit||<null>|<null>|inst/1|psd2:yapily:y2|unbooked\n"
            "2025-05-04|0.1|Credit||<null>|<null>|inst/1|psd2:yapily:y4|unbooked\n");
}

}  // namespace
}  // namespace morvinta::integrations_test
