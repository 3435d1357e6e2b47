// A user's own account through a real server: the password reset by mail
// (with a fake SMTP server), the own password and the own locale.
#include <gtest/gtest.h>

#include "core/digest.hpp"
#include "support/auth_world.hpp"
#include "support/fake_smtp.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using nlohmann::json;

namespace {

// The full reply body, compared byte for byte. Unknown, deactivated, blank and known addresses all
// have to get it, as do requests whose mail cannot be sent, because any difference would tell the
// caller which addresses have an account.
const std::string kForgotReply =
    R"({"status":"ok","message":"If the email address is known to us, you will receive a password reset link."})";

// A server whose mail settings point at a fake SMTP server, with one user who has an email
// address. Both members are running before the constructor body starts, so the port can be read
// there.
struct ResetWorld {
  AuthWorld w;
  FakeSmtpServer smtp;
  std::string anna;
  ResetWorld() {
    w.set_setting("smtp_host", "127.0.0.1");
    w.set_setting("smtp_port", std::to_string(smtp.port()));
    w.set_setting("smtp_tls", "none");
    anna = w.add_user("anna", "old-password");
    // Stored in mixed case on purpose: the tests ask for the address in other spellings, so the
    // lookup has to ignore case.
    w.api().exec("UPDATE users SET email = 'Anna@Example.test' WHERE id = '" + anna + "'");
  }
  // The code of the last mail, taken from its body.
  std::string mailed_code() {
    // Looks at the newest mail only, so a test that needs an earlier code must fetch it before the
    // next request. Without any mail the result is empty.
    const auto messages = smtp.messages();
    if (messages.empty()) return {};
    const std::string body = messages.back().body();
    // The marker is 11 characters long, nine for "password:" and two line breaks, so start is the
    // first character of the code. The code then runs to the next line break.
    const auto start = body.find("password:\n\n") + 11;
    return body.substr(start, body.find('\n', start) - start);
  }
};

}  // namespace

TEST(AuthReset, SameAnswerForEveryAddressAndOneMailForAKnownOne) {
  ResetWorld r;
  r.w.add_user("gone", "pw", {}, {}, false);
  r.w.api().exec("UPDATE users SET email = 'gone@example.test' WHERE id = 'user-gone'");
  int address = 0;
  // An unknown address, a deactivated user, a blank one, and anna with spaces around it and other
  // capitals. Only the last may cause a mail.
  for (const std::string email : {"nobody@example.test", "gone@example.test", "   ", "  ANNA@example.TEST "}) {
    // Each from its own client, so the limit does not interfere.
    const auto reply = r.w.post("/forgot-password", {{"email", email}},
                                {{"x-forwarded-for", "203.0.113." + std::to_string(++address)}});
    EXPECT_EQ(reply.status, 200) << email;
    EXPECT_EQ(reply.body, kForgotReply) << email;
  }
  const auto messages = r.smtp.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rcpt_to, std::vector<std::string>{"anna@example.test"});
  EXPECT_EQ(messages[0].subject(), "Morvinta - Password Reset");
  const std::string code = r.mailed_code();
  EXPECT_EQ(code.size(), 73u);
  // Putting the extracted code back into the full text also proves that mailed_code() cut it out
  // at the right places.
  EXPECT_EQ(messages[0].body(),
            "Dear anna,\n\nA password reset was requested for your account.\n\nUse the following code to reset your "
            "password:\n\n" + code +
                "\n\nThis code is valid for 1 hour.\n\nIf you did not request this, you can ignore this message.\n\n"
                "Kind regards,\nMorvinta");
  // Only the digest is kept.
  EXPECT_EQ(r.w.count("SELECT COUNT(*) FROM password_reset_tokens WHERE token = ?1", {core::sha256_hex(code)}), 1);
  // The count of 1 for the digest shows that a row exists, so this zero cannot come from an empty
  // table.
  EXPECT_EQ(r.w.count("SELECT COUNT(*) FROM password_reset_tokens WHERE token = ?1", {code}), 0);
  // Four requests but one row: the three that matched no active user are not recorded under this
  // action.
  EXPECT_EQ(r.w.audit_rows("password_reset_requested"), 1);
}

