// Groups through a real server: the seeded system groups, permission sets,
// memberships and the refusals that keep the installation administrable.
#include <gtest/gtest.h>

#include "support/api_harness.hpp"
#include "support/auth_world.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

// Sends requests to the group routes of a real server and checks both the replies and the rows
// behind them. Each test builds its own GroupsWorld, which adds "acme" with its groups and then an
// administrator in "default"; the post and get helpers send that administrator's session. A test
// that needs another caller goes through api.client() with that user's headers instead. Tests of
// refusals also count rows afterwards, because a status code does not show that nothing was
// written.
struct GroupsWorld {
  ApiHarness api;
  std::string admin;
  GroupsWorld() {
    api.add_companies_with_groups({"acme"});
    admin = api.add_user("admin", {{"default", "Admin"}});
  }
  HttpResult post(const std::string& path, const Json& body) {
    return api.client().post_json("/api/v1/groups" + path, body, api.session_headers(admin));
  }
  HttpResult get(const std::string& path) { return api.client().get("/api/v1/groups" + path, api.session_headers(admin)); }
  // Looks the id up by name in the company's list, so no test has to know a seeded id. An unknown
  // name gives an empty string, which shows up only in the reply to the request that uses it.
  std::string group_id(const std::string& company, const std::string& name) {
    const Json list = get("/list?company_id=" + company).json();
    for (const auto& g : list["items"]) {
      if (g["name"] == name) return g["id"];
    }
    return "";
  }
};

TEST(Groups, SystemGroupsCarryTheirDefaultSets) {
  GroupsWorld w;
  const auto list = w.get("/list?company_id=acme");
  ASSERT_EQ(list.status, 200) << list.body;
  std::vector<std::pair<std::string, int>> got;
  // Held in a local so that the items outlive the loop: a range-for over a member of a temporary
  // would be left with a dangling reference.
  const Json body = list.json();
  for (const auto& g : body["items"]) {
    EXPECT_TRUE(g["is_system"].get<bool>());
    got.emplace_back(g["name"], g["permission_count"]);
  }
  // Vectors compare in order, so this also fixes the sorting by name and refuses a sixth group.
  const std::vector<std::pair<std::string, int>> want{
      {"Admin", 27}, {"Api", 6}, {"Boekhouder", 21}, {"Klant", 5}, {"Readonly", 2}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(w.get("/permissions").json()["items"].size(), 27u);
}

TEST(Groups, PermissionSetsKeepOnlyCatalogueKeysAndStayWholeOnAConflict) {
  GroupsWorld w;
  auto r = w.post("/create", {{"company_id", "acme"}, {"name", "  Kassa  "}, {"description", " d "}});
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string id = r.json()["id"];
  EXPECT_EQ(id.size(), 36u);

  // "nope" is not in the catalogue. The reply counts the two keys sent, while the read below finds
  // only "report.view" stored.
  r = w.post("/set-permissions", {{"company_id", "acme"}, {"group_id", id}, {"permissions", {"report.view", "nope"}}});
  EXPECT_EQ(r.body, R"({"status":"updated","count":2})");
  auto group = w.get("/get?company_id=acme&id=" + id).json();
  EXPECT_EQ(group["name"], "Kassa");
  EXPECT_EQ(group["description"], " d ");
  EXPECT_EQ(group["permissions"], Json::array({"report.view"}));

  // A key sent twice is a conflict, and the old set must survive it. Had the old grants been
  // removed for good before the duplicate was met, the last read would no longer give
  // "report.view".
  r = w.post("/set-permissions",
             {{"company_id", "acme"}, {"group_id", id}, {"permissions", {"booking.create", "booking.create"}}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(error_key(r), "error.already_exists");
  EXPECT_EQ(w.get("/get?company_id=acme&id=" + id).json()["permissions"], Json::array({"report.view"}));
}

TEST(Groups, RefusalsLeaveEverythingAsItWas) {
  GroupsWorld w;
  const std::string admin_group = w.group_id("default", "Admin");
  const std::string acme_admin = w.group_id("acme", "Admin");
  struct Case {
    std::string path;
    Json body;
    int status;
    std::string key;
  };
  // A body without company_id is about "default": the group looked up there is found without
  // naming the company. The cases share one world, so each refusal must leave intact what the
  // later ones rely on.
  const std::vector<Case> cases{
      {"/delete", {{"id", acme_admin}, {"company_id", "acme"}}, 400, "error.group.system_protected"},
      {"/delete", {{"id", "grp_none"}, {"company_id", "acme"}}, 404, "error.not_found"},
      // Grants or members of a group that no list shows would count unseen.
      {"/set-permissions", {{"group_id", "grp_ghost"}, {"permissions", {"report.view"}}}, 404, "error.not_found"},
      {"/add-user", {{"group_id", "grp_ghost"}, {"user_id", w.admin}}, 404, "error.not_found"},
      // The last installation administrator keeps that membership and group name.
      {"/remove-user", {{"group_id", admin_group}, {"user_id", w.admin}}, 400, "error.auth.last_admin_demote"},
      {"/update", {{"id", admin_group}, {"name", "Beheer"}}, 400, "error.group.system_protected"},
      {"/create", {{"name", "   "}}, 400, "error.group.name_required"},
  };
  for (const auto& c : cases) {
    const auto r = w.post(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
    EXPECT_EQ(error_key(r), c.key) << c.path;
  }
  // No company is named in the condition, so a stray row under any company would be counted.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM group_permissions WHERE group_id = 'grp_ghost'"), 0);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM user_groups WHERE group_id = 'grp_ghost'"), 0);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM groups WHERE company_id = 'default' AND name = 'Admin'"), 1);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM user_groups WHERE company_id = 'default' AND user_id = 'user-admin'"), 1);

  // With a second installation administrator the first may leave.
  const auto second = w.api.add_user("second", {{"default", "Admin"}});
  // The same request was refused above; only the second administrator is new. From here on w.admin
  // is out of the group, so w.post no longer speaks for an administrator.
  EXPECT_EQ(w.post("/remove-user", {{"group_id", admin_group}, {"user_id", w.admin}}).body, R"({"status":"removed"})");
  // An administrator of one company only holds no key elsewhere.
  const auto acme_only = w.api.add_user("acme_only", {{"acme", "Admin"}}, {"acme"});
  const auto r = w.api.client().post_json("/api/v1/groups/create", {{"name", "X"}}, w.api.session_headers(acme_only));
  EXPECT_NE(r.status, 200);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM groups WHERE name = 'X'"), 0);
}

TEST(Groups, MyPermissionsAreTheCallersSortedKeys) {
  GroupsWorld w;
  // The groups overlap: Readonly's 2 keys and Klant's 5 make 5 distinct keys, not 7, so a key held
  // through both groups must appear once.
  const auto user = w.api.add_user("both", {{"acme", "Readonly"}, {"acme", "Klant"}}, {"acme"});
  const auto r = w.api.client().get("/api/v1/groups/my-permissions?company_id=acme", w.api.session_headers(user));
  EXPECT_EQ(r.json()["permissions"],
            Json::array({"client.tag_private", "client.upload", "client.view", "report.export", "report.view"}));
  // A repeated company_id is refused even when both values are the same.
  EXPECT_EQ(w.api.client().get("/api/v1/groups/my-permissions?company_id=acme&company_id=acme",
                               w.api.session_headers(user)).status,
            400);
}

}  // namespace
