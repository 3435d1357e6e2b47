// Every write route of the books, the ledger, the relations, the periods
// and the user administration checks a permission key in the company it
// acts on: callers who may reach the company but hold no such key there are
// refused, and the database is left exactly as it was.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <set>
#include <string>
#include <vector>

#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::ordered_json;

namespace {

// One request to send and the key that lets a caller through. The test sends method, target and
// body as they stand and uses the key only to decide which callers to leave out.
struct Route {
  std::string method;
  std::string target;
  Json body;        // null: no body
  std::string key;  // the catalogue key that admits it
};

// Holds one booking, four accounts, a journal, a relation and the periods of 2025 in acme, so that
// updates and deletes name records that exist. One that got past the permission check would have
// something to alter, and the snapshots would differ.
struct WritePermissionsWorld {
  ApiHarness api;
  std::string admin, client, split, robot;
  std::int64_t booking = 0;

  // The booking comes last because its request names the accounts 1000 and 8000, the journal MEMO
  // and a period of 2025, which the statements before it store.
  WritePermissionsWorld() {
    api.add_companies_with_groups({"acme", "beta"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    client = api.add_user("client", {{"acme", "Klant"}}, {"acme"});
    // Read-only here, bookkeeper in the other company.
    split = api.add_user("split", {{"acme", "Readonly"}, {"beta", "Boekhouder"}}, {"acme", "beta"});
    // The user behind the API key; the test makes the key itself, for this user and acme.
    robot = api.add_user("robot", {{"acme", "Api"}}, {"acme"});
    api.exec(
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
        "('acme', '1000', 'Kas', 'Balance'), ('acme', '8000', 'Omzet', 'ProfitLoss'), "
        "('acme', '99997', 'Eigen vermogen', 'Balance'), ('acme', '99998', 'Resultaat', 'Balance')");
    api.exec("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEMO', 'Memo', "
             "'Memorial')");
    api.exec(
        "INSERT INTO relations (company_id, id, name, tax_registration_country, street_address_country) "
        "VALUES ('acme', 'R1', 'Jansen', 'NL', 'NL')");
    const auto r = api.client().post_json("/api/v1/periods?company_id=acme&year=2025", Json::object(),
                                          api.session_headers(admin));
    EXPECT_EQ(r.status, 200) << r.body;
    booking = book();
  }

  // Books 10.00 debit on 1000 against 10.00 credit on 8000 as admin, in period 3 of 2025. The
  // request carries id 0 and the id to use afterwards is read from the answer. The constructor
  // calls it once; a test that needs another booking calls it again.
  std::int64_t book() {
    const Json body{{"company_id", "acme"}, {"id", 0}, {"journal_id", "MEMO"}, {"description", "Kasverkoop"},
                    {"period_number", 3}, {"fiscal_year", 2025}, {"date", "2025-03-14"},
                    {"lines", Json::array({line(1, "1000", "Debit"), line(2, "8000", "Credit")})}};
    const auto r = api.client().request("POST", "/api/v1/journals/book?force=true&company_id=acme", body.dump(),
                                        json_headers(api.session_headers(admin)));
    EXPECT_EQ(r.status, 200) << r.body;
    // A failed request, or an answer without the member, gives 0. The status is tested first so
    // that an error body is not parsed for an id.
    return r.status == 200 ? Json::parse(r.body).value("id", std::int64_t{0}) : 0;
  }

  // Static so that write_routes(), which has no world at hand, can build the same lines. The
  // amount is fixed, so one Debit and one Credit line balance; members without a value are sent as
  // explicit nulls.
  static Json line(int nr, const std::string& account, const std::string& side) {
    return Json{{"line_nr", nr},  {"account_id", account}, {"doc_ref", nullptr},     {"effective_date", "2025-03-14"},
                {"description", "regel"}, {"amount", "10.00"}, {"debit_credit", side}, {"relation_id", nullptr},
                {"invoice_ref", nullptr}};
  }

  // Takes the list by value: the caller's headers stay as they were and the extended copy is
  // returned.
  static HeaderList json_headers(HeaderList h) {
    h.emplace("Content-Type", "application/json");
    return h;
  }

  std::string database() { return api.database(); }
};

// The id goes into several bodies and the delete target, so it must belong to a booking stored in
// acme. Since no request here may succeed, their order does not matter: one may delete what the
// next one updates.
std::vector<Route> write_routes(std::int64_t booking) {
  const std::string id = std::to_string(booking);
  const Json account{{"company_id", "acme"}, {"id", "4000"}, {"description", "Kosten"}, {"account_type", "ProfitLoss"}};
  const Json relation{{"company_id", "acme"}, {"id", "R2"}, {"name", "Pietersen"}, {"tax_registration_country", "NL"},
                      {"street_address", {{"street", ""}, {"city", ""}, {"postal_code", ""}, {"country", "NL"}}},
                      {"bank_accounts", Json::array()}};
  const Json booking_body{{"company_id", "acme"}, {"id", booking}, {"journal_id", "MEMO"}, {"description", "Gewijzigd"},
                          {"period_number", 3}, {"fiscal_year", 2025}, {"date", "2025-03-14"},
                          {"lines", Json::array({WritePermissionsWorld::line(1, "1000", "Debit"), WritePermissionsWorld::line(2, "8000", "Credit")})}};
  // The bulk route stands here twice because its key depends on the action in the body: delete
  // needs booking.delete, question needs booking.review. The key given must be the right one,
  // since a key of the Api group makes the test skip the route for the API key.
  return {
      // periods
      {"POST", "/api/v1/periods?company_id=acme&year=2026", nullptr, "ledger.manage"},
      {"POST", "/api/v1/periods/close?company_id=acme&year=2025&period=1", nullptr, "ledger.manage"},
      {"PUT", "/api/v1/yearend/2025/checklist/inventory?company_id=acme", {{"company_id", "acme"}, {"completed", true}},
       "booking.review"},
      {"POST", "/api/v1/yearend/2025/close?company_id=acme", nullptr, "booking.create"},
      {"POST", "/api/v1/yearend/2024/reopen?company_id=acme", nullptr, "booking.delete"},
      // bookings
      {"POST", "/api/v1/journals/book?force=true&company_id=acme", booking_body, "booking.create"},
      {"PUT", "/api/v1/transactions/update?company_id=acme", booking_body, "booking.update"},
      {"DELETE", "/api/v1/transactions/delete?company_id=acme&id=" + id, nullptr, "booking.delete"},
      {"POST", "/api/v1/transactions/bulk?company_id=acme",
       {{"company_id", "acme"}, {"ids", Json::array({booking})}, {"action", "delete"}}, "booking.delete"},
      {"POST", "/api/v1/transactions/bulk?company_id=acme",
       {{"company_id", "acme"}, {"ids", Json::array({booking})}, {"action", "question"}}, "booking.review"},
      {"POST", "/api/v1/transactions/reverse?company_id=acme", {{"company_id", "acme"}, {"id", booking}},
       "booking.reverse"},
      {"POST", "/api/v1/transactions/review?company_id=acme",
       {{"company_id", "acme"}, {"id", booking}, {"status", "approved"}}, "booking.review"},
      {"POST", "/api/v1/journals?company_id=acme",
       {{"company_id", "acme"}, {"id", "KAS"}, {"description", "Kas"}, {"journal_type", "Cash"}}, "journal.manage"},
      {"PUT", "/api/v1/journals/update?company_id=acme",
       {{"company_id", "acme"}, {"id", "MEMO"}, {"description", "Memo 2"}, {"journal_type", "Memorial"}},
       "journal.manage"},
      {"DELETE", "/api/v1/journals/delete?company_id=acme&id=MEMO", nullptr, "journal.manage"},
      // ledger
      {"POST", "/api/v1/ledger?company_id=acme", account, "ledger.manage"},
      {"PUT", "/api/v1/ledger/update?company_id=acme",
       {{"company_id", "acme"}, {"id", "1000"}, {"description", "Kas 2"}, {"account_type", "Balance"}},
       "ledger.manage"},
      {"DELETE", "/api/v1/ledger/delete?company_id=acme&id=1000", nullptr, "ledger.manage"},
      {"POST", "/api/v1/coa-templates/apply?company_id=acme", {{"company_id", "acme"}, {"template_id", "algemeen"}},
       "ledger.manage"},
      // relations
      {"POST", "/api/v1/relations?company_id=acme", relation, "relations.manage"},
      {"DELETE", "/api/v1/relations/delete?company_id=acme&id=R1", nullptr, "relations.manage"},
      {"POST", "/api/v1/relations/gdpr-erase?company_id=acme&id=R1", nullptr, "admin.users"},
      // user administration: installation-level keys
      {"POST", "/api/v1/auth/users",
       {{"username", "eve"}, {"password", "eve-password"}, {"display_name", "Eve"}, {"groups", Json::array()}},
       "admin.users"},
      {"PUT", "/api/v1/auth/users/password", {{"user_id", "user-client"}, {"new_password", "taken-over"}},
       "admin.users"},
      {"PUT", "/api/v1/auth/users/reset-password", {{"user_id", "user-client"}}, "admin.users"},
      {"PUT", "/api/v1/auth/users/companies", {{"user_id", "user-client"}, {"companies", Json::array({"beta"})}},
       "admin.users"},
      {"POST", "/api/v1/auth/api-keys", {{"name", "k"}, {"company_id", "acme"}, {"user_id", "user-robot"}},
       "admin.api_keys"},
  };
}

}  // namespace

TEST(WritePermissions, CallersWithoutTheKeyInTheCompanyChangeNothing) {
  WritePermissionsWorld w;
  // What the Api group holds: such routes are the key's to use.
  const std::set<std::string> api_group{"booking.create", "booking.update", "relations.manage"};
  struct Caller {
    std::string name;
    HeaderList headers;
    bool holds_api_group_keys;
  };
  // The headers are made once, before the loop, so that whatever making them stores is already in
  // the first snapshot and cannot pass for a change made by a route.
  const std::vector<Caller> callers{
      {"client portal user", w.api.session_headers(w.client), false},
      {"read-only here, bookkeeper elsewhere", w.api.session_headers(w.split), false},
      {"api key", {{"Authorization", "Bearer " + w.api.add_api_key(w.robot, "acme")}}, true},
  };
  for (const auto& route : write_routes(w.booking)) {
    for (const auto& caller : callers) {
      // The API key would rightly succeed on these and change the data the other requests rely on.
      // Creating a relation needs relations.manage and is skipped for it; erasing one needs
      // admin.users and is still sent.
      if (caller.holds_api_group_keys && api_group.count(route.key) != 0) continue;
      const std::string what = caller.name + ": " + route.method + " " + route.target;
      const auto before = w.database();
      HeaderList headers = caller.headers;
      std::string body;
      if (!route.body.is_null()) {
        headers.emplace("Content-Type", "application/json");
        body = route.body.dump();
      }
      const auto r = w.api.client().request(route.method, route.target, body, headers);
      // A 400 counts only with the permission error in its body. A plain 400 means the request
      // failed on its content, which would leave the database unchanged too but prove nothing
      // about the key.
      const bool refused = r.status == 401 || r.status == 403 ||
                           (r.status == 400 && r.body.find("error.permission_denied") != std::string::npos);
      EXPECT_TRUE(refused) << what << " -> " << r.status << " " << r.body;
      EXPECT_EQ(w.database(), before) << what;
    }
  }
}

// Deleting bookings is the installation's right: "booking.delete" held in
// "default", by a person, in a company the holder may act on; a company's
// own administrator may not.
TEST(WritePermissions, BookingDeleteIsTheInstallationsRight) {
  WritePermissionsWorld w;
  const auto acme_admin = w.api.add_user("acme-admin", {{"acme", "Admin"}}, {"acme"});
  // The group and its single key are stored before the user is added, because add_user names the
  // group as Wissers.
  w.api.exec("INSERT INTO groups (id, company_id, name, description, is_system) VALUES ('grp_del', 'default', "
             "'Wissers', 'd', 0)");
  w.api.exec("INSERT INTO group_permissions (company_id, group_id, permission_key) VALUES ('default', 'grp_del', "
             "'booking.delete')");
  // Has booking.delete through the group in default and reaches acme as a Boekhouder, so the two
  // halves of the right come from different companies.
  const auto remover = w.api.add_user("remover", {{"default", "Wissers"}, {"acme", "Boekhouder"}}, {"default", "acme"});
  const auto del = [&](const std::string& user, std::int64_t id) {
    return w.api.client().request("DELETE", "/api/v1/transactions/delete?company_id=acme&id=" + std::to_string(id), {},
                                  w.api.session_headers(user));
  };
  const auto bulk = [&](const std::string& user, std::int64_t id) {
    const Json body{{"company_id", "acme"}, {"ids", Json::array({id})}, {"action", "delete"}};
    return w.api.client().request("POST", "/api/v1/transactions/bulk?company_id=acme", body.dump(),
                                  WritePermissionsWorld::json_headers(w.api.session_headers(user)));
  };
  // A booking of its own for the bulk route, since the single delete further down removes the
  // first one.
  const auto second = w.book();
  const auto count = [&](std::int64_t id) {
    return w.api.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND id = " + std::to_string(id));
  };

  auto r = del(acme_admin, w.booking);
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_NE(r.body.find("error.access_denied.admin_only"), std::string::npos) << r.body;
  r = bulk(acme_admin, w.booking);
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_NE(r.body.find("error.access_denied.admin_only"), std::string::npos) << r.body;
  // Checked after both refusals: neither the single nor the bulk route may have removed the
  // booking.
  EXPECT_EQ(count(w.booking), 1);

  r = del(remover, w.booking);
  EXPECT_EQ(r.status, 200) << r.body;
  r = bulk(remover, second);
  EXPECT_EQ(r.status, 200) << r.body;
  // One id was sent, so exactly one success is expected; the status alone would not tell whether
  // the booking in the list was deleted.
  EXPECT_EQ(Json::parse(r.body)["succeeded_count"], 1) << r.body;
  // Counts cannot be negative, so a sum of 0 means that both bookings are gone.
  EXPECT_EQ(count(w.booking) + count(second), 0);
}
