// How the payroll and bank-data providers fail, one table over all of them:
// the answer's key, the run row, the cursor kept, and a log that holds the
// cut body but never a credential.
#include <gtest/gtest.h>

#include <chrono>

#include "provider_world.hpp"

namespace morvinta::integrations_test {
namespace {

using harness::FakeAnswer;
using harness::FakeProvider;

// What one provider needs to be created, plus the credential value the test later searches for in
// the log. Here `secret` repeats a value from `credentials`; if the two drift apart, the search
// would look for text that was never sent.
struct ProviderSetup {
  std::string provider;
  Json credentials;
  Json config;
  std::string secret;  // a credential that must never show
};

// Any name not matched above the last line gets Yapily's setup, so a new provider needs its own
// branch. Each secret must contain the word SECRET, because the last query of the sync test
// searches the run rows for that word rather than for `secret` itself.
ProviderSetup setup_of(const std::string& provider) {
  if (provider == "nmbrs") {
    return {provider, {{"username", "u@x.nl"}, {"token", "NMBRS-SECRET"}}, {{"company_id", "7"}}, "NMBRS-SECRET"};
  }
  if (provider == "loket") {
    return {provider, {{"api_key", "LOKET-SECRET"}}, {{"salary_administration_id", "7"}}, "LOKET-SECRET"};
  }
  if (provider == "employes") {
    return {provider, {{"api_key", "EMPLOYES-SECRET"}}, {{"company_id", "7"}}, "EMPLOYES-SECRET"};
  }
  // Neither bank provider needs config. The empty braces make a null Json, which turns into an
  // object when `ProviderWorld::add` writes "mock_base_url" into it.
  if (provider == "tink") return {provider, {{"client_id", "c"}, {"client_secret", "TINK-SECRET"}}, {}, "TINK-SECRET"};
  return {provider, {{"application_id", "a"}, {"application_secret", "YAPILY-SECRET"}}, {}, "YAPILY-SECRET"};
}

// Nmbrs is answered in XML with a tag that is never closed, the others in JSON that stops inside
// an array. The failure must therefore come from reading the body, not from the status.
FakeAnswer malformed(const std::string& provider) {
  if (provider == "nmbrs") return FakeProvider::status(200, "<Journal><GrossWages>1</Journal>");
  return FakeProvider::json("{\"transactions\": [");
}

// The delay of 1500 ms must stay above the one-second limit that `MockProviderEnvironment` sets.
// The body is valid JSON, so only the lateness can make the request fail.
FakeAnswer slow() {
  FakeAnswer answer = FakeProvider::json("{}");
  answer.delay = std::chrono::milliseconds(1500);
  return answer;
}

class ProviderErrors : public ::testing::TestWithParam<std::string> {
 protected:
  ProviderWorld p;
};

// Runs all five failures in turn on the same integration, so the cursor has to survive every one
// of them and not just the first.
TEST_P(ProviderErrors, EachFailureEndsTheSyncWithItsKeyAndKeepsTheCursor) {
  const std::string provider = GetParam();
  const ProviderSetup s = setup_of(provider);
  const std::string id = p.add(provider, s.credentials, s.config);
  // The payroll providers start from a stored month. The bank providers need a consent instead:
  // without one a sync ends with status 200 and a note before any request is made, and no failure
  // would be reached.
  const bool payroll = provider != "tink" && provider != "yapily";
  if (payroll) p.set_cursor(id, "2025-05");
  else p.add_consent(id, provider, "BANK", "CONSENT-TOKEN");
  // No cursor is set for the bank providers, so the loop compares with what was read here rather
  // than with a fixed month.
  const std::string cursor_before = p.cursor(id);

  // A 401 during a sync gives the general provider key, unlike in the connection test below. Only
  // the timeout counts as a network error.
  const struct {
    const char* shape;
    FakeAnswer answer;
    const char* key;
  } rows[] = {
      {"401", FakeProvider::status(401, R"j({"error":"unauthorized"})j"), "error.integrations.provider"},
      {"429", FakeProvider::too_many_requests(30), "error.integrations.provider"},
      {"500", FakeProvider::server_error_300(), "error.integrations.provider"},
      {"malformed", malformed(provider), "error.integrations.provider"},
      {"slow", slow(), "error.integrations.network"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(provider + " " + row.shape);
    p.fake.answer_all(row.answer);
    const auto r = p.sync(id);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(error_key(r), row.key);
    // Runs of this quick loop can share a `started_at`, so rowid breaks the tie in favour of the
    // row inserted last.
    EXPECT_EQ(p.w.text("SELECT error FROM integration_runs ORDER BY started_at DESC, rowid DESC LIMIT 1"), row.key);
    EXPECT_EQ(p.w.text("SELECT last_sync_status || ' ' || last_sync_error FROM integrations"),
              std::string("error ") + row.key);
    EXPECT_EQ(p.cursor(id), cursor_before);
  }
  EXPECT_EQ(p.w.count("SELECT COUNT(*) FROM integration_events"), 0);
  EXPECT_EQ(p.w.count("SELECT COUNT(*) FROM bank_staging_lines"), 0);

  const std::string log = p.log();
  EXPECT_NE(log.find("Retry-After: 30"), std::string::npos);
  // This and the next check fix the cut from both sides: 200 characters followed by an ellipsis
  // must be there, and a run of 201 must not.
  EXPECT_NE(log.find(" returned 500 Internal Server Error: " + std::string(200, 'x') + "\u2026"), std::string::npos);
  EXPECT_EQ(log.find(std::string(201, 'x')), std::string::npos);
  EXPECT_EQ(log.find(s.secret), std::string::npos);
  EXPECT_EQ(log.find("CONSENT-TOKEN"), std::string::npos);
  EXPECT_EQ(p.w.count("SELECT COUNT(*) FROM integration_runs WHERE IFNULL(error, '') LIKE '%SECRET%'"), 0);
}

INSTANTIATE_TEST_SUITE_P(PayrollAndBankData, ProviderErrors,
                         ::testing::Values("nmbrs", "loket", "employes", "tink", "yapily"));

// Only a 401 means that the key was refused; 403, 404 and 500 keep the general provider key. Each
// row adds another integration to the same world, so the result is read from the response and not
// from a table.
TEST(ProviderTestErrors, ARefusedKeyInTheConnectionTestIsInvalidCredentials) {
  ProviderWorld p;
  const struct {
    std::string provider;
    FakeAnswer answer;
    std::string key;
  } rows[] = {
      {"nmbrs", FakeProvider::status(401), "error.integrations.invalid_credentials"},
      {"loket", FakeProvider::status(401), "error.integrations.invalid_credentials"},
      {"employes", FakeProvider::status(401), "error.integrations.invalid_credentials"},
      {"yapily", FakeProvider::status(401), "error.integrations.invalid_credentials"},
      {"employes", FakeProvider::status(404), "error.integrations.provider"},
      {"loket", FakeProvider::status(403), "error.integrations.provider"},
      {"yapily", FakeProvider::server_error_300(), "error.integrations.provider"},
      {"nmbrs", slow(), "error.integrations.network"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider + " " + std::to_string(row.answer.status));
    const ProviderSetup s = setup_of(row.provider);
    const std::string id = p.add(row.provider, s.credentials, s.config);
    p.fake.answer_all(row.answer);
    const auto r = p.test(id);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(error_key(r), row.key);
  }
  // Tink's test only checks that both credentials are there: no request.
  p.fake.clear_requests();
  const std::string tink = p.add("tink", {{"client_id", "c"}, {"client_secret", "s"}});
  EXPECT_EQ(p.test(tink).status, 200);
  const std::string half = p.add("tink", {{"client_id", "c"}, {"client_secret", ""}});
  EXPECT_EQ(error_key(p.test(half)), "error.integrations.invalid_credentials");
  // Holds only because the recorded requests were cleared after the loop, whose rows do reach the
  // fake.
  EXPECT_TRUE(p.fake.requests().empty());
}

}  // namespace
}  // namespace morvinta::integrations_test
