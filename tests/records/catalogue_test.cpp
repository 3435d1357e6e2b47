// The catalogue against the tree: every declaration of src/ is in it, no two
// declarations share one field list unless they are kept apart on purpose,
// and the request records and query records have the names, fields and
// presence that the API promises.
#include "records/catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "records/body_outcomes.hpp"
#include "records/documents_fixture.hpp"
#include "records/sign_on_bodies_fixture.hpp"

#ifndef MORVINTA_SOURCE_DIR
#error "MORVINTA_SOURCE_DIR names the src/ folder of this tree"
#endif

namespace morvinta::records_catalogue {
namespace {

namespace fs = std::filesystem;

// One declaration as the text scan sees it. Name and module are compared with the catalogue; the
// file is compared too when a declaration is matched to the local list.
struct Found {
  std::string name;
  std::string module;
  std::string file;  // relative to src/
};

// The folder under modules/, or the top folder for the rest of the tree. With
// "modules/journal/routes.hpp" the slashes stand at 7 and 15, so the result is the 7 characters
// from position 8, "journal"; "http/records/field.hpp" gives "http".
std::string module_of(const std::string& relative) {
  const auto first = relative.find('/');
  const std::string top = relative.substr(0, first);
  if (top != "modules") return top;
  const auto second = relative.find('/', first + 1);
  return relative.substr(first + 1, second - first - 1);
}

// Only a line whose first text is // counts. A line with code before its // is still scanned.
bool is_comment(const std::string& line) {
  const auto at = line.find_first_not_of(" \t");
  return at != std::string::npos && line.compare(at, 2, "//") == 0;
}

// Every declaration the sources hold: a record, query or tagged name given
// as a member, or a name inside a RecordSpec/QuerySpec/TaggedSpec
// specialisation. Comments are skipped, so examples in them do not count.
std::vector<Found> scan_sources(const fs::path& root) {
  // Group 2 is the declared name, so the name must be a quoted literal on the same line as the
  // member.
  static const std::regex member(R"re(\b(record_name|query_name|tagged_name)\s*=\s*"(\w+)")re");
  // The character required after < keeps out both the primary template, which has no argument
  // list, and an empty pair of angle brackets.
  static const std::regex specialisation(R"re(\bstruct\s+(RecordSpec|QuerySpec|TaggedSpec)<[^>])re");
  // The underscore in record_name is a word character, so \b does not match before its "name" and
  // this pattern finds only a member called exactly name.
  static const std::regex spec_name(R"re(\bname\s*=\s*"(\w+)")re");
  std::vector<Found> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".hpp" && ext != ".cpp")) continue;
    // The generic form has forward slashes on each platform, which module_of searches for and the
    // files of the local declarations are compared with.
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    std::ifstream in(entry.path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (is_comment(lines[i])) continue;
      std::smatch m;
      if (std::regex_search(lines[i], m, member)) {
        out.push_back({m[2].str(), module_of(relative), relative});
      } else if (std::regex_search(lines[i], specialisation)) {
        // The name is looked for on the three lines after the specialisation: one found at index
        // 10 is followed through 11, 12 and 13, or to the end of the file. The first match ends
        // the search, and a specialisation with no literal name there adds nothing.
        for (std::size_t k = i + 1; k < std::min(lines.size(), i + 4); ++k) {
          if (!is_comment(lines[k]) && std::regex_search(lines[k], m, spec_name)) {
            out.push_back({m[1].str(), module_of(relative), relative});
            break;
          }
        }
      }
    }
  }
  return out;
}

// The text that identifies a declaration across these tests, as in "ReverseBody (journal)". The
// members in kept_apart() are written by hand in this form and must match it exactly.
std::string key_of(const std::string& name, const std::string& module) { return name + " (" + module + ")"; }

