// The client portal: dashboard, booking list, private flag and upload.
#include <gtest/gtest.h>

#include "support/multipart_form.hpp"
#include "world.hpp"

using namespace workbench_test;
using morvinta::harness::FormPart;

namespace {

// Posts `parts` as one multipart form. `headers` is taken by value, so adding the content type
// leaves the caller's session headers unchanged and they can be reused for further uploads.
HttpResult upload(World& w, HeaderList headers, const std::vector<FormPart>& parts, const std::string& company = "K") {
  headers.emplace("content-type", morvinta::harness::multipart_content_type());
  return w.api.client().request("POST", "/api/v1/client/upload?company_id=" + company,
                                morvinta::harness::multipart_body(parts), headers);
}

}  // namespace

TEST(ClientPortal, DashboardCountsAndTheTenNewestBookings) {
  World w;
  // Bookings 1 to 6 share the date 2024-02-01, and 7 to 12 run from 2024-01-01 to 2024-01-06.
  // Higher ids therefore have older dates, which tells sorting by date apart from sorting by id.
  for (int i = 1; i <= 12; ++i) w.booking("K", i, i <= 6 ? "2024-02-01" : "2024-01-0" + std::to_string(i - 6));
  // Newer than anything in K, so it would head the list and raise the total to 13 if the company
  // filter were lost.
  w.booking("O", 99, "2025-01-01");
  w.api.exec("UPDATE transactions SET is_private = 1 WHERE company_id = 'K' AND id IN (2, 3)");
  // One row for each outcome: pending and processed client uploads count once each, the dismissed
  // one counts in neither figure, and the pending INBOX message is no client upload.
  w.api.exec("INSERT INTO mailbox_messages (company_id, imap_uid, folder, received_at, status, source) VALUES "
             "('K', 1, 'CLIENT', 'x', 'pending', 'client_upload'), ('K', 2, 'CLIENT', 'x', 'processed', 'client_upload'),"
             "('K', 3, 'CLIENT', 'x', 'dismissed', 'client_upload'), ('K', 4, 'INBOX', 'x', 'pending', 'imap')");
  const auto r = w.get(w.klant, "/api/v1/client/dashboard?company_id=K");
  ASSERT_EQ(r.status, 200) << r.body;
  // A `rfind` from position 0 that returns 0 is a prefix test. It pins the order of the keys in
  // the raw text, which is lost once the body is parsed.
  EXPECT_EQ(r.body.rfind(R"({"total_transactions":12,"private_transactions":2,"pending_uploads":1,"processed_uploads":1,)", 0), 0u);
  EXPECT_NE(r.body.find(R"({"id":3,"date":"2024-02-01","journal_id":"M","description":"b3","is_private":true})"),
            std::string::npos);
  const auto j = r.json();
  EXPECT_EQ(j["total_transactions"], 12);
  EXPECT_EQ(j["private_transactions"], 2);
  EXPECT_EQ(j["pending_uploads"], 1);
  EXPECT_EQ(j["processed_uploads"], 1);
  std::vector<std::int64_t> ids;
  for (const auto& t : j["recent_transactions"]) ids.push_back(t["id"]);
  // Newest date first, and the higher id first within a date: 6 down to 1 from February, then 12,
  // 11, 10 and 9. Bookings 8 and 7 fall outside the ten.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{6, 5, 4, 3, 2, 1, 12, 11, 10, 9}));

  // The unknown parameter `x` is ignored rather than refused, and the bookkeeper sees the same
  // page as the client.
  const auto empty = w.get(w.boek, "/api/v1/client/dashboard?company_id=K&x=1").json();
  EXPECT_EQ(empty["recent_transactions"].size(), 10u);
}

