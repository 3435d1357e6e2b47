// Relations through a real server: the list with search, sort and paging;
// one relation with its bank accounts, written in one transaction; changes
// with their refusals and rights; the personal-data export and erasure.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/dates.hpp"
#include "storage-sqlite/relation_repo.hpp"
#include "storage-sqlite/transaction_repo.hpp"
#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

// The clerk belongs to acme alone and is the usual sender; the admin's group is in company
// default. beta exists so that tests can show what must stay out of reach.
struct RelationsRoutesWorld {
  ApiHarness api;
  std::string admin, clerk;
  RelationsRoutesWorld() {
    api.add_companies_with_groups({"acme", "beta"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    clerk = api.add_user("clerk", {{"acme", "Boekhouder"}}, {"acme"});
  }
  HeaderList as(const std::string& user) { return api.session_headers(user); }
  HeaderList json_as(const std::string& user) { return api.session_headers(user, true); }
  // An empty who means the clerk. A default argument cannot name a member of the object, so the
  // choice is made in the body.
  HttpResult send(const std::string& method, const std::string& target, const Json& body, const std::string& who = "") {
    return api.client().request(method, target, body.dump(), json_as(who.empty() ? clerk : who));
  }
  // Reads the first column of the first row without testing the step, which suits COUNT(*), as
  // that always yields a row. A query that may find nothing would fail at getColumn.
  std::int64_t count(const std::string& sql) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
  }
};

Json relation(const std::string& id, const std::string& name, Json bank_accounts = Json::array()) {
  return {{"company_id", "acme"},
          {"id", id},
          {"name", name},
          {"email", "info@" + id + ".test"},
          {"tax_registration_country", "NL"},
          {"street_address", {{"street", "Dorpsstraat 1"}, {"city", "Utrecht"}, {"postal_code", "3511AA"}, {"country", "NL"}}},
          {"postal_address", {{"street", "Postbus 12"}, {"city", "Utrecht"}, {"postal_code", "3500AA"}, {"country", "NL"}}},
          {"bank_accounts", std::move(bank_accounts)}};
}

// Writes straight to storage, past the routes and their rights, which is how a row gets into beta
// here. Just the city is filled in, and the list test relies on the postal address staying absent.
void add(RelationsRoutesWorld& w, const std::string& company, const std::string& id, const std::string& name, const std::string& city) {
  core::Relation r;
  r.company_id = company;
  r.id = id;
  r.name = name;
  r.street_address.city = city;
  storage::insert_relation(w.api.pool(), r);
}

// Keeps the order of the page, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> ids(const Json& page) {
  std::vector<std::string> out;
  for (const auto& item : page["items"]) out.push_back(item["id"]);
  return out;
}

}  // namespace

