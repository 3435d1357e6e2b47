// Outgoing mail: send_email over the SMTP settings of company "default",
// against a fake SMTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include "modules/mail/mail.hpp"
#include "support/auth_world.hpp"
#include "support/fake_smtp.hpp"

using namespace morvinta;
using namespace morvinta::harness;

namespace {

// Each test builds its own world and server, so settings and recorded messages never carry over.
// send returns nullopt on success and the failure text otherwise.
struct MailWorld {
  AuthWorld world;
  FakeSmtpServer smtp;

  explicit MailWorld(FakeSmtpOptions options = {}) : smtp(options) {
    world.set_setting("smtp_host", "127.0.0.1");
    // The member smtp is constructed before this body runs, so its port is already known here.
    world.set_setting("smtp_port", std::to_string(smtp.port()));
    world.set_setting("smtp_tls", "none");
    world.set_setting("smtp_from", "Morvinta <noreply@morvinta.test>");
  }
  std::optional<std::string> send(const std::string& to, const std::string& subject, const std::string& body) {
    return http::send_email(world.api().pool(), to, subject, body);
  }
};

}  // namespace

TEST(AuthMail, NotConfiguredContactsNoServer) {
  MailWorld m;
  m.world.set_setting("smtp_host", "");
  // A company's own host is never consulted.
  m.world.api().add_company("acme");
  // With a filled-in host under acme, a lookup that strayed to another company would no longer
  // give the message expected below.
  m.world.set_setting("smtp_host", "127.0.0.1", "acme");
  EXPECT_EQ(m.send("a@b.test", "s", "b"), std::optional<std::string>("Email not configured (smtp_host is empty)"));
  EXPECT_EQ(m.smtp.connections(), 0);
}

TEST(AuthMail, SendsOnePlainTextMessage) {
  MailWorld m;
  // A line holding a single dot ends the message in SMTP, so the sender must escape it; unescaped,
  // the body would stop before "End".
  const std::string body = "Beste Anna,\n\nLine with 'privé' and a dot:\n.\nEnd";
  ASSERT_EQ(m.send("Anna <anna@example.test>", "Acme \u2014 uitnodiging", body), std::nullopt);
  const auto messages = m.smtp.messages();
  ASSERT_EQ(messages.size(), 1u);
  const auto& msg = messages[0];
  EXPECT_EQ(msg.mail_from, "noreply@morvinta.test");
  EXPECT_EQ(msg.rcpt_to, std::vector<std::string>{"anna@example.test"});
  EXPECT_EQ(msg.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(msg.header("To"), "\"Anna\" <anna@example.test>");
  EXPECT_EQ(msg.subject(), "Acme \u2014 uitnodiging");
  EXPECT_EQ(msg.body(), body);
  EXPECT_EQ(msg.auth, "");  // no user name, no authentication
}

TEST(AuthMail, AuthenticatesWithTheStoredCredentials) {
  MailWorld m(FakeSmtpOptions{true});
  m.world.set_setting("smtp_username", "mailer");
  m.world.set_setting("smtp_password", "s3cret");
  ASSERT_EQ(m.send("x@example.test", "s", "b"), std::nullopt);
  ASSERT_EQ(m.smtp.messages().size(), 1u);
  // The PLAIN form is an empty identity, NUL, user name, NUL, password: 1 + 6 + 1 + 6 = 14 bytes.
  // Without the explicit length the string would end at its first NUL and be empty.
  EXPECT_EQ(m.smtp.messages()[0].auth, std::string("\0mailer\0s3cret", 14));
}

TEST(AuthMail, RefusalsBeforeAnythingIsSent) {
  MailWorld m;
  struct Case {
    std::string to;
    std::string subject;
    std::string prefix;
  };
  // The last case has a valid recipient, so only the line break in its subject can cause the
  // refusal.
  const std::vector<Case> cases{
      {"a@b.test\r\nBcc: c@d.test", "s", "Invalid to address: "},
      {"a@b.test, c@d.test", "s", "Invalid to address: "},
      {"", "s", "Invalid to address: "},
      {"@", "s", "Invalid to address: "},
      {"a@b.test", "s\r\nBcc: c@d.test", "Failed to build email: "},
  };
  for (const auto& c : cases) {
    const auto failure = m.send(c.to, c.subject, "b");
    ASSERT_TRUE(failure.has_value()) << c.to;
    // rfind with position 0 can match only at the start, so 0 means "begins with this prefix".
    EXPECT_EQ(failure->rfind(c.prefix, 0), 0u) << *failure;
  }
  // Changed only after the loop, so the cases above fail on their own recipient or subject.
  m.world.set_setting("smtp_from", "not an address");
  EXPECT_EQ(m.send("a@b.test", "s", "b")->rfind("Invalid from address: ", 0), 0u);
  EXPECT_EQ(m.smtp.connections(), 0);
}

TEST(AuthMail, StartTlsIsRequiredUnlessSwitchedOff) {
  MailWorld m;
  // The fake server offers no STARTTLS: every mode but "none" must fail.
  for (const std::string mode : {"starttls", "", "SSL", "tls"}) {
    m.world.set_setting("smtp_tls", mode);
    const auto failure = m.send("a@b.test", "s", "b");
    ASSERT_TRUE(failure.has_value()) << mode;
    EXPECT_EQ(failure->rfind("Failed to send email: ", 0), 0u) << *failure;
  }
  // Messages are checked rather than connections, because a client may have to connect before it
  // learns that STARTTLS is not offered.
  EXPECT_TRUE(m.smtp.messages().empty());
}

TEST(AuthMail, PortSetting) {
  // Text that is no whole number from 0 to 65535 gives 587. 65536 must not wrap to 0 in sixteen
  // bits, while a literal "0" is kept; a plus sign and leading zeros are accepted, a blank between
  // digits is not.
  const std::vector<std::pair<std::string, std::uint16_t>> cases{
      {"25", 25}, {"+25", 25}, {"0", 0}, {"65535", 65535}, {"65536", 587}, {"-25", 587},
      {"+", 587}, {"", 587},   {"2 5", 587}, {"abc", 587}, {"000025", 25},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(http::mail::parse_smtp_port(text), port) << text;
}
