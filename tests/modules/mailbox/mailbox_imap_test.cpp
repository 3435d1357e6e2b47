// The mailbox intake against a real Dovecot on 127.0.0.1: the connection
// test's failures, a poll of mixed mail, a mail seen again, and mail that
// must never break a poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <SQLiteCpp/SQLiteCpp.h>

#include "dovecot_server.hpp"
#include "modules/mailbox/poll.hpp"
#include "storage-sqlite/master_key.hpp"
#include "support/api_harness.hpp"
#include "support/ubl_fixture.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using namespace morvinta::mailbox_test;
using Json = nlohmann::json;

namespace {

// Drives the mailbox API over HTTP against a live Dovecot and checks three places afterwards: the
// JSON answer, the rows in the database and the \Seen flags on the server. MailboxImapWorld joins
// the API harness to the mail server and stores acme's IMAP account, while part() and mail() build
// the raw MIME text that the tests deliver. The usual path is deliver, poll-now, then compare
// counts, rows and flags; the e-invoice tests go on to process the stored message into a draft
// booking. The tests skip themselves when Dovecot is not installed.
const std::string kPassword = "pa\"ss\\word";

// Packs three bytes into 24 bits and cuts them into four 6-bit indexes into the alphabet. One or
// two bytes left over are padded with '=': "n" becomes "bg==" and "PK" becomes "UEs=". An empty
// string gives an empty string.
std::string b64(const std::string& s) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size() because size() - 2 would wrap round to a huge number for strings
  // shorter than two bytes.
  for (; i + 2 < s.size(); i += 3) {
    // The casts matter for bytes of 0x80 and above, such as the \x89 that opens the PNG below:
    // where char is signed, such a byte would widen to a negative number and v >> 18 would point
    // outside the alphabet.
    const unsigned v = (static_cast<unsigned char>(s[i]) << 16) | (static_cast<unsigned char>(s[i + 1]) << 8) |
                       static_cast<unsigned char>(s[i + 2]);
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  if (i + 1 == s.size()) {
    const unsigned v = static_cast<unsigned char>(s[i]) << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == s.size()) {
    const unsigned v = (static_cast<unsigned char>(s[i]) << 16) | (static_cast<unsigned char>(s[i + 1]) << 8);
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

// One base64 attachment, from its opening delimiter to a closing line break, so that parts can be
// joined end to end. The boundary XX must stay the same as in mail(). The name goes between quotes
// as it is, so it may hold no quote itself.
std::string part(const std::string& type, const std::string& name, const std::string& content) {
  return "--XX\r\nContent-Type: " + type + "\r\nContent-Disposition: attachment; filename=\"" + name +
         "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + b64(content) + "\r\n";
}

// The headers must each end in \r\n, because MIME-Version follows them directly. A short text part
// always comes first, so even a mail with an empty parts list is a valid multipart message.
std::string mail(const std::string& headers, const std::vector<std::string>& parts) {
  std::string m = headers + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=XX\r\n\r\n"
                  "--XX\r\nContent-Type: text/plain\r\n\r\nZie bijlage.\r\n";
  for (const auto& p : parts) m += p;
  return m + "--XX--\r\n";
}

struct MailboxImapWorld {
  ApiHarness api;
  DovecotServer imap{kPassword};
  std::string admin;
  // The server member is already running when this body starts, which configure() needs for the
  // port. The test CA goes into the environment before any request connects, so that the client
  // accepts the server's certificate.
  MailboxImapWorld() {
    api.add_companies_with_groups({"acme"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    ::setenv("SSL_CERT_FILE", imap.ca_file().c_str(), 1);
    configure(kPassword);
  }
  // The variable belongs to the whole process, not to this object. Left set, it would point later
  // tests at this world's CA file; for the same reason two worlds should not live at once.
  ~MailboxImapWorld() { ::unsetenv("SSL_CERT_FILE"); }
  // Can be called again in the middle of a test to change the password. It does not set
  // mailbox_enabled: the polls here are asked for through poll-now and do not depend on the
  // background pass.
  void configure(const std::string& password) {
    const auto key = storage::init_integrations_master_key(api.pool());
    api.set_setting("acme", "mailbox_imap_host", "localhost");
    api.set_setting("acme", "mailbox_imap_port", std::to_string(imap.port()));
    api.set_setting("acme", "mailbox_imap_username", "jan");
    // The password is sealed for "acme" with the key from the same database, so this setting holds
    // no plain text, unlike the three above.
    api.set_setting("acme", "mailbox_imap_password", mailbox::seal_mailbox_password(key, "acme", password));
  }
  HttpResult post(const std::string& path, const Json& body) {
    return api.client().post_json(path, body, api.session_headers(admin));
  }
  std::string text(const std::string& sql) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), sql);
    if (!q.executeStep()) return "<none>";
    return q.getColumn(0).isNull() ? "<null>" : q.getColumn(0).getString();
  }
};

}  // namespace

TEST(MailboxImap, ConnectionTestFailures) {
  if (!DovecotServer::available()) GTEST_SKIP() << "dovecot is not installed";
  MailboxImapWorld w;
  // kPassword holds a double quote and a backslash, the two characters that need escaping in an
  // IMAP quoted string. An "ok" here therefore also shows that the login passes them on unchanged.
  EXPECT_EQ(w.post("/api/v1/mailbox/test-connection?company_id=acme", {{"company_id", "acme"}}).json(),
            (Json{{"status", "ok"}}));

  w.configure("wrong");
  const auto login = w.post("/api/v1/mailbox/test-connection?company_id=acme", {{"company_id", "acme"}});
  EXPECT_EQ(login.status, 400);
  EXPECT_EQ(login.json()["error_key"], "error.mailbox.connection_failed");
  // rfind(prefix, 0) == 0 means "starts with". What follows the prefix is the server's own
  // wording, which the test leaves open. "no response" stands for an IMAP NO answer, not for
  // silence.
  EXPECT_EQ(login.json()["error_params"]["reason"].get<std::string>().rfind("IMAP login failed: no response: ", 0), 0u)
      << login.body;

  // The right password goes back first, so that the CA is the one thing wrong and the failure can
  // be put down to TLS.
  w.configure(kPassword);
  ::setenv("SSL_CERT_FILE", w.imap.other_ca_file().c_str(), 1);
  const auto tls = w.post("/api/v1/mailbox/test-connection?company_id=acme", {{"company_id", "acme"}});
  EXPECT_EQ(tls.status, 400);
  EXPECT_EQ(tls.json()["error_params"]["reason"].get<std::string>().rfind("IMAP connection failed: TLS: ", 0), 0u)
      << tls.body;

  // Another company's account is never borrowed.
  w.api.set_setting("default", "mailbox_imap_host", "localhost");
  // The request names no company. "default" now has a host but no username or password of its own,
  // while acme's account is complete; the answer must still be that nothing is configured.
  const auto other = w.post("/api/v1/mailbox/test-connection", Json::object());
  EXPECT_EQ(other.json()["error_key"], "error.mailbox.not_configured");
}

TEST(MailboxImap, PollKeepsWhatTheFiltersAcceptAndFlagsOnlyThat) {
  if (!DovecotServer::available()) GTEST_SKIP() << "dovecot is not installed";
  MailboxImapWorld w;
  // Three attachments, of which the PDF and the PNG are supported and the text file is not, hence
  // the attachment_count of 2 below. With no filters stored, having a supported attachment is what
  // gets a mail accepted.
  w.imap.deliver("a", mail("From: Jan <jan@alpha.nl>\r\nSubject: Bon\r\nDate: Tue, 05 Mar 2024 10:00:00 +0200\r\n",
                           {part("application/pdf", "factuur.pdf", "%PDF-1.4 x"),
                            part("image/png", "bon.png", "\x89PNG\r\n\x1A\n...."), part("text/plain", "notes.txt", "n")}));
  w.imap.deliver("b", mail("From: b@beta.nl\r\nSubject: Offerte\r\n", {part("application/octet-stream", "offerte.docx", "PK")}));
  w.imap.deliver("c", mail("From: c@gamma.nl\r\nSubject: Hallo\r\n", {}));

  const auto poll = w.post("/api/v1/mailbox/poll-now?company_id=acme", {{"company_id", "acme"}});
  ASSERT_EQ(poll.status, 200) << poll.body;
  // "fetched" counts the accepted mails, not the unseen ones: three were delivered, but the .docx
  // is unsupported and the third mail has no attachment at all.
  EXPECT_EQ(poll.json(), (Json{{"status", "ok"}, {"fetched", 1}, {"saved", 1}, {"skipped", 0}}));
  EXPECT_EQ(w.text("SELECT sender FROM mailbox_messages"), "jan@alpha.nl");
  // The sender's offset is kept: 10:00 +0200 is stored as 10:00+02:00 and not turned into 08:00
  // UTC.
  EXPECT_EQ(w.text("SELECT received_at FROM mailbox_messages"), "2024-03-05T10:00:00+02:00");
  EXPECT_EQ(w.text("SELECT attachment_count FROM mailbox_messages"), "2");
  EXPECT_EQ(w.text("SELECT group_concat(filename || '=' || content_type, ',') FROM mailbox_attachments"),
            "factuur.pdf=application/pdf,bon.png=image/png");
  EXPECT_EQ(w.imap.seen(), std::vector<std::string>{"a"});

  // Clearing the flag makes the server offer the same mail again. It is fetched but recognised as
  // already stored, so it counts as skipped, adds no rows and is flagged as seen once more.
  w.imap.mark_unseen("jan@alpha.nl");
  const auto again = w.post("/api/v1/mailbox/poll-now?company_id=acme", {{"company_id", "acme"}});
  EXPECT_EQ(again.json(), (Json{{"status", "ok"}, {"fetched", 1}, {"saved", 0}, {"skipped", 1}}));
  EXPECT_EQ(w.imap.seen(), std::vector<std::string>{"a"});
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM mailbox_attachments"), 2);

  const auto list = w.api.client().get("/api/v1/mailbox/messages?company_id=acme", w.api.session_headers(w.admin)).json();
  ASSERT_EQ(list["items"].size(), 1u);
  // No status was asked for, so the list falls back to pending messages.
  EXPECT_EQ(list["status_filter"], "pending");
  EXPECT_EQ(list["items"][0]["subject"], "Bon");
}

TEST(MailboxImap, AwkwardMailNeverBreaksAPoll) {
  if (!DovecotServer::available()) GTEST_SKIP() << "dovecot is not installed";
  MailboxImapWorld w;
  // Every mail is accepted, attachments or not.
  w.api.exec("INSERT INTO mailbox_filters (company_id, name) VALUES ('acme', 'alles')");
  // =E9 is é in ISO-8859-1. The stored subject must be UTF-8, so one byte in the mail becomes two
  // in the database.
  w.imap.deliver("latin1", "From: a@x.nl\r\nSubject: =?ISO-8859-1?Q?Caf=E9?=\r\n\r\nx\r\n");
  w.imap.deliver("utf8", "From: b@x.nl\r\nSubject: =?UTF-8?B?w6lsw6h2ZQ==?=\r\n\r\nx\r\n");
  // A bare \xE9 with no declared charset, and not valid UTF-8 in this place. The expected "Café au
  // lait" shows that it is read as Latin-1 rather than dropped or refused.
  w.imap.deliver("raw8bit", "From: c@x.nl\r\nSubject: Caf\xE9 au lait\r\n\r\nx\r\n");
  // A multipart type without the boundary parameter, so there is nothing to split the body on.
  w.imap.deliver("noboundary", "From: d@x.nl\r\nSubject: geen grens\r\nContent-Type: multipart/mixed\r\n\r\nbody\r\n");
  // The mail stops inside its attachment: 14 base64 characters, which is no multiple of four, and
  // no closing delimiter.
  w.imap.deliver("cut", "From: e@x.nl\r\nSubject: afgebroken\r\nContent-Type: multipart/mixed; boundary=XX\r\n\r\n--XX\r\n"
                        "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgoAAA");
  // Without From the sender is stored as an empty string, not NULL. There is no Date either, so
  // received_at has to come from elsewhere, and the check below expects it in UTC.
  w.imap.deliver("nofrom", "Subject: zonder afzender\r\n\r\nx\r\n");
  w.imap.deliver("huge", "From: f@x.nl\r\nSubject: groot\r\n\r\n" + std::string(30u * 1024 * 1024, 'x'));

  const auto poll = w.post("/api/v1/mailbox/poll-now?company_id=acme", {{"company_id", "acme"}});
  ASSERT_EQ(poll.status, 200) << poll.body;
  // Seven mails were delivered; the 30 MiB one is left out of the count and does not stop the
  // other six.
  EXPECT_EQ(poll.json()["fetched"], 6);
  EXPECT_EQ(poll.json()["saved"], 6);
  EXPECT_EQ(w.text("SELECT subject FROM mailbox_messages WHERE sender = 'a@x.nl'"), "Café");
  EXPECT_EQ(w.text("SELECT subject FROM mailbox_messages WHERE sender = 'b@x.nl'"), "élève");
  EXPECT_EQ(w.text("SELECT subject FROM mailbox_messages WHERE sender = 'c@x.nl'"), "Café au lait");
  EXPECT_EQ(w.text("SELECT sender FROM mailbox_messages WHERE subject = 'zonder afzender'"), "");
  EXPECT_NE(w.text("SELECT received_at FROM mailbox_messages WHERE subject = 'zonder afzender'").find("+00:00"),
            std::string::npos);
  // The oversized mail stays unseen, for the user to look at by hand.
  const auto seen = w.imap.seen();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "huge"), 0);
  EXPECT_EQ(seen.size(), 6u);
}

