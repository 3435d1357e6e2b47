// Bank consents through the server: the start, and the browser's return
// through the public callback, against a fake aggregator on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/dates.hpp"
#include "integrations_world.hpp"
#include "modules/integrations/psd2.hpp"
#include "support/fake_provider.hpp"

namespace morvinta::integrations_test {
namespace {

// Plays a bank consent from start to return, with integrations whose base URL points at a local
// fake aggregator. The start stores a pending row and answers with an authorise URL; the callback
// finds the row by its state and makes it active or failed. Tests take that state from the URL or
// from the table, send the browser's return with it, and check the redirect and the stored row.
// The fake's answer has to be set before the call that reaches it, which is the callback for Tink
// and the start for Yapily.
class ConsentTest : public ::testing::Test {
 protected:
  // The variable belongs to the whole process, so the destructor takes it away again and tests
  // that run later do not inherit it. It is set after the members are built, but before a test
  // creates its first integration.
  ConsentTest() { setenv("MORVINTA_ALLOW_MOCK_BASE_URL", "1", 1); }
  ~ConsentTest() override { unsetenv("MORVINTA_ALLOW_MOCK_BASE_URL"); }

  // Declared before the world, so it is destroyed after it: the aggregator is still there while
  // the world shuts down.
  harness::FakeProvider fake;

  // The token exchange and the authorisation request both get this answer.
  void answer(int status, const std::string& body) {
    // Captured by copy, because the route handler outlives this call and its arguments.
    const auto reply = [=](const harness::FakeRequest&) { return harness::FakeProvider::json(body, status); };
    fake.set_routes({{"POST", "/api/v1/oauth/token", reply}, {"POST", "/account-auth-requests", reply}});
  }
  IntegrationsWorld w;

