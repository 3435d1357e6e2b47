// Question threads on bookings: posting, reading, listing, resolving and
// reopening, and who speaks as the accountant.
#include <gtest/gtest.h>

#include "support/parallel.hpp"
#include "world.hpp"

using namespace workbench_test;

namespace {

// Posts a question with the same company in the query and in the body. Tests that need the two to
// differ build the request themselves.
HttpResult ask(World& w, const std::string& user, std::int64_t id, const std::string& text,
               const std::string& company = "K") {
  return w.post(user, "/api/v1/transactions/" + std::to_string(id) + "/questions?company_id=" + company,
                {{"company_id", company}, {"body", text}});
}

// Reads the thread as the client of K, whoever wrote in it, so the checks see what the client is
// shown.
Json thread_of(World& w, std::int64_t id) {
  return w.get(w.klant, "/api/v1/transactions/" + std::to_string(id) + "/questions?company_id=K").json();
}

}  // namespace

TEST(Questions, PostingTrimsAndMeasuresTheTextInBytes) {
  World w;
  w.booking("K", 1, "2024-01-01");
  const std::string ascii(4000, 'a');
  std::string euros;
  // The euro sign takes three bytes in UTF-8, so 1334 of them make 4002 bytes. That is over the
  // limit of 4000 although the text has far fewer characters.
  for (int i = 0; i < 1334; ++i) euros += "\xE2\x82\xAC";
  struct Case {
    std::string text;
    int status;
    std::string error;
  };
  // The first text is 4009 bytes as sent and exactly 4000 once the white space is gone, so
  // trimming has to come before measuring. Trimming covers the no-break space (C2 A0) and the
  // ideographic space (E3 80 80) too, which is why the last text counts as empty.
  const std::vector<Case> cases = {
      {"\t \n" + ascii + " \xC2\xA0\xE3\x80\x80", 200, ""},
      {ascii + "a", 400, "error.question.too_long"},
      {euros, 400, "error.question.too_long"},
      {" \n\r\t\xC2\xA0", 400, "error.question.empty_body"},
  };
  for (const auto& c : cases) {
    const auto before = w.state();
    const auto r = ask(w, w.klant, 1, c.text);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(r), c.error);
      EXPECT_EQ(w.state(), before);
    }
  }
  // The trimmed text is what gets stored, not the text as it was sent.
  EXPECT_EQ(w.text("SELECT length(body) FROM transaction_questions"), "4000");

  auto r = ask(w, w.klant, 2, "Waar is dit voor?");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.json()["error_params"].dump(), R"({"entity":"Transaction","id":"2"})");
  // The company in the body is checked like any other.
  r = w.post(w.other, "/api/v1/transactions/1/questions?company_id=O", {{"company_id", "K"}, {"body", "x"}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(error_of(r), "error.access_denied.company");
}

TEST(Questions, AThreadFromFirstPostToResolveAndReopen) {
  World w;
  w.booking("K", 1, "2024-01-01");
  // A booking without questions still answers, with status "none". This is not a stored status:
  // the count below shows that no thread row exists.
  EXPECT_EQ(thread_of(w, 1).dump(), R"({"messages":[],"thread":{"status":"none"}})");
  // Booking 1 exists, so the 404 names the missing thread and not the transaction. Neither action
  // may create a thread as a side effect.
  for (const char* action : {"resolve", "reopen"}) {
    const auto r = w.post(w.boek, std::string("/api/v1/transactions/1/questions/") + action + "?company_id=K");
    EXPECT_EQ(r.status, 404) << action;
    EXPECT_EQ(r.json()["error_params"].dump(), R"({"entity":"QuestionThread","id":"1"})");
  }
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transaction_question_threads"), 0);

  auto r = ask(w, w.klant, 1, "Wat is dit?");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto posted = r.json();
  EXPECT_EQ(posted["status"], "posted");
  EXPECT_EQ(posted["author_role"], "client");
  const std::string created = posted["created_at"];
  // The time ends in a numeric UTC offset and not in "Z".
  EXPECT_EQ(created.substr(created.size() - 6), "+00:00");
  auto t = thread_of(w, 1);
  ASSERT_EQ(t["messages"].size(), 1u);
  EXPECT_EQ(t["messages"][0]["author_display_name"], "klant");
  // The thread takes its `last_message_at` from the message itself, so the two times are equal to
  // the letter.
  EXPECT_EQ(t["thread"], Json({{"status", "open"}, {"last_message_at", created}, {"last_message_by_role", "client"},
                               {"resolved_at", nullptr}}));

  r = w.post(w.boek, "/api/v1/transactions/1/questions/resolve?company_id=K");
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string resolved_at = r.json()["resolved_at"];
  t = thread_of(w, 1);
  EXPECT_EQ(t["thread"]["status"], "resolved");
  EXPECT_EQ(t["thread"]["resolved_at"], resolved_at);
  // Resolving is not activity: the time of the last message stays as it was, and with it the
  // thread's place in the list.
  EXPECT_EQ(t["thread"]["last_message_at"], created);
  EXPECT_EQ(w.text("SELECT resolved_by FROM transaction_question_threads"), w.boek);

  // A new message opens the thread again.
  r = ask(w, w.boek, 1, "Een kantoorstoel.");
  EXPECT_EQ(r.json()["author_role"], "accountant");
  t = thread_of(w, 1);
  EXPECT_EQ(t["thread"]["status"], "open");
  EXPECT_EQ(t["thread"]["resolved_at"], nullptr);
  EXPECT_EQ(t["thread"]["last_message_by_role"], "accountant");
  // Opening the thread again clears who resolved it along with the time, so no half of the old
  // resolution stays behind.
  EXPECT_EQ(w.text("SELECT COALESCE(resolved_by, 'none') FROM transaction_question_threads"), "none");

  // The bookkeeper's message has already opened the thread, so it is resolved once more to give
  // the explicit reopen something to undo.
  ASSERT_EQ(w.post(w.boek, "/api/v1/transactions/1/questions/resolve?company_id=K").status, 200);
  r = w.post(w.boek, "/api/v1/transactions/1/questions/reopen?company_id=K");
  EXPECT_EQ(r.body, R"({"status":"reopened"})");
  EXPECT_EQ(thread_of(w, 1)["thread"]["resolved_at"], nullptr);
}

TEST(Questions, TheRoleIsTheAuthorsRoleInTheThreadsCompany) {
  World w;
  w.booking("K", 1, "2024-01-01");
  // A bookkeeper elsewhere who is only a client of K.
  const auto both = w.api.add_user("both", {{"O", "Boekhouder"}, {"K", "Klant"}}, {"K", "O"});
  // The author's role comes from the group held in K. Had the Boekhouder group in O counted, this
  // would read "accountant" and the resolve below would pass.
  auto r = ask(w, both, 1, "Vraag");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["author_role"], "client");
  r = w.post(both, "/api/v1/transactions/1/questions/resolve?company_id=K");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(error_of(r), "error.question.client_cannot_resolve");
  EXPECT_EQ(w.text("SELECT status FROM transaction_question_threads"), "open");
  // The installation administrator answers as the accountant everywhere.
  EXPECT_EQ(ask(w, w.admin, 1, "Antwoord").json()["author_role"], "accountant");
  // Without a session header there is no caller to resolve for.
  const auto key = w.api.add_api_key(w.boek, "K");
  r = w.api.client().request("POST", "/api/v1/transactions/1/questions/resolve?company_id=K", {},
                             {{"authorization", "Bearer " + key}});
  // A 401, where the same kind of key gets a 403 on the thread list: this route finds no caller at
  // all, the list finds one it does not admit.
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(error_of(r), "error.unauthorized");
}

