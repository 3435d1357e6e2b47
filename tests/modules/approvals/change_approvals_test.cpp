// Master-data changes through the approval gate: held changes carried out
// on approval through the routes' own rules, soft rules only noting them,
// and a gate that cannot decide refusing the change.
#include <gtest/gtest.h>

#include <regex>

#include "approvals_world_test.hpp"

namespace morvinta::approvals_test {
namespace {

// The trigger of a rule on master data. The operation is a single one such as "create" or
// "delete", or "any", which covers creates as well.
Json entity_change(const std::string& type, const std::string& operation) {
  return Json{{"type", "entity_change"}, {"entity_type", type}, {"operation", operation}};
}

struct ChangeCase {
  std::string entity_type;
  std::string path;
  Json body;
  std::string applied_check;  // SQL giving "1" once the change is carried out as sent
};

// The checks look past the id at fields from the body, so a change applied only in part fails
// them. For the relation the join also needs the bank account row: with the one account sent it
// counts 1, and without it 0. The journal must stay first, because the rejection test takes its
// body from index 0.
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
    // A new world for each case, so the queries below without a WHERE find only the row of this
    // case.
    ApprovalsWorld w;
    w.add_rule(entity_change(c.entity_type, "create"), "hard");
    const auto r = w.post(c.path, c.body, w.booker);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto reply = body_of(r);
    // A held change answers 200 with just these two fields; nothing in the reply may suggest that
    // the record exists already.
    ASSERT_EQ(reply.size(), 2u) << r.body;
    EXPECT_EQ(reply["status"], "pending_approval");
    const std::string change_id = reply.value("pending_change_id", "");
    // regex_match has to cover the whole string, so a longer or shorter id, or one with capital
    // hex digits, fails.
    EXPECT_TRUE(std::regex_match(change_id, std::regex("pc_[0-9a-f]{32}"))) << change_id;
    EXPECT_EQ(w.count(c.applied_check), 0) << c.entity_type;
    EXPECT_EQ(w.text("SELECT requested_by FROM pending_changes"), w.booker);

    // The request of a master-data change is found by its pending change, not by a transaction.
    const auto request = w.text("SELECT id FROM approval_requests WHERE pending_change_id = '" + change_id + "'");
    const auto decided = w.decide(request, "approve", w.approver);
    // Two results in one reply: the decision on the request, and what became of the change when it
    // was carried out.
    EXPECT_EQ(body_of(decided), (Json{{"status", "approved"}, {"change_status", "applied"}})) << decided.body;
    EXPECT_EQ(w.count(c.applied_check), 1) << c.entity_type;
    EXPECT_EQ(w.text("SELECT status || ' ' || decided_by FROM pending_changes"), "applied " + w.approver);
  }
}

TEST(ChangeApprovals, SoftRulesLetTheChangeThroughAndLeaveARequest) {
  for (const auto& c : creates()) {
    ApprovalsWorld w;
    // "any" has to cover the create sent below, and "soft" means the change does not wait for the
    // decision.
    w.add_rule(entity_change(c.entity_type, "any"), "soft");
    const auto r = w.post(c.path, c.body, w.booker);
    ASSERT_EQ(r.status, 200) << r.body;
    // The caller gets the route's ordinary answer, as if there were no rule.
    EXPECT_EQ(body_of(r).value("status", ""), "created");
    EXPECT_EQ(w.count(c.applied_check), 1) << c.entity_type;
    EXPECT_EQ(w.text("SELECT status FROM pending_changes"), "applied");
    // The change is applied while its request stays pending, to be looked at afterwards. A request
    // for a change has no booking and carries transaction id 0.
    EXPECT_EQ(w.text("SELECT status || ' ' || mode || ' ' || transaction_id FROM approval_requests"),
              "pending soft 0");
  }
}

TEST(ChangeApprovals, AChangeTheRoutesWouldRefuseIsRejectedWithItsReason) {
  ApprovalsWorld w;
  w.add_rule(entity_change("ledger_account", "delete"), "hard");
  HeaderList h = w.api.session_headers(w.booker);
  // Account 4000 has no bookings yet, so the deletion would be allowed now. It is held, and the
  // booking that follows makes it impossible before anyone decides.
  const auto r = w.api.client().request("DELETE", "/api/v1/ledger/delete?company_id=acme&id=4000", {}, h);
  ASSERT_EQ(body_of(r).value("status", ""), "pending_approval") << r.body;
  w.book({{"4000", "10"}}, {{"1100", "10"}});  // the account is in use by now

  // The only rule is on deleting accounts, so the booking above added no request and this reads
  // the one for the deletion.
  const auto request = w.text("SELECT id FROM approval_requests");
  const auto decided = body_of(w.decide(request, "approve", w.approver));
  // The approval stands although the change fails: the request is approved, the change is
  // rejected, and the route's reason is handed to the approver.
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
  // Compares the id as well, so it is the change from the first reply that was rejected and not
  // some other row.
  EXPECT_EQ(w.text("SELECT id || ' ' || status FROM pending_changes"), held.value("pending_change_id", "") + " rejected");
}