  // The config is taken by value, so the mock address goes into a copy. The counter is static and
  // gives each integration of the run a name of its own, such as tink1 and then yapily2.
  std::string add(const std::string& provider, const Json& credentials, Json config) {
    config["mock_base_url"] = fake.url();
    static int n = 0;
    return w.create({{"provider", provider}, {"name", provider + std::to_string(++n)}, {"credentials", credentials},
                     {"config", config}});
  }
  std::string tink() {
    return add("tink", {{"client_id", "cid"}, {"client_secret", "geheim"}},
               {{"redirect_uri", "https://boeken.example.nl/api/v1/integrations/psd2/callback"}});
  }
  // The bank id holds a space and a slash, so tests that read it back see whether it arrives
  // unaltered.
  HttpResult start(const std::string& id, const std::string& company = "acme") {
    return w.post("/api/v1/integrations/psd2/start-consent?company_id=" + company,
                  Json{{"company_id", company}, {"id", id}, {"bank_id", "NL BANK/1"}}, w.booker);
  }
  // The public callback: no session, no key.
  HttpResult callback(const std::string& query) {
    return w.api.client().request("GET", "/api/v1/integrations/psd2/callback?" + query);
  }
  // The value comes back still percent-encoded, and an absent key gives an empty string. In
  // "market=NL&state=ab" the key market starts at 0 and the ampersand is at 9, so the length is 9
  // - 0 - 6 - 1 = 2.
  static std::string query_value(const std::string& url, const std::string& key) {
    const auto at = url.find(key + "=");
    if (at == std::string::npos) return "";
    const auto end = url.find('&', at);
    return url.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
  }
};

TEST_F(ConsentTest, StartRefusalsLeaveNoConsent) {
  // Three integrations that each miss something: one of a provider that is no bank aggregator, one
  // without a redirect_uri and one without a client_secret. The first two are refused for their
  // configuration, the last for its credentials.
  const std::string mollie = w.create({{"provider", "mollie"}, {"name", "m"}, {"sandbox", true},
                                       {"credentials", {{"api_key", "test_x"}}}});
  const std::string bare = add("tink", {{"client_id", "cid"}, {"client_secret", "s"}}, Json::object());
  const std::string keyless = add("tink", {{"client_id", "cid"}}, {{"redirect_uri", "https://x.nl/cb"}});
  for (const auto& id : {mollie, bare}) {
    const auto r = start(id);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(error_key(r), "error.integrations.config");
  }
  EXPECT_EQ(error_key(start(keyless)), "error.integrations.invalid_credentials");
  EXPECT_EQ(start(tink(), "beta").status, 403);
  EXPECT_EQ(error_key(w.post("/api/v1/integrations/psd2/start-consent?company_id=acme", Json{{"company_id", "acme"}, {"id", bare},
                                                                            {"bank_id", "b"}}, w.client)),
            "error.permission_denied");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM psd2_consents"), 0);
}

TEST_F(ConsentTest, TinkConsentFromStartToActive) {
  const std::string id = tink();
  const auto r = start(id);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json body = body_of(r);
  const std::string consent = body["consent_id"];
  EXPECT_EQ(consent.size(), 41u);
  EXPECT_EQ(consent.rfind("psd2_", 0), 0u);
  const std::string url = body["authorize_url"];
  // A search limited to position 0 is a prefix test. The redirect address must appear
  // percent-encoded, or its own characters would mix with the query around it.
  EXPECT_EQ(url.rfind(fake.url() + "/authorize/?client_id=cid&redirect_uri=https%3A%2F%2F", 0), 0u) << url;
  EXPECT_EQ(query_value(url, "market"), "NL");
  const std::string state = query_value(url, "state");
  EXPECT_TRUE(integrations::is_hex_token(state)) << state;
  EXPECT_EQ(w.text("SELECT status || bank_id FROM psd2_consents"), "pendingNL BANK/1");

  // Set only now, as the Tink start needs no answer: the single request counted below is the token
  // exchange made by the callback.
  answer(200, R"({"access_token":"tok-geheim-123","expires_in":60})");
  const auto back = callback("state=" + state + "&code=c%20ode");
  EXPECT_EQ(back.status, 303);
  EXPECT_EQ(back.header("location"), "/integraties.html?psd2=integrations.psd2.consent_active");
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].body,
            "code=c%20ode&client_id=cid&client_secret=geheim&grant_type=authorization_code&redirect_uri="
            "https%3A%2F%2Fboeken.example.nl%2Fapi%2Fv1%2Fintegrations%2Fpsd2%2Fcallback");
  EXPECT_EQ(w.text("SELECT status FROM psd2_consents"), "active");
  const std::string stored = w.text("SELECT external_consent_id FROM psd2_consents");
  EXPECT_EQ(stored.find("tok-geheim"), std::string::npos);
  EXPECT_EQ(integrations::open_consent_token(w.api.integrations().master_key, consent, stored), "tok-geheim-123");
  // The sealed token is bound to its consent id. Under another id it does not open, so a value
  // copied to another row yields nothing.
  EXPECT_EQ(integrations::open_consent_token(w.api.integrations().master_key, "psd2_other", stored), std::nullopt);
  const auto expires = core::parse_rfc3339(w.text("SELECT expires_at FROM psd2_consents"));
  const auto updated = core::parse_rfc3339(w.text("SELECT updated_at FROM psd2_consents"));
  ASSERT_TRUE(expires && updated);
  // Ninety days of 86400 seconds, counted from the update; the 60 seconds of the token's
  // expires_in play no part.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*expires - *updated).count(), 7776000);

  // A state serves one return.
  const std::string after = w.state();
  EXPECT_EQ(callback("state=" + state + "&code=again").header("location"),
            "/integraties.html?psd2=error.psd2.unknown_state");
  EXPECT_EQ(w.state(), after);
}

