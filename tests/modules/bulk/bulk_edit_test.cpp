// Bulk edits through a real server: the preview selects exactly what the
// apply changes; an apply checks the right, the period locks and the limit
// and makes every change with its audit entry in one transaction.
#include <gtest/gtest.h>

#include "core/codec.hpp"
#include "bulk_world.hpp"

using namespace morvinta;
using namespace morvinta::bulk_test;

namespace {

// Builds a request body that preview and apply both accept, so a test can send the same selection
// to each. The company is fixed to acme, and the target account defaults to 45000, so a test names
// one only when the target itself matters.
Json move(const Json& filter, const std::string& target = "45000") {
  return Json{{"company_id", "acme"}, {"filter", filter}, {"action", {{"type", "move_account"}, {"new_account_id", target}}}};
}

// Counts across all companies, since the query has no company condition. The action goes into the
// SQL text as it is, so pass a plain literal without quotes.
std::int64_t audit_rows(BulkWorld& w, const std::string& action) {
  return w.count("SELECT COUNT(*) FROM audit_log WHERE action = '" + action + "'");
}

TEST(BulkEdit, PreviewOverManyLinesSamplesTheNewestFifty) {
  BulkWorld w;
  for (int day = 0; day < 120; ++day) {
    // One booking a day from 2024-01-01, so the ids follow the dates: day 119 is 2024-04-29 and
    // becomes transaction 120. The sample checks below lean on this order.
    w.book("acme", core::Date::from_days(core::Date::parse("2024-01-01").days_since_epoch() + day).to_string(),
           {{"40000", "1.00", D}, {"10000", "1.00", C}});
  }
  const auto r = w.post("/api/v1/bulk-edit/preview", move({{"account_id", "40000"}}));
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = body_of(r);
  EXPECT_EQ(j["transaction_count"], 120);
  // Each booking has two lines, but only the one on 40000 passes the filter, so 120 bookings give
  // 120 lines and not 240.
  EXPECT_EQ(j["line_count"], 120);
  EXPECT_EQ(j["closed_period_count"], 0);
  ASSERT_EQ(j["sample"].size(), 50u);
  EXPECT_EQ(j["sample"][0], (Json{{"transaction_id", 120},
                                  {"date", "2024-04-29"},
                                  {"journal_id", "MEMO"},
                                  {"description", "Boeking"},
                                  {"line_account_id", "40000"},
                                  {"line_amount", "1.00"},
                                  {"debit_credit", "Debit"},
                                  {"fiscal_year", 2024},
                                  {"period_number", 4},
                                  {"period_closed", false}}));
  // The sample runs from the newest booking down: index 0 is transaction 120, so index 49 is 120 -
  // 49 = 71 and transactions 1 to 70 are left out.
  EXPECT_EQ(j["sample"][49]["transaction_id"], 71);
  // A braced list holding one string makes a JSON array of one element, not a bare string, so this
  // compares the whole list of warnings.
  EXPECT_EQ(j["warnings"], (Json{"warning.bulk_edit.move_account_balance_shift"}));
  // Over the company's limit the preview warns and the apply refuses.
  w.api.set_setting("acme", "bulk_edit_max_transactions", "100");
  EXPECT_EQ(body_of(w.post("/api/v1/bulk-edit/preview", move({{"account_id", "40000"}})))["warnings"],
            (Json{"warning.bulk_edit.move_account_balance_shift", "warning.bulk_edit.too_many_transactions"}));
  // Taken after the previews and before the refused apply, so the comparison at the end can show
  // that the refusal left every line on its account.
  const auto before = w.lines("acme");
  const auto refused = w.post("/api/v1/bulk-edit/apply", move({{"account_id", "40000"}}));
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(body_of(refused)["error_key"], "error.bulk_edit.too_many_transactions");
  // The counts in the error parameters are strings, unlike the numbers in the preview: 120
  // matching bookings against the limit of 100 set above.
  EXPECT_EQ(body_of(refused)["error_params"], (Json{{"count", "120"}, {"limit", "100"}}));
  EXPECT_EQ(w.lines("acme"), before);
}

// A journal filter alone would take in both sides of the booking, the 40000 line as well as the
// 10000 line. Both routes must refuse it with the same key, so the preview never shows a move that
// the apply would turn down for this reason.
TEST(BulkEdit, AMoveNeedsTheAccountItTakesLinesFrom) {
  BulkWorld w;
  w.book("acme", "2024-03-05", {{"40000", "10.00", D}, {"10000", "10.00", C}});
  const auto before = w.lines("acme");
  for (const std::string route : {"preview", "apply"}) {
    const auto r = w.post("/api/v1/bulk-edit/" + route, move({{"journal_id", "MEMO"}}));
    EXPECT_EQ(r.status, 400) << route << " " << r.body;
    EXPECT_EQ(body_of(r)["error_key"], "error.bulk_edit.account_filter_required") << route;
  }
  EXPECT_EQ(w.lines("acme"), before);
  EXPECT_EQ(audit_rows(w, "bulk_move_account"), 0);
}

TEST(BulkEdit, AMoveMovesOnlyTheFilteredLinesAndRecordsItOnce) {
  BulkWorld w;
  // Two lines on 40000 in one booking make the two counts differ: this booking gives two lines and
  // the next one gives one, so 2 transactions and 3 lines are expected.
  const auto a = w.book("acme", "2024-03-05", {{"40000", "10.00", D}, {"40000", "5.00", D}, {"10000", "15.00", C}});
  const auto b = w.book("acme", "2024-04-05", {{"40000", "7.00", D}, {"10000", "7.00", C}});
  // Outside the filter twice over, by its account 43000 and by its date after 2024-04-30. The beta
  // booking below does match the filter and is kept out by its company alone.
  w.book("acme", "2024-05-05", {{"43000", "7.00", D}, {"10000", "7.00", C}});
  w.book("beta", "2024-03-05", {{"40000", "10.00", D}, {"10000", "10.00", C}});
  const Json filter{{"account_id", "40000"}, {"date_to", "2024-04-30"}};
  const auto preview = body_of(w.post("/api/v1/bulk-edit/preview", move(filter)));
  const auto r = w.post("/api/v1/bulk-edit/apply", move(filter));
  ASSERT_EQ(r.status, 200) << r.body;
  // Compared as text, so the order of the keys counts too; Json is the ordered variant and dumps
  // them in the order written here.
  EXPECT_EQ(r.body, (Json{{"status", "applied"},
                          {"affected_transactions", 2},
                          {"affected_lines", 3},
                          {"audit_id", nullptr},
                          {"note", nullptr}})
                        .dump());
  EXPECT_EQ(preview["transaction_count"], 2);
  EXPECT_EQ(preview["line_count"], 3);
  // Each item reads transaction:line:account. The three filtered lines now show 45000, while the
  // counter lines on 10000 and the whole third booking are as they were booked.
  EXPECT_EQ(w.lines("acme"), std::to_string(a) + ":1:45000 " + std::to_string(a) + ":2:45000 " + std::to_string(a) +
                                 ":3:10000 " + std::to_string(b) + ":1:45000 " + std::to_string(b) +
                                 ":2:10000 3:1:43000 3:2:10000");
  // Beta's booking also has id 1: ids repeat between companies, so a change selected by
  // transaction id needs the company as well.
  EXPECT_EQ(w.lines("beta"), "1:1:40000 1:2:10000");
  w.api.drain();
  EXPECT_EQ(audit_rows(w, "bulk_move_account"), 1);
  // One entry covers the whole move. The filter is recorded with all its keys, null where the
  // request left them out, so a new filter field changes this text.
  EXPECT_EQ(w.text("SELECT entity_id || ' ' || details FROM audit_log WHERE action = 'bulk_move_account'"),
            "2 {\"action\":\"bulk_move_account\",\"filter\":{\"account_id\":\"40000\",\"journal_id\":null,"
            "\"date_from\":null,\"date_to\":\"2024-04-30\",\"fiscal_year\":null,\"relation_id\":null},"
            "\"affected_transactions\":2,\"affected_lines\":3,\"user\":\"" + w.keeper + "\"}");
  // A target the company lacks is refused.
  const auto unknown = w.post("/api/v1/bulk-edit/apply", move({{"account_id", "45000"}}, "99999x"));
  EXPECT_EQ(body_of(unknown)["error_params"], (Json{{"account_id", "99999x"}}));
}

TEST(BulkEdit, AnApplyReachingAClosedPeriodMovesNothing) {
  // The lock is the journal's: it looks at the period a booking names, and
  // a closed year holds every year before it.
  const struct {
    // Shown with the message of every check, since all three cases run through the same
    // assertions.
    const char* name;
    int named_year, named_month;  // the period the booking names
    bool blocked;
  } cases[] = {{"named and dated in the closed period", 2024, 3, true},
               {"dated in it, naming an open one", 2024, 6, false},
               {"named into a year before a closed one", 2023, 6, true}};
  for (const auto& c : cases) {
    BulkWorld w;
    w.book("acme", "2024-02-10", {{"40000", "10.00", D}, {"10000", "10.00", C}});
    // Dated in March 2024 in each case; book() takes the named period from the date, so the update
    // that follows rewrites it and leaves the date alone. The February booking above names a month
    // without a fiscal_periods row, and the second case shows that this does not block an apply.
    const auto in_closed = w.book("acme", "2024-03-10", {{"40000", "10.00", D}, {"10000", "10.00", C}});
    w.api.exec("UPDATE transactions SET fiscal_year = " + std::to_string(c.named_year) + ", period_number = " +
               std::to_string(c.named_month) + " WHERE id = " + std::to_string(in_closed));
    w.close_period("acme", 2024, 3);
    // Gives June 2024 a row with no status named, so the column's default applies; the second case
    // relies on that counting as open.
    w.api.exec("INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, "
               "end_date) VALUES ('acme', 2024, 6, 'p', '2024-06-01', '2024-06-30')");
    // Closes both rows of 2024, March and June, for the third case only. 2023 has no row of its
    // own, so its booking can be held only through the later closed year. Done for every case,
    // this would also block the second, whose June must stay open.
    if (c.named_year == 2023) w.api.exec("UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = 'acme'");
    const auto before = w.lines("acme");
    const auto preview = body_of(w.post("/api/v1/bulk-edit/preview", move({{"account_id", "40000"}})));
    // The preview counts both lines whether or not the apply will be refused; a lock does not
    // narrow the selection.
    EXPECT_EQ(preview["line_count"], 2) << c.name;
    const auto r = w.post("/api/v1/bulk-edit/apply", move({{"account_id", "40000"}}));
    w.api.drain();
    if (!c.blocked) {
      EXPECT_EQ(r.status, 200) << c.name << " " << r.body;
      EXPECT_NE(w.lines("acme"), before) << c.name;
      EXPECT_EQ(audit_rows(w, "bulk_move_account"), 1) << c.name;
      continue;
    }
    EXPECT_EQ(r.status, 400) << c.name << " " << r.body;
    EXPECT_EQ(body_of(r)["error_key"], "error.bulk_edit.closed_periods_blocked") << c.name;
    // The February booking stays put as well, although March is what blocks the first case: one
    // locked booking stops the whole apply instead of being skipped.
    EXPECT_EQ(w.lines("acme"), before) << c.name;
    EXPECT_EQ(audit_rows(w, "bulk_move_account"), 0) << c.name;
  }
}

TEST(BulkEdit, TheApplyNeedsTheRightToChangeBookings) {
  BulkWorld w;
  w.book("acme", "2024-03-05", {{"40000", "10.00", D}, {"10000", "10.00", C}});
  // Takes the key from every group of acme, so no other membership can still grant it. The preview
  // goes on answering 200, because it does not need this right.
  w.api.exec("DELETE FROM group_permissions WHERE company_id = 'acme' AND permission_key = 'booking.update'");
  const auto before = w.lines("acme");
  EXPECT_EQ(w.post("/api/v1/bulk-edit/preview", move({{"account_id", "40000"}})).status, 200);
  const auto r = w.post("/api/v1/bulk-edit/apply", move({{"account_id", "40000"}}));
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(body_of(r)["error_key"], "error.permission_denied");
  // Another company's bookings are out of reach.
  const auto other = w.post("/api/v1/bulk-edit/apply", Json{{"company_id", "beta"},
                                                            {"filter", {{"account_id", "40000"}}},
                                                            {"action", {{"type", "move_account"}, {"new_account_id", "45000"}}}});
  // The body's company is checked: no key to change bookings there.
  EXPECT_EQ(other.status, 400) << other.body;
  EXPECT_EQ(body_of(other)["error_key"], "error.permission_denied");
  EXPECT_EQ(w.lines("acme"), before);
}

TEST(BulkEdit, AVatCodeChangePreviewsWhatItMoves) {
  BulkWorld w;
  w.api.exec("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, to_claim_account_id) VALUES "
             "('acme', 'H', 'Hoog', '21', '15010', '15200'), ('acme', 'L', 'Laag', '9', '15020', '15220'), "
             "('acme', 'N', 'Niets', '0', NULL, NULL)");
  // A sale with its VAT on the payable account 15010, then a purchase with its VAT on the
  // reclaimable account 15200, so both accounts of code H have a line to move. The third booking
  // touches neither and must stay out of the counts.
  w.book("acme", "2024-03-05", {{"15010", "21.00", C}, {"80000", "100.00", C}, {"13000", "121.00", D}});
  w.book("acme", "2024-03-06", {{"15200", "9.00", D}, {"40000", "100.00", D}, {"16000", "109.00", C}});
  w.book("acme", "2024-03-07", {{"40000", "5.00", D}, {"10000", "5.00", C}});
  const Json body{{"company_id", "acme"}, {"action", {{"type", "change_vat_code"}, {"from_vat_code_id", "H"}, {"to_vat_code_id", "L"}}}};
  // The body carries no filter: for this action the accounts of the from code pick the lines,
  // unlike a move, which must name its account.
  const auto preview = body_of(w.post("/api/v1/bulk-edit/preview", body));
  EXPECT_EQ(preview["transaction_count"], 2);
  EXPECT_EQ(preview["line_count"], 2);
  EXPECT_EQ(preview["warnings"], (Json{"warning.bulk_edit.vat_no_rate_change"}));
  const auto r = body_of(w.post("/api/v1/bulk-edit/apply", body));
  EXPECT_EQ(r["affected_transactions"], preview["transaction_count"]);
  EXPECT_EQ(r["affected_lines"], preview["line_count"]);
  EXPECT_EQ(r["note"], "BTW-rekening-regels gewijzigd van H \xE2\x86\x92 L");
  // Payable goes to payable and reclaimable to reclaimable: 15010 becomes 15020 and 15200 becomes
  // 15220, one line each.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM transaction_lines WHERE account_id IN ('15020', '15220')"), 2);
  // Moving back the other way moves each line once.
  const Json back{{"company_id", "acme"}, {"action", {{"type", "change_vat_code"}, {"from_vat_code_id", "L"}, {"to_vat_code_id", "N"}}}};
  // Code N has no VAT accounts, so there is nothing to move onto: the two lines now on L's
  // accounts are not touched and the count is 0.
  EXPECT_EQ(body_of(w.post("/api/v1/bulk-edit/apply", back))["affected_lines"], 0);
  const auto missing = w.post("/api/v1/bulk-edit/preview",
                              Json{{"company_id", "acme"},
                                   {"action", {{"type", "change_vat_code"}, {"from_vat_code_id", "X"}, {"to_vat_code_id", "L"}}}});
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(body_of(missing)["error_key"], "error.bulk_edit.vat_code_missing");
  // The parameter names the code that was not found, here the from code; L exists and is not
  // reported.
  EXPECT_EQ(body_of(missing)["error_params"], (Json{{"code", "X"}}));
}

// A code whose VAT account the chart lacks (stored before such codes were
// refused) moves no line onto it: the change is refused as a move to such
// an account is, whichever of the pair names it, and nothing moves. The
// preview answers the same refusal.
TEST(BulkEdit, AVatCodeChangeOntoAnAccountTheChartLacksMovesNothing) {
  // In each case exactly one account of the target code is missing from acme's chart and the other
  // one exists, so moving only the good half would show up as a changed line.
  const struct {
    const char* name;
    const char* to_pay;
    const char* to_claim;
  } cases[] = {{"reclaimable account outside the chart", "15020", "15998"},
               {"payable account outside the chart", "15998", "15220"},
               {"an account of another company only", "15020", "15997"}};
  for (const auto& c : cases) {
    BulkWorld w;
    // Account 15997 exists for beta alone, so a lookup that forgets the company would accept it in
    // the third case.
    w.api.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
               "('beta', '15997', 'Elders', 'Balance')");
    w.api.exec(std::string("INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, "
                           "to_claim_account_id) VALUES ('acme', 'V21', 'Hoog', '21', '15010', '15200'), "
                           "('acme', 'VHALF', 'Half', '10.5', '") + c.to_pay + "', '" + c.to_claim + "')");
    // One line on each VAT account of V21, so that either half of the change has something to move
    // whichever target is missing.
    w.book("acme", "2024-03-05", {{"15200", "21.00", D}, {"40000", "100.00", D}, {"16000", "121.00", C}});
    w.book("acme", "2024-03-06", {{"15010", "21.00", C}, {"80000", "100.00", C}, {"13000", "121.00", D}});
    const auto before = w.lines("acme");
    const Json body{{"company_id", "acme"},
                    {"action", {{"type", "change_vat_code"}, {"from_vat_code_id", "V21"}, {"to_vat_code_id", "VHALF"}}}};
    const auto preview = w.post("/api/v1/bulk-edit/preview", body);
    const auto r = w.post("/api/v1/bulk-edit/apply", body);
    EXPECT_EQ(preview.status, r.status) << c.name << " " << preview.body;
    EXPECT_EQ(preview.body, r.body) << c.name;
    EXPECT_EQ(r.status, 400) << c.name << " " << r.body;
    EXPECT_EQ(body_of(r)["error_key"], "error.bulk_edit.target_account_missing") << c.name;
    // The account to be named is the one that is not in the chart: if payable is 15020 it is the
    // reclaimable one, so the first case expects 15998 and the third 15997. One side is a
    // std::string because comparing two char pointers would compare addresses, not text.
    EXPECT_EQ(body_of(r)["error_params"]["account_id"], c.to_pay == std::string("15020") ? c.to_claim : c.to_pay)
        << c.name;
    EXPECT_EQ(w.lines("acme"), before) << c.name;
    w.api.drain();
    EXPECT_EQ(audit_rows(w, "bulk_change_vat_code"), 0) << c.name;
  }
}

