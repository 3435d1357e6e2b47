// Chart-of-accounts templates through a real server: the ten built-in
// templates listed and read, local templates beside the database, applying
// (twice changes nothing), and a bad template refused without changes.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <fstream>

#include "modules/ledger/chart_templates.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/pool.hpp"
#include "support/api_harness.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Runs a server with two companies, of which clerk and reader belong to acme alone, so that their
// requests for beta can be refused. No chart is applied here: accounts and journals start empty,
// and the counts in the tests are exact because of it.
struct CoaTemplatesWorld {
  ApiHarness api;
  std::string clerk, reader;
  fs::path local;
  CoaTemplatesWorld() {
    api.add_companies_with_groups({"acme", "beta"});
    clerk = api.add_user("clerk", {{"acme", "Boekhouder"}}, {"acme"});
    reader = api.add_user("reader", {{"acme", "Readonly"}}, {"acme"});
    // The directory for local templates is derived from the database's URL, which gives each world
    // its own. The result is optional and is dereferenced here, so the pool must have a URL that
    // yields one.
    local = *ledger::templates_dir(api.pool().url());
  }
  HeaderList as(const std::string& user) { return api.session_headers(user); }
  // The company given here goes into the query only. The body carries its own company_id, or none,
  // so a test can let the two differ. An empty user means the clerk.
  HttpResult apply(const Json& body, const std::string& company = "acme", const std::string& who = "") {
    return api.client().post_json("/api/v1/coa-templates/apply?company_id=" + company, body,
                                  as(who.empty() ? clerk : who));
  }
  // The directory is created on the first write. Binary mode keeps the bytes exactly as given,
  // which matters for the file that is not UTF-8. The stream is a temporary, closed at the end of
  // the statement, so the file is complete before the next request.
  void write_local(const std::string& name, const std::string& text) {
    fs::create_directories(local);
    std::ofstream(local / name, std::ios::binary) << text;
  }
  // Meant for queries that yield a row, such as COUNT(*), since the result of the step is not
  // looked at. The lease is declared before the statement and so outlives it: the statement is
  // finalized before the connection is given back.
  std::int64_t count(const std::string& sql) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
  }
};

// Holds on purpose-built edges of the format: a language and a field that are dropped on reading,
// a null category, a country in lower case, and an "extends" that is kept but not followed. The
// first "klein" in lower case is the id, as the name has a capital; the replacement of the id
// further down relies on that.
const char* kSmallTemplate = R"({
  "schema_version": "1.0", "id": "klein", "name": {"nl": "Klein", "es": "pequeño"},
  "description": {"nl": "Een kleine"}, "country": "nl", "extends": "algemeen", "extra": [1, 2],
  "accounts": [
    {"id": "1000", "description": {"nl": "Kas"}, "account_type": "Balance", "rgs_code": "BLimKas", "category": null},
    {"id": "8000", "description": {"nl": "Omzet", "en": "Revenue"}, "account_type": "ProfitLoss", "default_vat_code": "21uit"}
  ],
  "journals": [{"id": "MEMO", "description": "Memoriaal", "journal_type": "Memorial"}]
})";

}  // namespace

