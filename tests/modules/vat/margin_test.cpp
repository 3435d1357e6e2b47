// The margin scheme through a real server: goods bought in with their
// purchase booking, the worked sale with VAT on the margin only, refusals
// that leave the good in stock and the books untouched, one sale of a good
// only, bookings dated by the fiscal periods, the report and month totals.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/decimal.hpp"
#include "modules/vat/margin.hpp"
#include "vat_world.hpp"

using namespace morvinta;
using namespace morvinta::vat_test;

namespace {

// The helpers follow the life of a good: buy() stores it and returns its id, sell() sells it by
// that id, and lines() prints the booking that came out of the sale. The margin accounts are left
// out of SetUp, so a test that expects a sale to pass must call add_margin_accounts() first.
struct Margin : ::testing::Test {
  VatWorld w;

  // The journals the goods are booked into and the buyer of the sales.
  void SetUp() override {
    // OR IGNORE leaves a journal that is already there as it is, instead of failing on it.
    w.api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES "
               "('acme', 'INKOOP', 'Inkoop', 'Purchase'), ('acme', 'VERKAE', 'Verkoop', 'Sales')");
    w.api.exec("INSERT OR IGNORE INTO relations (company_id, id, name) VALUES ('acme', 'K1', 'Koper')");
  }

