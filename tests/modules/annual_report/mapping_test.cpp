// Placing ledger accounts in report sections: by hand, in bulk, from
// proposals, automatically, and the reclassification proposals.
#include <gtest/gtest.h>

#include "world.hpp"

namespace morvinta::annual_report_test {
namespace {

// Drives the mapping endpoints over HTTP and checks both the answers and the rows they leave in
// the database. Accounts are placed in sections by hand or in bulk, proposed from codes,
// categories and rules, assigned automatically, and proposed for a move by keywords in their
// names. Each test builds its own world and creates sections before accounts are placed in them,
// since a mapping refers to a section by id. The proposals are only read, while the other calls
// change the mappings.
TEST(SectionMappings, AddMovesBulkIsAllOrNothingDeleteTwice) {
  World w;
  const std::int64_t s1 = w.section("acme", "pl_revenue", "Omzet");
  const std::int64_t s2 = w.section("acme", "pl_revenue", "Overige omzet");
  const std::int64_t other = w.section("beta", "pl_revenue", "Omzet");
  // Always acts for acme as the user keeper, so a section of beta must be not found even though
  // its id exists.
  const auto add = [&](std::int64_t section, const std::string& account) {
    return w.send("POST", url("/sections/accounts?company_id=acme"),
                  Json{{"company_id", "acme"}, {"section_id", section}, {"account_id", account}}, w.keeper);
  };
  EXPECT_EQ(w.ok(add(s1, "8000")).dump(), Json({{"status", "added"}, {"section_id", s1}, {"account_id", "8000"}}).dump());
  // An account has one section per company: adding it to the second takes it out of the first, as
  // the two lists below show.
  w.ok(add(s2, "8000"));
  EXPECT_EQ(w.ok(w.get(url("/sections/accounts?company_id=acme&section_id=" + std::to_string(s1)))).dump(), "[]");
  EXPECT_EQ(w.ok(w.get(url("/sections/accounts?company_id=acme&section_id=" + std::to_string(s2)))).dump(),
            Json::array({Json{{"section_id", s2},
                              {"company_id", "acme"},
                              {"account_id", "8000"},
                              {"sub_label", nullptr},
                              {"sort_order", 0}}})
                .dump());
  EXPECT_EQ(add(other, "8100").status, 404);
  // An account id of only spaces counts as missing.
  EXPECT_EQ(error_text(add(s1, "  ")), "account_id is required");

  // The first two items are valid and the third names a section of beta. Applied one by one, they
  // would have moved 8000 to the first section and added 8100 before the refusal; the single row
  // found afterwards shows that neither happened.
  const Json bulk{{"company_id", "acme"},
                  {"mappings", Json::array({Json{{"section_id", s1}, {"account_id", "8000"}},
                                            Json{{"section_id", s1}, {"account_id", "8100"}},
                                            Json{{"section_id", other}, {"account_id", "8200"}}})}};
  const auto refused = w.send("POST", url("/sections/accounts/bulk"), bulk);
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(error_text(refused), "AnnualReportSection '" + std::to_string(other) + "' not found");
  EXPECT_EQ(w.text("SELECT group_concat(section_id || ':' || account_id) FROM annual_report_section_accounts"),
            std::to_string(s2) + ":8000");
  // An item naming another company passes that company's guards too.
  Json foreign = bulk;
  foreign["mappings"] = Json::array({Json{{"section_id", other}, {"company_id", "beta"}, {"account_id", "8200"}}});
  // The query names acme, but the item's own company decides: keeper is refused for beta, while
  // the default user may place the same item.
  EXPECT_EQ(w.send("POST", url("/sections/accounts/bulk?company_id=acme"), foreign, w.keeper).status, 403);
  EXPECT_EQ(w.ok(w.send("POST", url("/sections/accounts/bulk"), foreign)).dump(), R"({"status":"applied","count":1})");

  // A fixed id lets the addresses and the expected message below be written out literally.
  w.api.exec("INSERT INTO annual_report_sections (id, company_id, parent, label) VALUES (12, 'acme', 'pl_revenue', 'x')");
  w.ok(add(12, "8000"));
  EXPECT_EQ(w.ok(w.call("DELETE", url("/sections/accounts/delete?company_id=acme&section_id=12&account_id=8000"))).dump(),
            R"({"status":"removed"})");
  // Deleting what is already gone is an error and not a quiet success.
  const auto twice = w.call("DELETE", url("/sections/accounts/delete?company_id=acme&section_id=12&account_id=8000"));
  EXPECT_EQ(twice.status, 404);
  EXPECT_EQ(error_text(twice), "AnnualReportSectionAccount '12/8000' not found");
  EXPECT_EQ(w.get(url("/sections/accounts/bulk")).status, 405);
}

// Three sources of a proposal, from strong to weak: the RGS code gives high confidence, the
// category medium and a prefix rule low. Each account matches through one of them, so the
// confidence shows which source was used.
TEST(MappingSuggestions, RgsCategoryAndRules) {
  World w;
  w.section("acme", "balance_assets", "LIQUIDE MIDDELEN");
  w.section("acme", "pl_expenses", "Kantoorkosten");
  w.section("acme", "pl_expenses", "Huisvestingskosten");
  // The spaces around the code, and around the category of the next account, must not prevent a
  // match; the reason quotes both without them.
  w.account("acme", "1000", "Kas", "Balance", " BLimKas01 ");
  w.account("acme", "4100", "Diversen", "ProfitLoss", "", " Kantoorkosten ");
  // This account has a code too, but the expected proposal comes from the rule on prefix 40, with
  // low confidence.
  w.account("acme", "4050", "Huur", "ProfitLoss", "bvrd01");
  // Matches nothing and so has no entry at all, which is why three proposals are expected for four
  // accounts.
  w.account("acme", "9999", "Niets", "ProfitLoss");
  // Clears the rules the world came with, so that only the one inserted below can match.
  w.api.exec("DELETE FROM account_suggestion_rules");
  w.api.exec("INSERT INTO account_suggestion_rules (scope, prefix, account_type, section_label, priority) "
             "VALUES ('global', '40', 'any', 'Huisvestingskosten', 0)");
  const auto out = w.ok(w.get(url("/suggest-mappings?company_id=acme")));
  ASSERT_EQ(out.size(), 3u) << out.dump();
  EXPECT_EQ(out["1000"]["confidence"], "high");
  EXPECT_EQ(out["1000"]["section_label"], "LIQUIDE MIDDELEN");
  EXPECT_EQ(out["1000"]["reason"], "RGS BLimKas01 \u2192 LIQUIDE MIDDELEN");
  EXPECT_EQ(out["4100"]["confidence"], "medium");
  EXPECT_EQ(out["4100"]["reason"], "Categorie 'Kantoorkosten'");
  EXPECT_EQ(out["4050"]["confidence"], "low");
  EXPECT_EQ(out["4050"]["reason"], "Prefix '40' \u2192 Huisvestingskosten (global)");
  EXPECT_EQ(out.begin().key(), "1000");
}

TEST(AutoAssign, PlacesUnmappedAccountsOnTheirOwnSide) {
  World w;
  // Without sections there is nothing to assign to, and the call says so instead of reporting zero
  // additions.
  EXPECT_EQ(error_text(w.send("POST", url("/auto-assign-mappings"), Json{{"company_id", "acme"}})),
            "error.annual_report.no_sections");
  w.ok(w.call("POST", url("/apply-template?legal_form=vof&company_id=acme")));
  w.account("acme", "02000", "Inventaris", "Balance");
  w.account("acme", "02100", "Afschrijving inventaris", "Balance");
  w.account("acme", "11000", "Bank", "Balance");
  w.account("acme", "43100", "Huur", "ProfitLoss");
  w.account("acme", "84000", "Rente-inkomsten", "ProfitLoss");
  w.account("acme", "4000", "Kantoor", "ProfitLoss", "WKas01");
  // Six accounts, of which five find a section. The bank account finds none and is counted as no
  // match, so the three counters add up to the number of accounts.
  const auto first = w.send("POST", url("/auto-assign-mappings?company_id=acme"), Json{{"company_id", "acme"}}, w.keeper);
  EXPECT_EQ(first.body, R"({"status":"ok","added":5,"skipped_already_mapped":0,"skipped_no_match":1})");
  const auto section_of = [&](const std::string& account) {
    return w.text("SELECT s.label FROM annual_report_section_accounts sa JOIN annual_report_sections s ON s.id = "
                  "sa.section_id WHERE sa.company_id = 'acme' AND sa.account_id = '" + account + "'");
  };
  EXPECT_EQ(section_of("02100"), "Materiele vaste activa");
  EXPECT_EQ(section_of("43100"), "Huisvestingskosten");
  EXPECT_EQ(section_of("4000"), "Kantoorkosten");
  EXPECT_EQ(section_of("84000"), "Netto-omzet");
  // No row gives an empty text, so this checks that the bank account was left unplaced.
  EXPECT_EQ(section_of("11000"), "");
  // A second run adds nothing: the five placed accounts count as already mapped, and the bank
  // account is tried again and still finds no match.
  const auto again = w.send("POST", url("/auto-assign-mappings"), Json{{"company_id", "acme"}});
  EXPECT_EQ(again.body, R"({"status":"ok","added":0,"skipped_already_mapped":5,"skipped_no_match":1})");
}

TEST(Reclassify, ProposalsByKeywordLargestBalanceFirst) {
  World w;
  const std::int64_t huis = w.section("acme", "pl_expenses", "HUISVESTINGSKOSTEN");
  const std::int64_t vervoer = w.section("acme", "pl_expenses", "Vervoerskosten");
  w.section("acme", "pl_expenses", "Financiele lasten");
  // The name holds both "huur" and "auto". The expected keyword is "huur", so the proposal moves
  // the account out of the transport section it is in now.
  w.account("acme", "4100", "Huur auto");
  w.account("acme", "4200", "Autoverzekering");
  w.account("acme", "4300", "Rente betaald bank");
  // Already in the section its name points to, so it gets no proposal; that leaves three.
  w.account("acme", "4400", "Brandstof");
  w.account("acme", "1000", "Bank", "Balance");
  w.api.exec("INSERT INTO annual_report_section_accounts (section_id, company_id, account_id) VALUES (" +
             std::to_string(vervoer) + ", 'acme', '4400')");
  w.api.exec("INSERT INTO annual_report_section_accounts (section_id, company_id, account_id) VALUES (" +
             std::to_string(vervoer) + ", 'acme', '4100')");
  // Together with the next booking this gives 100.00 debit minus 300.00 credit = -200.00. The sort
  // uses the absolute value, so 200.00 comes before 150 and before the account without bookings.
  w.booking("acme", 2024, {{"1000", "300.00", "Debit"}, {"4100", "300.00", "Credit"}});
  w.booking("acme", 2024, {{"4100", "100.00", "Debit"}, {"1000", "100.00", "Credit"}});
  w.booking("acme", 2024, {{"4300", "150", "Debit"}, {"1000", "150", "Credit"}});
  // Booked with false and not counted: the balance stays 150 instead of 1149.
  w.booking("acme", 2024, {{"4300", "999", "Debit"}, {"1000", "999", "Credit"}}, false);
  const auto out = w.ok(w.get(url("/reclassify-suggestions?company_id=acme&fiscal_year=2024")));
  EXPECT_EQ(out["fiscal_year"], 2024);
  ASSERT_EQ(out["count"], 3) << out.dump();
  const auto& items = out["items"];
  EXPECT_EQ(items[0]["account_id"], "4100");
  EXPECT_EQ(items[0]["net_balance"], "-200.00");
  EXPECT_EQ(items[0]["net_abs"], "200.00");
  EXPECT_EQ(items[0]["current_section_label"], "Vervoerskosten");
  EXPECT_EQ(items[0]["suggested_section_id"], huis);
  EXPECT_EQ(items[0]["matched_keyword"], "huur");
  EXPECT_EQ(items[1]["account_id"], "4300");
  // The amount keeps the decimals it was booked with, so "150" and not "150.00".
  EXPECT_EQ(items[1]["net_abs"], "150");
  EXPECT_EQ(items[1]["matched_keyword"], "rente betaald");
  EXPECT_EQ(items[2]["account_id"], "4200");
  // An account without bookings is still proposed, with balance "0", and its current section is
  // null because it was never placed.
  EXPECT_EQ(items[2]["net_balance"], "0");
  EXPECT_EQ(items[2]["current_section_id"], nullptr);
  EXPECT_EQ(items[2]["suggested_section_label"], "Vervoerskosten");
  const auto bad_year = w.get(url("/reclassify-suggestions?company_id=acme&fiscal_year=0"));
  EXPECT_EQ(bad_year.status, 400);
  EXPECT_EQ(error_text(bad_year), "Invalid year: 0");
}

}  // namespace
}  // namespace morvinta::annual_report_test
