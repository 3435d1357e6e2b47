// The matching ladder of paid payments, one table through a Mollie sync: which
// booking or relation a payment is matched to, with what confidence and why.
#include <gtest/gtest.h>

#include "payment_world.hpp"

namespace morvinta::integrations_test {
namespace {

using harness::FakeProvider;
using harness::FakeRequest;

// The defaults let a case name only what it tests: {42, "2024-01-01", "10.00"} is a booking in VRK
// without invoice reference or relation.
struct Booking {
  std::int64_t id;
  std::string date;
  std::string amount;
  std::string journal = "VRK";
  std::string invoice_ref = "";
  std::string relation = "";
};

// One payment against one ledger. The fields from confidence on are the expected outcome; a null
// invoice or relation means that the event must hold null there.
struct Case {
  std::string name;
  std::vector<Booking> ledger;
  Json metadata;  // null: none
  std::string description;
  std::string confidence;
  std::string reason;
  Json detail;
  Json invoice;  // null: none
  Json relation = nullptr;
};

// The middle of the date window: 14 days either way reaches 2025-02-24 and 2025-03-24, and
// 2025-02-23 falls outside.
const std::string kPaid = "2025-03-10T12:00:00+00:00";  // 10.00 paid on this day

// Bookings meant to match by metadata or invoice number are dated 2024-01-01, far outside the date
// window, so amount and date cannot produce the match instead. A metadata invoice id gives high
// only for a VRK booking of the same amount, where 10.0 equals 10.00; otherwise it gives medium.
// Several candidates on amount give low, with their number as detail and no invoice chosen.
TEST(PaymentMatching, LadderTable) {
  const Case cases[] = {
      {"metadata invoice id", {{42, "2024-01-01", "10.00"}}, {{"invoice_id", "42"}}, "", "high",
       "match.reason.metadata_invoice_id", "42", "42"},
      {"signed metadata invoice id", {{42, "2024-01-01", "10.00", "VRK", "", "K1"}}, {{"invoice_id", "+42"}}, "",
       "high", "match.reason.metadata_invoice_id", "+42", "42", "K1"},
      {"invoice id as a number", {{42, "2024-01-01", "10.00"}}, {{"invoice_id", 42}}, "", "none",
       "match.reason.no_match", nullptr, nullptr},
      {"invoice id with a letter", {{42, "2024-01-01", "10.00"}}, {{"invoice_id", "42a"}}, "", "none",
       "match.reason.no_match", nullptr, nullptr},
      {"not a sales booking", {{42, "2024-01-01", "10.00", "MEM"}}, {{"invoice_id", "42"}}, "", "medium",
       "match.reason.metadata_invoice_id", "42", "42"},
      {"sales booking of another amount", {{42, "2024-01-01", "12.00"}}, {{"invoice_id", "42"}}, "", "medium",
       "match.reason.metadata_invoice_id", "42", "42"},
      {"same amount at another scale", {{42, "2024-01-01", "10.0"}}, {{"invoice_id", "42"}}, "", "high",
       "match.reason.metadata_invoice_id", "42", "42"},
      {"metadata relation", {}, {{"relation_id", "K1"}}, "", "high", "match.reason.metadata_relation_id", "K1",
       nullptr, "K1"},
      {"unknown relation", {}, {{"relation_id", "K9"}}, "", "none", "match.reason.no_match", nullptr, nullptr},
      {"invoice number in a memorial booking", {{8, "2024-01-01", "10.00", "MEM", "F-2024-001"}}, nullptr,
       "Betaling Factuur F-2024-001", "medium", "match.reason.invoice_number_in_description", "F-2024-001", "8"},
      {"debit line 14 days before", {{5, "2025-02-24", "10.00"}}, nullptr, "", "medium",
       "match.reason.amount_and_date", nullptr, "5"},
      {"debit line 14 days after", {{5, "2025-03-24", "10.00"}}, nullptr, "", "medium",
       "match.reason.amount_and_date", nullptr, "5"},
      {"debit line 15 days away", {{5, "2025-02-23", "10.00"}}, nullptr, "", "none", "match.reason.no_match",
       nullptr, nullptr},
      {"amounts compared exactly", {{5, "2025-03-10", "10.004"}}, nullptr, "", "none", "match.reason.no_match",
       nullptr, nullptr},
      {"three candidates", {{5, "2025-03-01", "10.00"}, {6, "2025-03-05", "10.00"}, {7, "2025-03-20", "10.00"}},
       nullptr, "", "low", "match.reason.multiple_amount_candidates", "3", nullptr},
  };
  PaymentWorld p;
  // Added once and not cleared by the loop, so K1 exists in every case and K9 in none.
  p.add_relation("K1");
  for (const auto& c : cases) {
    // Cases reuse booking ids and payment tr_1, so each starts without the rows of the last.
    // Events go before their integrations and lines before their transactions.
    for (const char* table : {"integration_events", "integrations", "transaction_lines", "transactions"}) {
      p.w.api.exec(std::string("DELETE FROM ") + table);
    }
    for (const auto& b : c.ledger) p.add_booking(b.id, b.date, b.amount, b.journal, b.invoice_ref, b.relation);
    Json payment = mollie_payment("tr_1", "paid", "10.00", c.description, kPaid);
    if (!c.metadata.is_null()) payment["metadata"] = c.metadata;
    // The handler holds a reference to this iteration's payment, so the routes are set anew for
    // each case and the sync has to run before the iteration ends.
    p.fake.set_routes({{"GET", "/payments*",
                        [&](const FakeRequest&) { return FakeProvider::json(mollie_payments_page({payment})); }},
                       {"GET", "/settlements*", [](const FakeRequest&) { return FakeProvider::json("{}"); }}});
    p.sync_ok(p.create("mollie", {{"api_key", "test_abc"}}, {{"bank_mollie_account_id", "1200"}}));
    const auto e = p.event("tr_1");
    EXPECT_EQ(e["confidence"], c.confidence) << c.name;
    // Exactly one reason is expected, with a detail of null where the case has none.
    EXPECT_EQ(e["reasons"], Json::array({Json{{"i18n_key", c.reason}, {"detail", c.detail}}})) << c.name;
    EXPECT_EQ(e["invoice"], c.invoice) << c.name;
    EXPECT_EQ(e["relation"], c.relation) << c.name;
  }
}

}  // namespace
}  // namespace morvinta::integrations_test