TEST(Catalogue, HoldsEveryDeclarationOfTheSources) {
  const auto found = scan_sources(MORVINTA_SOURCE_DIR);
  // A wrong or nearly empty source folder stops the test here, instead of reporting almost the
  // whole catalogue as stale below.
  ASSERT_GT(found.size(), 100u) << "the scan of " << MORVINTA_SOURCE_DIR << " found too little";

  // A multiset keeps repeats: a name declared twice in one module needs two catalogue entries, and
  // with only one the difference below reports the other. It also holds its keys sorted, which
  // set_difference requires of both inputs.
  std::multiset<std::string> declared;
  for (const auto& f : found) {
    // The file has to match as well, so a declaration of the same name and module in another file
    // must still be in the catalogue.
    const bool local = std::any_of(local_declarations().begin(), local_declarations().end(), [&](const auto& l) {
      return l.name == f.name && l.module == f.module && l.file == f.file;
    });
    if (!local) declared.insert(key_of(f.name, f.module));
  }
  std::multiset<std::string> listed;
  for (const auto& d : catalogue()) listed.insert(key_of(d.name, d.module));

  // The difference is taken both ways: a new declaration must be added to the catalogue, and an
  // entry must go when its declaration does.
  std::vector<std::string> unlisted;
  std::set_difference(declared.begin(), declared.end(), listed.begin(), listed.end(), std::back_inserter(unlisted));
  std::vector<std::string> stale;
  std::set_difference(listed.begin(), listed.end(), declared.begin(), declared.end(), std::back_inserter(stale));
  for (const auto& name : unlisted) ADD_FAILURE() << "declared in src/ but not in the catalogue: " << name;
  for (const auto& name : stale) ADD_FAILURE() << "in the catalogue but not declared in src/: " << name;

  // A local declaration is exempt from the comparison above, so its entry is checked against the
  // scan separately; otherwise it could outlive the declaration it excuses.
  for (const auto& l : local_declarations()) {
    const bool present = std::any_of(found.begin(), found.end(), [&](const Found& f) {
      return l.name == f.name && l.module == f.module && l.file == f.file;
    });
    EXPECT_TRUE(present) << "no longer declared in " << l.file << ": " << l.name;
  }
}

// Three known declarations, one of each kind, pin the text that the field tables produce, so a
// slip in reading the tables shows here by itself.
TEST(Catalogue, DescribesFieldsFromTheirTables) {
  const auto find = [](std::string_view name, std::string_view module) -> const Declaration* {
    for (const auto& d : catalogue()) {
      if (d.name == name && d.module == module) return &d;
    }
    return nullptr;
  };
  const Declaration* reverse = find("ReverseBody", "journal");
  ASSERT_NE(reverse, nullptr);
  EXPECT_EQ(reverse->kind, Kind::Record);
  // The last field shows two independent facts: it is optional because its member is, and it may
  // be left off the end of the array form because has_default is set. The first field is optional
  // without such a default.
  EXPECT_EQ(field_list_text(*reverse),
            "company_id text optional, id int64 required, reason text optional (may be left off)");
  const Declaration* trigger = find("RuleTrigger", "approvals");
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->kind, Kind::Tagged);
  EXPECT_EQ(field_list_text(*trigger), "Journal, AmountOver, JournalAndAmount, EntityChange");
  const Declaration* company = find("CompanyQuery", "http");
  ASSERT_NE(company, nullptr);
  EXPECT_EQ(company->kind, Kind::Query);
  EXPECT_EQ(field_list_text(*company), "company_id text optional");
}

// The assertion returns from this helper alone, so the calling loop goes on to the next listed
// record after a failure.
void expect_listed(const ListedRecord& listed) {
  // Drops the qualification of a name: in "journal::CreateBody" the last colon is at 8, so the
  // bare name starts at 9. A name without a colon is kept whole.
  const std::string bare =
      listed.name.substr(listed.name.rfind(':') == std::string::npos ? 0 : listed.name.rfind(':') + 1);
  std::vector<const Declaration*> matches;
  for (const auto& d : catalogue()) {
    if (d.kind == Kind::Record && d.name == bare && d.module == listed.module) matches.push_back(&d);
  }
  // Exactly one match is needed: none means the record is gone or has moved module, and two would
  // leave it unclear whose keys to count. It also guards the front() below.
  ASSERT_EQ(matches.size(), 1u) << listed.name << " in " << listed.module;
  EXPECT_EQ(matches.front()->fields.size(), listed.keys) << listed.name << ": " << field_list_text(*matches.front());
}

