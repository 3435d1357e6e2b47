// The access matrix: every route of the server's own route table, called by
// every kind of caller, naming another company every way a request can.
// A route added without a rule, a write open to readers, or a request that
// reaches a company its caller may not touch fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "access_world.hpp"
#include "http/auth_middleware.hpp"
#include "modules/access/catalogue.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;
using Kind = http::RouteAccess::Kind;

namespace {

bool is_write(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "DELETE" || method == "PATCH";
}

bool is_success(int status) { return status >= 200 && status <= 299; }

bool company_scoped(const http::RouteAccess& a) {
  return a.kind == Kind::Member || a.kind == Kind::Permission || a.kind == Kind::Writer || a.kind == Kind::Portal;
}

// Keys that let a caller look but change nothing.
bool is_viewing_key(const std::string& key) {
  return key == "report.view" || key == "report.export" || key == "client.view";
}

// Write methods open to callers without a write key, because they change no
// rows of the company (they compute, print or send what the caller may
// read), or change only the caller's own marker.
const std::set<std::string> kOpenWrites = {
    "POST /api/v1/bulk-edit/preview",
    "POST /api/v1/custom-reports/run",
    "POST /api/v1/custom-reports/preview",
    "POST /api/v1/vat/suppletie/pdf",
    "POST /api/v1/recap/seen",                    // the caller's own "seen" marker
    "POST /api/v1/workbench/bulk-jaarrekening",   // an export key checked per selected company
};

// Signed-in routes that answer the same whatever company the request names:
// the caller's own account, the companies the caller may see, the
// installation's own settings.
bool reads_no_company(const http::RouteAccess& a) {
  return a.kind == Kind::SignedIn || a.kind == Kind::OwnAccount || a.kind == Kind::Installation;
}

// The client portal's own routes: the only writes a Klant user makes.
const std::set<std::string> kPortalRoutes = {
    "GET /api/v1/client/dashboard",
    "GET /api/v1/client/transactions",
    "POST /api/v1/client/transactions/:id/toggle-private",
    "POST /api/v1/client/upload",
    "POST /api/v1/transactions/:id/questions",
    "POST /api/v1/transactions/:id/questions/resolve",
    "POST /api/v1/transactions/:id/questions/reopen",
};

std::string line_of(const http::RouteInfo& r) { return r.method + " " + r.pattern; }

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  " + l + "\n";
  return out;
}