  // Goes on to read the id even when the request was refused, because an ASSERT cannot be used in
  // a function that returns a value. Without book the good is stored with no purchase booking.
  std::string buy(const std::string& price, const std::string& date = "2024-03-01", bool book = false,
                  const std::string& description = "Eiken kast") {
    const auto r = w.post("/api/v1/margin/goods?company_id=acme", {{"company_id", "acme"},
                                                                    {"description", description},
                                                                    {"purchase_date", date},
                                                                    {"purchase_price", price},
                                                                    {"auto_book", book}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["id"];
  }
  // Returns the result unchecked, since several tests expect the sale to be refused.
  HttpResult sell(const std::string& id, const std::string& price, const std::string& date = "2024-03-05") {
    return w.post("/api/v1/margin/goods/sell?company_id=acme", {{"company_id", "acme"},
                                                                {"good_id", id},
                                                                {"sale_date", date},
                                                                {"sale_price", price},
                                                                {"sale_relation_id", "K1"}});
  }
  // The margin accounts the general chart lacks.
  void add_margin_accounts() {
    for (const char* account : {"15030", "30000", "30100"}) w.add_account("acme", account);
  }
  // One line of text per booking line, in the order of line_nr. A sale has five lines; asking for
  // a sixth makes an extra one show up in the comparison. COALESCE is needed because in SQL a NULL
  // relation would turn the whole concatenated text into NULL.
  std::string lines(std::int64_t id) {
    std::string out;
    for (int nr = 1; nr <= 6; ++nr) {
      const auto l = w.text("SELECT account_id || ' ' || debit_credit || ' ' || amount || ' ' || description || "
                            "' ' || COALESCE(relation_id, '-') FROM transaction_lines WHERE company_id = 'acme' AND "
                            "transaction_id = " + std::to_string(id) + " AND line_nr = " + std::to_string(nr));
      if (l != "<none>") out += l + "\n";
    }
    return out;
  }
};

// The margin includes its VAT, so the VAT is margin x 21 / 121: 50.00 gives 8.677, rounded to
// 8.68, and 0.15125 gives 0.02625, rounded to 0.03. A negative margin gives no VAT, written as a
// plain 0.
TEST(MarginArithmetic, VatOnTheMarginRoundsHalfToEven) {
  const struct {
    const char* margin;
    const char* vat;
  } cases[] = {{"50.00", "8.68"}, {"121.00", "21.00"}, {"1.00", "0.17"},
               {"0.01", "0.00"},  {"-20.00", "0"},     {"0.15125", "0.03"}};
  for (const auto& c : cases) {
    // With a purchase price of 0 the sale price is the margin itself, so each case can state its
    // margin directly. The margin must come back unrounded and may be negative.
    const auto [margin, vat] = vat::compute_margin_and_vat(core::Decimal(0), core::Decimal::parse(c.margin));
    EXPECT_EQ(margin.to_string(), c.margin);
    EXPECT_EQ(vat.to_string(), c.vat) << c.margin;
  }
}

TEST_F(Margin, WorkedSaleBooksVatOnTheMarginOnly) {
  add_margin_accounts();
  // Read before the sale, so that the check at the end can look at the difference this one sale
  // makes.
  const auto before = w.get("/api/v1/vat/ob-worksheet?company_id=acme&fiscal_year=2024&from_period=1&to_period=12");
  const auto id = buy("100.00");
  const auto r = sell(id, "150.00");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = nlohmann::ordered_json::parse(r.body);
  EXPECT_EQ(j["status"], "sold");
  EXPECT_EQ(j["margin"], "50.00");
  EXPECT_EQ(j["vat_on_margin"], "8.68");
  const std::int64_t booking = j["transaction_id"];
  // The sale splits into 150.00 = 141.32 + 8.68, and the cost moves 100.00 out of stock. Debits
  // and credits both come to 250.00. Only the first two lines carry the buyer; the VAT and stock
  // lines have no relation.
  EXPECT_EQ(lines(booking),
            "13000 Debit 150.00 Verkoop margegoed: Eiken kast K1\n"
            "80000 Credit 141.32 Verkoop margegoed: Eiken kast K1\n"
            "15030 Credit 8.68 BTW marge: Eiken kast -\n"
            "30000 Credit 100.00 Uitboeken voorraad: Eiken kast -\n"
            "30100 Debit 100.00 Kostprijs margegoed: Eiken kast -\n");
  // No journal was named, so the sale lands in VERKAE, and 5 March falls in period 3 of a calendar
  // fiscal year.
  EXPECT_EQ(w.text("SELECT journal_id || ' ' || fiscal_year || '/' || period_number FROM transactions WHERE "
                   "company_id = 'acme' AND id = " + std::to_string(booking)),
            "VERKAE 2024/3");
  const auto good = w.get("/api/v1/margin/goods/get?company_id=acme&id=" + id).json();
  EXPECT_EQ(good["status"], "sold");
  EXPECT_EQ(good["sale_transaction_id"], booking);
  EXPECT_EQ(good["vat_on_margin"], "8.68");
  // The margin VAT shows in box 1a of the return.
  const auto after = w.get("/api/v1/vat/ob-worksheet?company_id=acme&fiscal_year=2024&from_period=1&to_period=12");
  // The worksheet gives floating-point numbers, whose difference need not be exactly 8.68, hence
  // the comparison with a small tolerance.
  EXPECT_DOUBLE_EQ(after.json()["r1a_vat"].get<double>() - before.json()["r1a_vat"].get<double>(), 8.68);
}

TEST_F(Margin, ARefusedSaleLeavesTheGoodInStockAndTheBooksAsTheyWere) {
  const auto id = buy("100.00");
  const std::string before = w.state("acme");
  // The margin accounts have not been added yet. The error names each missing one as
  // setting=account, so that the user can see which setting to change.
  auto r = sell(id, "150.00");
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(r.json()["error_key"], "error.margin.accounts_missing");
  EXPECT_EQ(r.json()["error_params"]["accounts"],
            "margin_vat_account=15030,margin_stock_account=30000,margin_purchase_account=30100");
  EXPECT_EQ(w.state("acme"), before);

  add_margin_accounts();
  // Taken again after the accounts were added, so that a difference can come only from the refused
  // sale.
  const std::string stocked = w.state("acme");
  r = sell(id, "-5.00");
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(w.state("acme"), stocked);

  // Passing now also proves that the two refusals before it left the good in stock.
  r = sell(id, "150.00");
  ASSERT_EQ(r.status, 200) << r.body;
  r = sell(id, "150.00");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["error"], "Good is not in stock (status: sold)");
  // A write-off asks for a good in stock just as a sale does, so a sold good cannot be written off
  // afterwards.
  const auto off = w.post("/api/v1/margin/goods/write-off?company_id=acme", {{"company_id", "acme"}, {"good_id", id}});
  EXPECT_EQ(off.json()["error"], "Good is not in stock (status: sold)");
}

TEST_F(Margin, OfTwoConcurrentSalesOfOneGoodOnlyOnePasses) {
  add_margin_accounts();
  const auto id = buy("100.00");
  // Atomic because the threads add to it at the same time.
  std::atomic<int> sold{0};
  std::vector<std::thread> sellers;
  for (int i = 0; i < 4; ++i) {
    sellers.emplace_back([&] {
      // An EXPECT on the status would be wrong here: the sellers that lose are meant to be
      // refused, and which one wins is open.
      if (sell(id, "150.00").status == 200) ++sold;
    });
  }
  // All threads must be done before the counter is read and before the locals they refer to go out
  // of scope.
  for (auto& t : sellers) t.join();
  EXPECT_EQ(sold.load(), 1);
  // The books are checked as well as the answers, since a refused seller must not leave a booking
  // behind.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND journal_id = 'VERKAE'"), 1);
}

TEST_F(Margin, PurchaseBookingIsOneWriteWithTheGoodAndDatedByFiscalPeriods) {
  w.api.set_setting("acme", "fiscal_year_start_month", "7");
  // The purchase below falls in fiscal 2023, so that year's periods are made first, after the
  // start month is set.
  ASSERT_EQ(w.api.client().request("POST", "/api/v1/periods?company_id=acme&year=2023", "", w.as(w.keeper)).status, 200);
  add_margin_accounts();
  // With July as period 1, March 2024 is period 9 of fiscal 2023. Reading the month off the date
  // would give 2024/3.
  buy("250.00", "2024-03-05", true);
  EXPECT_EQ(w.text("SELECT journal_id || ' ' || fiscal_year || '/' || period_number FROM transactions WHERE "
                   "company_id = 'acme' AND journal_id = 'INKOOP'"),
            "INKOOP 2023/9");
  // The good must hold the id of its purchase booking, which ties the two together.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM margin_goods WHERE company_id = 'acme' AND purchase_transaction_id IS NOT NULL"), 1);

  // A refused booking stores no good either.
  const std::string before = w.state("acme");
  // A negative price with auto_book on makes the booking fail, and the good must then go with it.
  const auto r = w.post("/api/v1/margin/goods?company_id=acme", {{"company_id", "acme"}, {"description", "x"},
                                                                 {"purchase_date", "2024-03-05"},
                                                                 {"purchase_price", "-5.00"}, {"auto_book", true}});
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(w.state("acme"), before);
}

TEST_F(Margin, GoodsAreListedWithTheirFiltersAndFoundPerCompany) {
  // The two dates lie on either side of a month's end, for the date filter further down.
  const auto jan = buy("100.00", "2024-01-31");
  const auto feb = buy("250.5", "2024-02-01", false, "Klok");
  const auto listed = w.get("/api/v1/margin/goods?company_id=acme");
  ASSERT_EQ(listed.status, 200) << listed.body;
  const auto all = nlohmann::ordered_json::parse(listed.body);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["id"], feb);  // the latest purchase first
  // The price comes back as it was entered, not padded to two decimals. Margin is null, not zero,
  // until the good is sold.
  EXPECT_EQ(all[0]["purchase_price"], "250.5");
  EXPECT_EQ(all[0]["margin"], nullptr);
  std::string keys;
  // Collects the names in the order sent, so a renamed, added or moved member shows up.
  for (const auto& [key, value] : all[0].items()) keys += key + " ";
  EXPECT_EQ(keys,
            "id company_id description purchase_date purchase_price purchase_relation_id purchase_transaction_id "
            "sale_date sale_price sale_relation_id sale_transaction_id status category created_at margin "
            "vat_on_margin ");
  // The end date counts as part of the range: the good bought on 31 January itself must be found.
  const auto january =
      w.get("/api/v1/margin/goods?company_id=acme&date_from=2024-01-01&date_to=2024-01-31&status=in_stock").json();
  ASSERT_EQ(january.size(), 1u);
  EXPECT_EQ(january[0]["id"], jan);
  // An unknown status is no error; it simply matches nothing.
  EXPECT_EQ(w.get("/api/v1/margin/goods?company_id=acme&status=verkocht").json().size(), 0u);
  EXPECT_EQ(w.get("/api/v1/margin/goods/get?company_id=acme&id=" + jan).json()["description"], "Eiken kast");
  // The id exists, but under acme. Asked for in beta it must be not found, even for the admin.
  EXPECT_EQ(w.get("/api/v1/margin/goods/get?company_id=beta&id=" + jan, w.admin).status, 404);
  // Without an id the request itself is wrong, so the answer is 400 and not 404.
  EXPECT_EQ(w.get("/api/v1/margin/goods/get?company_id=acme").status, 400);
  const auto furniture = w.post("/api/v1/margin/goods?company_id=acme",
                                {{"company_id", "acme"}, {"description", "x"}, {"purchase_date", "2024-03-05"},
                                 {"purchase_price", "5"}, {"category", "furniture"}});
  EXPECT_EQ(furniture.json()["error_key"], "error.check_constraint");
  // Dates must be written year first.
  const auto bad_date = w.post("/api/v1/margin/goods?company_id=acme",
                               {{"company_id", "acme"}, {"description", "x"}, {"purchase_date", "05-03-2024"},
                                {"purchase_price", "5"}});
  EXPECT_EQ(bad_date.json()["error_key"], "error.margin.invalid_date");
}