TEST(CoaTemplates, TheTenBuiltInTemplatesAreListed) {
  CoaTemplatesWorld w;
  const auto r = w.api.client().get("/api/v1/coa-templates?company_id=acme", w.as(w.clerk));
  ASSERT_EQ(r.status, 200) << r.body;
  const Json items = r.json()["items"];
  // Each entry is the id, the number of accounts and the number of journals. The list comes sorted
  // by id, so the comparison goes by position.
  const std::vector<std::tuple<std::string, int, int>> expected{
      {"algemeen", 47, 4},    {"bouw", 46, 4},   {"creatief", 40, 4},  {"detailhandel", 45, 5},
      {"groothandel", 56, 4}, {"horeca", 49, 5}, {"transport", 42, 4}, {"verhuur", 40, 4},
      {"zorg", 36, 4},        {"zzp-dienst", 39, 4}};
  // Stops the test when the number differs, because the loop below indexes both lists with the
  // same i.
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [id, accounts, journals] = expected[i];
    EXPECT_EQ(items[i]["id"], id);
    EXPECT_EQ(items[i]["account_count"], accounts) << id;
    EXPECT_EQ(items[i]["journal_count"], journals) << id;
    EXPECT_EQ(items[i]["name"].size(), 4u) << id;
    EXPECT_EQ(items[i]["description"].size(), 2u) << id;
    EXPECT_EQ(items[i]["country"], "NL");
    EXPECT_EQ(items[i]["tax_year_min"], 2024);
  }
  // Compared as raw text because a parsed Json object sorts its keys and would hide the order in
  // which the server writes them. The cut before "branches" limits the check to the first
  // template's leading fields.
  EXPECT_EQ(r.body.substr(0, r.body.find(",\"branches\"")),
            R"({"items":[{"id":"algemeen","name":{"nl":"Algemeen","en":"General","de":"Allgemein","fr":"Général"},)"
            R"("description":{"nl":"Generiek MKB-rekeningschema. Goed startpunt als geen branche-template precies )"
            R"(past — kies een specifiekere template als die bestaat.","en":"Generic SME chart of accounts. Good )"
            R"(starting point when no industry template fits — pick a more specific template if available."},)"
            R"("icon":"📦","country":"NL","tax_year_min":2024)");
  // The icon is two code points, the picture and a variation selector that cannot be seen; both
  // must survive reading and writing.
  EXPECT_EQ(items[3]["icon"], "\U0001F6CD\uFE0F");
  EXPECT_EQ(items[9]["branches"], (Json{"zzp", "consultant", "programmeur", "developer", "marketeer", "coach",
                                        "freelance", "dienstverlening"}));

  // The case of the country does not matter. An empty value still filters, and matches nothing,
  // instead of switching the filter off.
  const std::vector<std::pair<std::string, std::size_t>> filters{{"NL", 10}, {"nl", 10}, {"BE", 0}, {"", 0}};
  for (const auto& [country, n] : filters) {
    EXPECT_EQ(w.api.client().get("/api/v1/coa-templates?company_id=acme&country=" + country, w.as(w.clerk)).json()["items"].size(), n)
        << country;
  }
  // Giving the same parameter twice is refused, even with equal values.
  EXPECT_EQ(w.api.client().get("/api/v1/coa-templates?company_id=acme&country=NL&country=NL", w.as(w.clerk)).status, 400);
}

TEST(CoaTemplates, OneTemplateWhole) {
  CoaTemplatesWorld w;
  const auto client = w.api.client();
  const auto r = client.get("/api/v1/coa-templates/zorg?company_id=acme", w.as(w.clerk));
  ASSERT_EQ(r.status, 200) << r.body;
  const Json t = r.json();
  EXPECT_EQ(t["accounts"].size(), 36u);
  // The raw body shows that the version and the id come first, which the parsed object could not.
  EXPECT_EQ(r.body.substr(0, r.body.find(",\"name\"")), R"({"schema_version":"1.0","id":"zorg")");
  EXPECT_EQ(t.count("extends"), 0u);  // null in the file, left out when written
  EXPECT_EQ(t["default_widgets"], (Json{"stats", "missing-bookings", "monthly-trend", "liquidity-forecast",
                                        "quick-actions"}));
  for (const auto& a : t["accounts"]) {
    // With 0 as its start, rfind looks at the beginning of the text only, so the result is 0
    // exactly when the id begins with "15".
    EXPECT_NE(a["id"].get<std::string>().rfind("15", 0), 0u) << "zorg has no VAT account";
    EXPECT_EQ(a.count("rgs_code"), 0u);
    // The description holds a soft hyphen, U+00AD, which is usually invisible on screen. Retyping
    // the word without it would make this check fail.
    if (a["id"] == "45700") { EXPECT_EQ(a["description"]["nl"], "Beroeps\u00ADregistratie (BIG / kwaliteitsregister)"); }
    if (a["id"] == "80000") { EXPECT_EQ(a.count("default_vat_code"), 0u); }
    // The keys are in alphabetical order here because dump() writes the parsed object, not the
    // server's text. Fields without a value are absent instead of null.
    if (a["id"] == "02000") { EXPECT_EQ(a.dump(), R"({"account_type":"Balance","category":"Vaste activa",)"
                                                R"("description":{"nl":"Inventaris en apparatuur"},"id":"02000"})"); }
  }
  const auto horeca = client.get("/api/v1/coa-templates/horeca?company_id=acme", w.as(w.clerk)).json();
  EXPECT_EQ(horeca["journals"][2], (Json{{"id", "KAS"}, {"description", "Kas / Kassa"}, {"journal_type", "Cash"}}));
  for (const auto& a : horeca["accounts"]) {
    if (a["id"] == "80000") { EXPECT_EQ(a["default_vat_code"], "9uit"); }
  }
  // Ids are matched with their case, and the schema cannot be fetched as if it were a template,
  // with or without its extension.
  for (const std::string missing : {"Algemeen", "schema", "schema.json"}) {
    const auto nf = client.get("/api/v1/coa-templates/" + missing + "?company_id=acme", w.as(w.clerk));
    EXPECT_EQ(nf.status, 404) << missing;
    EXPECT_EQ(nf.json()["error"], "coa-template '" + missing + "' not found");
  }
}