// Keeps one session open while codes are refused, then spends the valid code and checks that the
// session is gone. The requests without a forwarded address stay below the limit of five on each
// route.
TEST(AuthReset, ACodeWorksOnceAndEndsEverySession) {
  ResetWorld r;
  const std::string phone = r.w.login("anna", "old-password")["session_id"];
  ASSERT_EQ(r.w.post("/forgot-password", {{"email", "anna@example.test"}}).status, 200);
  // Has to be read before the second request, whose mail would otherwise be the one found.
  const std::string first = r.mailed_code();
  ASSERT_EQ(r.w.post("/forgot-password", {{"email", "anna@example.test"}}).status, 200);
  const std::string code = r.mailed_code();
  ASSERT_NE(first, code);

  struct Case {
    std::string token, password;
    int status;
    std::string key;
  };
  // Every refusal must leave the valid code unspent. The password length is checked before the
  // code, as "unknown" with five characters shows. A leading space makes the code unknown, so
  // codes are not trimmed the way email addresses are.
  const std::vector<Case> refusals{
      {code, "12345", 400, "error.auth.password_min_length"},
      {"unknown", "12345", 400, "error.auth.password_min_length"},
      {"unknown", "new-password", 401, "error.auth.invalid_reset_code"},
      {" " + code, "new-password", 401, "error.auth.invalid_reset_code"},
      {first, "new-password", 401, "error.auth.reset_code_used"},  // withdrawn by the newer request
  };
  int address = 0;
  for (const auto& c : refusals) {
    const auto reply = r.w.post("/reset-password-token", {{"token", c.token}, {"new_password", c.password}},
                                {{"x-forwarded-for", "198.51.100." + std::to_string(++address)}});
    EXPECT_EQ(reply.status, c.status) << c.token;
    EXPECT_EQ(error_key(reply), c.key) << c.token;
  }
  // Refused resets must not sign anyone out; the session ends only with the successful reset
  // below.
  EXPECT_EQ(r.w.get("/check", {{"x-session-id", phone}}).status, 200);

  // Six characters, the shortest length accepted, but twelve bytes in UTF-8. The sign-in further
  // down shows that non-ASCII text survives both requests unchanged.
  auto reply = r.w.post("/reset-password-token", {{"token", code}, {"new_password", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"status":"ok","message":"Password has been changed successfully. You can now log in."})");
  EXPECT_EQ(r.w.get("/check", {{"x-session-id", phone}}).status, 401);
  EXPECT_EQ(r.w.count("SELECT COUNT(*) FROM sessions WHERE user_id = ?1", {r.anna}), 0);
  // The password is long enough here, so only the spent code can be the reason for the refusal.
  reply = r.w.post("/reset-password-token", {{"token", code}, {"new_password", "another-one"}});
  EXPECT_EQ(error_key(reply), "error.auth.reset_code_used");
  r.w.login("anna", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9");

  // An expired code.
  ASSERT_EQ(r.w.post("/forgot-password", {{"email", "anna@example.test"}}).status, 200);
  const std::string late = r.mailed_code();
  // The first code was withdrawn and the second is spent, so used = 0 matches just the row of the
  // latest request.
  r.w.api().exec("UPDATE password_reset_tokens SET expires_at = '2000-01-01T00:00:00+00:00' WHERE used = 0");
  // An expired code gets the same answer as one that never existed, not the answer for a used one.
  EXPECT_EQ(error_key(r.w.post("/reset-password-token", {{"token", late}, {"new_password", "new-password"}})),
            "error.auth.invalid_reset_code");
}

TEST(AuthReset, LimitedPerClientAndMailFailuresAreSilent) {
  ResetWorld r;
  // Overrides the host set by ResetWorld. The fake server keeps listening, so zero connections at
  // the end means that no delivery was tried there.
  r.w.set_setting("smtp_host", "");
  // Uses up the limit of five for this client. Each request withdraws the code of the one before,
  // so five requests leave a single unused code.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.w.post("/forgot-password", {{"email", "anna@example.test"}}).body, kForgotReply);
  }
  const auto limited = r.w.post("/forgot-password", {{"email", "anna@example.test"}});
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.json()["error"], "error.auth.rate_limited");
  // Another client, and the other route, count on their own.
  EXPECT_EQ(r.w.post("/forgot-password", {{"email", "x@y.test"}}, {{"x-forwarded-for", "203.0.113.5"}}).status, 200);
  // The answer is 401 and not 429, so the requests above did not count here. Six characters pass
  // the length check, which leaves the unknown token as the reason.
  EXPECT_EQ(r.w.post("/reset-password-token", {{"token", "t"}, {"new_password", "123456"}}).status, 401);
  // Without a mail server the code is stored all the same.
  EXPECT_EQ(r.w.count("SELECT COUNT(*) FROM password_reset_tokens WHERE used = 0"), 1);
  EXPECT_EQ(r.smtp.connections(), 0);
}