TEST_F(Margin, WritesTakeTheBookingRight) {
  const auto id = buy("100.00");
  const auto client = w.api.add_user("client", {{"acme", "Klant"}}, {"acme"});
  // Taken after the good and the user are made, so that only the three requests below could change
  // it.
  const std::string before = w.state("acme");
  // The margin accounts are missing in this test, so the sale could not pass in any case. That the
  // answer is still permission_denied shows the right is checked first.
  for (const auto& [path, body] : std::vector<std::pair<std::string, Json>>{
           {"/api/v1/margin/goods?company_id=acme",
            {{"company_id", "acme"}, {"description", "x"}, {"purchase_date", "2024-01-01"}, {"purchase_price", "1"}}},
           {"/api/v1/margin/goods/sell?company_id=acme",
            {{"company_id", "acme"}, {"good_id", id}, {"sale_date", "2024-01-02"}, {"sale_price", "2"}}},
           {"/api/v1/margin/goods/write-off?company_id=acme", {{"company_id", "acme"}, {"good_id", id}}}}) {
    const auto r = w.post(path, body, client);
    EXPECT_EQ(r.status, 400) << path << r.body;
    EXPECT_EQ(r.json()["error_key"], "error.permission_denied");
  }
  EXPECT_EQ(w.state("acme"), before);
  // The same write-off by the default user passes, so the refusal above was about the user and not
  // about the good.
  const auto off = w.post("/api/v1/margin/goods/write-off?company_id=acme", {{"company_id", "acme"}, {"good_id", id}});
  EXPECT_EQ(off.body, R"({"status":"written_off","id":")" + id + R"("})");
}