TEST(Catalogue, HoldsEveryListedRequestBodyWithItsKeyCount) {
  // The loop checks only what is in the list, so the fixed size is what notices an entry dropped
  // from it.
  ASSERT_EQ(listed_bodies().size(), 125u);
  for (const auto& listed : listed_bodies()) {
    SCOPED_TRACE(listed.name);
    expect_listed(listed);
  }
}

TEST(Catalogue, HoldsEveryListedNestedRecordWithItsKeyCount) {
  ASSERT_EQ(listed_nested_records().size(), 26u);
  for (const auto& listed : listed_nested_records()) {
    SCOPED_TRACE(listed.name);
    expect_listed(listed);
  }
}

// "company_id text, year int32 required" of a query declaration.
std::string query_keys_text(const Declaration& d) {
  std::string out;
  for (const auto& f : d.fields) {
    if (!out.empty()) out += ", ";
    // Optional and defaulted keys are both written without a suffix, since the reader refuses the
    // absence of neither.
    out += f.name + " " + f.type + (f.presence == Presence::Required ? " required" : "");
  }
  return out;
}

// The keys without the parentheses that name requiring routes.
std::string without_notes(std::string keys) {
  // Each pass removes one note with the space before it, then searches again because the positions
  // have moved. In "year int32 (kia)" open is 10 and the closing parenthesis is at 15, so 6
  // characters go and "year int32" is left.
  for (auto open = keys.find(" ("); open != std::string::npos; open = keys.find(" (")) {
    keys.erase(open, keys.find(')', open) - open + 1);
  }
  return keys;
}

void expect_query(const ListedQuery& listed) {
  SCOPED_TRACE(listed.name + " as " + listed.declared_as + " (" + listed.module + ")");
  const Declaration* found = nullptr;
  for (const auto& d : catalogue()) {
    if (d.kind == Kind::Query && d.name == listed.declared_as && d.module == listed.module) found = &d;
  }
  ASSERT_NE(found, nullptr);
  if (listed.declared_keys.empty()) {
    EXPECT_EQ(query_keys_text(*found), without_notes(listed.keys));
  } else {
    // A recorded difference must still be one: once the promised and declared keys agree, this
    // fails and the exception has to be taken off the list.
    EXPECT_NE(without_notes(listed.keys), listed.declared_keys) << "no longer differs: " << listed.why;
    EXPECT_EQ(query_keys_text(*found), listed.declared_keys) << listed.why;
  }
}

TEST(Catalogue, QueryRecordsOfTheRouteModulesHaveTheirKeys) {
  for (const auto& listed : listed_route_queries()) expect_query(listed);
}

TEST(Catalogue, QueryRecordsOfTheSharedPayloadsHaveTheirKeys) {
  for (const auto& listed : listed_shared_queries()) expect_query(listed);
}

// Declarations that share one field list but stay apart, each with why.
struct KeptApart {
  std::set<std::string> members;  // "Name (module)"
  std::string reason;
};

const std::vector<KeptApart>& kept_apart() {
  static const std::vector<KeptApart> all = {
      {{"AutoAssignBody (annual_report)", "PollNowBody (mailbox)", "RunBody (templates)"},
       "three routes' bodies that name themselves in their refusals (\"struct PollNowBody with 1 element\")"},
  };
  return all;
}

TEST(Catalogue, NoTwoDeclarationsShareAFieldList) {
  std::map<std::string, std::set<std::string>> by_fields;
  for (const auto& d : catalogue()) {
    // Tagged records list variants, not fields, and records without fields would all fall into one
    // group with nothing in common.
    if (d.kind == Kind::Tagged || d.fields.empty()) continue;
    // The kind is part of the signature, so a query record and a body record with equal fields do
    // not count as sharing a list.
    std::string signature(kind_text(d.kind));
    signature += ": " + field_list_text(d);
    by_fields[signature].insert(key_of(d.name, d.module));
  }
  for (const auto& [signature, members] : by_fields) {
    if (members.size() < 2) continue;
    // The whole group must equal a kept-apart set. A fourth declaration joining the three, or one
    // of them leaving while two remain, fails until the set is brought up to date.
    const bool allowed =
        std::any_of(kept_apart().begin(), kept_apart().end(), [&](const KeptApart& k) { return k.members == members; });
    if (allowed) continue;
    std::string names;
    for (const auto& m : members) names += (names.empty() ? "" : ", ") + m;
    ADD_FAILURE() << "one field list, several declarations: " << names << "\n    " << signature;
  }
}

