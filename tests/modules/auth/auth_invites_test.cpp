// Client invitations through a real server: the invitation and its mail,
// its details for the holder of the token, and the acceptance that makes
// one account.
#include <gtest/gtest.h>

#include "modules/access/catalogue.hpp"
#include "core/digest.hpp"
#include "support/auth_world.hpp"
#include "support/fake_smtp.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using nlohmann::json;

namespace {

// A server with a company, its groups and a fake SMTP server. The company is added before the seed
// because an invitation without groups needs the company's own Klant group.
struct InviteWorld {
  AuthWorld w;
  FakeSmtpServer smtp;
  HeaderList admin;
  InviteWorld() {
    w.api().add_company("acme");
    access::seed_permissions_and_groups(w.api().pool());
    w.set_setting("smtp_host", "127.0.0.1");
    w.set_setting("smtp_port", std::to_string(smtp.port()));
    w.set_setting("smtp_tls", "none");
    admin = w.admin_session();
  }
  // Sends the invitation as the administrator; a test for another user has to post to the route
  // itself.
  HttpResult invite(const json& body) { return w.post("/invite-client", body, admin); }
};

}  // namespace

TEST(AuthInvites, InvitationInfoAndAcceptance) {
  InviteWorld iw;
  auto& w = iw.w;
  // The two slashes at the end must not reach the link, which has exactly one before the page
  // name.
  w.set_setting("public_base_url", "https://books.example.test//");
  // This setting supplies the name in the mail. The invitation details show the name in the
  // company row instead, so the two differ below.
  w.set_setting("company_name", "Acme BV", "acme");

  // The address is trimmed and put in lower case. The name loses only its outer spaces: " Carla  C
  // " becomes "Carla  C", with both inner spaces kept.
  auto r = iw.invite({{"company_id", "acme"}, {"email", "  Client@Example.TEST "}, {"display_name", " Carla  C "}});
  ASSERT_EQ(r.status, 200) << r.body;
  const auto reply = r.json();
  const std::string token = reply["token"];
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(reply["status"], "invited");
  EXPECT_EQ(reply["accept_url"], "https://books.example.test/klant-accept.html?token=" + token);
  EXPECT_EQ(reply["mail_status"], "sent");
  // The token opens the invitation, so only its digest is stored.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM user_invites WHERE token = ?1", {core::sha256_hex(token)}), 1);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM user_invites WHERE token = ?1", {token}), 0);
  // No groups were sent, so the company's Klant group is filled in, stored as a JSON array with
  // one id.
  EXPECT_EQ(w.text("SELECT group_ids_json FROM user_invites"),
            "[\"" + w.text("SELECT id FROM groups WHERE company_id = 'acme' AND name = 'Klant'") + "\"]");

  const auto mails = iw.smtp.messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].rcpt_to, std::vector<std::string>{"client@example.test"});
  EXPECT_EQ(mails[0].subject(), "Acme BV \u2014 uitnodiging Morvinta klant-portal");
  const std::string body = mails[0].body();
  // Searching backwards from position 0 can match only at the very start, so this tests how the
  // body begins.
  EXPECT_EQ(body.rfind("Beste Carla  C,\n\nAcme BV heeft een klant-portal voor je klaargezet in Morvinta.\n", 0), 0u);
  EXPECT_NE(body.find("- Boekingen markeren als 'priv\u00e9' zodat"), std::string::npos);
  EXPECT_NE(body.find("\n\n" + reply["accept_url"].get<std::string>() + "\n\n"), std::string::npos);
  const std::string last_line = "\nVragen? Stuur ze rechtstreeks naar Acme BV.\n";
  EXPECT_EQ(body.substr(body.size() - last_line.size()), last_line);
  // The expiry differs on each run, hence the wildcard after "expires=".
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'acme' AND action = 'client_invite' AND "
                    "entity_id = 'client@example.test' AND details LIKE 'mail=sent expires=%'"),
            1);

  r = w.get("/invite-info?token=" + token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["email"], "client@example.test");
  EXPECT_EQ(r.json()["display_name"], "Carla  C");
  EXPECT_EQ(r.json()["company_name"], "acme");  // the company row's own name
  EXPECT_EQ(r.json()["expires_at"], reply["expires_at"]);
  // Without the parameter the request fails while the query is being read, so the answer is plain
  // text and not an error key.
  r = w.get("/invite-info");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "Failed to deserialize query string: missing field `token`");

  // The length is checked before the token: five characters give the password error even though
  // the token is unknown, and six get as far as the token.
  EXPECT_EQ(error_key(w.post("/accept-invite", {{"token", "nope"}, {"password", "12345"}})),
            "error.invite.password_too_short");
  EXPECT_EQ(error_key(w.post("/accept-invite", {{"token", "nope"}, {"password", "123456"}})),
            "error.invite.unknown_token");
  r = w.post("/accept-invite", {{"token", token}, {"password", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string user = r.json()["user_id"];
  EXPECT_EQ(r.body, R"({"status":"activated","user_id":")" + user +
                        R"(","username":"client@example.test","company_id":"acme"})");
  // Accepting creates the account but no session; the user still has to sign in, with the invited
  // address as user name.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM sessions WHERE user_id = ?1", {user}), 0);
  const auto signed_in = w.login("client@example.test", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9");
  EXPECT_EQ(signed_in["user"]["groups"], json::parse(R"(["Klant"])"));
  EXPECT_EQ(signed_in["user"]["companies"], json::parse(R"(["acme"])"));

  // The password is long enough, so the refusal comes from the spent token. The details are closed
  // as well, and there is still one account.
  EXPECT_EQ(error_key(w.post("/accept-invite", {{"token", token}, {"password", "12345678"}})),
            "error.invite.already_used");
  EXPECT_EQ(error_key(w.get("/invite-info?token=" + token)), "error.invite.already_used");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM users WHERE username = 'client@example.test'"), 1);
}

TEST(AuthInvites, RefusalsLeaveNothingBehind) {
  InviteWorld iw;
  auto& w = iw.w;
  struct Case {
    json body;
    int status;
    std::string key;
  };
  // Each case must fail for its own reason. The unknown company appears twice: without groups the
  // search for its Klant group fails first, while given groups skip that search and the company
  // itself is refused.
  const std::vector<Case> cases{
      {{{"company_id", "acme"}, {"email", "no-at-sign"}, {"display_name", "C"}}, 400, "error.invite.invalid_email"},
      // A line break would reach the mail header.
      {{{"company_id", "acme"}, {"email", "a@b.test\r\nBcc: x@y.test"}, {"display_name", "C"}}, 400,
       "error.invite.invalid_email"},
      {{{"company_id", "acme"}, {"email", "a@b.test"}, {"display_name", "   "}}, 400, "error.invite.no_name"},
      {{{"company_id", "nope"}, {"email", "a@b.test"}, {"display_name", "C"}}, 400, "error.invite.no_klant_group"},
      {{{"company_id", "nope"}, {"email", "a@b.test"}, {"display_name", "C"}, {"group_ids", {"g"}}}, 400,
       "error.invalid_company_id"},
  };
  for (const auto& c : cases) {
    const auto r = iw.invite(c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.body;
    EXPECT_EQ(error_key(r), c.key) << c.body.dump();
  }
  // Set only after the loop, because it makes every invitation for acme fail. The name goes into
  // the subject, where a line break would start a new header.
  w.set_setting("company_name", "Acme\r\nBcc: x@y.test", "acme");
  const auto r = iw.invite({{"company_id", "acme"}, {"email", "a@b.test"}, {"display_name", "C"}});
  EXPECT_EQ(error_key(r), "error.invite.invalid_company_name");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM user_invites"), 0);
  // Each refusal came before the mail server was contacted, not after a failed delivery.
  EXPECT_EQ(iw.smtp.connections(), 0);
  const auto clerk = w.add_user("clerk", "pw", {{"default", "Boekhouder"}});
  // The company name still holds its line break, yet the answer is 403, so the right to invite is
  // checked first.
  EXPECT_EQ(w.post("/invite-client", {{"company_id", "acme"}, {"email", "a@b.test"}, {"display_name", "C"}},
                   w.session_of(clerk))
                .status,
            403);
}

TEST(AuthInvites, MailFailureExpiryAndExistingUsers) {
  InviteWorld iw;
  auto& w = iw.w;
  // Without a host the mail fails, but the invitation is still made and its link is returned, so
  // it can be passed on in another way.
  w.set_setting("smtp_host", "");
  // The group ids are stored as sent: the repeated one is kept, and neither has to exist at this
  // point.
  auto r = iw.invite({{"company_id", "acme"}, {"email", "anna@example.test"}, {"display_name", "Anna"},
                      {"group_ids", {"g1", "g1"}}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json()["mail_status"], "failed");
  // This world has no public_base_url, so the link is only a path.
  EXPECT_EQ(r.json()["accept_url"], "/klant-accept.html?token=" + r.json()["token"].get<std::string>());
  EXPECT_EQ(w.text("SELECT group_ids_json FROM user_invites"), R"(["g1","g1"])");
  const std::string token = r.json()["token"];

  // An address that already is a user name: refused, the invitation stays open.
  w.add_user("anna@example.test", "pw");
  EXPECT_EQ(error_key(w.post("/accept-invite", {{"token", token}, {"password", "12345678"}})),
            "error.invite.user_exists");
  // The failed acceptance did not spend the token.
  EXPECT_EQ(w.get("/invite-info?token=" + token).status, 200);

  // There is one invitation in this world, so the update needs no condition.
  w.api().exec("UPDATE user_invites SET expires_at = '2000-01-01T00:00:00+00:00'");
  EXPECT_EQ(error_key(w.get("/invite-info?token=" + token)), "error.invite.expired");
  // The user name is still taken, but the answer is now about the expiry, so that is checked
  // before the name.
  EXPECT_EQ(error_key(w.post("/accept-invite", {{"token", token}, {"password", "12345678"}})),
            "error.invite.expired");
}
