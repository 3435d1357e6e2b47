// One password rule for every route that gives a user a password: fewer than
// six characters (counted as characters, not bytes) or only white space is
// refused with the route's key and changes nothing; a user name of only
// white space is refused as well.
#include <gtest/gtest.h>

#include <functional>

#include "modules/access/catalogue.hpp"
#include "support/auth_world.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using nlohmann::json;

namespace {

// "\u20ac\u20ac" is six bytes but two characters; five euro signs are fifteen bytes.
const std::vector<std::string> kRefusedPasswords{"",       " ",        "\t",       "a",
                                                  "12345",  "      ",   "\t\t\t\t\t\t", " \r\n \t \r\n ",
                                                  "        ", "\u20ac\u20ac", "\u00e9\u00e9\u00e9",
                                                  "\u20ac\u20ac\u20ac\u20ac\u20ac", "\U0001F512\U0001F512"};

}  // namespace

TEST(AuthPasswordRule, EveryRouteThatSetsAPasswordRefusesShortAndBlankOnes) {
  AuthWorld w;
  // The set-up route answers while the installation has no user yet.
  for (const auto& password : kRefusedPasswords) {
    const auto r = w.post("/setup", {{"username", "boss"}, {"password", password}});
    EXPECT_EQ(r.status, 400) << json(password).dump() << " " << r.body;
    EXPECT_EQ(error_key(r), "error.auth.password_too_short") << json(password).dump();
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM users"), 0);

  access::seed_permissions_and_groups(w.api().pool());
  const auto admin = w.admin_session();
  const std::string bookkeeper =
      w.text("SELECT id FROM groups WHERE company_id = 'default' AND name = 'Boekhouder'");
  const std::string anna = w.add_user("anna", "old-password", {{"default", "Boekhouder"}});
  const auto anna_session = w.session_of(anna);
  const std::string hash_before = w.text("SELECT password_hash FROM users WHERE id = ?1", {anna});
  const auto users_before = w.count("SELECT COUNT(*) FROM users");

  struct Route {
    std::string name;
    std::function<HttpResult(const std::string&)> call;
    std::string key;
  };
  const std::vector<Route> routes{
      {"create user",
       [&](const std::string& p) {
         return w.post("/users", {{"username", "newbie"}, {"password", p}, {"display_name", "N"},
                                  {"groups", {bookkeeper}}},
                       admin);
       },
       "error.auth.password_min_length"},
      {"set password",
       [&](const std::string& p) { return w.put("/users/password", {{"user_id", anna}, {"new_password", p}}, admin); },
       "error.auth.password_min_length"},
      {"change own password",
       [&](const std::string& p) {
         return w.put("/change-own-password", {{"current_password", "old-password"}, {"new_password", p}},
                      anna_session);
       },
       "error.auth.password_min_length"},
      {"reset with code",
       [&, n = 0](const std::string& p) mutable {
         // Each try from its own address: the route counts tries per address.
         return w.post("/reset-password-token", {{"token", "t"}, {"new_password", p}},
                       {{"x-forwarded-for", "203.0.113." + std::to_string(++n)}});
       },
       "error.auth.password_min_length"},
      {"accept invitation",
       [&](const std::string& p) { return w.post("/accept-invite", {{"token", "t"}, {"password", p}}); },
       "error.invite.password_too_short"},
  };
  for (const auto& route : routes) {
    for (const auto& password : kRefusedPasswords) {
      const auto r = route.call(password);
      EXPECT_EQ(r.status, 400) << route.name << " " << json(password).dump() << " " << r.body;
      EXPECT_EQ(error_key(r), route.key) << route.name << " " << json(password).dump();
    }
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM users"), users_before);
  EXPECT_EQ(w.text("SELECT password_hash FROM users WHERE id = ?1", {anna}), hash_before);
  w.login("anna", "old-password");

  // A blank user name is refused on creation; a good password with blanks inside is fine.
  for (const std::string name : {"", "   ", "\t"}) {
    const auto r = w.post("/users", {{"username", name}, {"password", "long-enough"}, {"display_name", "N"},
                                     {"groups", {bookkeeper}}},
                          admin);
    EXPECT_EQ(r.status, 400) << json(name).dump() << " " << r.body;
    EXPECT_EQ(error_key(r), "error.auth.username_required");
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM users"), users_before);
  auto r = w.post("/users", {{"username", "newbie"}, {"password", " pass word "}, {"display_name", "N"},
                             {"groups", {bookkeeper}}},
                  admin);
  ASSERT_EQ(r.status, 200) << r.body;
  w.login("newbie", " pass word ");
  // Six characters are enough on every route, however few or many bytes they take.
  const std::string euros = "\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac";
  r = w.put("/users/password", {{"user_id", anna}, {"new_password", euros}}, admin);
  EXPECT_EQ(r.status, 200) << r.body;
  w.login("anna", euros);
  r = w.put("/change-own-password", {{"current_password", euros}, {"new_password", "123456"}}, w.session_of(anna));
  EXPECT_EQ(r.status, 200) << r.body;
  w.login("anna", "123456");
  r = w.post("/accept-invite", {{"token", "t"}, {"password", "123456"}});
  EXPECT_EQ(error_key(r), "error.invite.unknown_token") << r.body;
}