TEST(Relations, ListSearchSortAndPaging) {
  RelationsRoutesWorld w;
  // Stored out of the order of their ids, so a list that came back in order of insertion would
  // fail the first check.
  add(w, "acme", "K002", "Jansen BV", "Zwolle");
  add(w, "acme", "JAN01", "Bakkerij", "Amsterdam");
  add(w, "acme", "K001", "Pietersen", "Breda");
  // Belongs to another company: it may appear in no list for acme and may not be counted in the
  // totals.
  add(w, "beta", "B1", "Elders", "Delft");
  const auto h = w.as(w.clerk);
  const auto client = w.api.client();
  const auto all = client.get("/api/v1/relations?company_id=acme", h);
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(ids(all.json()), (std::vector<std::string>{"JAN01", "K001", "K002"}));
  EXPECT_EQ(all.json()["per_page"], 50);
  EXPECT_EQ(all.json()["page"], 1);
  EXPECT_EQ(all.json()["items"][0]["postal_address"], nullptr);
  EXPECT_EQ(all.json()["items"][0]["bank_accounts"], Json::array());

  // The search ignores case and looks in both id and name: "jan" finds JAN01 by its id and K002 by
  // the name Jansen BV. Sorting by name gives Bakkerij, Jansen BV, Pietersen, an order the ids
  // would not give. DESC in capitals is not recognised and sorts ascending. Page 2 of two per page
  // holds the one row left of three.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"search=jan", {"JAN01", "K002"}},
      {"search=", {"JAN01", "K001", "K002"}},
      {"search=_", {}},  // no wildcard: no name or id holds "_"
      {"sort_by=city", {"JAN01", "K001", "K002"}},
      {"sort_by=city&sort_dir=desc", {"K002", "K001", "JAN01"}},
      {"sort_by=name", {"JAN01", "K002", "K001"}},
      {"sort_by=street_address_city&sort_dir=desc", {"K002", "K001", "JAN01"}},  // not a sort key: by id
      {"sort_dir=DESC", {"JAN01", "K001", "K002"}},
      {"per_page=2&page=2", {"K002"}},
      {"page=0", {}},
      {"per_page=0", {}},
  };
  for (const auto& [query, expected] : cases) {
    const auto r = client.get("/api/v1/relations?company_id=acme&" + query, h);
    ASSERT_EQ(r.status, 200) << query << r.body;
    EXPECT_EQ(ids(r.json()), expected) << query;
  }
  // The total counts what matches the search, not the three relations of the company.
  EXPECT_EQ(client.get("/api/v1/relations?company_id=acme&search=jan", h).json()["total"], 2);
  // Page 0 is answered as asked: an empty page with the full total.
  const auto before_first = client.get("/api/v1/relations?company_id=acme&page=0", h);
  EXPECT_EQ(before_first.body, R"({"items":[],"total":3,"page":0,"per_page":50})");
  // A parameter given twice is refused, instead of one of the two being picked.
  EXPECT_EQ(client.get("/api/v1/relations?company_id=acme&page=1&page=2", h).status, 400);
  EXPECT_EQ(client.get("/api/v1/relations?company_id=beta", h).status, 403);
  // The path exists but takes no POST, hence 405 and not 404.
  EXPECT_EQ(client.request("POST", "/api/v1/relations/get?company_id=acme", "{}", w.json_as(w.clerk)).status, 405);
}

