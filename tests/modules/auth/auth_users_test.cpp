// User administration through a real server: creation and its refusals,
// the list, updates and deletion that never lose the last administrator,
// memberships, and passwords set by an administrator.
#include <gtest/gtest.h>

#include "modules/access/catalogue.hpp"
#include "support/auth_world.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using nlohmann::json;

namespace {

// The company is part of the lookup because seeded names repeat: "Boekhouder" exists in "default"
// and in "acme" under different ids. For "acme", a Companies object must have been built first.
std::string group_id(AuthWorld& w, const std::string& company, const std::string& name) {
  return w.text("SELECT id FROM groups WHERE company_id = ?1 AND name = ?2", {company, name});
}

// Used for the effect of its constructor and holds nothing itself. The company is added before the
// seeding, so that "acme" has its own Admin, Boekhouder and Readonly groups by the time a test
// looks them up.
struct Companies {
  explicit Companies(AuthWorld& w) {
    w.api().add_company("acme");
    access::seed_permissions_and_groups(w.api().pool());
  }
};

}  // namespace

// The refusals run first and are checked against the user count. The two accepted creations then
// supply the rows that the list checks read by index.
TEST(AuthUsers, CreationAndItsRefusals) {
  AuthWorld w;
  Companies companies(w);
  const auto admin = w.admin_session();
  const std::string bookkeeper = group_id(w, "default", "Boekhouder");
  const auto clerk = w.add_user("clerk", "pw", {{"default", "Boekhouder"}});

  // One refused creation: the body, the headers of the caller, and the status and error key
  // expected back.
  struct Case {
    json body;
    HeaderList who;
    int status;
    std::string key;
  };
  // A missing "groups" key and an empty array give the same error, even with a company listed. The
  // last body is complete and its name is free, so the 403 there can come only from the caller
  // being a clerk.
  const std::vector<Case> refusals{
      {{{"username", "x"}, {"password", "secret-1"}, {"display_name", "X"}}, admin, 400, "error.user.groups_required"},
      {{{"username", "x"}, {"password", "secret-1"}, {"display_name", "X"}, {"companies", {"acme"}}, {"groups", json::array()}},
       admin, 400, "error.user.groups_required"},
      {{{"username", "clerk"}, {"password", "secret-1"}, {"display_name", "X"}, {"groups", {bookkeeper}}}, admin, 409,
       "error.already_exists"},
      {{{"username", "x"}, {"password", "secret-1"}, {"display_name", "X"}, {"groups", {bookkeeper}}}, w.session_of(clerk),
       403, "error.access_denied"},
  };
  for (const auto& c : refusals) {
    const auto r = w.post("/users", c.body, c.who);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.body;
    EXPECT_EQ(error_key(r), c.key);
  }
  // The two are the administrator and "clerk": none of the refused requests left a row behind.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM users"), 2);

  // "nope" is no company, yet the request succeeds: the unknown name is dropped and the list
  // further down shows just "acme" for this user.
  auto r = w.post("/users", {{"username", "Zed"}, {"password", "zed-password"}, {"display_name", "Zed Z"},
                             {"companies", {"acme", "nope"}}, {"groups", {group_id(w, "acme", "Boekhouder")}}},
                  admin);
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string zed = r.json()["id"];
  EXPECT_EQ(r.body, R"({"status":"created","id":")" + zed + R"("})");
  EXPECT_EQ(zed.size(), 36u);
  // The role column takes the name of the group, although the request gave the group's id.
  EXPECT_EQ(w.text("SELECT role FROM users WHERE id = ?1", {zed}), "Boekhouder");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'create' AND entity_id = ?1 AND details = 'Zed'",
                    {zed}),
            1);
  // Sign-in reports groups as bare names, while the user list below gives objects with id, name
  // and company_id.
  EXPECT_EQ(w.login("Zed", "zed-password")["user"]["groups"], json::parse(R"(["Boekhouder"])"));

  // Without companies the user is tied to "default".
  r = w.post("/users", {{"username", "amy"}, {"password", "secret-1"}, {"display_name", "Amy"}, {"groups", {bookkeeper}}},
             admin);
  ASSERT_EQ(r.status, 200);

  // Written straight to the database so that the list holds both a set and a null email, and an
  // inactive user. It comes after the refusals because the clerk's session is needed there.
  w.api().exec("UPDATE users SET email = 'clerk@example.test', active = 0 WHERE id = '" + clerk + "'");
  const auto list = w.get("/users", admin);
  ASSERT_EQ(list.status, 200) << list.body;
  const auto items = list.json()["items"];
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item["username"]);
  // "Z" is 0x5A and "a" is 0x61, so "Zed" comes before "admin". The indexes used below follow from
  // this: 0 is Zed, 2 is amy and 3 is clerk.
  EXPECT_EQ(names, (std::vector<std::string>{"Zed", "admin", "amy", "clerk"}));  // byte order
  // Parsed a second time because plain nlohmann::json sorts its keys by name, which would hide the
  // order the server wrote them in. ordered_json keeps that order.
  const auto ordered = nlohmann::ordered_json::parse(list.body);
  const auto& first = ordered["items"][0];
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "username", "display_name", "active", "created_at", "email",
                                            "totp_enabled", "companies", "groups"}));
  EXPECT_EQ(items[0]["companies"], json::parse(R"(["acme"])"));
  EXPECT_EQ(items[0]["groups"],
            json::parse(R"([{"id":")" + group_id(w, "acme", "Boekhouder") + R"(","name":"Boekhouder","company_id":"acme"}])"));
  EXPECT_EQ(items[0]["email"], nullptr);
  // amy was created without a "companies" key, and this is the tie she got instead.
  EXPECT_EQ(items[2]["companies"], json::parse(R"(["default"])"));
  EXPECT_EQ(items[3]["active"], false);
  EXPECT_EQ(items[3]["email"], "clerk@example.test");
}