// The two methods treat a loss differently. Per article, the margins of 50.00 and -20.00 give VAT
// of 8.68 and 0, together 8.68. Per month the loss is set off first: 30.00 x 21 / 121 = 5.21.
TEST_F(Margin, ReportTotalsPerArticleAndMonthTotalsOnTheMonthMargin) {
  add_margin_accounts();
  const auto a = buy("100.00", "2024-03-01");
  const auto b = buy("80.00", "2024-03-02", false, "Stoel");
  ASSERT_EQ(sell(a, "150.00", "2024-03-10").status, 200);
  ASSERT_EQ(sell(b, "60.00", "2024-03-11").status, 200);
  // Bought in May and never sold: outside the purchases of quarter 1, but a purchase without a
  // sale in the month totals.
  buy("10.00", "2024-05-01");

  const auto report = w.get("/api/v1/margin/report?company_id=acme&fiscal_year=2024&quarter=1");
  ASSERT_EQ(report.status, 200) << report.body;
  const auto j = nlohmann::ordered_json::parse(report.body);
  EXPECT_EQ(j["period"], "Q1 2024");
  EXPECT_EQ(j["method"], "per_article");
  EXPECT_EQ(j["total_purchases"], "180.00");
  EXPECT_EQ(j["total_sales"], "210.00");
  EXPECT_EQ(j["total_margin"], "30.00");
  EXPECT_EQ(j["total_vat"], "8.68");
  // The good bought in May counts as in stock, although its 10.00 is not in the purchases of the
  // quarter.
  EXPECT_EQ(j["goods_in_stock"], 1);
  EXPECT_EQ(j["goods_sold"], 2);

  const auto totals = w.get("/api/v1/margin/period-totals?company_id=acme&fiscal_year=2024");
  ASSERT_EQ(totals.status, 200) << totals.body;
  const auto rows = totals.json();
  // One row per period, empty ones included, so index 2 is March and index 4 is May.
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[2].dump(), R"({"fiscal_year":2024,"margin":"30.00","period_number":3,"total_purchases":"180.00",)"
                            R"("total_sales":"210.00","vat_on_margin":"5.21"})");
  // A month with only a purchase has a negative margin, 0 - 10.00, and owes no VAT on it.
  EXPECT_EQ(rows[4]["margin"], "-10.00");
  EXPECT_EQ(rows[4]["vat_on_margin"], "0");
  EXPECT_EQ(rows[0]["total_sales"], "0");

  for (const int quarter : {0, 5}) {
    const auto refused = w.get("/api/v1/margin/report?company_id=acme&fiscal_year=2024&quarter=" + std::to_string(quarter));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["error_key"], "error.invalid_quarter");
  }
}

}  // namespace