TEST(Relations, CreateWithBankAccountsInOneTransaction) {
  RelationsRoutesWorld w;
  // The three accounts give the bank id in three ways: filled in, left out and null. The last two
  // must read back the same, as null.
  const auto created = w.send("POST", "/api/v1/relations?company_id=acme",
                              relation("K1001", "Jansen BV",
                                       {{{"account_nr", "NL01BANK0123456789"}, {"bank_id", "BANKNL2A"}},
                                        {{"account_nr", "NL02BANK0123456789"}},
                                        {{"account_nr", "NL03BANK0123456789"}, {"bank_id", nullptr}}}));
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.body, R"({"status":"created","id":"K1001"})");
  const auto got = w.api.client().get("/api/v1/relations/get?id=K1001&company_id=acme", w.as(w.clerk));
  ASSERT_EQ(got.status, 200);
  // Comparing the text and not the parsed JSON fixes the order of the keys, and that absent fields
  // are written as null. The accounts keep the order in which they were sent.
  EXPECT_EQ(got.body,
            R"({"company_id":"acme","id":"K1001","name":"Jansen BV","contact":null,"telephone":null,"fax":null,)"
            R"("email":"info@K1001.test","website":null,"commerce_nr":null,"tax_registration_country":"NL",)"
            R"("tax_ident":null,"street_address":{"street":"Dorpsstraat 1","city":"Utrecht","postal_code":"3511AA",)"
            R"("country":"NL"},"postal_address":{"street":"Postbus 12","city":"Utrecht","postal_code":"3500AA",)"
            R"("country":"NL"},"bank_accounts":[{"account_nr":"NL01BANK0123456789","bank_id":"BANKNL2A"},)"
            R"({"account_nr":"NL02BANK0123456789","bank_id":null},{"account_nr":"NL03BANK0123456789","bank_id":null}]})");

  // The same account number twice: neither the relation nor any account stays.
  const auto twice = w.send("POST", "/api/v1/relations?company_id=acme",
                            relation("K2", "Dubbel", {{{"account_nr", "NL9"}}, {{"account_nr", "NL9"}}}));
  EXPECT_EQ(twice.status, 409);
  // The relation itself is new; the conflict lies in its second account. The error is the same
  // kind that a taken relation id gives.
  EXPECT_EQ(twice.json()["error_key"], "error.already_exists");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations WHERE id = 'K2'"), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relation_bank_accounts WHERE relation_id = 'K2'"), 0);

  struct Refusal {
    Json body;
    int status;
    std::string error;
  };
  // With both fields blank the name is reported, the same order that the validation keeps when
  // called directly.
  Json blank_both = relation(" ", " ");
  Json blank_id = relation("\t", "Naam");
  Json other_company = relation("X", "Elders");
  // The query still says acme, where the clerk has rights, while the body names beta. The refusal
  // shows that the company in the body is checked too.
  other_company["company_id"] = "beta";
  const std::vector<Refusal> refusals{
      {relation("K1001", "Nog een"), 409, "Relation 'K1001' already exists"},
      {blank_both, 400, "Relation name cannot be empty"},
      {blank_id, 400, "Relation ID cannot be empty"},
      {other_company, 403, "error.access_denied.company"},
  };
  for (const auto& r : refusals) {
    const auto res = w.send("POST", "/api/v1/relations?company_id=acme", r.body);
    EXPECT_EQ(res.status, r.status) << res.body;
    EXPECT_EQ(res.json()["error"], r.error);
  }
  // Besides the readable message the answer carries its parts separately, so a client can build
  // its own text from them.
  EXPECT_EQ(w.send("POST", "/api/v1/relations?company_id=acme", relation("K1001", "x"))
                .json()["error_params"],
            (Json{{"entity", "Relation"}, {"id", "K1001"}}));
  Json no_accounts = relation("K3", "Zonder");
  // A missing list is an error of form, 422, unlike the blank values above, which are 400. Other
  // keys may be left out: the update test does so with the e-mail and the postal address.
  no_accounts.erase("bank_accounts");
  EXPECT_EQ(w.send("POST", "/api/v1/relations?company_id=acme", no_accounts).status, 422);
  // A relation may also be sent as a bare array, its values in the order of the fields in the
  // answer above: company, id, name, six nulls, tax country, tax number, street address, postal
  // address. The accounts are the fourteenth value and are still lacking.
  Json thirteen = Json::array({"acme", "K4", "Kort", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "NL",
                               nullptr, Json::array({"s", "c", "p", "NL"}), nullptr});
  const auto short_array = w.send("POST", "/api/v1/relations?company_id=acme", thirteen);
  EXPECT_EQ(short_array.status, 422);
  EXPECT_NE(short_array.body.find("struct Relation with 14 elements"), std::string::npos) << short_array.body;
  // The empty account list completes the fourteen, and the same array is now accepted.
  thirteen.push_back(Json::array());
  EXPECT_EQ(w.send("POST", "/api/v1/relations?company_id=acme", thirteen).status, 200);
  // The same code in another company is another relation.
  Json elsewhere = relation("K1001", "Elders");
  elsewhere["company_id"] = "beta";
  // Puts the admin in beta's Admin group. The group's id is looked up by name, so if no such group
  // existed, the statement would insert nothing and raise no error.
  w.api.exec("INSERT INTO user_groups (company_id, user_id, group_id) SELECT company_id, 'user-admin', id FROM groups "
             "WHERE company_id = 'beta' AND name = 'Admin'");
  EXPECT_EQ(w.send("POST", "/api/v1/relations?company_id=beta", elsewhere, w.admin).status, 200);
}