// Names that several declarations carry, each with why they stay apart.
const std::map<std::string, std::string>& named_apart() {
  static const std::map<std::string, std::string> all = {
      {"BulkBody", "the budget cells of a year and the bulk action on bookings: other fields"},
      {"CreatePayload", "a group, an integration and a saved report: other fields"},
      {"DismissBody", "bank staging lines and an anomaly: other fields"},
      {"Journal", "the journal record, and the variants of the approval trigger and of the report rows"},
      {"UpdatePayload", "a group and a saved report: other fields"},
  };
  return all;
}

TEST(Catalogue, EachNameIsDeclaredOnceUnlessKeptApart) {
  std::map<std::string, std::vector<std::string>> by_name;
  // A vector keeps repeats, so two declarations of one name count even when they are in the same
  // module.
  for (const auto& d : catalogue()) by_name[d.name].push_back(key_of(d.name, d.module));
  for (const auto& [name, places] : by_name) {
    const bool apart = named_apart().count(name) != 0;
    if (places.size() > 1 && !apart) {
      std::string where;
      for (const auto& p : places) where += (where.empty() ? "" : ", ") + p;
      ADD_FAILURE() << "declared more than once: " << where;
    }
    if (places.size() == 1 && apart) ADD_FAILURE() << name << " is declared once now: drop it from the list";
  }
}

TEST(Catalogue, WrittenRecordsHaveTheirKeysInOrder) {
  for (const auto& listed : listed_rows()) {
    SCOPED_TRACE(listed.name);
    // A name that several records carry (variants) is met by any one of them.
    std::vector<std::string> declared;
    for (const auto& d : catalogue()) {
      if (d.kind != Kind::Record || d.name != listed.name) continue;
      std::string names;
      for (const auto& f : d.fields) names += (names.empty() ? "" : ", ") + f.name;
      declared.push_back(names + " (" + d.module + ")");
    }
    // A local declaration is matched by name alone here, as a listed row does not say its module.
    const bool local = std::any_of(local_declarations().begin(), local_declarations().end(),
                                   [&](const LocalDeclaration& l) { return l.name == listed.name; });
    if (declared.empty()) {
      // Every written record has a declaration; one local to its source file
      // has its keys pinned by the row-mapper tables.
      EXPECT_TRUE(local) << "written without a declaration";
      continue;
    }
    const std::string expected = listed.declared_keys.empty() ? listed.keys : listed.declared_keys;
    // The " (" that opens the module part marks the end of the keys. Without it, expected keys
    // "id, name" would also be met by a record that declares "id, name, year"; with it, the lists
    // must agree in full and in order.
    const bool met = std::any_of(declared.begin(), declared.end(),
                                 [&](const std::string& d) { return d.rfind(expected + " (", 0) == 0; });
    EXPECT_TRUE(met) << "expected " << expected << "; declared: " << ::testing::PrintToString(declared) << " "
                     << listed.why;
  }
}

// A shared query record holds a key as optional where only some routes need
// it; those routes refuse its absence exactly as the reader refuses an absent
// required key, before anything else happens, and the other routes go on.
struct RouteKey {
  std::string method;
  std::string path;  // with company_id
  std::string key;   // the key this route requires, or empty where none
  // The key is read as a number, so the route also gets a second call with a value that does not
  // convert.
  bool numeric = false;
};