// Each refused request would leave no active member in the Admin group of "default". The test then
// adds administrators one at a time to find which of them lifts the refusal.
TEST(AuthUsers, TheLastAdministratorCannotBeDeactivatedDeletedOrDemoted) {
  AuthWorld w;
  Companies companies(w);
  const std::string admin = w.admin();
  const auto session = w.admin_session();
  const std::string default_admin = group_id(w, "default", "Admin");
  const std::string acme_admin = group_id(w, "acme", "Admin");

  struct Case {
    std::string method, path;
    json body;
    std::string key;
  };
  // The first case also carries a new display name, so that a half-applied update would show
  // afterwards. Clearing the groups is refused for "acme" as well as when no company is named.
  const std::vector<Case> cases{
      {"PUT", "/users/update", {{"id", admin}, {"active", false}, {"display_name", "Renamed"}}, "error.auth.last_admin"},
      {"DELETE", "/users/delete?id=" + admin, nullptr, "error.auth.last_admin_delete"},
      {"PUT", "/users/groups", {{"user_id", admin}, {"groups", json::array()}}, "error.auth.last_admin_demote"},
      {"PUT", "/users/groups", {{"user_id", admin}, {"company_id", "acme"}, {"groups", json::array()}},
       "error.auth.last_admin_demote"},
      // An Admin group id of another company, stored under "default", names
      // no group there: that too would leave no administrator.
      {"PUT", "/users/groups", {{"user_id", admin}, {"groups", {acme_admin}}}, "error.auth.last_admin_demote"},
  };
  for (const auto& c : cases) {
    // A deletion names its user in the query string and has no body, hence the null in its case
    // and the separate call.
    const auto r = c.method == "DELETE" ? w.del(c.path, session) : w.call(c.method, c.path, c.body, session);
    EXPECT_EQ(r.status, 400) << c.path << " " << r.body;
    EXPECT_EQ(error_key(r), c.key) << c.path;
  }
  // Still "admin" and not "Renamed": the refusal covers the whole update, including the field that
  // was harmless by itself.
  EXPECT_EQ(w.text("SELECT display_name || '|' || active FROM users WHERE id = ?1", {admin}), "admin|1");
  EXPECT_EQ(w.text("SELECT group_id FROM user_groups WHERE user_id = ?1", {admin}), default_admin);

  // Keeping an Admin group is allowed; with a second administrator, so is
  // leaving. Only the Admin group of "default" counts: an administrator of
  // one company cannot act on the others.
  auto r = w.put("/users/groups", {{"user_id", admin}, {"groups", {default_admin, default_admin}}}, session);
  // The count is that of the ids sent, so the same id given twice reports 2.
  EXPECT_EQ(r.body, R"({"status":"updated","groups":2})");
  w.add_user("acme_only", "pw", {{"acme", "Admin"}});
  EXPECT_EQ(error_key(w.put("/users/update", {{"id", admin}, {"active", false}}, session)), "error.auth.last_admin");
  // The update refused a moment ago is now accepted, and the one thing that changed is this second
  // Admin member in "default".
  const auto second = w.add_user("second", "pw", {{"default", "Admin"}});
  r = w.put("/users/update", {{"id", admin}, {"active", false}}, session);
  EXPECT_EQ(r.body, R"({"status":"updated"})");
  EXPECT_EQ(w.count("SELECT active FROM users WHERE id = ?1", {admin}), 0);
  // Now "second" is the last one.
  EXPECT_EQ(error_key(w.del("/users/delete?id=" + second, w.session_of(second))), "error.auth.last_admin_delete");
}

