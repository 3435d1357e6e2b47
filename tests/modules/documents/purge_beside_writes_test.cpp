// A purge that has answered leaves no row and no file of its company,
// whatever ran beside it: a write of a request that resolved the company
// before the purge began is refused when it comes to land, also once a new
// company has been made under the same id, which starts empty.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/random_id.hpp"
#include "documents_world.hpp"
#include "http/app_state.hpp"
#include "http/request_identity.hpp"
#include "http/router.hpp"
#include "modules/documents/store.hpp"
#include "storage-sqlite/company_files.hpp"
#include "storage-sqlite/long_write.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

using namespace morvinta;
using namespace morvinta::documents_test;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Requests of the held route stop once their company is resolved, until
// the test lets them go on.
struct Held {
  std::mutex mutex;
  std::condition_variable changed;
  int resolved = 0;
  bool answered = false;  // a request refused before it came this far ends the wait as well
  bool go = false;

  void arrive_and_wait() {
    std::unique_lock lock(mutex);
    ++resolved;
    changed.notify_all();
    changed.wait(lock, [&] { return go; });
  }
  // Whether `n` requests came to the wait.
  bool wait_for(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return resolved >= n || answered; });
    return resolved >= n;
  }
  void answer() {
    std::lock_guard lock(mutex);
    answered = true;
    changed.notify_all();
  }
  void release() {
    std::lock_guard lock(mutex);
    go = true;
    changed.notify_all();
  }
};

// Runs `on_exit` when the scope is left, also by a failed assertion or an
// exception, so that the test's threads are let go and joined and a failure
// is reported as one.
template <typename F>
struct AtExit {
  F on_exit;
  ~AtExit() { on_exit(); }
};
template <typename F>
AtExit(F) -> AtExit<F>;

void insert_relation(storage::Lease& lease, const std::string& company, const std::string& id) {
  storage::CachedQuery q(lease, "INSERT INTO relations (company_id, id, name) VALUES (?1, ?2, 'Held')");
  q->bind(1, company);
  q->bind(2, id);
  q->exec();
}

// POST /?kind=...: resolves the request's company, waits, then writes one
// of the kinds every write of the server is: a document in file mode (the
// upload's store), a row in a write transaction, a long write in short
// transactions.
ApiHarnessOptions with_held_writes(Held& held) {
  http::Router r;
  r.post("/", [&held](http::RequestContext& ctx) {
    const std::string company = ctx.company();
    const auto kinds = http::query_values(ctx.request.query, "kind");
    const std::string kind = kinds.empty() ? "" : kinds.front();
    held.arrive_and_wait();
    auto& pool = *ctx.app().pool;
    if (kind == "document") {
      documents::NewDocument doc;
      doc.id = core::random_uuid_v4();
      doc.company_id = company;
      doc.filename = "held.pdf";
      doc.mime_type = "application/pdf";
      doc.content = "%PDF-1.7 held";
      documents::insert_document_as_file(pool, storage::document_root(pool, company), doc);
    } else if (kind == "row") {
      storage::with_storage_errors([&] {
        auto lease = pool.acquire();
        storage::WriteTransaction tx(lease);
        insert_relation(lease, company, "held-row");
        tx.commit();
      });
    } else {
      storage::with_storage_errors([&] {
        storage::write_units_in_short_transactions(
            pool, 3,
            [&](storage::Lease& lease, std::size_t i) { insert_relation(lease, company, "held-" + std::to_string(i)); },
            [&](storage::Lease& lease, std::size_t i) {
              storage::CachedQuery q(lease, "DELETE FROM relations WHERE company_id = ?1 AND id = ?2");
              q->bind(1, company);
              q->bind(2, "held-" + std::to_string(i));
              q->exec();
            });
      });
    }
    return http::Response::json(nlohmann::ordered_json{{"status", "written"}});
  });
  ApiHarnessOptions options;
  options.modules.emplace_back("/api/v1/test-held", std::move(r));
  return options;
}

HttpResult purge(DocumentsWorld& w, const std::string& company) {
  return w.api.client().request("POST", "/api/v1/companies/purge?company_id=" + company + "&confirm=YES", "",
                                w.session(w.admin));
}

HttpResult make_company(DocumentsWorld& w, const std::string& company) {
  return w.api.client().post_json("/api/v1/companies", {{"id", company}, {"name", "Opnieuw"}}, w.session(w.admin));
}

std::int64_t rows_of(DocumentsWorld& w, const std::string& company) {
  return w.api.count("SELECT (SELECT COUNT(*) FROM documents WHERE company_id = '" + company +
                     "') + (SELECT COUNT(*) FROM relations WHERE company_id = '" + company + "')");
}

}  // namespace