TEST(Relations, UpdateReplacesEverythingAndDeleteIsGuarded) {
  RelationsRoutesWorld w;
  ASSERT_EQ(w.send("POST", "/api/v1/relations?company_id=acme",
                   relation("K1", "Eerste", {{{"account_nr", "NL1"}}, {{"account_nr", "NL2"}}}))
                .status,
            200);
  // The new body has an empty account list and lacks two keys. An update is no merge: what is left
  // out is cleared, not kept, so the accounts, the postal address and the e-mail must all be gone
  // afterwards.
  Json changed = relation("K1", "Gewijzigd");
  changed.erase("postal_address");
  changed.erase("email");
  const auto updated = w.send("PUT", "/api/v1/relations/update?company_id=acme", changed);
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.body, R"({"status":"updated"})");
  const auto stored = storage::get_relation(w.api.pool(), "acme", "K1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->name, "Gewijzigd");
  EXPECT_FALSE(stored->postal_address);
  EXPECT_FALSE(stored->email);
  EXPECT_TRUE(stored->bank_accounts.empty());
  // Looks at the table itself: an absent postal address is held as NULL in its columns.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations WHERE company_id = 'acme' AND id = 'K1' AND "
                    "postal_address_street IS NULL AND postal_address_country IS NULL"),
            1);

  // A relation that does not exist is not "updated", bank accounts or not.
  for (const auto& missing : {relation("NOPE", "x"), relation("NOPE", "x", {{{"account_nr", "NL5"}}})}) {
    const auto r = w.send("PUT", "/api/v1/relations/update?company_id=acme", missing);
    // Both bodies get the same 404. The checked update called directly reports a foreign key for
    // an unknown relation with an account; through the route that must not show.
    EXPECT_EQ(r.status, 404) << r.body;
    EXPECT_EQ(r.json()["error_key"], "error.not_found");
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations WHERE id = 'NOPE'"), 0);
  const auto blank = w.send("PUT", "/api/v1/relations/update?company_id=acme", relation("K1", "  "));
  EXPECT_EQ(blank.json()["error"], "Relation name cannot be empty");
  // The refused update with a blank name has left the earlier change standing.
  EXPECT_EQ(storage::get_relation(w.api.pool(), "acme", "K1")->name, "Gewijzigd");

  // A booking line names K1: the delete is refused and nothing goes.
  core::Transaction t;
  t.company_id = "acme";
  t.journal_id = "VERKOOP";
  t.description = "Factuur";
  t.period_number = 1;
  t.fiscal_year = 2025;
  t.date = core::Date::parse("2025-01-05");
  // A balanced booking of 5 debit and 5 credit. Only the first line names K1, which is the 1 in
  // the refusal below.
  t.lines = {{1, "1300", {}, t.date, "r", core::Decimal::parse("5"), core::DebitCredit::Debit, "K1", "A1", {}},
             {2, "8000", {}, t.date, "r", core::Decimal::parse("5"), core::DebitCredit::Credit, {}, {}, {}}};
  w.api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '1300', "
             "'Debiteuren', 'Balance'), ('acme', '8000', 'Omzet', 'ProfitLoss')");
  storage::insert_transaction(w.api.pool(), t);
  const auto in_use = w.api.client().request("DELETE", "/api/v1/relations/delete?id=K1&company_id=acme", "", w.as(w.clerk));
  EXPECT_EQ(in_use.status, 400);
  EXPECT_EQ(in_use.json()["error"], "Cannot delete relation 'K1': 1 transaction lines reference it");
  // A missing id is taken as an empty one and so ends in "not found", not in a complaint about the
  // parameter.
  const auto missing = w.api.client().request("DELETE", "/api/v1/relations/delete?company_id=acme", "", w.as(w.clerk));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json()["error"], "Relation '' not found");
  ASSERT_EQ(w.send("POST", "/api/v1/relations?company_id=acme", relation("K9", "Weg", {{{"account_nr", "NL9"}}})).status,
            200);
  EXPECT_EQ(w.api.client().request("DELETE", "/api/v1/relations/delete?id=K9&company_id=acme", "", w.as(w.clerk)).body,
            R"({"status":"deleted"})");
  // K9 had one account, which must go together with its relation.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relation_bank_accounts WHERE relation_id = 'K9'"), 0);

  // Without relations.manage every change is refused.
  w.api.exec("DELETE FROM group_permissions WHERE company_id = 'acme' AND permission_key = 'relations.manage'");
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/api/v1/relations?company_id=acme"},
           {"PUT", "/api/v1/relations/update?company_id=acme"},
           {"DELETE", "/api/v1/relations/delete?id=K1&company_id=acme"}}) {
    const auto r = w.send(method, target, relation("K5", "Vijf"));
    // A member without the right gets 400 and a key of its own, whereas a user from outside the
    // company gets 403.
    EXPECT_EQ(r.status, 400) << method;
    EXPECT_EQ(r.json()["error_key"], "error.permission_denied") << method;
  }
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations WHERE id = 'K5'"), 0);
}