// The refused requests come before the real deletion, while anna still has a session, a company
// and a group for the row counts to look at.
TEST(AuthUsers, UpdateAndDeletion) {
  AuthWorld w;
  const auto session = w.admin_session();
  const auto anna = w.add_user("anna", "pw", {{"default", "Boekhouder"}}, {"default"});
  const auto anna_session = w.login("anna", "pw")["session_id"].get<std::string>();

  // Just the email is sent. The display name must stay "anna", since a field left out of the body
  // is kept and not cleared.
  auto r = w.put("/users/update", {{"id", anna}, {"email", "anna@example.test"}}, session);
  EXPECT_EQ(r.body, R"({"status":"updated"})");
  EXPECT_EQ(w.text("SELECT display_name || '|' || email FROM users WHERE id = ?1", {anna}), "anna|anna@example.test");
  // An account that does not exist is not "updated" nor "deleted".
  EXPECT_EQ(error_key(w.put("/users/update", {{"id", "no-such-user"}, {"display_name", "x"}}, session)),
            "error.not_found");
  // "active" has to be a JSON boolean; the string "no" is rejected and not read as false.
  EXPECT_EQ(w.put("/users/update", {{"id", anna}, {"active", "no"}}, session).status, 422);

  // A missing id is 404, while an id given twice is 400: the server does not pick one of the two,
  // so anna is still there for the next call.
  EXPECT_EQ(w.del("/users/delete", session).status, 404);
  EXPECT_EQ(w.del("/users/delete?id=" + anna + "&id=x", session).status, 400);
  r = w.del("/users/delete?id=" + anna, session);
  EXPECT_EQ(r.body, R"({"status":"deleted"})");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM users WHERE id = ?1", {anna}), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM sessions WHERE user_id = ?1", {anna}), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM user_companies WHERE user_id = ?1", {anna}), 0);
  // Unlike the sessions and company ties, the group row stays after the deletion. Queries on
  // user_groups can therefore meet a user_id that has no user.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM user_groups WHERE user_id = ?1", {anna}), 1);
  EXPECT_EQ(w.get("/check", {{"x-session-id", anna_session}}).status, 401);
}

