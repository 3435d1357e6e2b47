// The company-register lookup through a real server, against a fake
// register on 127.0.0.1 whose address and key are the installation's
// settings.
#include <gtest/gtest.h>

#include <httplib.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "support/api_harness.hpp"
#include "support/loopback_services.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

// One request as the fake register received it. The target keeps the path and the query in one
// text, so a slash too many or another parameter name shows up in a comparison.
struct Hit {
  std::string target;
  std::string apikey;
};

// The server answers on threads of its own while the test reads the hits, so hits_ is touched only
// under the mutex. The answers depend on the number alone and need no lock.
class FakeRegister {
 public:
  FakeRegister() {
    server_.Get("/api/v1/zoeken", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        // Recorded before the answer is written, so once a lookup has returned, its hit is already
        // in the list.
        hits_.push_back({req.target, req.get_header_value("apikey")});
      }
      answer(req.get_param_value("kvkNummer"), res);
    });
    // Binding comes before the thread starts: the port, chosen by the system, is then known when
    // the constructor returns, and the settings can name it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop that comes before the loop runs is lost, and the join would wait forever.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeRegister() {
    // The order counts: stop ends the listening loop, and without it the join would not return. A
    // thread destroyed while still joinable would end the whole program.
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::vector<Hit> hits() {
    std::lock_guard lock(mutex_);
    return hits_;
  }

 private:
  static void answer(const std::string& nr, httplib::Response& res) {
    if (nr == "12345678") {
      // The postal address stands before the visiting address, and a second result follows, so a
      // mapping that simply took the first address or the last result would be found out. The
      // house number is a JSON number here.
      res.set_content(R"({"resultaten":[{"handelsnaam":"Bakkerij De Korrel","naam":"De Korrel B.V.",)"
                      R"("rechtsvorm":"Besloten Vennootschap","adressen":[)"
                      R"({"type":"postadres","straatnaam":"Postbus","huisnummer":100,"postcode":"1000AA","plaats":"Amsterdam"},)"
                      R"({"type":"bezoekadres","straatnaam":"Dorpsstraat","huisnummer":12,"postcode":"3511AB",)"
                      R"("plaats":"Utrecht","land":"Nederland"}]},{"handelsnaam":"Tweede"}]})",
                      "application/json");
    } else if (nr == "23456789") {
      // Here resultaten is a text, so the list has to come from _embedded. The trade name is a
      // number and gives way to naam, the only address is a postal one, and the house number is a
      // text.
      res.set_content(R"({"resultaten":"geen lijst","_embedded":{"resultaten":[{"naam":"Alleen Naam","handelsnaam":7,)"
                      R"("adressen":[{"type":"postadres","straatnaam":"Kade","huisnummer":"12","plaats":"Delft"}]}]}})",
                      "application/json");
    } else if (nr == "23456780") {
      // The address has no type and a blank house number; the street must come out as "Laan"
      // without a space behind it.
      res.set_content(R"({"resultaten":[{"naam":"Zonder Nummer","adressen":[{"straatnaam":"Laan","huisnummer":""}]}]})",
                      "application/json");
    } else if (nr == "34567890") {
      res.set_content(R"({"resultaten":[]})", "application/json");
    } else if (nr == "40100000") {
      res.status = 401;
      res.set_content("verkeerde sleutel", "text/plain");
    } else if (nr == "44444444") {
      res.status = 404;
      res.set_content("niet gevonden", "text/plain");
    } else if (nr == "50000000") {
      res.status = 500;
      // 250 characters, with the change of letter at 150, so that the cut at 200 can be read from
      // the result: 150 x and 50 y.
      res.set_content(std::string(150, 'x') + std::string(100, 'y'), "text/plain");
    } else {
      res.set_content("dit is geen json", "application/json");
    }
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Hit> hits_;
};

// Members are destroyed in reverse order, so the fake register stops before the harness goes, and
// loopback outlives both.
struct RelationsKvkWorld {
  LoopbackServicesAllowed loopback;
  ApiHarness api;
  FakeRegister kvk;
  std::string user;
  RelationsKvkWorld() {
    user = api.add_user("someone");
    setting("kvk_api_key", "geheim");
    // Written only now because the port is known once kvk has been constructed.
    setting("kvk_api_url", "http://127.0.0.1:" + std::to_string(kvk.port()) + "/api/v1/zoeken//");
  }
  // A plain UPDATE: a key without a row for company default changes nothing and raises no error.
  // In the SQL ?2 stands before ?1, but the binds go by number.
  void setting(const std::string& key, const std::string& value) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), "UPDATE settings SET value = ?2 WHERE company_id = 'default' AND key = ?1");
    q.bind(1, key);
    q.bind(2, value);
    q.exec();
  }
  // The number is put into the address as it is, so the caller has to percent-encode it. Each
  // lookup opens a new session.
  HttpResult lookup(const std::string& nr) {
    return api.client().get("/api/v1/relations/lookup-kvk?nr=" + nr, {{"x-session-id", api.add_session(user)}});
  }
};

}  // namespace

