// The outgoing mail against a fake SMTP server: credentials only with a user
// name, no delivery without authentication once a user name is set, failures
// reported once and never retried; and the amount notation of the mails.
#include <gtest/gtest.h>

#include <algorithm>

#include "modules/mail/dutch_amount.hpp"
#include "modules/mail/mail.hpp"
#include "support/api_harness.hpp"
#include "support/fake_smtp.hpp"

using namespace morvinta;
using namespace morvinta::harness;

namespace {

// Compares whole entries of the recorded command list, so "MAIL" matches only an entry that is
// exactly that verb, not one that merely contains it.
bool heard(const FakeSmtpServer& smtp, const std::string& verb) {
  const auto commands = smtp.commands();
  return std::find(commands.begin(), commands.end(), verb) != commands.end();
}

}  // namespace

TEST(OutgoingMail, AuthenticatesOnlyWithAUserNameAndNeverSendsWithoutIt) {
  struct Case {
    std::string name;
    FakeSmtpOptions server;
    std::string tls;
    std::string username;
    bool delivered;
  };
  // The first four rows vary the user name and the AUTH offer without TLS. The last two demand
  // STARTTLS: one server advertises it, the other does not, and that last row has no user name, so
  // its failure cannot come from missing authentication.
  const Case cases[] = {
      {"local relay without credentials", {}, "none", "", true},
      {"user name set, server offers no AUTH", {}, "none", "mailer", false},
      {"user name set, server offers AUTH", {.offer_auth = true}, "none", "mailer", true},
      {"no user name, server offers AUTH", {.offer_auth = true}, "none", "", true},
      {"STARTTLS demanded, never done", {.offer_auth = true, .advertise_starttls = true}, "starttls", "mailer", false},
      {"STARTTLS demanded, not offered", {.offer_auth = true}, "starttls", "", false},
  };
  for (const auto& c : cases) {
    // A new harness and server for each row keep settings, recorded commands and connection counts
    // from carrying over into the next one.
    ApiHarness api;
    FakeSmtpServer smtp(c.server);
    api.set_setting("default", "smtp_host", "127.0.0.1");
    api.set_setting("default", "smtp_port", std::to_string(smtp.port()));
    api.set_setting("default", "smtp_tls", c.tls);
    api.set_setting("default", "smtp_username", c.username);
    api.set_setting("default", "smtp_password", "");
    // An empty optional means the mail was delivered; otherwise it holds the failure text.
    const auto failure = http::send_email(api.pool(), "boekhouder@example.test", "Onderwerp", "Tekst");
    EXPECT_EQ(!failure.has_value(), c.delivered) << c.name << ": " << failure.value_or("");
    EXPECT_EQ(smtp.messages().size(), c.delivered ? 1u : 0u) << c.name;
    // Nothing of the mail reaches a server that did not authenticate the sender.
    EXPECT_EQ(heard(smtp, "MAIL"), c.delivered) << c.name;
    // AUTH is expected only where a user name is set and the mail goes through. A server that
    // offers AUTH to a sender without a user name must not hear it.
    EXPECT_EQ(heard(smtp, "AUTH"), c.delivered && !c.username.empty()) << c.name;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (failure) EXPECT_EQ(failure->rfind("Failed to send email: ", 0), 0u) << c.name << ": " << *failure;
    // Holds for the failing rows too: a retry on a new connection would make it 2.
    EXPECT_EQ(smtp.connections(), 1) << c.name;
  }
}

TEST(OutgoingMail, ARefusedMailIsReportedOnceAndNotRetried) {
  ApiHarness api;
  // The refusal comes at the sender command, after the connection is made, so one connection and
  // no stored message are expected below.
  FakeSmtpServer smtp({.refuse_mail_from = "550 Sender refused"});
  api.set_setting("default", "smtp_host", "127.0.0.1");
  api.set_setting("default", "smtp_port", std::to_string(smtp.port()));
  api.set_setting("default", "smtp_tls", "none");
  const auto failure = http::send_email(api.pool(), "boekhouder@example.test", "Onderwerp", "Tekst");
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->rfind("Failed to send email: ", 0), 0u) << *failure;
  EXPECT_TRUE(smtp.messages().empty());
  EXPECT_EQ(smtp.connections(), 1);
}

TEST(OutgoingMail, DutchAmountNotation) {
  // Digits past the second decimal are cut off, not rounded: 1.239 becomes 1,23. The sign survives
  // even when the digits left are all zero, so -0.001 becomes -0,00. Dots group the whole part by
  // thousands from the right.
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0,00"},         {"999", "999,00"},      {"1234.5", "1.234,50"}, {"-1234567.891", "-1.234.567,89"},
      {"1000000", "1.000.000,00"}, {"-0.5", "-0,50"}, {"12.3456", "12,34"},  {"100", "100,00"},
      {"1000", "1.000,00"},  {"1.239", "1,23"},      {"-0.001", "-0,00"},    {"0.00", "0,00"},
      {"-12.5", "-12,50"},   {"123456", "123.456,00"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(mail::format_amount_nl_grouped(core::Decimal::parse(in)), out) << in;
  }
}
