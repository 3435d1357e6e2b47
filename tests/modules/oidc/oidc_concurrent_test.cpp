// First sign-ons of one subject made at the same moment: each is signed in,
// all as the one user the first made, and the new user's password hash
// takes its turn at the server's password gate like every other hash.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "oidc_world.hpp"

using namespace morvinta;
using namespace morvinta::harness;

namespace {

TEST(OidcCallback, FirstSignOnsOfOneSubjectAtOnceAllSignInAsOneUser) {
  OidcWorld w;
  ASSERT_EQ(w.save().status, 200);
  const auto& gate = *w.auth().api().state().passwords;
  ASSERT_EQ(gate.most_at_once(), 0u);

  // Sixteen browsers start and pass the provider's step, then all come back at once.
  constexpr int kBrowsers = 16;
  std::vector<SignOnRun> runs;
  for (int i = 0; i < kBrowsers; ++i) {
    SignOnRun run;
    run.start = w.start();
    ASSERT_EQ(run.start.status, 307);
    const std::string set_cookie = run.start.header("set-cookie");
    run.cookie = set_cookie.substr(0, set_cookie.find(';'));
    run.back = w.idp().authorize(run.start.header("location"));
    runs.push_back(std::move(run));
  }
  std::vector<std::thread> browsers;
  for (auto& run : runs) {
    browsers.emplace_back([&w, &run] { run.callback = w.callback(run.back, run.cookie); });
  }
  for (auto& b : browsers) b.join();
  for (const auto& run : runs) EXPECT_EQ(run.callback.status, 200) << run.callback.body;

  EXPECT_EQ(w.count("SELECT COUNT(*) FROM users WHERE username = 'ann@example.com'"), 1);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM oauth_user_links WHERE provider_id = 'acme' AND subject = 'sub-1'"), 1);
  const std::string user_id = w.text("SELECT user_id FROM oauth_user_links WHERE subject = 'sub-1'");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM sessions WHERE user_id = ?1", {user_id}), kBrowsers);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'oauth_create'"), 1);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'oauth_login' AND entity_id = ?1", {user_id}),
            kBrowsers);
  // The hashes of the new user's password went through the gate, a few at a time.
  EXPECT_GE(gate.most_at_once(), 1u);
  EXPECT_LE(gate.most_at_once(), gate.slots());
}

}  // namespace