TEST(AuthOwnAccount, PasswordChangeEndsTheOtherSessions) {
  AuthWorld w;
  const auto anna = w.add_user("anna", "old-password");
  const std::string here = w.login("anna", "old-password")["session_id"];
  const std::string there = w.login("anna", "old-password")["session_id"];
  const HeaderList session{{"x-session-id", here}};

  // Both values are wrong, and the length is reported first. The current password is then not
  // judged, so no failure is recorded.
  auto r = w.put("/change-own-password", {{"current_password", "wrong"}, {"new_password", "12345"}}, session);
  EXPECT_EQ(error_key(r), "error.auth.password_min_length");
  EXPECT_EQ(w.audit_rows("change_own_password_failed"), 0);
  r = w.put("/change-own-password", {{"current_password", "wrong"}, {"new_password", "new-password"}}, session);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(error_key(r), "error.auth.wrong_password");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'change_own_password_failed' AND "
                    "details = 'wrong current password'"),
            1);

  r = w.put("/change-own-password", {{"current_password", "old-password"}, {"new_password", "new-password"}},
            session);
  EXPECT_EQ(r.body, R"({"status":"password_changed"})");
  // The session that made the change stays valid, while the other one of the same user ends.
  EXPECT_EQ(w.get("/check", session).status, 200);
  EXPECT_EQ(w.get("/check", {{"x-session-id", there}}).status, 401);
  EXPECT_EQ(w.post("/login", {{"username", "anna"}, {"password", "old-password"}}).status, 401);
  w.login("anna", "new-password");
  (void)anna;
}

TEST(AuthOwnAccount, WrongCurrentPasswordsAreLimited) {
  AuthWorld w;
  w.add_user("anna", "old-password");
  const HeaderList session{{"x-session-id", w.login("anna", "old-password")["session_id"].get<std::string>()}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(w.put("/change-own-password", {{"current_password", "guess"}, {"new_password", "new-password"}}, session)
                  .status,
              401);
  }
  // Even the right current password is refused on the sixth try, so the limit is applied before
  // the password is checked.
  EXPECT_EQ(w.put("/change-own-password", {{"current_password", "old-password"}, {"new_password", "new-password"}},
                  session)
                .status,
            429);
  // The account itself is not locked.
  w.login("anna", "old-password");
}

TEST(AuthOwnAccount, Locale) {
  AuthWorld w;
  const auto anna = w.add_user("anna", "pw");
  const auto session = w.session_of(anna);
  struct Case {
    std::string locale;
    std::string stored;  // "" when refused
  };
  // Outer spaces are trimmed before the length counts: 32 characters are the longest accepted, 33
  // are refused, and a blank value is treated like an empty one.
  const std::vector<Case> cases{
      {" en-GB ", "en-GB"}, {"xx", "xx"}, {std::string(32, 'a'), std::string(32, 'a')},
      {std::string(33, 'a'), ""}, {"   ", ""}, {"", ""},
  };
  for (const auto& c : cases) {
    const auto r = w.put("/change-own-locale", {{"locale", c.locale}}, session);
    if (c.stored.empty()) {
      EXPECT_EQ(error_key(r), "error.auth.invalid_locale") << c.locale;
    } else {
      EXPECT_EQ(r.body, R"({"status":"ok","locale":")" + c.stored + R"("})");
      // Reads the column as well, since the reply alone would not show that the trimmed value was
      // saved.
      EXPECT_EQ(w.text("SELECT locale FROM users WHERE id = ?1", {anna}), c.stored);
    }
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'change_own_locale' AND details = 'en-GB'"), 1);
}