TEST(Questions, TwoFirstPostsAtOnceMakeOneThread) {
  World w;
  w.booking("K", 7, "2024-01-01");
  // Both sessions are prepared before the parallel part, so that nothing but the two posts runs
  // against each other.
  std::vector<HeaderList> sessions = {w.as(w.klant, true), w.as(w.boek, true)};
  const auto results = morvinta::harness::in_parallel(2, [&](std::size_t i) {
    return w.api.client().request("POST", "/api/v1/transactions/7/questions?company_id=K",
                                  Json({{"company_id", "K"}, {"body", "tegelijk"}}).dump(), sessions[i]);
  });
  // Both posts must succeed. The one that finds the thread already made has to join it, neither
  // failing nor adding a second, so one thread ends up with two messages.
  EXPECT_EQ(morvinta::harness::count_status(results, 200), 2u);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transaction_question_threads"), 1);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM transaction_questions"), 2);
}

TEST(Questions, TheThreadListFiltersByStatus) {
  World w;
  for (int i = 1; i <= 3; ++i) w.booking("K", i, "2024-01-0" + std::to_string(i));
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(ask(w, w.klant, i, "v" + std::to_string(i)).status, 200);
  // A second message in thread 3 brings its `msg_count` to 2 and makes it the latest activity.
  ASSERT_EQ(ask(w, w.klant, 3, "nog een").status, 200);
  ASSERT_EQ(w.post(w.boek, "/api/v1/transactions/2/questions/resolve?company_id=K").status, 200);
  // Removes the booking behind thread 3 directly in the database. The thread must stay in the
  // list, with null in the fields taken from the booking.
  w.api.exec("DELETE FROM transactions WHERE company_id = 'K' AND id = 3");

  struct Case {
    std::string query;
    std::vector<std::int64_t> ids;  // newest activity first
  };
  // Without a status the list shows open threads, and so does any value it does not know; "ALL" in
  // capitals is one of those. Under "all", thread 2 stays behind 3 although it was resolved later,
  // because the order follows messages.
  for (const auto& c : std::vector<Case>{{"", {3, 1}},
                                         {"&status=open", {3, 1}},
                                         {"&status=all", {3, 2, 1}},
                                         {"&status=ALL", {3, 1}},
                                         {"&status=closed", {3, 1}},
                                         {"&status=resolved", {2}}}) {
    const auto r = w.get(w.reader, "/api/v1/questions/threads?company_id=K" + c.query);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto listed = r.json();
    std::vector<std::int64_t> ids;
    for (const auto& item : listed["items"]) ids.push_back(item["transaction_id"]);
    EXPECT_EQ(ids, c.ids) << c.query;
  }
  const auto r = w.get(w.klant, "/api/v1/questions/threads?company_id=K");
  // Compared as raw text to pin the order of the keys and to show that the missing booking's
  // fields are present as null rather than left out.
  EXPECT_NE(r.body.find(R"({"transaction_id":3,"status":"open",)"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find(R"("resolved_at":null,"tx_date":null,"tx_description":null,"journal_id":null,"msg_count":2})"),
            std::string::npos)
      << r.body;
  // Thread 1 still has its booking, so the same fields are filled from it.
  EXPECT_NE(r.body.find(R"("tx_date":"2024-01-01","tx_description":"b1","journal_id":"M","msg_count":1})"),
            std::string::npos)
      << r.body;
}
