// The settings routes through a real server: lists that never show a
// secret, who may save which key, secrets stored sealed, and the version.
#include <gtest/gtest.h>

#include "support/auth_world.hpp"
#include "storage-sqlite/secret_settings.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

namespace {

// Each test builds its own world around one AuthWorld. The clerk is a bookkeeper in both "acme"
// and "default", so a refusal there is about permissions and not about a missing membership. The
// field holds a user, not a session: tests turn it into headers with session_of and pass those to
// save or get.
struct SettingsRoutesWorld {
  AuthWorld auth;
  std::string clerk;
  SettingsRoutesWorld() {
    auth.api().add_companies_with_groups({"acme"});
    clerk = auth.add_user("clerk", "Welkom123!", {{"acme", "Boekhouder"}, {"default", "Boekhouder"}}, {"acme", "default"});
  }
  // The body goes out unchanged. When it names no company the setting lands under "default", which
  // the installation key test relies on when it reads the row back.
  HttpResult save(const Json& body, const HeaderList& who) {
    return auth.client().post_json("/api/v1/settings/", body, who);
  }
  HttpResult get(const std::string& target, const HeaderList& who) { return auth.client().get(target, who); }
};

}  // namespace

TEST(SettingsRoutes, ListsAndReadsWithoutSecrets) {
  SettingsRoutesWorld w;
  const auto admin = w.auth.admin_session();
  // A real password is stored first, so that the blank value read back shows masking and not
  // merely an absent setting.
  ASSERT_EQ(w.save({{"key", "smtp_password"}, {"value", "hunter2"}}, admin).status, 200);
  ASSERT_EQ(w.save({{"company_id", "acme"}, {"key", "default_currency"}, {"value", "USD"}}, admin).status, 200);

  const auto one = w.get("/api/v1/settings/get?key=smtp_password", admin);
  // The extra parentheses keep the commas inside the braces from being taken as separators between
  // macro arguments.
  EXPECT_EQ(one.json(), (Json{{"key", "smtp_password"}, {"value", ""}}));
  EXPECT_EQ(w.get("/api/v1/settings/get", admin).json(), (Json{{"key", ""}, {"value", ""}}));

  const auto list = w.get("/api/v1/settings/?company_id=acme", admin).json();
  std::string previous;
  bool saw_currency = false;
  for (const auto& item : list["items"]) {
    const std::string key = item["key"];
    // The strict comparison checks two things at once: the keys are sorted, and no key appears
    // twice, even when both "default" and "acme" have a value for it.
    EXPECT_LT(previous, key);
    previous = key;
    if (storage::is_secret_setting_key(key)) EXPECT_EQ(item["value"], "") << key;
    if (key == "default_currency") {
      EXPECT_EQ(item["value"], "USD");
      EXPECT_FALSE(item["description"].is_null());  // the default's description shows through
      saw_currency = true;
    }
  }
  // Without this flag an empty list, or one lacking the currency, would skip the checks in the
  // loop and still pass.
  EXPECT_TRUE(saw_currency);
  // With a key in the query, the same route answers a single setting instead of a list of items.
  EXPECT_EQ(w.get("/api/v1/settings/?key=default_currency&company_id=acme", admin).json()["value"], "USD");
  // A repeated key is refused outright; the route does not pick one of the two.
  EXPECT_EQ(w.get("/api/v1/settings/?key=a&key=b", admin).status, 400);
  // No session is sent here: the version can be read without logging in.
  EXPECT_EQ(w.auth.client().get("/api/v1/settings/version").json(), (Json{{"current", "0.95.38"}}));
}