TEST(BulkEdit, AttachmentsAreStoredOncePerBooking) {
  BulkWorld w;
  // Two matching lines in one booking: storing per line would give three documents in all, storing
  // per booking gives two.
  w.book("acme", "2024-03-05", {{"40000", "10.00", D}, {"40000", "1.00", D}, {"10000", "11.00", C}});
  w.book("acme", "2024-03-06", {{"40000", "7.00", D}, {"10000", "7.00", C}});
  // Both bookings lie in March, so the 200 below also shows that a closed period does not stop an
  // attachment, as it does stop a move.
  w.close_period("acme", 2024, 3);
  // Larger than a JSON body may be elsewhere: the apply takes it.
  const std::string data(3 * 1024 * 1024, 'x');
  const Json body{{"company_id", "acme"},
                  {"filter", {{"account_id", "40000"}}},
                  {"action", {{"type", "add_attachment"}, {"filename", "bon.pdf"}, {"mime_type", "application/pdf"},
                              {"data_base64", core::base64_encode(data)}}}};
  // The preview reads JSON bodies of the ordinary size only.
  EXPECT_EQ(w.post("/api/v1/bulk-edit/preview", body).status, 413);
  const auto r = w.post("/api/v1/bulk-edit/apply", body);
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
  EXPECT_EQ(body_of(r)["affected_transactions"], 2);
  EXPECT_EQ(body_of(r)["note"], "Bijlage 'bon.pdf' gekoppeld aan 2 boekingen");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM documents WHERE company_id = 'acme' AND size_bytes = 3145728"), 2);
  // Both documents carry the same upload time, so one apply can be recognised as one batch.
  EXPECT_EQ(w.count("SELECT COUNT(DISTINCT uploaded_at) FROM documents"), 1);
  // Empty data has its own key. The other two are malformed: one has a line break inside the text,
  // which is not skipped, and one is three characters long where base64 comes in groups of four.
  const struct {
    const char* data;
    const char* key;
  } faults[] = {{"", "error.bulk_edit.empty_attachment"}, {"YWJj\nZA==", "error.bulk_edit.bad_base64"}, {"YW=", "error.bulk_edit.bad_base64"}};
  for (const auto& f : faults) {
    Json bad = body;
    bad["action"]["data_base64"] = f.data;
    EXPECT_EQ(body_of(w.post("/api/v1/bulk-edit/apply", bad))["error_key"], f.key) << f.data;
  }
  // The payload is valid and the company has no line on 43000, so the empty selection is the only
  // thing left to answer. It gives the status no_match with zero counts, not an error.
  Json none = body;
  none["filter"]["account_id"] = "43000";
  none["action"]["data_base64"] = "YWJj";
  EXPECT_EQ(w.post("/api/v1/bulk-edit/apply", none).body,
            (Json{{"status", "no_match"}, {"affected_transactions", 0}, {"affected_lines", 0}, {"audit_id", nullptr},
                  {"note", nullptr}})
                .dump());
  // Still the two from the first apply: neither the faulty payloads nor the empty selection stored
  // anything.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM documents"), 2);
  w.api.drain();
  // Attachments are audited per booking, so two entries here, where a move writes one for the
  // whole edit.
  EXPECT_EQ(audit_rows(w, "bulk_add_attachment"), 2);
}

