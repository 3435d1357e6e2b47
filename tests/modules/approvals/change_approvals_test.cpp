// Master-data changes through the approval gate: held changes carried out
// on approval through the routes' own rules, soft rules only noting them,
// and a gate that cannot decide refusing the change.
#include <gtest/gtest.h>

#include <regex>

#include "approvals_world_test.hpp"

namespace morvinta::approvals_test {
namespace {

Json entity_change(const std::string& type, const std::string& operation) {
  return Json{{"type", "entity_change"}, {"entity_type", type}, {"operation", operation}};
}

struct ChangeCase {
  std::string entity_type;
  std::string path;
  Json body;
  std::string applied_check;  // SQL giving "1" once the change is carried out as sent
};

std::vector<ChangeCase> creates() {
  return {
      {"journal", "/api/v1/journals/?company_id=acme",
       Json{{"company_id", "acme"}, {"id", "INK"}, {"description", "Inkoop"}, {"journal_type", "Purchase"}},
       "SELECT COUNT(*) FROM journals WHERE company_id = 'acme' AND id = 'INK' AND journal_type = 'Purchase'"},
      {"ledger_account", "/api/v1/ledger/?company_id=acme",
       Json{{"company_id", "acme"}, {"id", "8000"}, {"description", "Omzet"}, {"account_type", "ProfitLoss"},
            {"category", "Omzet"}, {"rgs_code", "WOmzArt"}},
       "SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'acme' AND id = '8000' AND category = 'Omzet' "
       "AND rgs_code = 'WOmzArt'"},
      {"relation", "/api/v1/relations/?company_id=acme",
       Json{{"company_id", "acme"}, {"id", "R1"}, {"name", "Bakker"}, {"contact", nullptr}, {"telephone", nullptr},
            {"fax", nullptr}, {"email", "info@bakker.test"}, {"website", nullptr}, {"commerce_nr", nullptr},
            {"tax_registration_country", "NL"}, {"tax_ident", nullptr},
            {"street_address", Json{{"street", "Dorpsstraat 1"}, {"city", "Ede"}, {"postal_code", "6711AA"},
                                    {"country", "NL"}}},
            {"postal_address", nullptr},
            {"bank_accounts", Json::array({Json{{"account_nr", "NL91ABNA0417164300"}, {"bank_id", nullptr}}})}},
       "SELECT COUNT(*) FROM relations r JOIN relation_bank_accounts b ON b.company_id = r.company_id AND "
       "b.relation_id = r.id WHERE r.company_id = 'acme' AND r.id = 'R1' AND r.street_address_city = 'Ede' "
       "AND b.account_nr = 'NL91ABNA0417164300'"},
  };
}

TEST(ChangeApprovals, AHeldCreateIsCarriedOutAsSentWhenApproved) {
  for (const auto& c : creates()) {
    ApprovalsWorld w;
    w.add_rule(entity_change(c.entity_type, "create"), "hard");
    const auto r = w.post(c.path, c.body, w.booker);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto reply = body_of(r);
    ASSERT_EQ(reply.size(), 2u) << r.body;
    EXPECT_EQ(reply["status"], "pending_approval");
    const std::string change_id = reply.value("pending_change_id", "");
    EXPECT_TRUE(std::regex_match(change_id, std::regex("pc_[0-9a-f]{32}"))) << change_id;
    EXPECT_EQ(w.count(c.applied_check), 0) << c.entity_type;
    EXPECT_EQ(w.text("SELECT requested_by FROM pending_changes"), w.booker);

    const auto request = w.text("SELECT id FROM approval_requests WHERE pending_change_id = '" + change_id + "'");
    const auto decided = w.decide(request, "approve", w.approver);
    EXPECT_EQ(body_of(decided), (Json{{"status", "approved"}, {"change_status", "applied"}})) << decided.body;
    EXPECT_EQ(w.count(c.applied_check), 1) << c.entity_type;
    EXPECT_EQ(w.text("SELECT status || ' ' || decided_by FROM pending_changes"), "applied " + w.approver);
  }
}

TEST(ChangeApprovals, SoftRulesLetTheChangeThroughAndLeaveARequest) {
  for (const auto& c : creates()) {
    ApprovalsWorld w;
    w.add_rule(entity_change(c.entity_type, "any"), "soft");
    const auto r = w.post(c.path, c.body, w.booker);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(body_of(r).value("status", ""), "created");
    EXPECT_EQ(w.count(c.applied_check), 1) << c.entity_type;
    EXPECT_EQ(w.text("SELECT status FROM pending_changes"), "applied");
    EXPECT_EQ(w.text("SELECT status || ' ' || mode || ' ' || transaction_id FROM approval_requests"),
              "pending soft 0");
  }
}

TEST(ChangeApprovals, AChangeTheRoutesWouldRefuseIsRejectedWithItsReason) {
  ApprovalsWorld w;
  w.add_rule(entity_change("ledger_account", "delete"), "hard");
  HeaderList h = w.api.session_headers(w.booker);
  const auto r = w.api.client().request("DELETE", "/api/v1/ledger/delete?company_id=acme&id=4000", {}, h);
  ASSERT_EQ(body_of(r).value("status", ""), "pending_approval") << r.body;
  w.book({{"4000", "10"}}, {{"1100", "10"}});  // the account is in use by now

  const auto request = w.text("SELECT id FROM approval_requests");
  const auto decided = body_of(w.decide(request, "approve", w.approver));
  EXPECT_EQ(decided["status"], "approved");
  EXPECT_EQ(decided["change_status"], "rejected");
  EXPECT_NE(decided.value("change_error", "").find("Cannot delete account '4000'"), std::string::npos)
      << decided.dump();
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'acme' AND id = '4000'"), 1);
  EXPECT_EQ(w.text("SELECT status FROM pending_changes"), "rejected");
}

TEST(ChangeApprovals, ARejectionRejectsTheChange) {
  ApprovalsWorld w;
  w.add_rule(entity_change("journal", "create"), "hard");
  const auto held = body_of(w.post("/api/v1/journals/?company_id=acme", creates()[0].body, w.booker));
  const auto request = w.text("SELECT id FROM approval_requests");
  const auto decided = body_of(w.decide(request, "reject", w.approver));
  EXPECT_EQ(decided, (Json{{"status", "rejected"}, {"change_status", "rejected"}}));
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM journals WHERE id = 'INK'"), 0);
  EXPECT_EQ(w.text("SELECT id || ' ' || status FROM pending_changes"), held.value("pending_change_id", "") + " rejected");
}

TEST(ChangeApprovals, AGateThatCannotDecideRefusesTheChange) {
  for (const auto& c : creates()) {
    ApprovalsWorld w;
    w.add_rule(entity_change(c.entity_type, "create"), "soft");
    w.api.exec("CREATE TRIGGER boom BEFORE INSERT ON approval_requests BEGIN SELECT RAISE(ABORT, 'boom'); END");
    const auto before = w.state();
    const auto r = w.post(c.path, c.body, w.booker);
    EXPECT_EQ(r.status, 500) << c.entity_type << r.body;
    EXPECT_EQ(w.state(), before);
    EXPECT_EQ(w.count(c.applied_check), 0);
  }
}

}  // namespace
}  // namespace morvinta::approvals_test