// The two routes treat an unknown company differently: replacing groups refuses it with 400,
// replacing companies drops it and goes on.
TEST(AuthUsers, MembershipReplacement) {
  AuthWorld w;
  Companies companies(w);
  const auto session = w.admin_session();
  const auto anna = w.add_user("anna", "pw", {{"acme", "Boekhouder"}}, {"acme"});
  const std::string reader = group_id(w, "acme", "Readonly");

  auto r = w.put("/users/groups", {{"user_id", anna}, {"company_id", "nope"}, {"groups", {reader}}}, session);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_key(r), "error.invalid_company_id");
  r = w.put("/users/groups", {{"user_id", anna}, {"company_id", "acme"}, {"groups", {reader, reader}}}, session);
  EXPECT_EQ(r.body, R"({"status":"updated","groups":2})");
  // The reply said 2, but the repeated id is stored once. The earlier Boekhouder membership is
  // gone too, as the new list replaces the old one within that company.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM user_groups WHERE user_id = ?1 AND company_id = 'acme'", {anna}), 1);

  r = w.put("/users/companies", {{"user_id", anna}, {"companies", {"default", "nope"}}}, session);
  EXPECT_EQ(r.body, R"({"status":"updated","companies":2})");
  // group_concat joins the values of all matching rows, so a bare "default" shows both that "acme"
  // was removed and that "nope" was not stored.
  EXPECT_EQ(w.text("SELECT group_concat(company_id) FROM user_companies WHERE user_id = ?1", {anna}), "default");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM user_groups WHERE user_id = ?1", {anna}), 1);  // untouched
}

// A membership names a group of its company: a group's name instead of its
// id, an id of another company or one that does not exist is refused,
// naming it, as an unknown company is, and nothing is stored.
TEST(AuthUsers, AGroupThatIsNoGroupOfTheCompanyIsRefused) {
  AuthWorld w;
  Companies companies(w);
  const auto session = w.admin_session();
  const auto anna = w.add_user("anna", "pw", {{"acme", "Boekhouder"}}, {"acme"});
  const std::string acme_keeper = group_id(w, "acme", "Boekhouder");
  const std::string default_keeper = group_id(w, "default", "Boekhouder");
  // A null for companies leaves the key out of the body, whereas an empty array is sent as it is.
  // The cases need both forms.
  const auto user = [](json companies, json groups) {
    json body = {{"username", "bob"}, {"password", "bob-password"}, {"display_name", "Bob"}, {"groups", groups}};
    if (!companies.is_null()) body["companies"] = companies;
    return body;
  };
  struct Case {
    const char* name;
    std::string method, path;
    json body;
    std::string group;  // the one refused
  };
  // Where a valid id stands beside a bad one, the bad one is named and the request fails as a
  // whole. The ids with "|", "&" and "%26" must come back unchanged: decoding "x%26y" would give
  // "x&y" and fail the comparison.
  const std::vector<Case> cases{
      {"a group's name", "POST", "/users", user(nullptr, {"Boekhouder"}), "Boekhouder"},
      {"an id of no group", "POST", "/users", user({"acme"}, {acme_keeper, "grp_ghost"}), "grp_ghost"},
      {"a group of an unlisted company", "POST", "/users", user({"default"}, {acme_keeper}), acme_keeper},
      {"no company listed", "POST", "/users", user(json::array(), {"a|b&c"}), "a|b&c"},
      {"an id that looks encoded", "POST", "/users", user({"acme"}, {"x%26y"}), "x%26y"},
      {"replacing with a name", "PUT", "/users/groups",
       {{"user_id", anna}, {"company_id", "acme"}, {"groups", {acme_keeper, "Readonly"}}}, "Readonly"},
      {"replacing with another company's", "PUT", "/users/groups",
       {{"user_id", anna}, {"company_id", "acme"}, {"groups", {default_keeper}}}, default_keeper},
  };
  // Read after anna and the session exist, so that their own rows do not count as a change when
  // each case compares against it.
  const std::string before = w.api().database();
  for (const auto& c : cases) {
    const auto r = w.call(c.method, c.path, c.body, session);
    EXPECT_EQ(r.status, 400) << c.name << " " << r.body;
    EXPECT_EQ(error_key(r), "error.invalid_group_id") << c.name;
    EXPECT_EQ(r.json()["error_params"], json({{"group", c.group}})) << c.name << " " << r.body;
    EXPECT_EQ(w.api().database(), before) << c.name;
  }

  // Listed beside another company, a group goes in the company it is of.
  auto r = w.post("/users", user({"default", "acme"}, {acme_keeper, default_keeper}), session);
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string bob = r.json()["id"];
  // The request listed the companies and the groups in opposite orders, so pairing them by
  // position would give the wrong rows. The inner ORDER BY fixes the order in which the rows are
  // joined.
  EXPECT_EQ(w.text("SELECT group_concat(company_id || ':' || group_id, ',') FROM "
                   "(SELECT * FROM user_groups WHERE user_id = ?1 ORDER BY company_id)",
                   {bob}),
            "acme:" + acme_keeper + ",default:" + default_keeper);
  // Two memberships with the same group name, one per company, show up as a single name.
  EXPECT_EQ(w.login("bob", "bob-password")["user"]["groups"], json::parse(R"(["Boekhouder"])"));
}