TEST(CoaTemplates, ApplyingTwiceChangesNothing) {
  CoaTemplatesWorld w;
  const auto first = w.apply({{"company_id", "acme"}, {"template_id", "algemeen"}});
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body,
            R"({"status":"applied","template_id":"algemeen","result":{"accounts_created":47,)"
            R"("accounts_skipped_existing":0,"journals_created":4,"journals_skipped_existing":0,"default_widgets":)"
            R"(["stats","missing-bookings","liquidity-forecast","monthly-trend","quick-actions","shortcuts"]}})");
  // The repeat still answers 200: accounts and journals that exist are counted as skipped, not
  // reported as errors.
  const auto second = w.apply({{"company_id", "acme"}, {"template_id", "algemeen"}});
  EXPECT_EQ(second.json()["result"]["accounts_created"], 0);
  EXPECT_EQ(second.json()["result"]["accounts_skipped_existing"], 47);
  EXPECT_EQ(second.json()["result"]["journals_skipped_existing"], 4);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'acme'"), 47);
  // Reads the stored row itself, to see that the accented text and the category reached the
  // database and not just the answer.
  const auto drawings = storage::get_ledger_account(w.api.pool(), "acme", "21000");
  ASSERT_TRUE(drawings);
  EXPECT_EQ(drawings->description, "Privé-opnamen");
  EXPECT_EQ(drawings->category, std::optional<std::string>("Eigen vermogen"));

  // Another template adds only what is missing; existing rows keep their text.
  const auto transport = w.apply({{"company_id", "acme"}, {"template_id", "transport"}});
  // The two counts cover the whole template: 16 created and 26 skipped are the 42 accounts of
  // "transport".
  EXPECT_EQ(transport.json()["result"]["accounts_created"], 16);
  EXPECT_EQ(transport.json()["result"]["accounts_skipped_existing"], 26);
  EXPECT_EQ(storage::get_ledger_account(w.api.pool(), "acme", "80000")->description, "Omzet binnenland");

  // A selection limits the accounts, never the journals.
  const auto some = w.apply({{"company_id", "beta"}, {"template_id", "zzp-dienst"},
                             {"selected_account_ids", {"10000", "11000", "nope"}}},
                            "beta", w.api.add_user("boss", {{"default", "Admin"}, {"beta", "Admin"}}));
  ASSERT_EQ(some.status, 200) << some.body;
  // The id "nope" is not in the template and is passed over without an error. Accounts left out by
  // the selection are not counted as skipped either.
  EXPECT_EQ(some.json()["result"]["accounts_created"], 2);
  EXPECT_EQ(some.json()["result"]["accounts_skipped_existing"], 0);
  EXPECT_EQ(some.json()["result"]["journals_created"], 4);
  // An empty selection means no accounts at all, unlike null, which means all of them. Four of the
  // five journals of "horeca" are already there from "zzp-dienst". The user is the "boss" added
  // above, named by id.
  const auto none = w.apply({{"company_id", "beta"}, {"template_id", "horeca"}, {"selected_account_ids", Json::array()}},
                            "beta", "user-boss");
  EXPECT_EQ(none.json()["result"]["accounts_created"], 0);
  EXPECT_EQ(none.json()["result"]["journals_created"], 1);  // KAS
}

