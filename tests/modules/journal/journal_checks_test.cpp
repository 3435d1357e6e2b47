// The switches of the booking checks, and their place in the booking answer.
#include <gtest/gtest.h>

#include "modules/checks/booking_checks.hpp"
#include "journal_world_test.hpp"

using namespace morvinta;
using namespace morvinta::journal_test;

TEST(JournalChecks, SettingWords) {
  // Each row is text, fallback, expected. For the recognised words the fallback is the opposite of
  // the expected value, so a parser that merely handed back the fallback would fail. The
  // unrecognised texts expect whatever fallback was passed in.
  const std::vector<std::tuple<std::string, bool, bool>> cases{
      {"1", false, true},     {"on", false, true},   {" YES ", false, true}, {"True", false, true},
      {"0", true, false},     {"off", true, false},  {"No", true, false},    {"\tFALSE\n", true, false},
      {"", true, true},       {"", false, false},    {"enabled", true, true}, {"nee", false, false},
  };
  for (const auto& [text, fallback, expected] : cases) {
    EXPECT_EQ(checks::parse_bool_setting(text, fallback), expected) << "'" << text << "'";
  }
}

TEST(JournalChecks, EnabledChecksInTheirOrder) {
  const auto names = [](const checks::CheckSettings& s) {
    std::vector<std::string> out;
    for (const auto& c : checks::enabled_checks(s)) out.emplace_back(c->name());
    return out;
  };
  EXPECT_EQ(names({}), (std::vector<std::string>{"duplicate_invoice", "private_account", "vat_rate_consistency",
                                                 "outlier_amount"}));
  // The values are positional: the master switch first, then one switch per check. With the second
  // and fourth off, two checks remain, in the same relative order as in the full list.
  EXPECT_EQ(names({true, false, true, false, true}),
            (std::vector<std::string>{"private_account", "outlier_amount"}));
  EXPECT_TRUE(names({false, true, true, true, true}).empty());
}

TEST(JournalChecks, SettingsOfTheCompanyElseDefault) {
  BooksWorld w;
  // Company beta gets no row of its own, and acme's word differs from default's. An unreadable
  // acme word therefore yields on, although the default company says off.
  w.exec("INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('default', 'checks_enabled', 'off'), "
         "('acme', 'checks_enabled', 'ja'), ('acme', 'checks_private_account_enabled', '0')");
  EXPECT_FALSE(checks::load_check_settings(w.api().pool(), "default").checks_enabled);
  EXPECT_FALSE(checks::load_check_settings(w.api().pool(), "beta").checks_enabled);  // falls back to default
  const auto acme = checks::load_check_settings(w.api().pool(), "acme");
  EXPECT_TRUE(acme.checks_enabled);  // a word that is none of the eight: on
  EXPECT_FALSE(acme.private_account);
  // Neither company has a row for this switch, so it keeps its built-in value.
  EXPECT_TRUE(acme.outlier_amount);
  // Whatever the switches, the answer carries the findings as a list.
  const auto r = body_of(w.post("/api/v1/journals/book", simple_booking("acme", "2025-03-14", "1.00")));
  EXPECT_EQ(r["warnings"], Json::array());
}