// Two sessions are opened for the administrator and two for anna, to tell apart a change made for
// someone else, which ends all of the user's sessions, from a change to one's own password.
TEST(AuthUsers, PasswordsSetByAnAdministratorEndTheOtherSessions) {
  AuthWorld w;
  const std::string admin = w.admin();
  const auto admin_session = w.admin_session();
  const auto admin_elsewhere = w.admin_session();
  const auto anna = w.add_user("anna", "old-password");
  const std::string phone = w.login("anna", "old-password")["session_id"];
  const std::string laptop = w.login("anna", "old-password")["session_id"];

  auto r = w.put("/users/password", {{"user_id", anna}, {"new_password", "new-password"}}, admin_session);
  EXPECT_EQ(r.body, R"({"status":"password_changed"})");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM sessions WHERE user_id = ?1", {anna}), 0);
  EXPECT_EQ(w.get("/check", {{"x-session-id", phone}}).status, 401);
  EXPECT_EQ(w.get("/check", {{"x-session-id", laptop}}).status, 401);
  EXPECT_EQ(w.post("/login", {{"username", "anna"}, {"password", "old-password"}}).status, 401);
  w.login("anna", "new-password");

  // An empty password would never sign in: refused, the old one still works.
  const auto before = w.text("SELECT password_hash FROM users WHERE id = ?1", {anna});
  r = w.put("/users/password", {{"user_id", anna}, {"new_password", ""}}, admin_session);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_key(r), "error.auth.password_min_length");
  // The stored hash is compared as well as the reply, since a refusal that had already written the
  // new hash would lock anna out.
  EXPECT_EQ(w.text("SELECT password_hash FROM users WHERE id = ?1", {anna}), before);
  w.login("anna", "new-password");

  r = w.put("/users/reset-password", {{"user_id", anna}}, admin_session);
  ASSERT_EQ(r.status, 200);
  const std::string temporary = r.json()["temporary_password"];
  // Twelve lowercase hexadecimal digits, which allows 16^12 = 2^48 different values.
  EXPECT_EQ(temporary.size(), 12u);
  EXPECT_EQ(temporary.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(r.json()["message"], "Give this temporary password to the user. They should change it immediately.");
  // The sign-ins with "new-password" opened sessions after the first change, so this zero shows
  // that the reset clears sessions too.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM sessions WHERE user_id = ?1", {anna}), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'admin_reset_password' AND details = ?1",
                    {"by admin " + admin}),
            1);
  // The audit entry says who did the reset; the temporary password itself must not appear in the
  // details of any entry.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE details LIKE ?1", {"%" + temporary + "%"}), 0);
  w.login("anna", temporary);

  // An administrator setting their own password keeps this session only.
  r = w.put("/users/password", {{"user_id", admin}, {"new_password", "admin-2"}}, admin_session);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(w.get("/check", admin_session).status, 200);
  EXPECT_EQ(w.get("/check", admin_elsewhere).status, 401);
}
