// Stakeholders, the fixed-asset register, its depreciation schedule and
// the booking of a year's depreciation.
#include <gtest/gtest.h>

#include "support/parallel.hpp"
#include "world.hpp"

namespace morvinta::annual_report_test {
namespace {

// A stakeholder sent with a name alone is stored with defaults, and the rows added later build on
// that first one. Jan's id is reused by the update and delete checks at the end.
TEST(Stakeholders, DefaultsChecksAndUpdates) {
  World w;
  const auto created = w.ok(w.send("POST", url("/stakeholders?company_id=acme"),
                                   Json{{"company_id", "acme"}, {"name", "Jan"}}, w.keeper));
  const std::string id = created["id"];
  // 36 characters is the length of a UUID in its hyphenated text form.
  EXPECT_EQ(id.size(), 36u);
  // In SQL a NULL operand makes the whole || result NULL, so the account id goes through coalesce.
  // Without it the query would give no text to compare.
  EXPECT_EQ(w.text("SELECT role || '|' || share_pct || '|' || interest_rate_pct || '|' || sort_order || '|' || "
                   "coalesce(capital_account_id, 'null') FROM stakeholders"),
            "partner|100.00|0|0|null");

  struct Case {
    const char* name;
    Json body;
    std::string error;
  };
  // Each body breaks one rule. The role is matched case-sensitively, and a decimal must use a
  // point and carry no unit. The message repeats the value exactly as sent.
  const Case refusals[] = {
      {"blank name", Json{{"name", "  "}}, "error.annual_report.name_required"},
      {"role in capitals", Json{{"name", "A"}, {"role", "Partner"}},
       "Invalid stakeholder role 'Partner' (must be one of: owner, partner, limited_partner, managing_partner, "
       "shareholder, board_member, member)"},
      {"share with a comma", Json{{"name", "A"}, {"share_pct", "12,50"}}, "Invalid decimal for 'share_pct': 12,50"},
      {"interest with a percent", Json{{"name", "A"}, {"interest_rate_pct", "5%"}},
       "Invalid decimal for 'interest_rate_pct': 5%"},
  };
  for (const auto& c : refusals) {
    const auto r = w.send("POST", url("/stakeholders"), c.body);
    EXPECT_EQ(r.status, 400) << c.name;
    EXPECT_EQ(error_text(r), c.error) << c.name;
  }
  // A share sent as a JSON number has the wrong type and gets 422. A string that does not parse as
  // a decimal, as in the cases above, gets 400.
  EXPECT_EQ(w.send("POST", url("/stakeholders"), Json{{"name", "A"}, {"share_pct", 50}}).status, 422);
  w.ok(w.send("POST", url("/stakeholders"), Json{{"company_id", "acme"}, {"name", "Zed"}, {"share_pct", "50"}}));
  // The sort order of -1 puts anna ahead of Jan and Zed, who both have the default 0. Creation
  // order would have put her last.
  w.ok(w.send("POST", url("/stakeholders"), Json{{"company_id", "acme"}, {"name", "anna"}, {"sort_order", -1}}));
  const auto list = w.ok(w.get(url("/stakeholders?company_id=acme")));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["name"], "anna");
  EXPECT_EQ(list[1]["name"], "Jan");
  // The share comes back as the text that was sent, so "50" does not become "50.00".
  EXPECT_EQ(list[2]["share_pct"], "50");
  // This pins the order of the keys in the answer, not only their presence.
  EXPECT_EQ(list[1].begin().key(), "id");