TEST(CoaTemplates, ApplyRightsAndRefusals) {
  CoaTemplatesWorld w;
  const auto unknown = w.apply({{"company_id", "acme"}, {"template_id", "onbekend"}});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.json()["error_params"], (Json{{"entity", "coa-template"}, {"id", "onbekend"}}));
  // The company is checked before the template is looked up.
  EXPECT_EQ(w.apply({{"company_id", "beta"}, {"template_id", "onbekend"}}).status, 403);
  // The reader does belong to acme, so membership alone is not enough to apply a template.
  EXPECT_EQ(w.apply({{"company_id", "acme"}, {"template_id", "algemeen"}}, "acme", w.reader).status, 403);
  EXPECT_EQ(w.apply({{"company_id", "acme"}}).status, 422);
  // The key is checked before the body is read.
  w.api.exec("DELETE FROM group_permissions WHERE company_id = 'acme' AND permission_key = 'ledger.manage'");
  // The same body that would be applied with the permission is now refused, and with 400, not with
  // the 403 given for the wrong company or role.
  const auto denied = w.apply({{"company_id", "acme"}, {"template_id", "algemeen"}});
  EXPECT_EQ(denied.status, 400);
  EXPECT_EQ(denied.json()["error_key"], "error.permission_denied");
  // This body gave 422 above for its missing template_id. Now the permission is reported instead,
  // which proves the order of the two checks.
  EXPECT_EQ(w.apply({{"company_id", "acme"}}).status, 400);
  // Neither count can be negative, so a sum of 0 means that no refusal above left an account or a
  // journal behind.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM ledger_accounts") + w.count("SELECT COUNT(*) FROM journals"), 0);
}

TEST(CoaTemplates, LocalTemplatesBesideTheDatabase) {
  CoaTemplatesWorld w;
  const auto client = w.api.client();
  w.write_local("mijn.json", kSmallTemplate);
  // A local document replaces the built-in one with its id, whatever its file name.
  w.write_local("eigen-horeca.json", std::string(kSmallTemplate).replace(std::string(kSmallTemplate).find("klein"), 5,
                                                                          "horeca"));
  // From here on come files that must not turn up in the list nor break it: JSON that is no
  // template, JSON cut off halfway, a good template without the .json extension, and text that is
  // not UTF-8.
  w.write_local("schema.json", R"({"description": "geen template"})");
  w.write_local("kapot.json", "{\"id\": ");
  w.write_local("notes.txt", kSmallTemplate);
  // The single byte E9 is "é" in Latin-1 but an incomplete sequence in UTF-8.
  w.write_local("latin1.json", std::string("{\"id\": \"caf\xE9\"}"));

  const Json items = client.get("/api/v1/coa-templates?company_id=acme", w.as(w.clerk)).json()["items"];
  std::vector<std::string> ids;
  for (const auto& i : items) ids.push_back(i["id"]);
  // Ten built-in templates and "klein" make eleven. "horeca" appears once, as the local one takes
  // its place, and local ids are sorted in among the others.
  EXPECT_EQ(ids, (std::vector<std::string>{"algemeen", "bouw", "creatief", "detailhandel", "groothandel", "horeca",
                                           "klein", "transport", "verhuur", "zorg", "zzp-dienst"}));
  // The name proves that this is the local "horeca". Its "es" entry is gone, as that language is
  // not carried over.
  EXPECT_EQ(items[5]["name"], (Json{{"nl", "Klein"}}));
  // In the list, fields that the file lacks are written as null or as an empty array. The full
  // document below leaves the icon and the tax year out altogether.
  EXPECT_EQ(items[6]["icon"], nullptr);
  EXPECT_EQ(items[6]["tax_year_min"], nullptr);
  EXPECT_EQ(items[6]["branches"], Json::array());
  // Both local templates say "nl" and still match "NL", so case is ignored on the template's side
  // as well.
  EXPECT_EQ(client.get("/api/v1/coa-templates?company_id=acme&country=NL", w.as(w.clerk)).json()["items"].size(), 11u);

  const auto one = client.get("/api/v1/coa-templates/klein?company_id=acme", w.as(w.clerk));
  // Shows what reading keeps: "es", "extra" and the null category are gone, "branches" and
  // "default_widgets" are filled in as empty arrays, and "extends" moves to the end.
  EXPECT_EQ(one.body,
            R"({"schema_version":"1.0","id":"klein","name":{"nl":"Klein"},"description":{"nl":"Een kleine"},)"
            R"("country":"nl","branches":[],"accounts":[{"id":"1000","description":{"nl":"Kas"},)"
            R"("account_type":"Balance","rgs_code":"BLimKas"},{"id":"8000","description":{"nl":"Omzet",)"
            R"("en":"Revenue"},"account_type":"ProfitLoss","default_vat_code":"21uit"}],"journals":[{"id":"MEMO",)"
            R"("description":"Memoriaal","journal_type":"Memorial"}],"default_widgets":[],"extends":"algemeen"})");
  const auto applied = w.apply({{"company_id", "acme"}, {"template_id", "klein"}});
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(applied.json()["result"]["accounts_created"], 2);  // its own accounts only, nothing merged
  const auto kas = storage::get_ledger_account(w.api.pool(), "acme", "1000");
  ASSERT_TRUE(kas);
  EXPECT_EQ(kas->rgs_code, std::optional<std::string>("BLimKas"));
  // A null category in the file is stored as no value, not as an empty text.
  EXPECT_FALSE(kas->category);
}