TEST(Relations, PersonalDataExportAndErasure) {
  RelationsRoutesWorld w;
  Json person = relation("P1", "Piet Persoon", {{{"account_nr", "NL77"}}});
  // The person is stored in company default, and the admin's requests below name no company in the
  // query: they then work on default.
  person["company_id"] = "default";
  ASSERT_EQ(w.send("POST", "/api/v1/relations", person, w.admin).status, 200);
  core::Transaction t;
  t.company_id = "default";
  t.journal_id = "VERKOOP";
  t.description = "Factuur 1";
  t.period_number = 1;
  t.fiscal_year = 2025;
  t.date = core::Date::parse("2025-01-05");
  // Two debit lines of 5 against one credit of 10, all in one transaction. Both debit lines name
  // P1, so the export has to list two entries: it goes by line and not by transaction.
  t.lines = {{1, "1300", {}, t.date, "r", core::Decimal::parse("5"), core::DebitCredit::Debit, "P1", "A", {}},
             {2, "1300", {}, t.date, "r", core::Decimal::parse("5"), core::DebitCredit::Debit, "P1", {}, {}},
             {3, "8000", {}, t.date, "r", core::Decimal::parse("10"), core::DebitCredit::Credit, {}, {}, {}}};
  // OR IGNORE lets the statement pass if company default already has one of these accounts.
  w.api.exec("INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) VALUES ('default', "
             "'1300', 'Debiteuren', 'Balance'), ('default', '8000', 'Omzet', 'ProfitLoss')");
  const auto id = storage::insert_transaction(w.api.pool(), t);
  const auto client = w.api.client();

  // The permission is held through company "default" only, by session.
  EXPECT_EQ(client.get("/api/v1/relations/gdpr-export?id=P1&company_id=acme", w.as(w.clerk)).json()["error"],
            "error.access_denied.admin_only");
  // The key belongs to the same admin whose session is accepted a few lines on, so the refusal is
  // about the kind of login and not about the user.
  EXPECT_EQ(client.get("/api/v1/relations/gdpr-export?id=P1",
                       {{"authorization", "Bearer " + w.api.add_api_key(w.admin, "default")}})
                .json()["error_key"],
            "error.auth.invalid_session");

  const auto exported = client.get("/api/v1/relations/gdpr-export?id=P1", w.as(w.admin));
  ASSERT_EQ(exported.status, 200) << exported.body;
  const Json e = exported.json();
  EXPECT_EQ(e["relation"]["name"], "Piet Persoon");
  ASSERT_EQ(e["transactions"].size(), 2u);
  EXPECT_EQ(e["transactions"][0]["id"], id);
  // Parsed JSON sorts its keys and would hide their order, so the raw text is cut from
  // "transactions" onward. rfind with position 0 can only match at the very start, which makes it
  // a test that the text begins with the id.
  EXPECT_EQ(exported.body.substr(exported.body.find("\"transactions\"")).rfind(R"("transactions":[{"id":)", 0), 0u);
  EXPECT_EQ(e["transactions"][0].size(), 5u);
  // The time of export is written with a zero offset, that is, in UTC.
  EXPECT_TRUE(e["exported_at"].get<std::string>().find("+00:00") != std::string::npos);
  EXPECT_EQ(client.get("/api/v1/relations/gdpr-export", w.as(w.admin)).status, 404);

  const auto erased = client.request("POST", "/api/v1/relations/gdpr-erase?id=P1", "", w.as(w.admin));
  ASSERT_EQ(erased.status, 200) << erased.body;
  EXPECT_EQ(erased.body, R"({"status":"erased","id":"P1"})");
  const auto after = client.get("/api/v1/relations/get?id=P1", w.as(w.admin));
  // The row stays and so does its id, which the replacement name repeats. Countries are kept, the
  // other lines of the street address are emptied, and the postal address, contact details and
  // accounts are gone.
  EXPECT_EQ(after.body,
            R"({"company_id":"default","id":"P1","name":"[AVG-verwijderd P1]","contact":null,"telephone":null,)"
            R"("fax":null,"email":null,"website":null,"commerce_nr":null,"tax_registration_country":"NL",)"
            R"("tax_ident":null,"street_address":{"street":"","city":"","postal_code":"","country":"NL"},)"
            R"("postal_address":null,"bank_accounts":[]})");
  // Both booking lines still name P1: erasing changes the relation and leaves the books alone.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE relation_id = 'P1'"), 2);
  w.api.drain();
  // Exactly one entry is expected, and it holds no user id although the export ran under the
  // admin's session.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'gdpr_export' AND entity_id = 'P1' AND "
                    "user_id IS NULL"),
            1);
  // The details are compared as a whole, so a change in this wording has to be made here as well.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'gdpr_erase' AND details = 'persoonsgegevens "
                    "gepseudonimiseerd; transactieregels behouden (bewaarplicht)'"),
            1);
}

