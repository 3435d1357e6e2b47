// The mailbox routes that need no IMAP server: filters and their matching,
// the message list, download, dismissal and processing through the OCR
// service (a fake on 127.0.0.1).
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "modules/mailbox/filters.hpp"
#include "support/api_harness.hpp"
#include "support/fake_kestrum.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using namespace morvinta::mailbox;
using Json = nlohmann::json;

namespace {

// Tests the mailbox rules and routes on rows written straight into the database, so no mail server
// takes part. The filter tests call the matching functions directly; the route tests send HTTP
// requests as a clerk or a read-only user of acme, with beta as the company neither may see.
// MailboxRoutesWorld holds the API, the users and a fake OCR service. For processing, a test first
// gives the fake its next answer, then posts, then checks the reply, the message's status and the
// requests the fake received.
struct MailboxRoutesWorld {
  ApiHarness api;
  FakeKestrum kestrum;
  // clerk and reader are what add_user returned, from which sessions are made; session is the
  // clerk's and goes along with as_clerk() and post(). A test that acts as the reader opens a
  // session of its own.
  std::string clerk, reader, session;
  MailboxRoutesWorld() {
    api.add_companies_with_groups({"acme", "beta"});
    clerk = api.add_user("clerk", {{"acme", "Boekhouder"}}, {"acme"});
    reader = api.add_user("reader", {{"acme", "Readonly"}}, {"acme"});
    session = api.add_session(clerk);
    // Stored under "default", yet it serves acme's requests too: the processing test works for
    // acme and reaches this fake.
    api.set_setting("default", "kestrum_service_url", kestrum.url());
  }
  HeaderList as_clerk(bool json = false) {
    HeaderList h{{"x-session-id", session}};
    if (json) h.emplace("content-type", "application/json");
    return h;
  }
  // The uid doubles as the day in received_at, so it must lie between 1 and 9: uid 3 gives
  // 2024-03-03T10:00:00Z. A higher uid is thus also a later mail. The file names go into the SQL
  // as they are and may hold no single quote.
  std::int64_t message(const std::string& company, int uid, const std::vector<std::string>& files) {
    api.exec("INSERT INTO mailbox_messages (company_id, imap_uid, received_at, attachment_count) VALUES ('" + company +
             "', " + std::to_string(uid) + ", '2024-03-0" + std::to_string(uid) + "T10:00:00Z', " +
             std::to_string(files.size()) + ")");
    // The highest id is the row just inserted, since nothing else adds messages while a test runs.
    const auto id = api.count("SELECT MAX(id) FROM mailbox_messages");
    for (const auto& f : files) {
      // The declared type and the bytes disagree on purpose: the download test needs an attachment
      // whose content is a JPEG but whose sender called it HTML.
      api.exec("INSERT INTO mailbox_attachments (message_id, filename, content_type, bytes) VALUES (" +
               std::to_string(id) + ", '" + f + "', 'text/html', CAST(X'FFD8FFE000' AS BLOB))");
    }
    return id;
  }
  HttpResult post(const std::string& path, const Json& body = Json::object()) {
    return api.client().request("POST", path, body.dump(), as_clerk(true));
  }
  std::string text(const std::string& sql) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), sql);
    if (!q.executeStep()) return "<none>";
    return q.getColumn(0).isNull() ? "<null>" : q.getColumn(0).getString();
  }
};

MailboxFilterRule rule(std::vector<std::string> sender, std::vector<std::string> subject,
                       AttachmentRequirement req = AttachmentRequirement::Any) {
  return {std::move(sender), std::move(subject), req};
}

}  // namespace