// The route's path with its parameters filled in: the company parameter
// with `company`, an object the route names by id with `object`, the rest
// with harmless values.
std::string fill(const http::RouteInfo& r, const std::string& company, const std::string& object) {
  std::string out;
  std::size_t start = 1;
  while (start <= r.pattern.size()) {
    const auto slash = r.pattern.find('/', start);
    std::string seg = r.pattern.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!seg.empty() && seg.front() == ':') {
      const std::string name = seg.substr(1);
      if (name == r.access.company_param) {
        seg = company;
      } else if (name == r.access.object_param) {
        seg = object;
      } else {
        seg = name == "year" ? "2025" : "1";
      }
    }
    out += "/" + seg;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace

TEST(AccessMatrix, EveryRouteStatesWhatItNeeds) {
  const auto table = api_route_table();
  ASSERT_GT(table.size(), 300u);
  std::vector<std::string> faults;
  std::set<std::string> seen;
  for (const auto& r : table) {
    const std::string line = line_of(r);
    seen.insert(line);
    const auto& a = r.access;
    if (a.kind == Kind::Undeclared) faults.push_back(line + ": no rule");
    if ((a.kind == Kind::Permission || a.kind == Kind::Admin || a.kind == Kind::Installation ||
         a.kind == Kind::Portal) &&
        !access::is_known_permission_key(a.key)) {
      faults.push_back(line + ": key not in the catalogue: " + a.key);
    }
    // A public path may demand more of some method (saving a provider), never less.
    if (a.kind == Kind::Public ? !http::is_public_path(r.pattern)
                               : http::is_public_path(r.pattern) && a.kind != Kind::Admin) {
      faults.push_back(line + ": public rule and public path disagree");
    }
    if ((a.kind == Kind::Portal) != (kPortalRoutes.count(line) != 0)) {
      faults.push_back(line + ": portal rule and portal list disagree");
    }
    if (a.kind == Kind::EachCompany && a.company_list.empty()) faults.push_back(line + ": a company list without its field");
    if (a.write_key_too && is_write(r.method) == false) faults.push_back(line + ": a write key asked of a read");
    if (is_write(r.method) && kOpenWrites.count(line) == 0) {
      const bool keyed = ((a.kind == Kind::Permission || a.kind == Kind::EachCompany) &&
                          (!is_viewing_key(a.key) || a.write_key_too)) ||
                         a.kind == Kind::Writer || a.kind == Kind::Admin ||
                         a.kind == Kind::Installation || a.kind == Kind::Portal || a.kind == Kind::OwnAccount || a.kind == Kind::Public;
      if (!keyed) faults.push_back(line + ": a write without a write key (" + http::describe(a) + ")");
    }
  }
  for (const auto& line : kOpenWrites) {
    if (seen.count(line) == 0) faults.push_back(line + ": listed as open but no such route");
  }
  EXPECT_TRUE(faults.empty()) << join(faults);
}

// Callers who may not touch compb name it in the query, the body, both
// (disagreeing), the path, or by the id of one of its objects: nothing
// answers 2xx, and no row of compb (or compa) changes.
TEST(AccessMatrix, NoCallerReachesACompanyItMayNotTouch) {
  AccessWorld w;
  // The world's own audit rows are written first, so that only what the
  // calls below write can differ.
  w.api.drain();
  const auto before_b = w.company_rows("compb");
  const auto before_a = w.company_rows("compa");
  const std::vector<std::string> outsiders = {"admin_a", "book_a", "read_a", "klant_a", "loner",
                                              "key_a",   "key_klant", "key_root"};
  std::vector<std::string> faults;
  int calls = 0;
  for (const auto& r : api_route_table()) {
    if (!company_scoped(r.access)) continue;
    const std::string line = line_of(r);
    const bool write = is_write(r.method);
    const std::string object =
        r.access.object_kind.empty() ? std::string("1") : w.b_objects.at(r.access.object_kind);
    struct Way {
      std::string name;
      std::string target;
      Json body;
    };
    std::vector<Way> ways;
    const std::string own = fill(r, "compa", "1");
    ways.push_back({"query", own + "?company_id=compb", write ? Json{{"company_id", "compb"}} : Json()});
    if (write) {
      ways.push_back({"body", own, Json{{"company_id", "compb"}}});
      ways.push_back({"query and body disagree", own + "?company_id=compa", Json{{"company_id", "compb"}}});
    }
    if (!r.access.company_param.empty() || !r.access.object_kind.empty()) {
      ways.push_back({"path", fill(r, "compb", object) + "?company_id=compa", write ? Json::object() : Json()});
    }
    for (const auto& way : ways) {
      for (const auto& who : outsiders) {
        const auto res = w.call(who, r.method, way.target, way.body);
        ++calls;
        if (is_success(res.status)) {
          faults.push_back(line + " by " + who + " naming compb by " + way.name + ": " + std::to_string(res.status));
        }
      }
      if (way.name == "query and body disagree" || way.name == "path") {
        // Even a caller who may act on both companies is refused.
        for (const std::string who : {"mixed", "root"}) {
          const auto res = w.call(who, r.method, way.target, way.body);
          ++calls;
          if (is_success(res.status)) {
            faults.push_back(line + " by " + who + " with disagreeing companies: " + std::to_string(res.status));
          }
        }
      }
    }
  }
  // Routes that act on a list of companies: each listed company is checked,
  // and a list that disagrees with the query is refused, root's included.
  for (const auto& r : api_route_table()) {
    if (r.access.kind != Kind::EachCompany) continue;
    const std::string line = line_of(r);
    const Json listed{{r.access.company_list, {"compa", "compb"}}, {"status", "intake"}, {"fiscal_year", 2025}};
    const Json only_b{{r.access.company_list, {"compb"}}, {"status", "intake"}, {"fiscal_year", 2025}};
    for (const auto& who : outsiders) {
      for (const auto& body : {listed, only_b}) {
        const auto res = w.call(who, r.method, r.pattern, body);
        ++calls;
        if (is_success(res.status)) faults.push_back(line + " by " + who + " listing compb: " + std::to_string(res.status));
      }
    }
    for (const std::string who : {"mixed", "root"}) {
      const auto res = w.call(who, r.method, r.pattern + "?company_id=compa", only_b);
      ++calls;
      if (is_success(res.status)) faults.push_back(line + " by " + who + " listing compb for compa: " + std::to_string(res.status));
    }
  }
  EXPECT_GT(calls, 2000);
  EXPECT_TRUE(faults.empty()) << faults.size() << " answers reached another company:\n" << join(faults);
  w.api.drain();
  EXPECT_EQ(changed_tables(before_b, w.company_rows("compb")), std::vector<std::string>{});
  EXPECT_EQ(changed_tables(before_a, w.company_rows("compa")), std::vector<std::string>{});
}

namespace {

// Watches every table of the world's database request by request: a
// request answered with a refusal (or, where `refused_only` is false, any
// request) after which a table differs is a fault.
class RefusalWatch {
 public:
  explicit RefusalWatch(AccessWorld& w) : watch_(w.watch()), last_(watch_.digest()) {}

  // Looks after one answered request; `what` names it in a fault.
  void after(const std::string& what, const HttpResult& res) {
    ++calls;
    if (!watch_.committed_since()) return;
    auto now = watch_.digest();
    const auto changed = changed_tables(last_, now);
    last_ = std::move(now);
    if (changed.empty() || res.status < 400 || res.status > 499) return;
    std::string tables;
    for (const auto& t : changed) tables += (tables.empty() ? "" : ", ") + t;
    faults.push_back(what + " answered " + std::to_string(res.status) + " but changed " + tables);
  }

  std::vector<std::string> faults;
  int calls = 0;

 private:
  TableWatch watch_;
  std::map<std::string, std::string> last_;
};

}  // namespace

// A body in the array form names its company by position, which only the
// route's record knows; until the record is read the request has none. The
// body `[]` names no company (so "default", which these callers may not
// touch), an array may name compb, and an array may name the caller's own
// company where the query or the path names compb: nothing answers 2xx,
// and no table changes behind a refusal. An array naming the caller's own
// company changes no other company.
TEST(AccessMatrix, ArrayBodiesReachNoCompanyTheCallerMayNotTouch) {
  AccessWorld w;
  w.seed_default();
  w.api.drain();
  const auto b_at_start = w.company_rows("compb");
  RefusalWatch watch(w);
  const std::vector<std::string> not_default = {"admin_a", "book_a", "read_a",   "klant_a",
                                                "loner",   "mixed",  "key_a",    "key_klant"};
  const std::vector<std::string> not_b = {"admin_a", "book_a", "read_a",    "klant_a",
                                          "loner",   "key_a",  "key_klant", "key_root"};
  std::vector<std::string> reached;
  const auto refused = [&](const std::string& what, const HttpResult& res) {
    if (is_success(res.status)) reached.push_back(what + ": " + std::to_string(res.status));
    watch.after(what, res);
  };
  for (const auto& r : api_route_table()) {
    if (!company_scoped(r.access)) continue;
    const std::string line = line_of(r);
    const bool in_path = !r.access.company_param.empty() || !r.access.object_kind.empty();
    if (!in_path) {
      const std::string target = fill(r, "compa", "1");
      for (const auto& who : not_default) {
        refused(line + " by " + who + " with []", w.call(who, r.method, target, Json::array()));
      }
      for (const auto& who : not_b) {
        // A key of "default" acts there where the record names no company
        // first; compb stays untouched all the same (checked at the end).
        const auto named = w.call(who, r.method, target, Json::array({"compb"}));
        if (who == "key_root") {
          watch.after(line + " by key_root naming compb in the array", named);
        } else {
          refused(line + " by " + who + " naming compb in the array", named);
        }
        refused(line + " by " + who + " naming compb in the query, compa in the array",
                w.call(who, r.method, target + "?company_id=compb", Json::array({"compa"})));
      }
    } else {
      const std::string object = r.access.object_kind.empty() ? "1" : w.b_objects.at(r.access.object_kind);
      const std::string target = fill(r, "compb", object);
      for (const auto& who : not_b) {
        for (const auto& body : {Json::array(), Json::array({"compb"}), Json::array({"compa"})}) {
          refused(line + " by " + who + " naming compb in the path with " + body.dump(),
                  w.call(who, r.method, target, body));
        }
      }
    }
  }
  EXPECT_GT(watch.calls, 2000);
  EXPECT_TRUE(reached.empty()) << reached.size() << " answers reached another company:\n" << join(reached);
  EXPECT_TRUE(watch.faults.empty()) << watch.faults.size() << " refusals changed tables:\n" << join(watch.faults);

  // The caller's own company in the array: whatever the answer, no other
  // company changes.
  w.api.drain();
  EXPECT_EQ(changed_tables(b_at_start, w.company_rows("compb")), std::vector<std::string>{});
  const auto before_default = w.company_rows("default");
  const auto before_b = w.company_rows("compb");
  for (const auto& r : api_route_table()) {
    if (!company_scoped(r.access) || !is_write(r.method) || !r.access.company_param.empty() ||
        !r.access.object_kind.empty()) {
      continue;
    }
    for (const std::string who : {"admin_a", "key_a"}) {
      const auto res = w.call(who, r.method, fill(r, "compa", "1"), Json::array({"compa"}));
      watch.after(line_of(r) + " by " + who + " naming compa in the array", res);
    }
  }
  w.api.drain();
  // Neither the books of "default" nor its audit trail: the row of a change
  // named by an array body is filed under the company the array names.
  EXPECT_EQ(changed_tables(before_default, w.company_rows("default")), std::vector<std::string>{});
  EXPECT_EQ(changed_tables(before_b, w.company_rows("compb")), std::vector<std::string>{});
  EXPECT_TRUE(watch.faults.empty()) << join(watch.faults);
}

// The invariant once for the whole route table: a request answered with a
// refusal (4xx) changed no table. Every route is asked in ways that are
// refused: without credentials, by a user of no company, by a reader and a
// client, by a key of another company, with bodies in the array form that
// name no company, and by a company's administrator with bodies its
// handler refuses; every table is looked at after each answer.
TEST(AccessMatrix, ARequestAnsweredWithARefusalChangesNoTable) {
  AccessWorld w;
  w.seed_default();
  // A company of its own whose administrator gets past every rule, so that
  // the handlers' own refusals (not found, invalid input) are swept too.
  w.api.add_companies_with_groups({"compc"});
  w.callers["admin_c"] = {"admin_c", w.api.session_headers(w.api.add_user("admin-c", {{"compc", "Admin"}}, {"compc"}))};
  ASSERT_EQ(w.call("root", "POST", "/api/v1/demo/seed", {{"company_id", "compc"}}).status, 200);
  w.api.drain();
  RefusalWatch watch(w);
  struct Way {
    std::string who;  // empty: no credentials at all
    std::string query;
    Json body;
  };
  const Json compa{{"company_id", "compa"}};
  const std::vector<Way> ways = {
      {"", "?company_id=compa", compa},
      {"loner", "?company_id=compa", compa},
      {"read_a", "?company_id=compa", compa},
      {"klant_a", "?company_id=compa", Json::array({"compa"})},
      {"key_klant", "", Json::array()},
      {"key_b", "?company_id=compa", compa},
      {"book_a", "", Json::array()},
      {"admin_c", "?company_id=compc", Json{{"company_id", "compc"}}},
      {"admin_c", "?company_id=compc", Json::array()},
  };
  for (const auto& r : api_route_table()) {
    const std::string target = fill(r, "compa", "1");
    for (const auto& way : ways) {
      const Json body = is_write(r.method) || way.body.is_array() ? way.body : Json();
      HttpResult res;
      if (way.who.empty()) {
        HeaderList headers;
        if (!body.is_null()) headers.emplace("content-type", "application/json");
        res = w.api.client().request(r.method, target + way.query, body.is_null() ? "" : body.dump(), headers);
      } else {
        res = w.call(way.who, r.method, target + way.query, body);
      }
      watch.after(line_of(r) + " by " + (way.who.empty() ? "nobody" : way.who) + " with " + body.dump(), res);
    }
  }
  EXPECT_GT(watch.calls, 2000);
  EXPECT_TRUE(watch.faults.empty()) << watch.faults.size() << " refusals changed tables:\n" << join(watch.faults);
}

// A route that answers differently as the request names another company
// reads that company, and must say so in its rule (member() or a key): a
// signed-in rule lets any signed-in user read every company. Each GET of
// the kinds that judge no company is called for compa, compb and compa
// again by the installation administrator, after compb got a setting of
// its own; an answer that follows the company is a fault.
TEST(AccessMatrix, RoutesThatJudgeNoCompanyReadNone) {
  AccessWorld w;
  ASSERT_EQ(w.call("root", "POST", "/api/v1/settings?company_id=compb", {{"key", "country_code"}, {"value", "BE"}}).status,
            200);
  std::vector<std::string> faults;
  int checked = 0;
  for (const auto& r : api_route_table()) {
    if (r.method != "GET" || !reads_no_company(r.access) || r.pattern.find(':') != std::string::npos) continue;
    // Asks the release server outside; it reads no company either.
    if (r.pattern == "/api/v1/settings/version-check") continue;
    const auto a = w.call("root", "GET", r.pattern + "?company_id=compa");
    const auto b = w.call("root", "GET", r.pattern + "?company_id=compb");
    const auto again = w.call("root", "GET", r.pattern + "?company_id=compa");
    ++checked;
    if (a.body == again.body && a.status == again.status && (a.body != b.body || a.status != b.status)) {
      faults.push_back(line_of(r) + " (" + http::describe(r.access) + ") answers per company");
    }
  }
  EXPECT_GT(checked, 5);
  EXPECT_TRUE(faults.empty()) << join(faults);
  // The country profile is one of the company's settings.
  EXPECT_EQ(w.call("loner", "GET", "/api/v1/settings/country-profile?company_id=compb").status, 403);
  EXPECT_EQ(w.call("klant_a", "GET", "/api/v1/settings/country-profile?company_id=compb").status, 403);
  EXPECT_EQ(w.call("read_a", "GET", "/api/v1/settings/country-profile?company_id=compb").status, 403);
  const auto own = w.call("read_a", "GET", "/api/v1/settings/country-profile?company_id=compa");
  ASSERT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(own.json()["active_country_code"], "NL");
}

// Readonly and Klant users (by session or key), and a user who is Readonly in
// compa but Boekhouder in compb, write nothing in compa outside the portal's
// own routes and the open writes.
TEST(AccessMatrix, ReadersAndClientsWriteOnlyThroughThePortal) {
  AccessWorld w;
  const std::vector<std::string> skip = {"audit_log", "user_recap_state"};
  const auto before = w.company_rows("compa", skip);
  std::vector<std::string> faults;
  for (const auto& r : api_route_table()) {
    if (!is_write(r.method) || !company_scoped(r.access) || r.access.kind == Kind::Portal) continue;
    const std::string line = line_of(r);
    const std::string target = fill(r, "compa", "1") + "?company_id=compa";
    for (const std::string who : {"read_a", "klant_a", "key_klant", "mixed"}) {
      const auto res = w.call(who, r.method, target, Json{{"company_id", "compa"}});
      if (is_success(res.status) && kOpenWrites.count(line) == 0) {
        faults.push_back(line + " by " + who + ": " + std::to_string(res.status));
      }
    }
  }
  EXPECT_TRUE(faults.empty()) << join(faults);
  w.api.drain();
  EXPECT_EQ(changed_tables(before, w.company_rows("compa", skip)), std::vector<std::string>{});
}

// The settings of "default" are every company's defaults: only the
// installation administrator (or a key of theirs) writes them.
TEST(AccessMatrix, DefaultSettingsAreWrittenByInstallationAdministratorsOnly) {
  AccessWorld w;
  const std::vector<std::string> everyone = {"admin_a", "admin_b", "book_a", "read_a",   "klant_a",  "loner",
                                             "mixed",   "key_a",   "key_b",  "key_klant"};
  for (const auto& who : everyone) {
    for (const std::string target : {"/api/v1/settings", "/api/v1/settings?company_id=default"}) {
      const auto res = w.call(who, "POST", target, {{"key", "accountant_email"}, {"value", who + "@example.test"}});
      EXPECT_FALSE(is_success(res.status)) << who << " " << target << " " << res.status << " " << res.body;
    }
  }
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM settings WHERE company_id = 'default' AND value LIKE '%@example.test'"), 0);
  const auto res = w.call("root", "POST", "/api/v1/settings", {{"key", "accountant_email"}, {"value", "root@example.test"}});
  EXPECT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM settings WHERE company_id = 'default' AND value LIKE '%@example.test'"), 1);
  // A company's administrator keeps writing that company's settings.
  EXPECT_EQ(w.call("admin_a", "POST", "/api/v1/settings?company_id=compa",
                   {{"key", "accountant_email"}, {"value", "a@example.test"}})
                .status,
            200);
}