TEST(Relations, WhoMayChangeRelations) {
  RelationsRoutesWorld w;
  // Three kinds of user besides the admin and the clerk: one in acme's Api group, one who may only
  // read in acme, and one whose rights lie in beta.
  const std::string robot = w.api.add_user("robot", {{"acme", "Api"}}, {"acme"});
  const std::string reader = w.api.add_user("reader", {{"acme", "Readonly"}}, {"acme"});
  const std::string stranger = w.api.add_user("stranger", {{"beta", "Boekhouder"}}, {"beta"});
  auto session = [&](const std::string& user) { return w.json_as(user); };
  // Makes a new key for acme at each call, so it is called once, while the table is built, and
  // those headers then serve for create, update and delete.
  auto api_key = [&](const std::string& user) {
    return HeaderList{{"authorization", "Bearer " + w.api.add_api_key(user, "acme")},
                      {"content-type", "application/json"}};
  };
  struct Caller {
    std::string who;
    HeaderList headers;
    int status;
  };
  const std::vector<Caller> callers{
      {"installation admin, no member of acme", session(w.admin), 200},
      {"bookkeeper", session(w.clerk), 200},
      {"API key of the Api group", api_key(robot), 200},
      // Both refused by the authentication layer, before the handler.
      {"read-only member", session(reader), 403},
      {"member of another company", session(stranger), 403},
  };
  const auto client = w.api.client();
  int n = 0;
  for (const auto& c : callers) {
    // Ids W1 to W5 keep the callers apart, and the account numbers are built from them, so no
    // caller can fail on what another one left.
    const std::string id = "W" + std::to_string(++n);
    const auto created = client.request("POST", "/api/v1/relations?company_id=acme",
                                        relation(id, "Naam", {{{"account_nr", "NL" + id}}}).dump(), c.headers);
    EXPECT_EQ(created.status, c.status) << c.who << " " << created.body;
    if (c.status != 200) {
      // A refused caller must leave no row behind, and there is then nothing to update or delete.
      EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations WHERE id = '" + id + "'"), 0) << c.who;
      continue;
    }
    // The new body has no accounts, so the update also removes the one made with the relation.
    EXPECT_EQ(client.request("PUT", "/api/v1/relations/update?company_id=acme", relation(id, "Ander").dump(),
                             c.headers)
                  .status,
              200)
        << c.who;
    EXPECT_EQ(storage::get_relation(w.api.pool(), "acme", id)->name, "Ander") << c.who;
    EXPECT_EQ(client.request("DELETE", "/api/v1/relations/delete?company_id=acme&id=" + id, "", c.headers).status,
              200)
        << c.who;
  }
  // Counts the whole table: the three relations that were created have been deleted again by the
  // callers who made them.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM relations"), 0);

  // The personal-data routes: a read-only user may not erase (refused as a
  // writer before any right is looked at) and may not export.
  ASSERT_EQ(w.send("POST", "/api/v1/relations?company_id=acme", relation("P1", "Piet")).status, 200);
  const auto erase = client.request("POST", "/api/v1/relations/gdpr-erase?id=P1&company_id=acme", "", session(reader));
  EXPECT_EQ(erase.status, 403);
  const auto export_ = client.get("/api/v1/relations/gdpr-export?id=P1&company_id=acme", session(reader));
  EXPECT_EQ(export_.status, 403);
  EXPECT_EQ(export_.json()["error"], "error.access_denied.admin_only");
  // The refused erase has not touched the name, which an erase would have replaced.
  EXPECT_EQ(storage::get_relation(w.api.pool(), "acme", "P1")->name, "Piet");
  // The admin is sent here so that the doubled id is the only ground for refusal; which of the two
  // would be erased is not left to chance, even when they are equal.
  EXPECT_EQ(client.request("POST", "/api/v1/relations/gdpr-erase?id=P1&id=P1&company_id=acme", "", session(w.admin))
                .status,
            400);

  // A postal street stored without the rest of the postal address reads as
  // an address whose other lines are empty.
  w.api.exec("UPDATE relations SET postal_address_street = 'Postbus 1', postal_address_city = NULL, "
             "postal_address_postal_code = NULL, postal_address_country = NULL WHERE id = 'P1'");
  EXPECT_EQ(client.get("/api/v1/relations/get?id=P1&company_id=acme", session(w.clerk)).json()["postal_address"],
            (Json{{"street", "Postbus 1"}, {"city", ""}, {"postal_code", ""}, {"country", ""}}));
}