TEST(MailboxFilters, Matching) {
  struct Case {
    MailboxFilterSet set;
    std::string sender, subject;
    std::size_t attachments;
    bool accepted;
  };
  using R = AttachmentRequirement;
  const std::vector<Case> cases = {
      {{{}, false}, "x@y.nl", "s", 1, true},
      {{{}, false}, "x@y.nl", "s", 0, false},
      {{{}, true}, "x@y.nl", "s", 1, false},
      {{{rule({"alpha", "beta"}, {})}, true}, "Jan@BETA.nl", "s", 0, true},
      {{{rule({"Alpha"}, {})}, true}, "jan@alpha.nl", "s", 0, true},
      {{{rule({}, {"factuur", "invoice"})}, true}, "x", "Uw FACTUUR 2024-03", 0, true},
      {{{rule({}, {"factuur", "invoice"})}, true}, "x", "Invoice #12", 0, true},
      {{{rule({}, {})}, true}, "", "", 0, true},
      {{{rule({"alpha"}, {}, R::Yes)}, true}, "jan@alpha.nl", "s", 0, false},
      {{{rule({"alpha"}, {}, R::Yes)}, true}, "jan@alpha.nl", "s", 1, true},
      {{{rule({"alpha"}, {}, R::No)}, false}, "jan@alpha.nl", "s", 0, true},
      {{{rule({"alpha"}, {}, R::No)}, false}, "jan@alpha.nl", "s", 1, true},
      {{{rule({"alpha"}, {})}, true}, "", "s", 0, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // The printed index is the row's place in the table, counted from 0.
    EXPECT_EQ(message_passes_filters(c.set, c.sender, c.subject, c.attachments), c.accepted) << i;
  }
  // Blank entries are dropped. This matters because an empty list matches every sender or subject,
  // so stray commas must not leave an empty pattern behind.
  EXPECT_TRUE(parse_pattern_list(std::string(" , ,")).empty());
  EXPECT_EQ(parse_pattern_list(std::string("alpha, beta")), (std::vector<std::string>{"alpha", "beta"}));
  struct Att {
    std::string type, name;
    bool ok;
  };
  // Either the type or the extension is enough, in any letter case. The extension must be the last
  // one and have its dot: "bon.pdf.zip" and "pdf" fail, ".pdf" passes. The type must match as a
  // whole, so "application/pdf; name=x" is refused when the name does not help.
  for (const auto& a : std::vector<Att>{{"IMAGE/PNG", "x", true},
                                        {"application/octet-stream", "Bon.PDF", true},
                                        {"application/octet-stream", "bon.pdf.zip", false},
                                        {"application/octet-stream", "pdf", false},
                                        {"application/octet-stream", ".pdf", true},
                                        {"application/pdf; name=x", "x", false},
                                        {"application/vnd.openxmlformats", "a.docx", false}}) {
    EXPECT_EQ(is_supported_attachment(a.type, a.name), a.ok) << a.type << " " << a.name;
  }
}

TEST(MailboxRoutes, FiltersApi) {
  MailboxRoutesWorld w;
  const auto created = w.post("/api/v1/mailbox/filters?company_id=acme", {{"company_id", "acme"}, {"name", "leverancier"}});
  ASSERT_EQ(created.status, 200) << created.body;
  const auto id = created.json()["id"].get<std::int64_t>();
  // The value is taken literally: no change of case, no trimming, and an empty string does not
  // stand for the default. Leaving the field out is allowed, as the first request shows.
  for (const std::string bad : {"Yes", " yes", ""}) {
    const auto r = w.post("/api/v1/mailbox/filters?company_id=acme",
                          {{"company_id", "acme"}, {"name", "x"}, {"require_attachment", bad}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json()["error_key"], "error.invalid_attachment_req");
  }
  const auto put = w.api.client().request(
      "PUT", "/api/v1/mailbox/filters/" + std::to_string(id) + "?company_id=acme",
      Json{{"company_id", "acme"}, {"name", "n"}, {"enabled", false}, {"sender_pattern", ""}, {"sort_order", -5}}.dump(),
      w.as_clerk(true));
  EXPECT_EQ(put.json(), (Json{{"status", "ok"}}));
  const auto list = w.api.client().get("/api/v1/mailbox/filters?company_id=acme", w.as_clerk()).json()["items"];
  // Still one filter, so the three refused requests stored nothing.
  ASSERT_EQ(list.size(), 1u);
  // The empty sender_pattern comes back as "" while the subject_pattern that was left out is null,
  // so the two stay distinct. The require_attachment left out reads "any", and a negative
  // sort_order is kept.
  EXPECT_EQ(list[0], (Json{{"id", id}, {"name", "n"}, {"enabled", false}, {"sender_pattern", ""},
                           {"subject_pattern", nullptr}, {"require_attachment", "any"}, {"sort_order", -5}}));
  EXPECT_EQ(w.api.client()
                .request("DELETE", "/api/v1/mailbox/filters/" + std::to_string(id) + "?company_id=acme", "", w.as_clerk())
                .json(),
            (Json{{"status", "ok"}}));
  // Deleting removes the row itself; it is not merely switched off.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM mailbox_filters"), 0);
}

// Reading the mailbox takes no key: a Readonly user of the company reads its
// messages, filters and attachments, and still changes nothing there.
TEST(MailboxRoutes, ReadersReadTheMailboxAndWriteNothing) {
  MailboxRoutesWorld w;
  const auto id = std::to_string(w.message("acme", 1, {"bon.jpg"}));
  const auto attachment = w.api.count("SELECT MAX(id) FROM mailbox_attachments");
  const std::string reader = w.api.add_session(w.reader);
  // Read before the attempt, so the check after it compares with the real starting value and does
  // not depend on the schema's default.
  const std::string status = w.text("SELECT status FROM mailbox_messages WHERE id = " + id);
  for (const std::string& path : std::vector<std::string>{
           "/api/v1/mailbox/messages?company_id=acme", "/api/v1/mailbox/filters?company_id=acme",
           "/api/v1/mailbox/attachments/" + std::to_string(attachment) + "?company_id=acme"}) {
    const auto r = w.api.client().get(path, {{"x-session-id", reader}});
    EXPECT_EQ(r.status, 200) << path << " " << r.body;
  }
  const auto dismissed = w.api.client().request("POST", "/api/v1/mailbox/messages/" + id + "/dismiss?company_id=acme",
                                                "{}", {{"x-session-id", reader}, {"content-type", "application/json"}});
  EXPECT_EQ(dismissed.status, 403) << dismissed.body;
  EXPECT_EQ(w.text("SELECT status FROM mailbox_messages WHERE id = " + id), status);
  // Here the company itself is closed to the clerk, which gives 403. Naming an allowed company
  // with another company's id gives 404 instead, as the next test shows.
  EXPECT_EQ(w.api.client().get("/api/v1/mailbox/messages?company_id=beta", w.as_clerk()).status, 403);
}

TEST(MailboxRoutes, ListDownloadDismiss) {
  MailboxRoutesWorld w;
  const auto first = w.message("acme", 1, {"bon.jpg"});
  w.message("acme", 2, {});
  const auto foreign = w.message("beta", 3, {"x.jpg"});
  const auto list = w.api.client().get("/api/v1/mailbox/messages?company_id=acme", w.as_clerk()).json();
  ASSERT_EQ(list["items"].size(), 2u);
  // Newest first: uid 2 is dated one day after uid 1, although it was inserted later as well.
  EXPECT_EQ(list["items"][0]["imap_uid"], 2);
  EXPECT_EQ(list["items"][1]["error_message"], nullptr);

  const auto att = w.text("SELECT id FROM mailbox_attachments WHERE message_id = " + std::to_string(first));
  const auto down = w.api.client().get("/api/v1/mailbox/attachments/" + att + "?company_id=acme", w.as_clerk());
  EXPECT_EQ(down.status, 200);
  // Stored as "text/html" by the sender, served as the JPEG it is.
  EXPECT_EQ(down.header("content-type"), "image/jpeg");
  EXPECT_EQ(down.header("content-disposition"), "inline; filename=\"bon.jpg\"");
  const auto other = w.text("SELECT id FROM mailbox_attachments WHERE message_id = " + std::to_string(foreign));
  // The clerk may use acme, but the attachment belongs to beta. The answer is 404, so it does not
  // reveal that the id exists elsewhere.
  EXPECT_EQ(w.api.client().get("/api/v1/mailbox/attachments/" + other + "?company_id=acme", w.as_clerk()).status, 404);

  EXPECT_EQ(w.post("/api/v1/mailbox/messages/" + std::to_string(first) + "/dismiss?company_id=acme").json(),
            (Json{{"status", "dismissed"}, {"id", first}}));
  EXPECT_EQ(w.post("/api/v1/mailbox/messages/" + std::to_string(foreign) + "/dismiss?company_id=acme").status, 404);
  EXPECT_EQ(w.post("/api/v1/mailbox/messages/abc/dismiss?company_id=acme").status, 400);
  // Dismissing changes the status and keeps the row: status=all still counts the dismissed message
  // beside the pending one.
  EXPECT_EQ(w.api.client().get("/api/v1/mailbox/messages?company_id=acme&status=all", w.as_clerk()).json()["items"].size(),
            2u);
}

TEST(MailboxRoutes, ProcessSendsOneBatchAndRecordsTheOutcome) {
  MailboxRoutesWorld w;
  const auto id = w.message("acme", 1, {"bon1.jpg", "bon2.jpg"});
  const std::string path = "/api/v1/mailbox/messages/" + std::to_string(id) + "/process?company_id=acme";
  // Only the second item carries "parsed", and that object becomes the draft. The first item's
  // lack of one is no failure.
  w.kestrum.answer(200, R"({"items": [{"text": "a"}, {"text": "b", "parsed": {"total": "12.10"}}], "succeeded": 2, "failed": 0})");
  const auto ok = w.post(path);
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json()["draft"], (Json{{"total", "12.10"}}));
  EXPECT_EQ(ok.json()["status"], "processed");
  const auto seen = w.kestrum.requests();
  // Two attachments travel in one request, as two parts that share the field name "image".
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/v1/ocr/batch?profile=mobile");
  ASSERT_EQ(seen[0].parts.size(), 2u);
  EXPECT_EQ(seen[0].parts[0].name, "image");
  EXPECT_EQ(seen[0].parts[1].name, "image");

  // The same message is sent again although it is already processed. A failure of the service
  // reaches the caller as 400 with its own key, while the status and the service's own text are
  // recorded on the message.
  w.kestrum.answer(500, "kapot");
  const auto failed = w.post(path);
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.json()["error_key"], "error.mailbox.ocr_failed");
  EXPECT_EQ(w.text("SELECT status FROM mailbox_messages WHERE id = " + std::to_string(id)), "error");
  EXPECT_EQ(w.text("SELECT error_message FROM mailbox_messages WHERE id = " + std::to_string(id)),
            "kestrum batch returned 500 Internal Server Error: kapot");

  // The service answers 200 but reports no success. The request itself does not fail this time,
  // yet the message ends in "error".
  w.kestrum.answer(200, R"({"items": [], "succeeded": 0, "failed": 2})");
  EXPECT_EQ(w.post(path).json()["status"], "error");
  EXPECT_EQ(w.text("SELECT status FROM mailbox_messages WHERE id = " + std::to_string(id)), "error");

  // A message without attachments has nothing to read: it is processed at once, with no items and
  // a null draft.
  const auto empty = w.message("acme", 2, {});
  const auto none = w.post("/api/v1/mailbox/messages/" + std::to_string(empty) + "/process?company_id=acme");
  EXPECT_EQ(none.json(), (Json{{"status", "processed"}, {"id", empty}, {"items", Json::array()}, {"draft", nullptr}}));
  // Three requests come from the three calls above, so the message without attachments never
  // reached the service.
  EXPECT_EQ(w.kestrum.requests().size(), 3u);
}
