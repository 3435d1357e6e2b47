// A company's base currency is the unit of its books: POST /settings of
// base_currency, for a company or for the installation, is refused naming
// the company while a company that takes that base holds bookings, and
// taken where none does or where it changes no base. A refusal leaves the
// stored value as it was.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "support/auth_world.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::json;

TEST(BaseCurrencySetting, ABaseChangesOnlyWhereNoCompanyTakingItHoldsBookings) {
  AuthWorld auth;
  auth.api().add_companies_with_groups({"acme", "beta", "gamma"});
  const auto stored = [&](const std::string& company) {
    return auth.text("SELECT COALESCE(MAX(value), '-') FROM settings WHERE company_id = ? AND key = 'base_currency'",
                     {company});
  };
  int booked = 0;
  const auto book = [&](const std::string& company) {
    auth.api().exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                    "date) VALUES ('" + company + "', " + std::to_string(++booked) +
                    ", 'MEMO', 'Inbreng', 1, 2026, '2026-01-05')");
  };
  struct Step {
    std::string name;
    std::string books;  // a company that books first, "" for none
    std::string company, value;
    std::string refused_naming;  // the company the refusal names; "" where taken
    std::string after;           // the value stored for `company` afterwards
  };
  const std::vector<Step> steps{
      {"a company without bookings takes its own", "", "acme", "GBP", "", "GBP"},
      {"again, to another", "", "acme", "usd", "", "USD"},
      {"a company with bookings keeps its base", "acme", "acme", "GBP", "acme", "USD"},
      {"its base set again as it is", "", "acme", "USD", "", "USD"},
      {"the installation's, while no company on it holds bookings", "", "default", "CHF", "", "CHF"},
      {"the installation's, while a company on it holds bookings", "beta", "default", "EUR", "beta", "CHF"},
      {"that company's own base set as it stands", "", "beta", "CHF", "", "CHF"},
      {"the installation's, now that it takes its own", "", "default", "EUR", "", "EUR"},
      {"a company on the installation's without bookings takes another", "", "gamma", "GBP", "", "GBP"},
      {"a company's own base back to the installation's under bookings", "", "acme", "EUR", "acme", "USD"},
      {"the installation's, while the installation's own company holds bookings", "default", "default", "USD",
       "default", "EUR"},
      {"the installation's set again as it is", "", "default", "EUR", "", "EUR"},
  };
  const auto admin = auth.admin_session();
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    if (!s.books.empty()) book(s.books);
    const std::string before = auth.api().database();
    const auto r = auth.client().post_json("/api/v1/settings/",
                                           {{"company_id", s.company}, {"key", "base_currency"}, {"value", s.value}},
                                           admin);
    if (s.refused_naming.empty()) {
      EXPECT_EQ(r.status, 200) << r.body;
    } else {
      EXPECT_EQ(r.status, 400) << r.body;
      const std::string error = r.json().value("error", "");
      EXPECT_EQ(error.rfind("Company " + s.refused_naming + " ", 0), 0u) << error;
      EXPECT_NE(error.find("cannot change to " + s.value), std::string::npos) << error;
      EXPECT_EQ(auth.api().database(), before);
    }
    EXPECT_EQ(stored(s.company), s.after);
  }
  // The reads follow the stored values: acme its own, beta its own, gamma
  // its own, the installation EUR.
  for (const auto& [company, base] :
       std::vector<std::pair<std::string, std::string>>{{"acme", "USD"}, {"beta", "CHF"}, {"gamma", "GBP"}}) {
    const auto read = auth.client().get("/api/v1/settings/?key=base_currency&company_id=" + company, admin);
    EXPECT_EQ(read.json()["value"], base) << read.body;
  }
}

// Seeded random runs of bookings and base settings, for companies and the
// installation: a company's base, once it holds bookings, is the base it
// had at its first booking, whatever is asked; and a request is refused
// exactly where it would change the base of a company holding bookings.
TEST(BaseCurrencySetting, ACompanysBaseNeverMovesUnderItsBookings) {
  const std::vector<std::string> companies{"default", "acme", "beta", "gamma"};
  const std::vector<std::string> currencies{"EUR", "USD", "GBP"};
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    AuthWorld auth;
    auth.api().add_companies_with_groups({"acme", "beta", "gamma"});
    const auto admin = auth.admin_session();
    std::mt19937 rng(seed);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng)); };
    // The model: each company's own setting ("" for none) and whether it books.
    std::map<std::string, std::string> own{{"default", "EUR"}};
    std::map<std::string, std::string> base_at_first_booking;
    const auto base_of = [&](const std::string& c) {
      const auto it = own.find(c);
      return it != own.end() && !it->second.empty() ? it->second : own["default"];
    };
    int booked = 0;
    for (int step = 0; step < 30; ++step) {
      const std::string company = companies[pick(companies.size())];
      if (pick(3) == 0) {
        auth.api().exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                        "fiscal_year, date) VALUES ('" + company + "', " + std::to_string(++booked) +
                        ", 'MEMO', 'Inbreng', 1, 2026, '2026-01-05')");
        base_at_first_booking.emplace(company, base_of(company));
        continue;
      }
      const std::string value = currencies[pick(currencies.size())];
      // Refused where some company holding bookings would take another base.
      auto after = own;
      after[company] = value;
      bool moves = false;
      for (const auto& [holder, first] : base_at_first_booking) {
        const auto it = after.find(holder);
        const std::string then = it != after.end() && !it->second.empty() ? it->second : after["default"];
        moves = moves || then != first;
      }
      const auto r = auth.client().post_json("/api/v1/settings/",
                                             {{"company_id", company}, {"key", "base_currency"}, {"value", value}},
                                             admin);
      EXPECT_EQ(r.status, moves ? 400 : 200) << company << " " << value << ": " << r.body;
      if (!moves) own = after;
      for (const auto& [holder, first] : base_at_first_booking) {
        const auto read = auth.client().get("/api/v1/settings/?key=base_currency&company_id=" + holder, admin);
        EXPECT_EQ(read.json()["value"], first) << holder << " after " << company << " " << value;
      }
    }
  }
}