TEST(MailboxImap, AnXmlEInvoiceIsKeptAndReadAsAnUploadedOne) {
  if (!DovecotServer::available()) GTEST_SKIP() << "dovecot is not installed";
  MailboxImapWorld w;
  UblFixture invoice;
  // The amounts fit together: 100.00 net plus 21.00 VAT is 121.00, less 21.00 prepaid leaves
  // 100.00 payable. Change one and the draft lines expected below change too.
  invoice.lines = {{"Papier", "100.00"}};
  invoice.tax = "21.00";
  invoice.prepaid = "21.00";
  invoice.payable = "100.00";
  // Copied after the lines and the tax are set, so the credit note shares them. With no prepayment
  // its payable amount is the full 121.00.
  UblFixture credit = invoice;
  credit.root = "CreditNote";
  credit.id = "C-7";
  credit.prepaid = "";
  credit.payable = "121.00";
  // The invoice with its printed copy; the credit note alone, sent as inline text.
  w.imap.deliver("invoice", mail("From: f@kantoor.nl\r\nSubject: Factuur F-1\r\n",
                                 {part("application/xml", "F-1.xml", invoice.xml()),
                                  part("application/pdf", "F-1.pdf", "%PDF-1.4 x")}));
  // This part has neither a disposition nor a filename. It is still kept, under the name
  // "attachment", as the query below shows.
  w.imap.deliver("credit", mail("From: f@kantoor.nl\r\nSubject: Creditnota\r\n",
                                {"--XX\r\nContent-Type: text/xml; charset=UTF-8\r\n\r\n" + credit.xml() + "\r\n"}));
  // XML that is no invoice is no supported attachment: the mail stays unseen.
  w.imap.deliver("order", mail("From: x@y.nl\r\nSubject: Order\r\n",
                               {part("application/xml", "order.xml", "<Order><ID>1</ID></Order>")}));

  const auto poll = w.post("/api/v1/mailbox/poll-now?company_id=acme", {{"company_id", "acme"}});
  ASSERT_EQ(poll.status, 200) << poll.body;
  EXPECT_EQ(poll.json(), (Json{{"status", "ok"}, {"fetched", 2}, {"saved", 2}, {"skipped", 0}}));
  auto seen = w.imap.seen();
  // Sorted so that the comparison does not depend on the order in which the server lists the
  // mails.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"credit", "invoice"}));
  // The inner query fixes the row order before group_concat joins the rows: "Factuur F-1" comes
  // before "Creditnota" in descending order, and the attachments of one mail follow their ids.
  EXPECT_EQ(w.text("SELECT group_concat(a.filename || '=' || a.content_type, ',') FROM (SELECT a.* FROM "
                   "mailbox_attachments a JOIN mailbox_messages m ON m.id = a.message_id ORDER BY m.subject DESC, "
                   "a.id) a"),
            "F-1.xml=application/xml,F-1.pdf=application/pdf,attachment=text/xml");

  const auto process = [&](const std::string& subject) {
    const std::string id = w.text("SELECT id FROM mailbox_messages WHERE subject = '" + subject + "'");
    return w.post("/api/v1/mailbox/messages/" + id + "/process?company_id=acme", Json::object());
  };
  // Flattens a draft into strings such as "Papier|100.00|Debit", so that one comparison covers the
  // text, amount, side and order of the lines.
  const auto lines_of = [](const Json& draft) {
    std::vector<std::string> out;
    for (const auto& l : draft["lines"]) {
      out.push_back(l["description"].get<std::string>() + "|" + l["amount"].get<std::string>() + "|" +
                    l["debit_credit"].get<std::string>());
    }
    return out;
  };
  // No OCR service runs here: the e-invoice is read without one.
  const auto read = process("Factuur F-1");
  ASSERT_EQ(read.status, 200) << read.body;
  const auto j = read.json();
  EXPECT_EQ(j["status"], "processed");
  // The mail has two attachments but gives one item: with the e-invoice present, its printed PDF
  // copy is not read as a second document.
  ASSERT_EQ(j["items"].size(), 1u);
  EXPECT_EQ(j["items"][0]["filename"], "F-1.xml");
  EXPECT_EQ(j["items"][0]["einvoice"]["document_type"], "invoice");
  EXPECT_EQ(j["items"][0]["einvoice"]["extracted"]["invoice_id"], "F-1");
  EXPECT_EQ(j["succeeded"], 1);
  EXPECT_EQ(j["failed"], 0);
  // The company keeps no purchase journal: the draft proposes none.
  EXPECT_EQ(j["draft"]["journal_id_suggestion"], nullptr);
  // The booking balances: 100.00 + 21.00 debit against 21.00 + 100.00 credit. The prepaid part
  // gets its own line, so the creditor line holds just what is still to be paid.
  EXPECT_EQ(lines_of(j["draft"]), (std::vector<std::string>{"Papier|100.00|Debit", "BTW voorbelasting|21.00|Debit",
                                                            "Vooruitbetaald: Kantoor & Co|21.00|Credit",
                                                            "Crediteur: Kantoor & Co|100.00|Credit"}));
  EXPECT_EQ(w.text("SELECT status FROM mailbox_messages WHERE subject = 'Factuur F-1'"), "processed");

  const auto credited = process("Creditnota");
  ASSERT_EQ(credited.status, 200) << credited.body;
  EXPECT_EQ(credited.json()["items"][0]["einvoice"]["document_type"], "credit_note");
  // The same booking with the sides swapped: 100.00 + 21.00 credit against 121.00 debit. The empty
  // prepaid amount gives no line at all.
  EXPECT_EQ(lines_of(credited.json()["draft"]),
            (std::vector<std::string>{"Papier|100.00|Credit", "BTW voorbelasting|21.00|Credit",
                                      "Crediteur: Kantoor & Co|121.00|Debit"}));
}