TEST(SharedQueryRoutes, RequireTheKeysTheirRoutesNeed) {
  records_test::DocumentsWorld w;
  const std::vector<RouteKey> routes = {
      {"GET", "/api/v1/budgets/?company_id=acme", "year", true},
      {"GET", "/api/v1/annual-report/fixed-assets/kia?company_id=acme", "year", true},
      {"POST", "/api/v1/annual-report/fixed-assets/post-depreciation?company_id=acme", "year", true},
      {"POST", "/api/v1/annual-report/fixed-assets/calculate-depreciation?company_id=acme", "year", true},
      {"GET", "/api/v1/annual-report/capital-mutations?company_id=acme", "fiscal_year", true},
      {"DELETE", "/api/v1/annual-report/stakeholders/delete?company_id=acme", "id", false},
      {"DELETE", "/api/v1/annual-report/fixed-assets/delete?company_id=acme", "id", false},
      {"DELETE", "/api/v1/annual-report/sections/delete?company_id=acme", "id", true},
      {"DELETE", "/api/v1/annual-report/profit-shares/delete?company_id=acme", "id", true},
      {"GET", "/api/v1/vat/return-status?company_id=acme", "fiscal_year", true},
      {"GET", "/api/v1/margin/period-totals?company_id=acme", "fiscal_year", true},
      {"GET", "/api/v1/number-control/invoice-refs?company_id=acme", "fiscal_year", true},
      {"GET", "/api/v1/approvals/for-transaction?company_id=acme", "transaction_id", true},
      {"GET", "/api/v1/analysis/lines/by-transaction?company_id=acme", "transaction_id", true},
      {"GET", "/api/v1/kor/status?company_id=acme", "", false},
      {"GET", "/api/v1/annual-report/profit-shares?company_id=acme", "", false},
      {"GET", "/api/v1/reports/missing-bookings?company_id=acme", "", false},
      {"GET", "/api/v1/documents?company_id=acme", "", false},
      {"GET", "/api/v1/templates/get?company_id=acme", "", false},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.method + " " + route.path);
    const auto r = w.call(route.method, route.path);
    // For a route that needs no further key, only the query refusal is ruled out; its status is
    // left open, as the route may answer in its own way.
    if (route.key.empty()) {
      EXPECT_EQ(r.body.find("Failed to deserialize query string"), std::string::npos) << r.body;
      continue;
    }
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, body_outcomes::kQueryUnfit + body_outcomes::missing(route.key));
    if (!route.numeric) continue;
    // A value that does not convert is still the reader's own refusal.
    const auto bad = w.call(route.method, route.path + "&" + route.key + "=x1");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "Failed to deserialize query string: invalid digit found in string");
  }
  // One world serves all the calls, posting and deleting routes included, so a count of zero at
  // the end shows that none of them left a transaction behind.
  EXPECT_EQ(w.api().count("SELECT COUNT(*) FROM transactions"), 0);
}

// The delete routes that take only an id read one record alike: the shortest
// array holds the id alone.
TEST(SharedBodies, IdPayloadReadsAlikeOnItsRoutes) {
  records_test::BodyWorld w;
  using body_outcomes::kUnfit;
  for (const std::string path :
       {"/api/v1/groups/delete", "/api/v1/custom-reports/delete", "/api/v1/approvals/rules/delete",
        "/api/v1/analysis/dimensions/delete", "/api/v1/analysis/values/delete"}) {
    SCOPED_TRACE(path);
    const auto empty_array = w.send("POST", path, "[]");
    EXPECT_EQ(empty_array.status, 422);
    // The message counts both fields of the record, although the second may be left off, as the
    // one-element array below shows. Column 2 is the closing bracket of the two-character body.
    EXPECT_EQ(empty_array.body,
              kUnfit + "invalid length 0, expected struct IdPayload with 2 elements at line 1 column 2");
    const auto empty_object = w.send("POST", path, "{}");
    EXPECT_EQ(empty_object.status, 422);
    EXPECT_EQ(empty_object.body, kUnfit + "missing field `id` at line 1 column 2");
    const auto id_alone = w.send("POST", path, R"(["no-such-id"])");
    // The id matches no record, so the route may still refuse it. What counts is that the body was
    // read: neither the text nor the status of an unfit body comes back.
    EXPECT_EQ(id_alone.body.find(kUnfit), std::string::npos) << id_alone.body;
    EXPECT_NE(id_alone.status, 422) << id_alone.body;
  }
}

}  // namespace
}  // namespace morvinta::records_catalogue