// Every setting of "default" is the installation's: only its administrator
// writes one.
TEST(SettingsRoutes, InstallationKeysNeedTheAdminAndSystemKeysNobody) {
  SettingsRoutesWorld w;
  const auto clerk = w.auth.session_of(w.clerk);
  const auto admin = w.auth.admin_session();
  // The admin flag picks the session that saves. An empty error means that no message is compared,
  // as in the one case that succeeds.
  struct Case {
    std::string key;
    bool admin;
    int status;
    std::string error;
  };
  // The clerk is refused even for default_currency, a key the same role may save in "acme",
  // because these saves go to "default". The last three keys are refused to the administrator as
  // well, with a different error.
  const Case cases[] = {
      {"smtp_host", false, 400, "error.permission_denied"},
      {"notification_email", false, 400, "error.permission_denied"},
      {"update_check_url", false, 400, "error.permission_denied"},
      {"session_duration_hours", false, 400, "error.permission_denied"},
      {"default_currency", false, 400, "error.permission_denied"},
      {"smtp_host", true, 200, ""},
      {"monitor.last_backup_at", true, 400, "error.settings.reserved_key"},
      {"integrations_master_key", true, 400, "error.settings.reserved_key"},
      {"weekly_summary_last_sent_at", true, 400, "error.settings.reserved_key"},
  };
  for (const auto& c : cases) {
    // The old value is read afresh for each case, since the successful smtp_host save changes the
    // table midway. A refused save must leave exactly this value behind.
    const std::string before = w.auth.text("SELECT value FROM settings WHERE company_id = 'default' AND key = ?",
                                           {c.key});
    const auto r = w.save({{"key", c.key}, {"value", "x"}}, c.admin ? admin : clerk);
    EXPECT_EQ(r.status, c.status) << c.key;
    if (!c.error.empty()) EXPECT_EQ(r.json()["error"], c.error) << c.key;
    const std::string after = w.auth.text("SELECT value FROM settings WHERE company_id = 'default' AND key = ?",
                                          {c.key});
    if (c.status == 200) {
      EXPECT_EQ(after, "x") << c.key;
    } else {
      EXPECT_EQ(after, before) << c.key;
    }
  }
  // Another company's settings are out of reach.
  const auto other = w.auth.add_user("outsider", "Welkom123!", {{"acme", "Readonly"}}, {"acme"});
  EXPECT_EQ(w.save({{"company_id", "default"}, {"key", "default_currency"}, {"value", "x"}}, w.auth.session_of(other))
                .status,
            403);
}

// A company's own settings: whoever may change something there saves them,
// those who may only look (Readonly, the client portal's Klant) save none,
// and the installation keys stay with the administrator.
TEST(SettingsRoutes, CompanyKeysNeedAWriteKeyInThatCompany) {
  SettingsRoutesWorld w;
  const auto clerk = w.auth.session_of(w.clerk);
  const auto reader = w.auth.session_of(w.auth.add_user("reader", "Welkom123!", {{"acme", "Readonly"}}, {"acme"}));
  const auto client = w.auth.session_of(w.auth.add_user("client", "Welkom123!", {{"acme", "Klant"}}, {"acme"}));
  struct Case {
    std::string who;
    std::string key;
    int status;
  };
  // The same key gets three answers: 200 for the bookkeeper, 403 for Readonly and 400 for Klant.
  // The last case shows that a write permission in "acme" does not extend to an installation key.
  const Case cases[] = {
      {"clerk", "default_currency", 200},
      {"reader", "default_currency", 403},
      {"client", "default_currency", 400},
      {"clerk", "smtp_host", 403},
  };
  for (const auto& c : cases) {
    // Any name other than "clerk" or "reader" falls through to the client's session. A new user
    // needs a branch here and another where the value is chosen.
    const auto& who = c.who == "clerk" ? clerk : c.who == "reader" ? reader : client;
    // MAX over no rows gives NULL, which COALESCE turns into an empty text. The query thus returns
    // one row even when "acme" has no such setting.
    const std::string before =
        w.auth.text("SELECT COALESCE(MAX(value), '') FROM settings WHERE company_id = 'acme' AND key = ?", {c.key});
    // A currency of each one's own, so that the stored value says who saved it.
    const std::string value = c.who == "clerk" ? "USD" : c.who == "reader" ? "GBP" : "CHF";
    const auto r = w.save({{"company_id", "acme"}, {"key", c.key}, {"value", value}}, who);
    EXPECT_EQ(r.status, c.status) << c.who << " " << c.key << ": " << r.body;
    const std::string after =
        w.auth.text("SELECT COALESCE(MAX(value), '') FROM settings WHERE company_id = 'acme' AND key = ?", {c.key});
    // The clerk's case runs first and stores "USD", so that is the earlier value for the next two.
    // Had the reader's save slipped through, "GBP" would stand here.
    EXPECT_EQ(after, c.status == 200 ? value : before) << c.who << " " << c.key;
  }
}

