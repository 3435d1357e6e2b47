// IMAP failures a real server will not give on demand, from a scripted TLS
// server on 127.0.0.1: BAD and NO answers, a connection dropped in the middle
// of a FETCH, and a refused STORE.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/work_share.hpp"
#include "dovecot_server.hpp"
#include "modules/mailbox/imap_client.hpp"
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

namespace {

// Records whether the working thread says it waits on the outside world.
class RecordingShare final : public core::WorkShare {
 public:
  void count_as(std::string_view) override {}
  void step_out() override {
    ++outside_;
    ++steps_;
  }
  void step_in() override { --outside_; }
  bool abandoned() override { return false; }
  int outside() const { return outside_; }
  int steps() const { return steps_; }

 private:
  std::atomic<int> outside_ = 0;
  std::atomic<int> steps_ = 0;
};

}  // namespace

// A mail server that accepts the connection and never speaks: while the
// client waits for it, its thread counts as waiting outside, so that what
// the request's person holds goes to their other requests meanwhile.
TEST(MailboxScripted, AWaitForTheMailServerIsAWaitOutside) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  RecordingShare share;
  std::atomic<bool> done = false;
  std::string failure;
  std::thread poller([&] {
    core::WorkScope scope(&share, core::person_key("user u-1"));
    ImapSettings s;
    s.host = "127.0.0.1";
    s.port = ntohs(address.sin_port);
    s.username = "jan";
    s.password = "x";
    try {
      ImapSession::connect(s, ImapTimeouts{std::chrono::seconds(20), std::chrono::seconds(20)});
    } catch (const MailboxError& e) {
      failure = e.display();
    }
    done = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (share.outside() == 0 && !done && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(share.outside(), 1) << "the wait for the TLS greeting was counted as the person's own work";
  EXPECT_FALSE(done.load());
  ::shutdown(listener, SHUT_RDWR);
  ::close(listener);  // the half-open connection goes with it; the handshake fails
  poller.join();
  EXPECT_NE(failure, "");
  EXPECT_EQ(share.outside(), 0);
  EXPECT_GE(share.steps(), 2);  // the name's look-up and the connection at least
}