TEST(MailboxImap, AUblFileSentAsBareBytesIsKnownByItsContent) {
  if (!DovecotServer::available()) GTEST_SKIP() << "dovecot is not installed";
  MailboxImapWorld w;
  UblFixture invoice;
  invoice.id = "F-3";
  invoice.lines = {{"Papier", "100.00"}};
  invoice.tax = "21.00";
  invoice.payable = "121.00";
  // No extension and no XML type: a byte-order mark and a line break before
  // the XML, as some senders write it.
  w.imap.deliver("bare", mail("From: f@kantoor.nl\r\nSubject: Factuur F-3\r\n",
                              {part("application/octet-stream", "F-3", "\xEF\xBB\xBF\r\n" + invoice.xml())}));
  // Bare bytes that are no invoice stay unsupported: the mail stays unseen.
  w.imap.deliver("other", mail("From: x@y.nl\r\nSubject: Bestand\r\n",
                               {part("application/octet-stream", "data", "<html><body>geen factuur</body></html>")}));

  const auto poll = w.post("/api/v1/mailbox/poll-now?company_id=acme", {{"company_id", "acme"}});
  ASSERT_EQ(poll.status, 200) << poll.body;
  EXPECT_EQ(poll.json(), (Json{{"status", "ok"}, {"fetched", 1}, {"saved", 1}, {"skipped", 0}}));
  EXPECT_EQ(w.imap.seen(), std::vector<std::string>{"bare"});
  // The type is stored as the sender gave it, not corrected to XML, so processing has to recognise
  // the invoice by its content as well.
  EXPECT_EQ(w.text("SELECT group_concat(filename || '=' || content_type, ',') FROM mailbox_attachments"),
            "F-3=application/octet-stream");

  const std::string id = w.text("SELECT id FROM mailbox_messages WHERE subject = 'Factuur F-3'");
  const auto read = w.post("/api/v1/mailbox/messages/" + id + "/process?company_id=acme", Json::object());
  ASSERT_EQ(read.status, 200) << read.body;
  const auto j = read.json();
  ASSERT_EQ(j["items"].size(), 1u) << read.body;
  EXPECT_EQ(j["items"][0]["filename"], "F-3");
  EXPECT_EQ(j["items"][0]["einvoice"]["extracted"]["invoice_id"], "F-3");
  // The creditor line comes last and carries the whole payable amount, 100.00 + 21.00.
  EXPECT_EQ(j["draft"]["lines"].back()["amount"], "121.00");
}