TEST(SettingsRoutes, SecretsAreStoredSealedAndReadBack) {
  SettingsRoutesWorld w;
  const auto admin = w.auth.admin_session();
  // The company id is padded on purpose. The next query finds the row under the bare 'acme', which
  // shows that the route trims it before saving.
  ASSERT_EQ(w.save({{"company_id", " acme "}, {"key", "kvk_api_key"}, {"value", "k-123"}}, admin).status, 200);
  // Reading the column directly goes round the masking of the routes and shows what the database
  // really holds.
  const std::string stored = w.auth.text("SELECT value FROM settings WHERE company_id = 'acme' AND key = 'kvk_api_key'");
  // rfind with position 0 can match only at the very start, so this is a prefix test that does not
  // search the rest of the text.
  EXPECT_EQ(stored.rfind("sealed:v1:", 0), 0u);
  EXPECT_EQ(stored.find("k-123"), std::string::npos);
  // The storage function opens the seal and gives back the plain value, which the settings list
  // and reads keep hidden.
  EXPECT_EQ(storage::get_secret_setting(w.auth.api().pool(), "acme", "kvk_api_key"), "k-123");
  // A sealed row copied to another company does not open there.
  w.auth.api().exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('default', 'kvk_api_key', '" +
                    stored + "')");
  // The sealed text is the same, byte for byte, and only the company differs. The seal is
  // therefore tied to its company, and a value that does not open is read as empty instead of
  // raising an error.
  EXPECT_EQ(storage::get_secret_setting(w.auth.api().pool(), "default", "kvk_api_key"), "");
  // An empty value clears the secret.
  ASSERT_EQ(w.save({{"company_id", "acme"}, {"key", "kvk_api_key"}, {"value", ""}}, admin).status, 200);
  // Clearing leaves a row with an empty column and not a sealed empty text, so the raw value can
  // be compared directly.
  EXPECT_EQ(w.auth.text("SELECT value FROM settings WHERE company_id = 'acme' AND key = 'kvk_api_key'"), "");
  // A description left out is stored as NULL.
  EXPECT_EQ(w.auth.count("SELECT COUNT(*) FROM settings WHERE company_id = 'acme' AND key = 'kvk_api_key' "
                         "AND description IS NULL"),
            1);
}

TEST(SettingsRoutes, CountryProfileOfTheStoredCode) {
  SettingsRoutesWorld w;
  const auto admin = w.auth.admin_session();
  // The active code is the stored text in capitals, with its spaces kept; code is what the profile
  // makes of it. So " nl" gives " NL" and "NL", and "uk" gives "UK" but the profile code "GB".
  // "se" keeps its own code while the other columns fall back to the generic profile.
  struct Case {
    std::string stored, active, code, currency, preset;
    std::size_t forms;
  };
  const Case cases[] = {
      {"", "", "", "EUR", "generic", 0},       {"uk", "UK", "GB", "GBP", "uk_generic", 5},
      {" nl", " NL", "NL", "EUR", "nl_decimaalstelsel", 9}, {"se", "SE", "SE", "EUR", "generic", 0},
  };
  // This runs before the loop stores anything, because it checks the answer for a company without
  // a country code of its own.
  EXPECT_EQ(w.get("/api/v1/settings/country-profile?company_id=acme", admin).json()["active_country_code"], "NL");
  for (const auto& c : cases) {
    w.auth.set_setting("country_code", c.stored, "acme");
    const auto r = w.get("/api/v1/settings/country-profile?company_id=acme", admin).json();
    EXPECT_EQ(r["company_id"], "acme");
    EXPECT_EQ(r["active_country_code"], c.active) << c.stored;
    EXPECT_EQ(r["profile"]["country_code"], c.code) << c.stored;
    // The name may be missing only when the code is missing too: "se" falls back to the generic
    // profile but must still carry a name.
    EXPECT_EQ(r["profile"]["country_name"].get<std::string>().empty(), c.code.empty());
    EXPECT_EQ(r["profile"]["currency"], c.currency);
    EXPECT_EQ(r["profile"]["account_code_preset"], c.preset);
    EXPECT_EQ(r["profile"]["legal_forms"].size(), c.forms);
    // The list on offer does not depend on the stored code, so its length and first entry are the
    // same for each case.
    EXPECT_EQ(r["available"].size(), 6u);
    EXPECT_EQ(r["available"][0], (Json{{"code", "NL"}, {"name", "Nederland"}, {"status", "production"}}));
  }
}