  // An update tells null from an empty string: the null role leaves "partner" in place, while the
  // empty account id is stored as an empty string. The query below has no coalesce, so a NULL
  // account would fail it.
  const auto updated = w.ok(w.send("PUT", url("/stakeholders/update"),
                                   Json{{"company_id", "acme"}, {"id", id}, {"capital_account_id", ""}, {"role", nullptr}}));
  EXPECT_EQ(updated.dump(), Json({{"status", "updated"}, {"id", id}}).dump());
  EXPECT_EQ(w.text("SELECT role || '|' || capital_account_id || '|' FROM stakeholders WHERE id = '" + id + "'"),
            "partner||");
  // The role "x" is invalid as well, yet the answer is 404: the stakeholder is looked up within
  // the company before the role is checked. With the right company the same role gives 400.
  EXPECT_EQ(w.send("PUT", url("/stakeholders/update"), Json{{"company_id", "beta"}, {"id", id}, {"role", "x"}}).status,
            404);
  EXPECT_EQ(w.send("PUT", url("/stakeholders/update"), Json{{"company_id", "acme"}, {"id", id}, {"role", "x"}}).status,
            400);
  // Two years of profit shares hang on the stakeholder, so the count of 0 after the delete shows
  // that the rows of all its years go with it.
  w.api.exec("INSERT INTO partner_profit_shares (company_id, stakeholder_id, fiscal_year, share_pct) VALUES ('acme', '" +
             id + "', 2024, '50'), ('acme', '" + id + "', 2025, '50')");
  EXPECT_EQ(w.ok(w.call("DELETE", url("/stakeholders/delete?company_id=acme&id=" + id))).dump(), R"({"status":"deleted"})");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM partner_profit_shares"), 0);
  const auto again = w.call("DELETE", url("/stakeholders/delete?company_id=acme&id=" + id));
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(error_text(again), "Stakeholder '" + id + "' not found");
}

TEST(FixedAssets, RegisterListFiltersAndUpdates) {
  World w;
  // Adds an asset through the API and returns its id. Without a disposal date the key is left out
  // altogether, because an empty string is refused as an invalid date.
  const auto create = [&](const std::string& description, const std::string& bought,
                          const std::optional<std::string>& disposed) {
    Json body{{"company_id", "acme"}, {"description", description}, {"purchase_date", bought},
              {"purchase_price", "100.00"}};
    if (disposed) body["disposed_date"] = *disposed;
    return w.ok(w.send("POST", url("/fixed-assets"), body))["id"].get<std::string>();
  };
  // The four assets sit on the edges of 2024: bought on its last day, disposed of on its first
  // day, disposed of the day before it began, and bought the day after it ended. Only the first
  // two belong to the year.
  const std::string late = create("Laptop", "2024-12-31", std::nullopt);
  create("Bureau", "2020-1-5", std::string("2024-01-01"));
  create("Kast", "2019-03-01", std::string("2023-12-31"));
  create("Stoel", "2025-01-01", std::nullopt);
  // A month or day of one digit is accepted and stored padded, which keeps the dates in order when
  // they are compared as text.
  EXPECT_EQ(w.text("SELECT purchase_date FROM fixed_assets WHERE description = 'Bureau'"), "2020-01-05");
  // Three defaults run together here: method "linear", 5 years and residual value 0.
  EXPECT_EQ(w.text("SELECT depreciation_method || depreciation_years || residual_value FROM fixed_assets WHERE id = '" +
                   late + "'"),
            "linear50");
  const auto in_2024 = w.ok(w.get(url("/fixed-assets?company_id=acme&year=2024")));
  ASSERT_EQ(in_2024.size(), 2u);
  EXPECT_EQ(in_2024[0]["description"], "Bureau");
  EXPECT_EQ(in_2024[1]["description"], "Laptop");
  EXPECT_EQ(w.ok(w.get(url("/fixed-assets?company_id=acme"))).size(), 4u);
  EXPECT_EQ(error_text(w.get(url("/fixed-assets?company_id=acme&year=10000"))), "Invalid year: 10000");

  struct Case {
    const char* name;
    Json body;
    std::string error;
  };
  // A valid body from which each refusal differs in one field, so that the message can only be
  // about that field.
  const Json base{{"description", "X"}, {"purchase_date", "2024-01-01"}, {"purchase_price", "1"}};
  // Works on a copy of the base, so no case carries over a change from another.
  const auto with = [&](const char* key, Json value) {
    Json b = base;
    b[key] = std::move(value);
    return b;
  };
  // 2023 is not a leap year, so 29 February does not exist. Dates are not trimmed: the two blanks
  // in the expected message are the one after the colon and the one that was sent.
  const Case refusals[] = {
      {"blank description", with("description", " "), "description is required"},
      {"no such day", with("purchase_date", "2023-02-29"), "Invalid date: 2023-02-29"},
      {"blank before the date", with("purchase_date", " 2024-01-01"), "Invalid date:  2024-01-01"},
      {"decimal comma", with("purchase_price", "12,50"), "Invalid decimal for 'purchase_price': 12,50"},
      {"method in capitals", with("depreciation_method", "Linear"),
       "Invalid depreciation_method 'Linear' (must be 'linear' or 'none')"},
      {"no years", with("depreciation_years", 0), "depreciation_years must be >= 1"},
      {"empty disposal", with("disposed_date", ""), "Invalid date: "},
  };
  for (const auto& c : refusals) {
    const auto r = w.send("POST", url("/fixed-assets"), c.body);
    EXPECT_EQ(r.status, 400) << c.name;
    EXPECT_EQ(error_text(r), c.error) << c.name;
  }
  // The four assets created at the start are still the only ones, so no refusal left a row behind.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM fixed_assets"), 4);

  // The update pads the date just as the creation does, and it stores an empty category as an
  // empty string.
  w.ok(w.send("PUT", url("/fixed-assets/update"),
              Json{{"company_id", "acme"}, {"id", late}, {"purchase_date", "2024-2-3"}, {"category", ""}}));
  EXPECT_EQ(w.text("SELECT purchase_date || '|' || category FROM fixed_assets WHERE id = '" + late + "'"),
            "2024-02-03|");
  // An empty category parameter is a filter of its own. It finds just the laptop, whereas ignoring
  // it would return all four assets.
  EXPECT_EQ(w.ok(w.get(url("/fixed-assets?company_id=acme&category="))).size(), 1u);
  // The id exists, but under acme, so a request for beta does not find it.
  EXPECT_EQ(w.send("PUT", url("/fixed-assets/update"), Json{{"company_id", "beta"}, {"id", late}}).status, 404);
  EXPECT_EQ(w.ok(w.call("DELETE", url("/fixed-assets/delete?company_id=acme&id=" + late))).dump(),
            R"({"status":"deleted"})");
  EXPECT_EQ(w.call("DELETE", url("/fixed-assets/delete?company_id=acme&id=" + late)).status, 404);
}

// Gives each test a new world with one asset: 1000.00 over 3 years, bought on 10 July 2024. That
// is 333.33 for a full year and half of it for 2024.
class Depreciation : public ::testing::Test {
 protected:
  void SetUp() override {
    // The accounts the depreciation books on by default.
    w.account("acme", "44400", "Afschrijvingskosten");
    w.account("acme", "00400", "Inventaris", "Balance");
    asset = w.ok(w.send("POST", url("/fixed-assets"),
                        Json{{"company_id", "acme"}, {"description", "Server"}, {"purchase_date", "2024-07-10"},
                             {"purchase_price", "1000.00"}, {"depreciation_years", 3}}))["id"];
  }
  // Returns the raw answer without checking its status, so the same helper serves both successful
  // postings and refusals.
  harness::HttpResult post(std::int64_t year, const std::string& user = "") {
    return w.call("POST", url("/fixed-assets/post-depreciation?company_id=acme&year=" + std::to_string(year)), user);
  }
  World w;
  std::string asset;
};

TEST_F(Depreciation, ScheduleOfAYear) {
  const auto s = w.ok(w.call("POST", url("/fixed-assets/calculate-depreciation?company_id=acme&year=2024"), w.keeper));
  // The month of purchase counts in full, so 2024 has 6 months, July to December. Half of 333.33
  // is 166.665, and the expected amount is 166.66, not 166.67. The book value is 1000.00 - 166.66
  // = 833.34.
  EXPECT_EQ(s["total_depreciation"], "166.66");
  EXPECT_EQ(s["total_book_value"], "833.34");
  EXPECT_EQ(s["asset_count"], 1);
  // Comparing the dumped text also fixes the order of the keys and the types: amounts are strings,
  // while years and months are numbers.
  EXPECT_EQ(s["schedule"][0].dump(), Json({{"asset_id", asset},
                                           {"description", "Server"},
                                           {"category", nullptr},
                                           {"purchase_date", "2024-07-10"},
                                           {"purchase_price", "1000.00"},
                                           {"residual_value", "0"},
                                           {"depreciation_method", "linear"},
                                           {"depreciation_years", 3},
                                           {"depreciation_this_year", "166.66"},
                                           {"accumulated_depreciation", "166.66"},
                                           {"book_value_end_of_year", "833.34"},
                                           {"months_in_year", 6},
                                           {"fully_depreciated", false}})
                                         .dump());
  // Three years from July 2024 end in June 2027, so nothing is left to write off in 2028. The
  // months still read 12, so they do not show whether an asset is still being depreciated.
  const auto later = w.ok(w.call("POST", url("/fixed-assets/calculate-depreciation?company_id=acme&year=2028")));
  EXPECT_EQ(later["schedule"][0]["depreciation_this_year"], "0.00");
  EXPECT_EQ(later["schedule"][0]["months_in_year"], 12);
  // This is the largest signed 32-bit integer. It has to be refused as a year before any date is
  // worked out from it.
  const auto huge = w.call("POST", url("/fixed-assets/calculate-depreciation?company_id=acme&year=2147483647"));
  EXPECT_EQ(huge.status, 400);
  EXPECT_EQ(error_text(huge), "Invalid year: 2147483647");
}

TEST_F(Depreciation, PostsOncePerYear) {
  const auto posted = w.ok(post(2024));
  EXPECT_EQ(posted["status"], "posted");
  EXPECT_EQ(posted["total_depreciation"], "166.66");
  EXPECT_EQ(posted["asset_count"], 1);
  EXPECT_EQ(posted["journal_id"], "MEMO");
  const std::int64_t id = posted["transaction_id"];
  // The booking falls on the last day of the year, in period 12. The parallel test below counts
  // bookings by this exact description.
  EXPECT_EQ(w.text("SELECT period_number || '|' || date || '|' || description FROM transactions WHERE id = " +
                   std::to_string(id)),
            "12|2024-12-31|Afschrijving 2024 - vaste activa");
  // The inner query sorts by line number so that the lines are joined in booking order. The cost
  // account is debited and the asset account credited for the same amount.
  EXPECT_EQ(w.text("SELECT group_concat(account_id || ' ' || debit_credit || ' ' || amount, ', ') FROM (SELECT * FROM "
                   "transaction_lines WHERE transaction_id = " + std::to_string(id) + " ORDER BY line_nr)"),
            "44400 Debit 166.66, 00400 Credit 166.66");
  // A repeat is a success, not an error, and it hands back the id of the existing booking.
  const auto again = w.ok(post(2024));
  EXPECT_EQ(again["status"], "already_posted");
  EXPECT_EQ(again["transaction_id"], id);
  // The asset was not yet bought in 2023, so there is nothing to book and the answer says so with
  // status 200.
  EXPECT_EQ(w.ok(post(2023))["status"], "no_depreciation");
  // Deleting the booking frees the year again.
  w.api.exec("DELETE FROM transactions WHERE id = " + std::to_string(id));
  EXPECT_EQ(w.ok(post(2024))["status"], "posted");
}

TEST_F(Depreciation, ParallelPostsBookOnceAndHandBookingsDoNotBlock) {
  // A hand booking on the same accounts and journal, whose description also begins with
  // "Afschrijving 2024". It must not be taken for the automatic booking of that year.
  w.booking("acme", 2024, {{"44400", "10.00", "Debit"}, {"00400", "10.00", "Credit"}}, true, "MEMO",
            "Afschrijving 2024 correctie");
  const auto results = harness::in_parallel(8, [&](std::size_t) {
    return w.http.request("POST", url("/fixed-assets/post-depreciation?company_id=acme&year=2024"), {},
                          w.api.session_headers(w.admin));
  });
  // All eight requests succeed. Those that lose the race must report the existing booking rather
  // than fail.
  EXPECT_EQ(harness::count_status(results, 200), 8u);
  std::size_t booked = 0;
  for (const auto& r : results) booked += Json::parse(r.body)["status"] == "posted" ? 1 : 0;
  EXPECT_EQ(booked, 1u);
  // The exact description leaves out the hand booking, so the count of 1 covers automatic bookings
  // alone.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE description = 'Afschrijving 2024 - vaste activa'"), 1);
}

TEST_F(Depreciation, PostingChecksKeyAndPeriod) {
  // This user can reach acme, but the role given there does not allow posting.
  const std::string client = w.api.add_user("client", {{"acme", "Klant"}}, {"acme"});
  const auto refused = post(2024, client);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(error_text(refused), "error.permission_denied");
  const auto huge = post(2147483647);
  EXPECT_EQ(huge.status, 400);
  EXPECT_EQ(error_text(huge), "Invalid year: 2147483647");
  // Depreciation is booked in period 12, so closing that period alone is enough to stop it.
  w.api.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date, "
             "status) VALUES ('acme', 2024, 12, 'December', '2024-12-01', '2024-12-31', 'Closed')");
  EXPECT_EQ(post(2024).status, 403);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions"), 0);
  // A refused posting must not leave a depreciation row in the sequences table either, just as it
  // leaves no transaction.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM sequences WHERE name LIKE 'depreciation:%'"), 0);
  // An API key acts with its owner's rights.
  const std::string key = w.api.add_api_key(w.keeper, "acme");
  // The closed period has to go first, or the posting with the key would be refused with 403 as
  // well.
  w.api.exec("DELETE FROM fiscal_periods");
  const auto by_key = w.http.request("POST", url("/fixed-assets/post-depreciation?company_id=acme&year=2024"), {},
                                     {{"authorization", "Bearer " + key}});
  EXPECT_EQ(by_key.status, 200) << by_key.body;
}

}  // namespace
}  // namespace morvinta::annual_report_test