TEST(ClientPortal, BookingListPagesFiltersAndDebitTotals) {
  World w;
  // The debit total adds the debit lines alone: 100.00 + 21.00 = 121.0. The credit line of 121.00
  // is left out.
  w.booking("K", 1, "2024-01-05", {{"100.00", "Debit"}, {"21.00", "Debit"}, {"121.00", "Credit"}});
  w.booking("K", 2, "2024-01-06", {{"50", "Credit"}});
  // Amounts are stored as text. " 7.5 " is read in spite of its spaces and "abc" adds nothing, so
  // the total is 7.5 and the request does not fail.
  w.booking("K", 3, "2024-01-06", {{" 7.5 ", "Debit"}, {"abc", "Debit"}});
  w.api.exec("UPDATE transactions SET is_private = 1 WHERE company_id = 'K' AND id = 2");

  auto r = w.get(w.klant, "/api/v1/client/transactions?company_id=K");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find(R"("id":1,"date":"2024-01-05","journal_id":"M","description":"b1","is_private":false,"debit_total":121.0})"),
            std::string::npos)
      << r.body;
  EXPECT_NE(r.body.find(R"("is_private":true,"debit_total":0.0})"), std::string::npos) << r.body;
  auto j = r.json();
  // Bookings 2 and 3 share a date, so the higher id comes first.
  EXPECT_EQ(j["items"][0]["id"], 3);
  EXPECT_EQ(j["items"][0]["debit_total"], 7.5);
  EXPECT_EQ(j["total"], 3);
  EXPECT_EQ(j["page"], 1);
  EXPECT_EQ(j["per_page"], 50);

  struct Case {
    std::string query;
    std::size_t items;
    std::int64_t total, page, per_page;
  };
  // Numbers out of range are clamped: 500 per page becomes 200, and 0 becomes 1 for both `page`
  // and `per_page`. A page past the end is empty but keeps its number and the full total. `total`
  // counts after the filter, and a filter that is not exactly "private" or "business" in lower
  // case selects all bookings.
  for (const auto& c : std::vector<Case>{{"per_page=500&page=0", 3, 3, 1, 200},
                                         {"per_page=0&page=2", 1, 3, 2, 1},
                                         {"page=9", 0, 3, 9, 50},
                                         {"filter=private", 1, 1, 1, 50},
                                         {"filter=business", 2, 2, 1, 50},
                                         {"filter=Private", 3, 3, 1, 50},
                                         {"filter=PRIVATE", 3, 3, 1, 50}}) {
    j = w.get(w.klant, "/api/v1/client/transactions?company_id=K&" + c.query).json();
    EXPECT_EQ(j["items"].size(), c.items) << c.query;
    EXPECT_EQ(j["total"], c.total) << c.query;
    EXPECT_EQ(j["page"], c.page) << c.query;
    EXPECT_EQ(j["per_page"], c.per_page) << c.query;
  }
  // Unlike page 0, these fail while the query is being read and are not clamped: a negative
  // number, an empty one, one past the largest unsigned 32-bit value, and a key given twice.
  for (const char* bad : {"page=-1", "per_page=", "page=4294967296", "page=1&page=1"}) {
    r = w.get(w.klant, std::string("/api/v1/client/transactions?company_id=K&") + bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body.rfind("Failed to deserialize query string: ", 0), 0u) << bad << ": " << r.body;
  }
}

TEST(ClientPortal, PrivateFlagFlipsAndHidesNothingFromTheAccountant) {
  World w;
  w.booking("K", 1, "2024-01-05");
  w.booking("O", 2, "2024-01-05");
  const std::string path = "/api/v1/client/transactions/1/toggle-private?company_id=K";
  auto r = w.post(w.klant, path);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"ok","id":1,"is_private":true})");
  // The accountant's journal still lists the flagged booking.
  const auto list = w.get(w.boek, "/api/v1/transactions?company_id=K");
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_NE(list.body.find("\"b1\""), std::string::npos);
  EXPECT_EQ(w.post(w.klant, path).json()["is_private"], false);

  // Booking 2 exists, but in O. Asked for through K it is answered as not found, and the next
  // check shows that its flag in O did not move.
  r = w.post(w.klant, "/api/v1/client/transactions/2/toggle-private?company_id=K");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.json()["error_params"].dump(), R"({"entity":"Transaction","id":"2"})");
  EXPECT_EQ(w.text("SELECT is_private FROM transactions WHERE company_id = 'O'"), "0");
  // An id that is no number is a bad request, not a booking that was not found.
  EXPECT_EQ(w.post(w.klant, "/api/v1/client/transactions/abc/toggle-private?company_id=K").status, 400);
}

TEST(ClientPortal, UploadStoresEveryPartAsOnePendingMessage) {
  World w;
  // Four parts, three of them stored: a complete file, one with neither a file name nor a type, an
  // empty file that is skipped, and one whose type is malformed.
  auto r = upload(w, w.as(w.klant),
                  {FormPart{"a", "first", std::string("bon.pdf"), std::string("application/pdf")},
                   FormPart{"b", "second"}, FormPart{"c", "", std::string("empty.txt")},
                   FormPart{"d", "third", std::string("x.jpg"), std::string("not a type")}});
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = r.json();
  ASSERT_EQ(j["files"].size(), 3u);
  // The skipped part leaves no gap in `files`, so index 1 is part "b". Without a name it becomes
  // upload.bin, and its 6 bytes are the text "second".
  EXPECT_EQ(j["files"][1]["filename"], "upload.bin");
  EXPECT_EQ(j["files"][1]["bytes"], 6);
  // Counting distinct `imap_uid` values shows that files from one request do not share a number.
  EXPECT_EQ(w.api.count("SELECT COUNT(DISTINCT imap_uid) FROM mailbox_messages WHERE company_id = 'K' AND folder = "
                        "'CLIENT' AND status = 'pending' AND source = 'client_upload' AND attachment_count = 1"),
            3);
  EXPECT_EQ(w.text("SELECT subject FROM mailbox_messages WHERE id = " + j["files"][1]["message_id"].dump()),
            "Klant-upload: upload.bin");
  EXPECT_EQ(w.text("SELECT sender FROM mailbox_messages WHERE id = " + j["files"][0]["message_id"].dump()), w.klant);
  // A missing type and an unreadable one both fall back to application/octet-stream.
  EXPECT_EQ(w.text("SELECT group_concat(content_type, ',') FROM mailbox_attachments"),
            "application/pdf,application/octet-stream,application/octet-stream");
  // The request leaves one audit row, counting the three stored files and not the four parts. The
  // uploader stands in `entity_id`, while `user_id` stays null.
  EXPECT_EQ(w.text("SELECT entity_id || '/' || details || '/' || COALESCE(user_id, 'none') FROM audit_log WHERE action "
                   "= 'client_upload'"),
            w.klant + "/count=3/none");
  EXPECT_EQ(w.get(w.klant, "/api/v1/client/dashboard?company_id=K").json()["pending_uploads"], 3);
}

