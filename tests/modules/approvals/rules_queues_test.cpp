// The rule administration, the request queues and the approvers' mail.
#include <gtest/gtest.h>

#include "approvals_world_test.hpp"
#include "support/fake_smtp.hpp"

namespace morvinta::approvals_test {
namespace {

TEST(ApprovalRules, NewAndChangedRulesAreValidated) {
  ApprovalsWorld w;
  // Takes the body by value, so adding the company does not alter the case it came from.
  const auto create = [&](Json body) {
    body["company_id"] = "acme";
    return w.post("/api/v1/approvals/rules/create?company_id=acme", body, w.admin);
  };
  struct Case {
    Json body;
    std::string key;
  };
  // The second case has both a blank name and a blank group and answers name_required, so the name
  // is checked first. A name or group of only spaces counts as empty. An amount of 0 is refused,
  // and the side must be in lower case. The last three cases bound the change triggers: no
  // "update" on a journal, no rule on deleting a company, and no "transaction" as an entity type.
  const std::vector<Case> cases = {
      {Json{{"name", "R"}, {"trigger", amount_over("10", "debit")}}, "error.approval.group_required"},
      {Json{{"name", " "}, {"trigger", amount_over("10", "debit")}, {"approver_group_id", " "}},
       "error.approval.name_required"},
      {Json{{"name", "R"}, {"trigger", amount_over("0", "debit")}, {"approver_group_id", w.group}},
       "error.approval.amount_positive"},
      {Json{{"name", "R"}, {"trigger", amount_over("10", "Debit")}, {"approver_group_id", w.group}},
       "error.approval.side_invalid"},
      {Json{{"name", "R"}, {"trigger", Json{{"type", "entity_change"}, {"entity_type", "journal"}, {"operation", "update"}}},
            {"approver_group_id", w.group}},
       "error.approval.operation_invalid"},
      {Json{{"name", "R"}, {"trigger", Json{{"type", "entity_change"}, {"entity_type", "company"}, {"operation", "delete"}}},
            {"approver_group_id", w.group}},
       "error.approval.operation_invalid"},
      {Json{{"name", "R"}, {"trigger", Json{{"type", "entity_change"}, {"entity_type", "transaction"}, {"operation", "any"}}},
            {"approver_group_id", w.group}},
       "error.approval.entity_type_invalid"},
  };
  for (const auto& c : cases) {
    const auto r = create(c.body);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(error_key(r), c.key) << r.body;
  }
  // Counted once after the refusals, so a rule stored by any of them shows here.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM approval_rules"), 0);

  // The trigger's keys are sent in another order than they are stored in, the name has spaces
  // around it, and the mode is in capitals.
  const auto made = create(Json{{"name", "  Groot  "}, {"trigger", Json{{"side", "debit"}, {"amount", "5000"}, {"type", "amount_over"}}},
                                {"approver_group_id", w.group}, {"mode", "HARD"}});
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string id = body_of(made)["id"];
  // rfind from position 0 can match only at the start, so a result of 0 means that the id begins
  // with the prefix.
  EXPECT_EQ(id.rfind("aprule_", 0), 0u);
  // The name is trimmed and the trigger is written again in a fixed key order. "HARD" is not
  // recognised and ends up as soft, so the mode is case-sensitive. Enabled 1 and sort order 0 are
  // the defaults for fields that were not sent.
  EXPECT_EQ(w.text("SELECT name || '|' || mode || '|' || trigger_json || '|' || enabled || '|' || sort_order FROM approval_rules"),
            R"(Groot|soft|{"type":"amount_over","amount":"5000","side":"debit"}|1|0)");

  // A change is merged with the stored rule and validated as a new one.
  const auto emptied = w.post("/api/v1/approvals/rules/update?company_id=acme",
                              Json{{"id", id}, {"company_id", "acme"}, {"approver_group_id", ""}}, w.admin);
  // An empty group is a change to no group and is refused. The next update leaves the field out,
  // which keeps the stored group.
  EXPECT_EQ(error_key(emptied), "error.approval.group_required");
  const auto renamed = w.post("/api/v1/approvals/rules/update?company_id=acme",
                              Json{{"id", id}, {"company_id", "acme"}, {"mode", "hard"}}, w.admin);
  EXPECT_EQ(body_of(renamed), (Json{{"status", "updated"}}));
  EXPECT_EQ(w.text("SELECT name || '|' || mode || '|' || approver_group_id FROM approval_rules"),
            "Groot|hard|" + w.group);

  const auto listed = body_of(w.get("/api/v1/approvals/rules?company_id=acme", w.admin));
  // The list gives the trigger as an object, not as the stored text. Json keeps its keys in order
  // and compares them in order, so this pins the order too.
  EXPECT_EQ(listed["items"][0]["trigger"], (Json{{"type", "amount_over"}, {"amount", "5000"}, {"side", "debit"}}));

  // A rule with open requests stays.
  w.book({{"4000", "6000"}}, {{"1100", "6000"}});
  // The booking of 6000 is over the rule's 5000 and leaves a pending request, which is what blocks
  // the deletion.
  const auto in_use = w.post("/api/v1/approvals/rules/delete?company_id=acme", Json{{"id", id}, {"company_id", "acme"}},
                             w.admin);
  EXPECT_EQ(error_key(in_use), "error.approval.rule_in_use");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM approval_rules"), 1);

  // Takes the key from whichever groups hold it, so the booker's membership no longer helps.
  w.api.exec("DELETE FROM group_permissions WHERE permission_key = 'approval.manage_rules'");
  const auto denied = w.post("/api/v1/approvals/rules/create?company_id=acme",
                             Json{{"company_id", "acme"}, {"name", "R"}, {"trigger", amount_over("1", "debit")},
                                  {"approver_group_id", w.group}},
                             w.booker);
  EXPECT_EQ(error_key(denied), "error.permission_denied");
}

TEST(ApprovalQueues, PendingListCountAndHistory) {
  ApprovalsWorld w;
  w.add_rule(amount_over("100", "debit"), "hard");
  // The debit of 100.00 reaches the limit of 100 and holds the booking. The second line is there
  // for the total.
  const std::int64_t id = w.book({{"4000", "100.00"}, {"4100", "50.5"}}, {{"1100", "150.50"}})["id"];
  // Puts spaces around one stored amount, to show that the list still adds it up: 100.00 and 50.5
  // give the 150.5 expected below.
  w.api.exec("UPDATE transaction_lines SET amount = ' 50.5 ' WHERE amount = '50.5'");

  const auto pending = body_of(w.get("/api/v1/approvals/pending?company_id=acme", w.approver));
  ASSERT_EQ(pending["items"].size(), 1u) << pending.dump();
  // A reference into pending, used again for the decision further down, so pending must stay alive
  // and unchanged until then.
  const auto& item = pending["items"][0];
  EXPECT_EQ(item["kind"], "transaction");
  EXPECT_EQ(item["transaction_id"], id);
  EXPECT_EQ(item["debit_total"], 150.5);
  EXPECT_EQ(item["is_posted"], false);
  EXPECT_EQ(item["payload"], nullptr);
  std::vector<std::string> keys;
  // The ordered Json yields the keys as the server sent them, so this pins both the set of fields
  // and their order.
  for (const auto& [key, value] : item.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "transaction_id", "pending_change_id", "kind", "rule_id", "rule_name",
                                            "mode", "required_group_id", "status", "created_at", "tx_date",
                                            "tx_description", "journal_id", "is_posted", "debit_total", "entity_type",
                                            "operation", "entity_id", "payload"}));
  // The same request is invisible to someone outside the approver group, although that user is an
  // Admin of acme.
  EXPECT_EQ(body_of(w.get("/api/v1/approvals/pending?company_id=acme", w.outsider))["items"], Json::array());

