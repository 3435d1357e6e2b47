// IMAP failures a real server will not give on demand, from a scripted TLS
// server on 127.0.0.1: BAD and NO answers, a connection dropped in the middle
// of a FETCH, and a refused STORE.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dovecot_server.hpp"
#include "modules/mailbox/poll.hpp"
#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::mailbox;
using namespace morvinta::mailbox_test;

namespace {

struct Scripted {
  harness::TempDir dir;
  harness::ApiHarness api;
  Scripted() {
    make_test_certificates(dir.path());
    ::setenv("SSL_CERT_FILE", (dir / "ca.pem").c_str(), 1);
    api.add_company("acme");
  }
  ~Scripted() { ::unsetenv("SSL_CERT_FILE"); }
  // The display text of the poll's failure, or "" and the counts.
  std::string poll(const std::string& scenario, PollCounts* counts = nullptr) {
    ScriptedImap server(dir.path(), scenario);
    ImapSettings s;
    s.host = "localhost";
    s.port = static_cast<std::uint16_t>(server.port());
    s.username = "jan";
    s.password = "x";
    try {
      const auto c = fetch_and_store_unseen(api.pool(), "acme", s, MailboxFilterSet{}, ImapTimeouts{});
      if (counts) *counts = c;
      return "";
    } catch (const MailboxError& e) {
      return e.display();
    }
  }
};

}  // namespace

TEST(MailboxScripted, ServerAnswersAndBreaks) {
  Scripted w;
  struct Case {
    std::string scenario;
    std::string failure;
  };
  for (const auto& c : std::vector<Case>{{"login_bad", "IMAP login failed: bad response: bad syntax here"},
                                         {"select_no", "IMAP folder select failed: no response: no such mailbox"},
                                         {"drop_fetch", "IMAP fetch failed: connection lost"}}) {
    EXPECT_EQ(w.poll(c.scenario), c.failure) << c.scenario;
  }
  // Nothing of the broken fetch was stored.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM mailbox_messages"), 0);

  // A refused \Seen marking is only a warning: the mail is kept.
  PollCounts counts;
  EXPECT_EQ(w.poll("store_no", &counts), "");
  EXPECT_EQ(counts.fetched, 1u);
  EXPECT_EQ(counts.saved, 1u);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM mailbox_attachments"), 1);
}