TEST(ClientPortal, UploadRefusalsStoreNothing) {
  World w;
  // 26,214,400 bytes is 25 × 1024 × 1024, the largest file accepted. The first upload sits exactly
  // on the limit and must pass; `limit + "y"` below is one byte over.
  const std::string limit(26'214'400, 'x');
  auto r = upload(w, w.as(w.klant), {FormPart{"f", limit, std::string("big.bin")}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["files"][0]["bytes"], 26'214'400);
  // The accepted upload has already stored a message, so the refusals are measured against this
  // count and not against zero.
  const auto stored = w.api.count("SELECT COUNT(*) FROM mailbox_messages");

  struct Case {
    std::vector<FormPart> parts;
    std::string error;
  };
  std::vector<FormPart> many(21, FormPart{"f", "x", std::string("f.txt")});
  // The first case puts a good file before the oversized one, so the request must be refused as a
  // whole and "a.txt" may not be left behind. Empty parts do not count as files, named or not, and
  // 21 parts is too many.
  const std::vector<Case> cases = {
      {{FormPart{"a", "fine", std::string("a.txt")}, FormPart{"f", limit + "y", std::string("big.bin")}},
       "error.client.upload_too_large"},
      {{FormPart{"a", ""}, FormPart{"b", "", std::string("b.txt")}}, "error.client.no_files"},
      {many, "error.client.too_many_files"},
  };
  for (const auto& c : cases) {
    r = upload(w, w.as(w.klant), c.parts);
    EXPECT_EQ(r.status, 400) << c.error;
    EXPECT_EQ(error_of(r), c.error);
  }
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM mailbox_messages"), stored);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM audit_log WHERE action = 'client_upload'"), 1);
  // These headers carry no multipart boundary. The answer is plain text without an error key, so
  // the body itself is compared.
  r = w.api.client().request("POST", "/api/v1/client/upload?company_id=K", "x", w.as(w.klant, true));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "Invalid `boundary` for `multipart/form-data` request");
}

// A NUL in a file's name, written plainly or percent-encoded, is refused
// and nothing is stored, also when another file of the request is fine.
TEST(ClientPortal, UploadRefusesANulInAFileName) {
  World w;
  const std::string boundary = morvinta::harness::kFormBoundary;
  // Builds the form by hand, one part per disposition, so that the file name reaches the server
  // byte for byte. The boundary must be the one announced by `multipart_content_type`, and the
  // last one ends in "--" to close the form.
  const auto body_with = [&](const std::vector<std::string>& dispositions) {
    std::string body;
    for (const auto& disposition : dispositions) {
      body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"; " + disposition +
              "\r\nContent-Type: application/pdf\r\n\r\n%PDF-1.4 bon\r\n";
    }
    return body + "--" + boundary + "--\r\n";
  };
  // The NUL is added as a single char. Inside the literal it would end the C string, and the rest
  // of the name would be lost.
  const std::string plain = std::string("filename=\"a") + '\0' + "b.pdf\"";
  // The extended form of the parameter, in which %00 turns into a NUL only after percent-decoding,
  // so a check on the raw header alone would miss it.
  const std::string encoded = "filename*=UTF-8''a%00b.pdf";
  const std::vector<std::vector<std::string>> cases = {{plain}, {encoded}, {"filename=\"goed.pdf\"", encoded}};
  for (const auto& dispositions : cases) {
    auto headers = w.as(w.klant);
    headers.emplace("content-type", morvinta::harness::multipart_content_type());
    const auto r = w.api.client().request("POST", "/api/v1/client/upload?company_id=K", body_with(dispositions), headers);
    EXPECT_EQ(r.status, 400) << dispositions.back() << ": " << r.body;
    EXPECT_EQ(error_of(r), "NUL character (\\u0000) is not allowed in a string") << dispositions.back();
  }
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM mailbox_messages"), 0);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM mailbox_attachments"), 0);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM audit_log WHERE action = 'client_upload'"), 0);
}

// Uploads count towards the limit even when they are refused: twenty empty forms use it up, and
// the next one fails although its file is good. One set of session headers serves all of them.
TEST(ClientPortal, TheTwentyFirstUploadInFiveMinutesIsRefused) {
  World w;
  const auto session = w.as(w.klant);
  for (int i = 0; i < 20; ++i) {
    const auto r = upload(w, session, {FormPart{"a", ""}});
    ASSERT_EQ(error_of(r), "error.client.no_files") << i;
  }
  const auto r = upload(w, session, {FormPart{"a", "data"}});
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(error_of(r), "error.client.upload_rate_limited");
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM mailbox_messages"), 0);
}