TEST_F(ConsentTest, CallbackOutcomes) {
  const std::string id = tink();
  // Starts a fresh consent for each case, because a state is used up by its first return. The
  // table therefore gathers several rows, and the checks select by state.
  const auto state_of = [&] { return query_value(body_of(start(id))["authorize_url"], "state"); };
  // An error parameter decides the outcome even when it is empty or a code comes with it. An empty
  // code counts the same as none.
  struct Case {
    std::string query_tail;
    std::string key;
    std::string error;  // the consent's stored error
  } cases[] = {{"&error=access_denied&code=x", "error.psd2.consent_failed", "access_denied"},
               {"&error=", "error.psd2.consent_failed", ""},
               {"&code=", "error.psd2.no_code", "no_code_in_callback"},
               {"", "error.psd2.no_code", "no_code_in_callback"}};
  for (const auto& c : cases) {
    const std::string state = state_of();
    const auto r = callback("state=" + state + c.query_tail);
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.header("location"), "/integraties.html?psd2=" + c.key) << c.query_tail;
    // Concatenating NULL gives NULL in SQL, so an empty error has to be stored as an empty string
    // for "failed:" to come out.
    EXPECT_EQ(w.text("SELECT status || ':' || error FROM psd2_consents WHERE state = '" + state + "'"),
              "failed:" + c.error);
  }
  // The aggregator refuses the code.
  answer(400, R"({"error":"invalid_grant"})");
  const std::string state = state_of();
  EXPECT_EQ(callback("state=" + state + "&code=x").header("location"),
            "/integraties.html?psd2=error.psd2.token_exchange_failed");
  EXPECT_EQ(w.text("SELECT error FROM psd2_consents WHERE state = '" + state + "'"), "token_exchange_failed");

  const std::string before = w.state();
  // A well-formed state nobody was given, one with a quote and SQL in it, and an empty one are all
  // simply unknown. Only a query without the parameter fails to parse, and gets a 400 instead of a
  // redirect.
  for (const std::string q : std::vector<std::string>{"state=" + std::string(64, 'f') + "&code=x", "state=%27%20OR%201%3D1&code=x", "state="}) {
    EXPECT_EQ(callback(q).header("location"), "/integraties.html?psd2=error.psd2.unknown_state") << q;
  }
  const auto missing = callback("code=x");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body.rfind("Failed to deserialize query string: ", 0), 0u);
  EXPECT_EQ(w.state(), before);
}

TEST_F(ConsentTest, YapilyReturnsWithItsState) {
  // The colon in the secret matters for Basic authentication, where only the first colon separates
  // the id from the secret. The redirect address has a query of its own, so the state must be
  // joined to it with an ampersand.
  const std::string id = add("yapily", {{"application_id", "app"}, {"application_secret", "s:ec"}},
                             {{"redirect_uri", "https://boeken.example.nl/cb?x=1"}});
  // Must be in place before the start, which already asks Yapily for the authorisation.
  answer(200, R"({"data":{"id":"req-9","authorisationUrl":"https://bank.example/auth?r=9"}})");
  const auto r = start(id);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body_of(r)["authorize_url"], "https://bank.example/auth?r=9");
  ASSERT_EQ(fake.requests().size(), 1u);
  const auto sent = Json::parse(fake.requests()[0].body);
  EXPECT_EQ(sent["institutionId"], "NL BANK/1");
  const std::string state = w.text("SELECT state FROM psd2_consents");
  EXPECT_EQ(sent["callback"], "https://boeken.example.nl/cb?x=1&state=" + state);
  EXPECT_EQ(fake.requests()[0].header("Authorization"), "Basic YXBwOnM6ZWM=");
  const std::string consent = body_of(r)["consent_id"];
  EXPECT_EQ(integrations::open_consent_token(w.api.integrations().master_key, consent,
                                             w.text("SELECT external_consent_id FROM psd2_consents")),
            "req-9");

  // The code of the return is itself kept as the token, sealed under the same consent id, and
  // replaces the req-9 stored at the start.
  EXPECT_EQ(callback("state=" + state + "&code=consent-token").header("location"),
            "/integraties.html?psd2=integrations.psd2.consent_active");
  EXPECT_EQ(integrations::open_consent_token(w.api.integrations().master_key, consent,
                                             w.text("SELECT external_consent_id FROM psd2_consents")),
            "consent-token");
}

}  // namespace
}  // namespace morvinta::integrations_test