TEST(CompanyRegister, MapsTheFirstResult) {
  RelationsKvkWorld w;
  const auto found = w.lookup("%2012345678%20");  // blanks around the number
  ASSERT_EQ(found.status, 200) << found.body;
  // The whole text is compared, which also fixes the order of the keys. In the lookups below,
  // fields the register did not give are left out and not written as null.
  EXPECT_EQ(found.body, R"({"kvk_nummer":"12345678","naam":"Bakkerij De Korrel","rechtsvorm":"Besloten Vennootschap",)"
                        R"("straat":"Dorpsstraat 12","postcode":"3511AB","plaats":"Utrecht","land":"Nederland"})");
  const auto hits = w.kvk.hits();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].target, "/api/v1/zoeken?kvkNummer=12345678");  // trailing slashes removed
  EXPECT_EQ(hits[0].apikey, "geheim");

  EXPECT_EQ(w.lookup("23456789").body,
            R"({"kvk_nummer":"23456789","naam":"Alleen Naam","straat":"Kade 12","plaats":"Delft"})");
  EXPECT_EQ(w.lookup("23456780").body, R"({"kvk_nummer":"23456780","naam":"Zonder Nummer","straat":"Laan"})");
  // An empty result list is no error: the answer then holds just the number.
  EXPECT_EQ(w.lookup("34567890").body, R"({"kvk_nummer":"34567890"})");
}

TEST(CompanyRegister, RefusalsAndRegisterErrors) {
  RelationsKvkWorld w;
  for (const std::string bad : {"1234567", "123456789", "1234567a", "", "%EF%BC%91234567"}) {
    const auto r = w.lookup(bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.json()["error_key"], "error.kvk.invalid_number") << bad;
  }
  EXPECT_EQ(w.api.client().get("/api/v1/relations/lookup-kvk", {{"x-session-id", w.api.add_session(w.user)}})
                .json()["error_key"],
            "error.kvk.invalid_number");
  // The number is checked before the register is called, so none of the bad ones reached it.
  EXPECT_TRUE(w.kvk.hits().empty());

  struct Case {
    std::string nr;
    std::string key;
    std::string status;
    std::string body;
  };
  const std::vector<Case> cases{
      {"40100000", "error.kvk.api_key_invalid", "401 Unauthorized", "verkeerde sleutel"},
      {"44444444", "error.kvk.not_found", "404 Not Found", "niet gevonden"},
      {"50000000", "error.kvk.lookup_failed", "500 Internal Server Error",
       std::string(150, 'x') + std::string(50, 'y')},
  };
  for (const auto& c : cases) {
    const auto r = w.lookup(c.nr);
    EXPECT_EQ(r.status, 400) << c.nr;
    EXPECT_EQ(r.json()["error_key"], c.key);
    // The parameters carry the register's status with its reason phrase, and at most the first 200
    // characters of its answer.
    EXPECT_EQ(r.json()["error_params"], (Json{{"status", c.status}, {"body", c.body}})) << r.body;
  }
  // This number falls to the last branch of the fake: status 200 with a body that is no JSON. That
  // counts as an internal failure, 500, and not as a refusal by the register, 400.
  const auto not_json = w.lookup("99999999");
  EXPECT_EQ(not_json.status, 500);
  EXPECT_EQ(not_json.json()["error_key"], "error.storage");

  w.setting("kvk_api_key", "");
  EXPECT_EQ(w.lookup("12345678").json()["error_key"], "error.kvk.api_key_missing");
  // Three from the table and one for the unreadable answer; the lookup without a key added none.
  EXPECT_EQ(w.kvk.hits().size(), 4u);  // nothing left for the refused requests

  // No register to reach.
  w.setting("kvk_api_key", "geheim");
  // The key had to be put back first, or the lookup would be refused for the missing key and never
  // try to connect.
  w.setting("kvk_api_url", "http://127.0.0.1:1/api/v1/zoeken");
  const auto down = w.lookup("12345678");
  EXPECT_EQ(down.status, 500);
  EXPECT_EQ(down.json()["error_key"], "error.storage");
}