TEST(CoaTemplates, ABadLocalTemplateChangesNothing) {
  CoaTemplatesWorld w;
  std::string bad = kSmallTemplate;
  // The 12 is the length of "ProfitLoss" with its quotes. The file stays well-formed JSON and only
  // the type of its second account changes, so the refusal comes when that account is written, not
  // when the file is read.
  bad.replace(bad.find("\"ProfitLoss\""), 12, "\"Asset\"");
  w.write_local("slecht.json", bad);
  const auto r = w.apply({{"company_id", "acme"}, {"template_id", "klein"}});
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.json()["error_key"], "error.check_constraint");
  // The journal and the first account, written before the refused one, are gone too.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM journals WHERE company_id = 'acme'"), 0);
  // Account 1000 is valid by itself. That it is missing shows that the whole template is applied
  // as one step.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'acme'"), 0);
}

TEST(CoaTemplates, WhoMayApply) {
  CoaTemplatesWorld w;
  const std::string admin = w.api.add_user("admin", {{"default", "Admin"}});
  const std::string robot = w.api.add_user("robot", {{"acme", "Api"}}, {"acme"});
  const auto key = w.api.add_api_key(robot, "acme");
  const auto by_key = w.api.client().post_json("/api/v1/coa-templates/apply?company_id=acme",
                                               {{"company_id", "acme"}, {"template_id", "algemeen"}},
                                               {{"authorization", "Bearer " + key}});
  // A key whose user is only in the "Api" group gets the same refusal as a group without the
  // permission.
  EXPECT_EQ(by_key.status, 400) << by_key.body;
  EXPECT_EQ(by_key.json()["error_key"], "error.permission_denied");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM journals WHERE company_id = 'acme'"), 0);
  // The installation administrator needs no membership of the company.
  const auto applied = w.apply({{"company_id", "acme"}, {"template_id", "algemeen"}}, "acme", admin);
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'acme'"), 47);
  // Without a company the template goes into "default".
  const auto into_default = w.apply({{"template_id", "zorg"}}, "default", admin);
  // The body names no company and the query says "default". All 36 accounts of "zorg" must end up
  // there, beside the chart just applied to acme.
  ASSERT_EQ(into_default.status, 200) << into_default.body;
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'default'"), 36);
}

TEST(CoaTemplates, ApplyBodyForms) {
  CoaTemplatesWorld w;
  // The number of created accounts is compared for a 200 only, since a refused request has no
  // result to read.
  struct Case {
    Json body;
    int status;
    std::uint64_t accounts_created;
  };
  // The cases share one world, so their order matters. The first fills acme with 39 accounts and
  // the second, refused for a number among the ids, adds none. The third then creates only 20 of
  // the 46 accounts of "bouw", because the other 26 exist already. Its null selection takes every
  // account, and the unknown field "x" is ignored.
  const std::vector<Case> cases{
      {Json::array({"acme", "zzp-dienst"}), 200, 39},  // the array form, selection left off
      {{{"company_id", "acme"}, {"template_id", "bouw"}, {"selected_account_ids", {"04000", 4100}}}, 422, 0},
      {{{"company_id", "acme"}, {"template_id", "bouw"}, {"selected_account_ids", nullptr}, {"x", 1}}, 200, 20},
  };
  for (const auto& c : cases) {
    const auto r = w.apply(c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.body;
    if (c.status == 200) { EXPECT_EQ(r.json()["result"]["accounts_created"], c.accounts_created) << c.body.dump(); }
  }
}