  EXPECT_EQ(body_of(w.get("/api/v1/approvals/pending-count?company_id=acme", w.approver)),
            (Json{{"count", 1}, {"in_app", true}}));
  // Without the setting the notice is on. "TRUE" in capitals is read as off, and the count then
  // falls to 0 although the request is still pending.
  w.api.set_setting("acme", "approval.notify.in_app", "TRUE");
  EXPECT_EQ(body_of(w.get("/api/v1/approvals/pending-count?company_id=acme", w.approver)),
            (Json{{"count", 0}, {"in_app", false}}));

  // Takes the padding off again before the booking is approved and posted.
  w.api.exec("UPDATE transaction_lines SET amount = '50.5' WHERE amount = ' 50.5 '");
  const auto decided = w.decide(item["id"].get<std::string>(), "approve", w.approver);
  EXPECT_EQ(decided.status, 200) << decided.body;
  // Unlike the pending list, the history of a booking still shows a request after it has been
  // decided.
  const auto history =
      body_of(w.get("/api/v1/approvals/for-transaction?company_id=acme&transaction_id=" + std::to_string(id), w.admin));
  EXPECT_EQ(history["items"][0]["status"], "approved");
  EXPECT_EQ(history["items"][0]["required_group_name"], "Boekhouder");
  EXPECT_EQ(w.get("/api/v1/approvals/for-transaction?company_id=acme", w.admin).status, 400);
}