TEST(PurgeBesideWrites, AWriteOfARequestResolvedBeforeThePurgeIsRefused) {
  enum class Moment { Nothing, PurgeAnswered, MadeAnew };
  struct Case {
    const char* kind;
    Moment moment;
    int status;
  };
  const Case cases[] = {
      {"document", Moment::Nothing, 200},       {"row", Moment::Nothing, 200},
      {"long", Moment::Nothing, 200},           {"document", Moment::PurgeAnswered, 404},
      {"row", Moment::PurgeAnswered, 404},      {"long", Moment::PurgeAnswered, 404},
      {"document", Moment::MadeAnew, 404},      {"row", Moment::MadeAnew, 404},
      {"long", Moment::MadeAnew, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(static_cast<int>(c.moment)));
    Held held;
    DocumentsWorld w(with_held_writes(held));
    w.file_mode();
    const auto earlier =
        w.post_form("/api/v1/documents?company_id=A", {{"file", "%PDF-1.7 eerder", "eerder.pdf", "application/pdf"}});
    ASSERT_EQ(earlier.status, 200) << earlier.body;
    HttpResult answer;
    std::string unsent;  // why the request got no answer at all
    const auto headers = w.session(w.admin);
    std::thread request([&] {
      try {
        answer = w.api.client().request("POST", std::string("/api/v1/test-held?company_id=A&kind=") + c.kind, "",
                                        headers);
      } catch (const std::exception& e) {
        unsent = e.what();
      }
      held.answer();
    });
    AtExit let_go{[&] {
      held.release();
      if (request.joinable()) request.join();
    }};
    if (!held.wait_for(1)) {
      request.join();
      FAIL() << answer.status << " " << answer.body << unsent;
    }
    if (c.moment != Moment::Nothing) {
      const auto purged = purge(w, "A");
      EXPECT_EQ(purged.status, 200) << purged.body;
      EXPECT_EQ(rows_of(w, "A"), 0);
    }
    if (c.moment == Moment::MadeAnew) {
      const auto made = make_company(w, "A");
      EXPECT_EQ(made.status, 200) << made.body;
    }
    held.release();
    request.join();
    EXPECT_EQ(unsent, "");
    EXPECT_EQ(answer.status, c.status) << answer.body;
    if (c.status == 200) {
      EXPECT_GT(rows_of(w, "A"), 1);
      continue;
    }
    EXPECT_EQ(error_key_of(answer), "error.not_found") << answer.body;
    EXPECT_EQ(rows_of(w, "A"), 0);
    EXPECT_TRUE(w.stored_files().empty());
    EXPECT_FALSE(fs::exists(w.files.path() / "A"));
    if (c.moment == Moment::MadeAnew) {
      // The new company takes what is written into it now.
      EXPECT_EQ(w.get("/api/v1/documents/?company_id=A").json()["items"].size(), 0u);
      const auto fresh =
          w.post_form("/api/v1/documents?company_id=A", {{"file", "%PDF-1.7 nieuw", "nieuw.pdf", "application/pdf"}});
      EXPECT_EQ(fresh.status, 200) << fresh.body;
      EXPECT_EQ(w.get("/api/v1/documents/?company_id=A").json()["items"].size(), 1u);
    }
  }
}

// Six clients keep uploading to a company in file mode while it is purged,
// and start no more once the purge has answered. Nothing of the purged
// company is left, whatever its uploads were doing, and a company made
// under its id afterwards starts empty.
TEST(PurgeBesideWrites, UploadsInFlightLeaveNothingOfAPurgedCompany) {
  DocumentsWorld w;
  w.file_mode();
  // Each client a session of its own, as six people would. The sessions,
  // the administrator's for the purge among them, are all made before the
  // first upload: the test writes them on a connection of its own, which
  // would otherwise wait for the writer behind the uploads' turns.
  w.session(w.admin);
  std::vector<std::string> sessions;
  for (int i = 0; i < 6; ++i) sessions.push_back(w.api.add_session(w.admin));
  std::atomic<bool> purged = false;
  std::mutex seen_mutex;
  std::condition_variable answered;
  int stored = 0;
  int failed = 0;
  std::vector<HttpResult> seen;
  std::vector<std::string> unsent;  // requests that got no answer at all
  std::vector<std::thread> clients;
  AtExit join_clients{[&] {
    purged = true;
    for (auto& client : clients) {
      if (client.joinable()) client.join();
    }
  }};
  for (int i = 0; i < 6; ++i) {
    clients.emplace_back([&, session = sessions[i], i] {
      HeaderList headers{{"x-session-id", session}, {"content-type", multipart_content_type()}};
      for (int n = 0; !purged; ++n) {
        const std::string name = "c" + std::to_string(i) + "-" + std::to_string(n) + ".pdf";
        std::optional<HttpResult> r;
        std::string error;
        try {
          r = w.api.client().request("POST", "/api/v1/documents/?company_id=A",
                                     multipart_body({{"file", "%PDF-1.7 " + name, name, "application/pdf"}}), headers);
        } catch (const std::exception& e) {
          error = e.what();
        }
        std::lock_guard lock(seen_mutex);
        ++(r && r->status == 200 ? stored : failed);
        if (r) {
          seen.push_back(std::move(*r));
        } else {
          unsent.push_back(std::move(error));
        }
        answered.notify_all();
      }
    });
  }
  {
    std::unique_lock lock(seen_mutex);
    answered.wait(lock, [&] { return stored >= 12 || failed >= 12; });
    ASSERT_GE(stored, 12) << "the uploads before the purge failed";
  }
  const auto r = purge(w, "A");
  purged = true;
  // Counted while the last uploads may still be under way.
  const auto left = w.api.count("SELECT COUNT(*) FROM documents WHERE company_id = 'A'");
  for (auto& client : clients) client.join();
  EXPECT_TRUE(unsent.empty()) << unsent.size() << " uploads got no answer, the first: " << unsent.front();
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(left, 0);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM documents WHERE company_id = 'A'"), 0);
  // Stored before the purge began, refused while it ran or once it had
  // begun, or sent to a company that no longer was.
  for (const auto& answer : seen) {
    const std::string key = error_key_of(answer);
    EXPECT_TRUE(answer.status == 200 || key == "error.not_found" || key == "error.storage_busy" ||
                key == "error.invalid_company_id")
        << answer.status << " " << answer.body;
  }
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM documents WHERE company_id NOT IN (SELECT id FROM companies)"), 0);
  EXPECT_TRUE(w.stored_files().empty());
  EXPECT_FALSE(fs::exists(w.files.path() / "A"));

  const auto made = make_company(w, "A");
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(w.get("/api/v1/documents/?company_id=A").json()["items"].size(), 0u);
}