TEST(ChangeApprovals, AGateThatCannotDecideRefusesTheChange) {
  for (const auto& c : creates()) {
    ApprovalsWorld w;
    // A soft rule would let the change through, which makes this the stricter case: even a change
    // that need not wait is refused when its request cannot be written.
    w.add_rule(entity_change(c.entity_type, "create"), "soft");
    w.api.exec("CREATE TRIGGER boom BEFORE INSERT ON approval_requests BEGIN SELECT RAISE(ABORT, 'boom'); END");
    // Taken after the trigger is in place and before the request, so it differs at the end only if
    // the refused change left something behind.
    const auto before = w.state();
    const auto r = w.post(c.path, c.body, w.booker);
    EXPECT_EQ(r.status, 500) << c.entity_type << r.body;
    EXPECT_EQ(w.state(), before);
    EXPECT_EQ(w.count(c.applied_check), 0);
  }
}

// An approved deletion of a company begins its purge with the decision, and
// its rows go in short transactions after it: the company is gone whole.
TEST(ChangeApprovals, AnApprovedCompanyDeletionPurgesTheCompanyWhole) {
  ApprovalsWorld w;
  // Accounts and a journal for beta come first, since the bookings and lines below name them.
  w.api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
         "('beta', '1100', 'Bank', 'Balance'), ('beta', '8000', 'Omzet', 'ProfitLoss')");
  w.api.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('beta', 'MEMO', 'Memo', 'Memorial')");
  // The recursive query counts from 1 to 3000 and makes one booking for each number, so the purge
  // has a large company to clear.
  w.api.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) INSERT INTO transactions "
         "(company_id, id, journal_id, description, period_number, fiscal_year, date, currency) SELECT 'beta', i, "
         "'MEMO', 'Boeking ' || i, 1, 2025, '2025-01-15', 'EUR' FROM n");
  // Makes one line for each booking that exists by now, 3000 in all, so it must run after the
  // insert above.
  w.api.exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, debit_credit, "
         "effective_date, description, amount) SELECT 'beta', id, 1, '1100', 'Debit', date, description, '1.00' "
         "FROM transactions WHERE company_id = 'beta'");
  // No route holds a company's deletion: a held deletion of an account
  // stands in for one.
  w.add_rule(entity_change("ledger_account", "delete"), "hard");
  HeaderList h = w.api.session_headers(w.booker);
  const auto r = w.api.client().request("DELETE", "/api/v1/ledger/delete?company_id=acme&id=4000", {}, h);
  ASSERT_EQ(body_of(r).value("status", ""), "pending_approval") << r.body;
  // Needs no WHERE, as there is a single pending change. The request itself is left alone, so the
  // decision takes its normal path and only what it carries out is different.
  w.api.exec("UPDATE pending_changes SET entity_type = 'company', operation = 'delete', entity_id = 'beta', "
         "payload_json = '{}'");
  // Counted after the set-up. Account 4000 is included and must survive, because the change no
  // longer names it.
  const auto acme_accounts = w.count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'acme'");

  const auto decided = body_of(w.decide(w.text("SELECT id FROM approval_requests"), "approve", w.approver));
  EXPECT_EQ(decided["change_status"], "applied") << decided.dump();
  // Finds the tables in the schema by their company_id column, so a table added later is checked
  // without touching this test. The audit log is left out on purpose: it may keep rows of the
  // company.
  for (const auto& table : w.column("SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND m.name <> "
                                    "'audit_log' AND EXISTS (SELECT 1 FROM pragma_table_info(m.name) WHERE name = "
                                    "'company_id')")) {
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM \"" + table + "\" WHERE company_id = 'beta'"), 0) << table;
  }
  // The companies table is looked up by id, which the search on company_id above does not cover.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM companies WHERE id = 'beta'"), 0);
  // The checks follow the reply without waiting, so the purge must have finished by then, with
  // neither its mark on the company nor an unfinished write left over.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM companies_being_purged"), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM unfinished_long_writes"), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'acme'"), acme_accounts);
}

}  // namespace
}  // namespace morvinta::approvals_test