TEST(ApprovalMail, OneMailPerActiveMemberWithAnAddress) {
  struct Case {
    std::string notify;  // acme's approval.notify.email, "" for none
    bool smtp;
    std::size_t mails;
  };
  // Mail is on when acme has no setting and goes off with "0"; without a mail host nothing is sent
  // whatever the setting. The 2 comes from the set-up below: three members get an address, one of
  // them is made inactive, and the booker is mailed along with the approver.
  for (const auto& c : std::vector<Case>{{"", true, 2}, {"1", true, 2}, {"0", true, 0}, {"", false, 0}}) {
    // A fresh server for each case, so no mail of an earlier one is counted. It is declared before
    // the world and so outlives it.
    harness::FakeSmtpServer smtp;
    ApprovalsWorld w;
    if (c.smtp) w.api.set_setting("default", "smtp_host", "127.0.0.1");
    w.api.set_setting("default", "smtp_port", std::to_string(smtp.port()));
    w.api.set_setting("default", "smtp_tls", "none");
    if (!c.notify.empty()) w.api.set_setting("acme", "approval.notify.email", c.notify);
    w.api.exec("UPDATE users SET email = username || '@acme.test' WHERE username IN ('booker', 'approver', 'second')");
    w.api.exec("UPDATE users SET active = 0 WHERE username = 'second'");
    // Sets the last number used to 16, so the booking gets 17, the number expected in the subject
    // and the body.
    w.api.exec("INSERT INTO sequences (company_id, name, value) VALUES ('acme', 'transaction_id', 16)");
    w.add_rule(amount_over("100", "debit"), "hard");
    w.book({{"4000", "500"}}, {{"1100", "500"}}, "Huur");
    // Read right after the booking's reply without waiting, so the mails must have been delivered
    // by then.
    const auto mails = smtp.messages();
    ASSERT_EQ(mails.size(), c.mails) << c.notify;
    for (const auto& m : mails) {
      EXPECT_EQ(m.subject(), "Goedkeuring gevraagd: boeking #17 in dagboek MEM");
      EXPECT_NE(m.body().find("Boeking #17 in dagboek MEM\nOmschrijving: Huur\n"), std::string::npos) << m.body();
      // The rule is hard, and the mail tells the approver that the booking is blocked until the
      // decision.
      EXPECT_NE(m.body().find("Modus: BLOKKEREND"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace morvinta::approvals_test