TEST(BulkEdit, MarginTotalsAreRecomputedAndEmptiedMonthsZeroed) {
  BulkWorld w;
  // g1 is bought in February and sold in May 2024, so it feeds two months of the filtered year. g2
  // belongs to 2023 and must not count.
  w.api.exec("INSERT INTO margin_goods (id, company_id, description, purchase_date, purchase_price, sale_date, "
             "sale_price, status) VALUES ('g1', 'acme', 'Kast', '2024-02-10', '50.00', '2024-05-05', '100', 'sold'), "
             "('g2', 'acme', 'Stoel', '2023-02-10', '10', NULL, NULL, 'in_stock')");
  // July has stored totals but no goods behind them, in both years: the 2024 row must be emptied
  // and the 2023 row left alone.
  w.api.exec("INSERT INTO margin_period_totals (company_id, fiscal_year, period_number, total_purchases, total_sales, "
             "margin, vat_on_margin) VALUES ('acme', 2024, 7, '10', '40', '30', '5.21'), "
             "('acme', 2023, 7, '10', '40', '30', '5.21')");
  const Json body{{"company_id", "acme"}, {"filter", {{"fiscal_year", 2024}}}, {"action", {{"type", "recompute_margin"}}}};
  const auto preview = body_of(w.post("/api/v1/bulk-edit/preview", body));
  // There are no bookings in this test; the 1 is g1, counted once although it touches two months.
  EXPECT_EQ(preview["transaction_count"], 1);
  EXPECT_EQ(preview["warnings"], Json::array());
  const auto r = body_of(w.post("/api/v1/bulk-edit/apply", body));
  // Three months are written: February and May from g1, and July because it already had a row.
  EXPECT_EQ(r["affected_lines"], 3);
  EXPECT_EQ(r["note"], "3 margin-periode(s) herberekend");
  const auto month = [&](int year, int period) {
    return w.text("SELECT total_purchases || '|' || total_sales || '|' || margin || '|' || vat_on_margin FROM "
                  "margin_period_totals WHERE company_id = 'acme' AND fiscal_year = " + std::to_string(year) +
                  " AND period_number = " + std::to_string(period));
  };
  // VAT is taken out of a margin that includes it, at 21 percent: 100 * 21 / 121 = 17.3553...,
  // stored without rounding to cents.
  EXPECT_EQ(month(2024, 5), "0|100|100|17.355371900826446280991735537");
  // The purchase counts in its own month and is not set against the May sale, so February has a
  // margin of -50.00. A negative margin gives a VAT of 0, not a negative amount.
  EXPECT_EQ(month(2024, 2), "50.00|0|-50.00|0");
  // The row is kept and set to zero, not deleted; a missing row would not give this text.
  EXPECT_EQ(month(2024, 7), "0|0|0|0");
  EXPECT_EQ(month(2023, 7), "10|40|30|5.21");  // outside the filter
}

}  // namespace