TEST(SettingsRoutes, TestMailGoesThroughTheSenderForTheAdministratorOnly) {
  SettingsRoutesWorld w;
  const auto admin = w.auth.admin_session();
  EXPECT_EQ(w.auth.client().post_json("/api/v1/settings/send-test-email", {{"to", "x@example.test"}},
                                      w.auth.session_of(w.clerk)).status,
            403);
  // An absent, a null and an empty address must all meet the same refusal, before any attempt to
  // send.
  for (const Json& body : {Json::object(), Json{{"to", nullptr}}, Json{{"to", ""}}}) {
    const auto r = w.auth.client().post_json("/api/v1/settings/send-test-email", body, admin);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json()["error"], "Email address is required");
  }
  // With a valid address the request gets past the check and reaches the sender. This world has no
  // mail host configured, so the sender's own refusal is the proof, and no mail goes out.
  const auto r = w.auth.client().post_json("/api/v1/settings/send-test-email", {{"to", "x@example.test"}}, admin);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_key(r), "error.email_send_failed");
  EXPECT_EQ(r.json()["error_params"]["reason"], "Email not configured (smtp_host is empty)");
}

// The currency and country settings are kept as the codes files carry.
TEST(SettingsRoutes, CurrencyAndCountryKeysHoldCodes) {
  SettingsRoutesWorld w;
  const auto admin = w.auth.admin_session();
  struct Case {
    std::string key, value;
    int status;
    std::string stored;  // or the refusal
  };
  // Accepted values are trimmed and put in capitals, so " eur" is stored as "EUR". A refusal
  // quotes the value as it was sent, and being text is not enough: "euro" has four letters and is
  // no currency code.
  const Case cases[] = {
      {"default_currency", " eur", 200, "EUR"},
      {"base_currency", "usd", 200, "USD"},
      {"country_code", "be", 200, "BE"},
      {"default_currency", "euro", 400, "default_currency 'euro' is not an ISO 4217 currency code"},
      {"base_currency", "", 400, "base_currency '' is not an ISO 4217 currency code"},
      {"country_code", "Nederland", 400, "country_code 'Nederland' is not an ISO 3166-1 alpha-2 country code"},
  };
  for (const auto& c : cases) {
    // By the time "euro" is tried, the first case has stored "EUR". That is the earlier value
    // which must survive the refusal.
    const std::string before =
        w.auth.text("SELECT COALESCE(MAX(value), '') FROM settings WHERE company_id = 'acme' AND key = ?", {c.key});
    const auto r = w.save({{"company_id", "acme"}, {"key", c.key}, {"value", c.value}}, admin);
    EXPECT_EQ(r.status, c.status) << c.key << " " << c.value << ": " << r.body;
    const std::string after =
        w.auth.text("SELECT COALESCE(MAX(value), '') FROM settings WHERE company_id = 'acme' AND key = ?", {c.key});
    if (c.status == 200) {
      EXPECT_EQ(after, c.stored) << c.key << " " << c.value;
    } else {
      EXPECT_EQ(r.json()["error"], c.stored);
      EXPECT_EQ(after, before) << c.key << " " << c.value;
    }
  }
}
