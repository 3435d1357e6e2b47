// Single route rules through a real server, each as tight as it must be and
// no tighter: the budget alert mail, the year reopen, the mailbox reads and
// the audit-file import's overwrite.
#include <gtest/gtest.h>

#include <ctime>

#include "access_world.hpp"
#include "modules/xaf/xaf_world.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

std::string error_of(const HttpResult& res) {
  const auto doc = Json::parse(res.body, nullptr, false);
  return doc.is_object() ? doc.value("error", "") : std::string();
}

}  // namespace

// The budget alert mails the company's figures: like the other mail routes
// it takes the export right and a key that changes something. A Klant, a
// Klant's key and a Readonly user send (or preview) nothing, to any
// address; a bookkeeper's call gets past the rule.
TEST(RouteRules, BudgetAlertsAreMailedByThoseWhoMayExportAndWrite) {
  AccessWorld w;
  const Json to_anyone{{"company_id", "compa"}, {"year", this_year()}, {"to", "x@example.test"}};
  const Json to_the_company{{"company_id", "compa"}, {"year", this_year()}};
  const Json preview{{"company_id", "compa"}, {"year", this_year()}, {"dry_run", true}};
  for (const std::string who : {"klant_a", "key_klant", "read_a", "mixed"}) {
    for (const auto& body : {to_anyone, to_the_company, preview}) {
      const auto res = w.call(who, "POST", "/api/v1/budgets/send-alerts?company_id=compa", body);
      EXPECT_TRUE(res.status == 403 || (res.status == 400 && res.json().value("error_key", "") ==
                                                                  "error.permission_denied"))
          << who << " " << body.dump() << " " << res.status << " " << res.body;
    }
  }
  for (const std::string who : {"book_a", "admin_a", "key_a"}) {
    const auto res = w.call(who, "POST", "/api/v1/budgets/send-alerts?company_id=compa", preview);
    EXPECT_EQ(res.status, 200) << who << " " << res.body;
  }
}

// A year is reopened by the installation's right: "booking.delete" held in
// "default", by a person. A company's administrator reopens none, by
// session or key; the installation administrator's session does, its key
// does not.
TEST(RouteRules, ReopeningAYearTakesTheInstallationsRight) {
  AccessWorld w;
  const std::string target = "/api/v1/yearend/" + std::to_string(this_year() - 1) + "/reopen?company_id=compa";
  const auto admin = w.call("admin_a", "POST", target);
  EXPECT_EQ(admin.status, 403) << admin.body;
  EXPECT_EQ(error_of(admin), "error.access_denied.admin_only");
  EXPECT_EQ(w.call("book_a", "POST", target).status, 403);
  for (const std::string key : {"key_a", "key_root"}) {
    const auto res = w.call(key, "POST", target);
    EXPECT_EQ(res.status, 401) << key << " " << res.body;
  }
  const auto root = w.call("root", "POST", target);
  EXPECT_EQ(root.status, 200) << root.body;
  EXPECT_EQ(root.json()["status"], "already_open") << root.body;
}

// Reading the mailbox asks no permission key: a Readonly user of the
// company reads its messages, filters and attachments; the company right
// and the read-only rule hold as everywhere.
TEST(RouteRules, ReadersReadTheMailbox) {
  AccessWorld w;
  w.api.exec(
      "INSERT INTO mailbox_messages (id, company_id, imap_uid, received_at, attachment_count) VALUES (77, 'compa', 1, "
      "'2026-01-01T00:00:00Z', 1)");
  w.api.exec(
      "INSERT INTO mailbox_attachments (id, message_id, filename, content_type, bytes) VALUES (78, 77, 'bon.pdf', "
      "'application/pdf', X'255044462D312E340A')");
  for (const std::string path : {"/api/v1/mailbox/messages", "/api/v1/mailbox/filters", "/api/v1/mailbox/attachments/78"}) {
    const auto own = w.call("read_a", "GET", path + "?company_id=compa");
    EXPECT_EQ(own.status, 200) << path << " " << own.body;
    EXPECT_EQ(w.call("read_a", "GET", path + "?company_id=compb").status, 403) << path;
    EXPECT_EQ(w.call("loner", "GET", path + "?company_id=compa").status, 403) << path;
  }
  const auto dismissed = w.call("read_a", "POST", "/api/v1/mailbox/messages/77/dismiss?company_id=compa", Json::object());
  EXPECT_EQ(dismissed.status, 403) << dismissed.body;
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM mailbox_messages WHERE id = 77 AND status = 'dismissed'"), 0);
}

// Replacing a company's opening bookings by an audit-file import asks no
// permission beyond the import's own: a bookkeeper overwrites them, by
// session and by key; a Readonly user imports nothing.
TEST(RouteRules, ABookkeeperOverwritesOpeningBookingsByImport) {
  xaf_test::XafWorld w;
  w.api.add_companies_with_groups({"demo"});
  const std::string book = w.api.add_user("book", {{"demo", "Boekhouder"}}, {"demo"});
  const std::string reader = w.api.add_user("demo-reader", {{"demo", "Readonly"}}, {"demo"});
  const std::string file = xaf_test::with_opening_section();
  const std::string target = "/api/v1/xaf/import?company_id=demo&opening_balance_mode=overwrite";
  const auto openings = [&] {
    return w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'demo' AND period_number = 0");
  };
  ASSERT_EQ(w.upload("/api/v1/xaf/import?company_id=demo", file, book).status, 200);
  ASSERT_EQ(openings(), 1);
  const auto by_session = w.upload(target, xaf_test::other_copy(file, 2), book);
  ASSERT_EQ(by_session.status, 200) << by_session.body;
  EXPECT_EQ(by_session.json()["opening_balance_mode_applied"], "overwrite");
  EXPECT_EQ(by_session.json()["opening_balance_overlap_detected"], true);
  EXPECT_EQ(openings(), 1);

  HeaderList key{{"authorization", "Bearer " + w.api.add_api_key(book, "demo")},
                 {"Content-Type", multipart_content_type()}};
  const auto by_key = w.api.client().request(
      "POST", target, multipart_body({{"file", xaf_test::other_copy(file, 3), std::string("books.xaf"), std::nullopt}}),
      key);
  EXPECT_EQ(by_key.status, 200) << by_key.body;
  EXPECT_EQ(openings(), 1);

  const std::string before = w.books_state("demo");
  EXPECT_EQ(w.upload(target, xaf_test::other_copy(file, 4), reader).status, 403);
  EXPECT_EQ(w.books_state("demo"), before);
}
