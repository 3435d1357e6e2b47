// What the routes that store a booking share beyond its date: the change
// route's warnings, base amounts in cents, an entry list checked whole
// before anything is booked, drafts that name where they would book and a
// journal the company holds, a draft confirm that names each refusal's
// reason, and templates held to what a booking must be. Each a table of
// fixtures, through the real server.
#include <map>

#include <gtest/gtest.h>

#include "booking_paths_world.hpp"
#include "modules/templates/recurring.hpp"
#include "support/multipart_form.hpp"
#include "support/ubl_fixture.hpp"

namespace morvinta::journal_test {
namespace {

PlainJson two_lines(const std::string& date, const std::string& amount = "10.00") {
  return PlainJson::array({PathsWorld::line(1, "11000", "Debit", amount, date),
                      PathsWorld::line(2, "80000", "Credit", amount, date)});
}

std::string key_of(const HttpResult& r) {
  const auto j = PlainJson::parse(r.body, nullptr, false);
  return j.is_object() ? j.value("error_key", std::string()) : std::string();
}

// The change route answers the warnings the booking route gives the same
// booking: a date another period of its year holds, none for its own.
TEST(BookingPathsFixtures, TheChangeRouteWarnsAsTheBookingRouteDoes) {
  PathsWorld w;
  struct Case {
    const char* company;
    int year, period;
    const char* date;
    int date_period;  // 0: no warning
    const char* first;  // the named period's days
    const char* last;
  } cases[] = {{"cal", 2026, 12, "2026-11-05", 11, "2026-12-01", "2026-12-31"},
               {"cal", 2026, 11, "2026-11-06", 0, "", ""},
               {"july", 2026, 1, "2027-02-10", 8, "2026-07-01", "2026-07-31"},
               {"fifteen", 2027, 13, "2028-02-11", 14, "2028-01-01", "2028-01-31"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.company) + " " + c.date);
    const auto booked = w.book(PathsWorld::booking(c.company, 0, "MEMO", c.year, c.period, c.date, two_lines(c.date)));
    ASSERT_EQ(booked.status, 200) << booked.body;
    const auto first = PlainJson::parse(booked.body);
    // The same booking, stored once more through the change route.
    const auto changed = w.change(PathsWorld::booking(c.company, first["id"], "MEMO", c.year, c.period, c.date,
                                                      two_lines(c.date, "10.00")));
    ASSERT_EQ(changed.status, 200) << changed.body;
    const auto second = PlainJson::parse(changed.body);
    EXPECT_EQ(second["status"], "updated");
    EXPECT_EQ(second["warnings"], first["warnings"]);
    if (c.date_period == 0) {
      EXPECT_EQ(second["warnings"], PlainJson::array());
    } else {
      ASSERT_EQ(second["warnings"].size(), 1u) << changed.body;
      EXPECT_EQ(second["warnings"][0]["message_key"], "warning.booking.date_in_other_period");
      EXPECT_EQ(second["warnings"][0]["params"], (PlainJson{{"date", c.date},
                                                       {"fiscal_year", c.year},
                                                       {"period_number", c.period},
                                                       {"date_fiscal_year", c.year},
                                                       {"date_period_number", c.date_period},
                                                       {"period_start", c.first},
                                                       {"period_end", c.last}}));
    }
  }
}

// A base amount keeps the base currency's cents on every route that takes
// one, as an amount keeps its currency's places; the refusal stores and
// changes nothing.
TEST(BookingPathsFixtures, ABaseAmountBelowACentIsRefusedAsAnAmountIs) {
  PathsWorld w;
  const auto usd = [](const std::string& base) {
    PlainJson lines = two_lines("2026-05-04", "100.00");
    lines[0]["base_amount"] = base;
    lines[1]["base_amount"] = base;
    return lines;
  };
  PlainJson good = PathsWorld::booking("cal", 0, "MEMO", 2026, 5, "2026-05-04", usd("90.00"));
  good["currency"] = "USD";
  good["exchange_rate"] = "0.9";
  const auto stored = w.book(good);
  ASSERT_EQ(stored.status, 200) << stored.body;
  const std::int64_t id = PlainJson::parse(stored.body)["id"];
  const std::string before = w.api.database();
  struct Case {
    const char* route;
    const char* base;
    const char* amount;
  } cases[] = {{"book", "90.005", "100.00"},
               {"change", "90.005", "100.00"},
               {"book", "90.0001", "100.00"},
               {"book", "90.00", "100.001"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.route) + " " + c.base + " " + c.amount);
    PlainJson body = PathsWorld::booking("cal", std::string(c.route) == "change" ? id : 0, "MEMO", 2026, 5, "2026-05-04",
                                    usd(c.base));
    body["lines"][0]["amount"] = c.amount;
    body["lines"][1]["amount"] = c.amount;
    body["currency"] = "USD";
    body["exchange_rate"] = "0.9";
    const auto r = std::string(c.route) == "change" ? w.change(body) : w.book(body);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(key_of(r), "error.validation") << r.body;
    EXPECT_EQ(w.api.database(), before);
  }
  EXPECT_EQ(w.text("SELECT group_concat(base_amount, ' ') FROM transaction_lines l JOIN transactions t ON "
                   "t.company_id = l.company_id AND t.id = l.transaction_id WHERE t.company_id = 'cal'"),
            "90.00 90.00");
}

// An entry list with one entry that posting would refuse for what can be
// known first (a journal or relation the company lacks, a part of a cent)
// books nothing; corrected, the list books whole.
TEST(BookingPathsFixtures, AnEntryListIsBookedWholeOrNotAtAll) {
  PathsWorld w;
  const auto entry = [](const std::string& journal, const std::string& date, const std::string& amount,
                        const PlainJson& relation) {
    return PlainJson{{"journal_id", journal},
                {"date", date},
                {"description", "Invoer"},
                {"lines", PlainJson::array({{{"account_id", "11000"}, {"debit", amount}, {"relation_id", relation}},
                                       {{"account_id", "80000"}, {"credit", amount}}})}};
  };
  const PlainJson good = entry("MEMO", "2026-04-01", "20.00", nullptr);
  struct Case {
    const char* name;
    PlainJson bad;
    std::optional<std::uint64_t> line;
    const char* names;  // in the message
  } cases[] = {{"unknown journal", entry("GEEN", "2026-04-02", "21.00", nullptr), std::nullopt, "GEEN"},
               {"unknown relation", entry("MEMO", "2026-04-02", "21.00", "R-404"), 0, "R-404"},
               {"part of a cent", entry("MEMO", "2026-04-02", "21.005", nullptr), std::nullopt, "21.005"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = w.send("POST", "/api/v1/journals/import-entries?company_id=cal",
                          {{"company_id", "cal"}, {"entries", PlainJson::array({good, c.bad})}});
    ASSERT_EQ(r.status, 200) << r.body;
    const auto j = PlainJson::parse(r.body);
    EXPECT_EQ(j["status"], "validation_error") << r.body;
    ASSERT_EQ(j["errors"].size(), 1u) << r.body;
    EXPECT_EQ(j["errors"][0]["entry_index"], 1);
    if (c.line) {
      EXPECT_EQ(j["errors"][0]["line_index"], *c.line);
    } else {
      EXPECT_FALSE(j["errors"][0].contains("line_index")) << r.body;
    }
    EXPECT_NE(j["errors"][0]["message"].get<std::string>().find(c.names), std::string::npos) << r.body;
    EXPECT_EQ(w.bookings("cal"), 0);
  }
  const auto whole = w.send("POST", "/api/v1/journals/import-entries?company_id=cal",
                            {{"company_id", "cal"},
                             {"entries", PlainJson::array({good, entry("MEMO", "2026-04-02", "21.00", nullptr)})}});
  EXPECT_EQ(PlainJson::parse(whole.body), (PlainJson{{"status", "created"}, {"count", 2}, {"ids", PlainJson::array({1, 2})}}));
  // A closed period is what posting finds: the others are still booked.
  ASSERT_EQ(w.send("POST", "/api/v1/periods/close?company_id=cal&year=2026&period=6", PlainJson()).status, 200);
  const auto partly = PlainJson::parse(w.send("POST", "/api/v1/journals/import-entries?company_id=cal",
                                         {{"company_id", "cal"},
                                          {"entries", PlainJson::array({entry("MEMO", "2026-06-02", "22.00", nullptr),
                                                                   entry("MEMO", "2026-07-02", "23.00", nullptr)})}})
                                      .body);
  EXPECT_EQ(partly["status"], "partial_success");
  EXPECT_EQ(partly["ids"], PlainJson::array({3}));
}

// Each draft proposes the open stored period that holds its date, and the
// e-invoice draft a journal the company holds: booked as proposed, it is
// taken.
TEST(BookingPathsFixtures, DraftsNameTheYearAndPeriodOfTheirDate) {
  PathsWorld w;
  w.make_year("cal", 2024);  // the fixture invoices are dated 2024-03-05
  harness::UblFixture invoice;
  invoice.lines = {{"Papier", "100.00"}};
  invoice.tax = "21.00";
  invoice.line_extension = invoice.tax_exclusive = "100.00";
  invoice.tax_inclusive = invoice.payable = "121.00";
  auto headers = w.api.session_headers(w.admin);
  headers.emplace("content-type", harness::multipart_content_type());
  const auto upload = [&] {
    return w.api.client().request("POST", "/api/v1/peppol/upload?company_id=cal",
                                  harness::multipart_body({{"file", invoice.xml(), "f.xml"}}), headers);
  };
  const auto r = upload();
  ASSERT_EQ(r.status, 200) << r.body;
  const auto draft = PlainJson::parse(r.body)["draft"];
  EXPECT_EQ(draft["journal_id_suggestion"], "INKOOP");  // the standard chart's, not "INK"
  EXPECT_EQ(draft["date"], "2024-03-05");
  EXPECT_EQ(draft["fiscal_year"], 2024);
  EXPECT_EQ(draft["period_number"], 3);
  EXPECT_EQ(w.text("SELECT journal_type FROM journals WHERE company_id = 'cal' AND id = 'INKOOP'"), "Purchase");
  // A closed period is proposed to nobody.
  ASSERT_EQ(w.send("POST", "/api/v1/periods/close?company_id=cal&year=2024&period=3", PlainJson()).status, 200);
  const auto closed = PlainJson::parse(upload().body)["draft"];
  EXPECT_EQ(closed["fiscal_year"], nullptr);
  EXPECT_EQ(closed["period_number"], nullptr);

  // An integration's draft, listed and shown.
  const auto made = w.send("POST", "/api/v1/integrations?company_id=july",
                           {{"provider", "mollie"},
                            {"name", "Webshop"},
                            {"sandbox", true},
                            {"credentials", {{"api_key", "test_abc"}}},
                            {"sync_journal_id", "MEMO"}});
  ASSERT_EQ(made.status, 200) << made.body;
  for (const auto& [id, date] : {std::pair{"in-year", "2027-02-10"}, std::pair{"unheld", "2025-01-10"}}) {
    w.api.exec("INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, event_type, "
               "payload_json, processed_at, match_confidence, match_reasons_json, suggested_lines_json, match_status) "
               "VALUES ('" + std::string(id) + "', '" + PlainJson::parse(made.body)["id"].get<std::string>() +
               "', 'july', 'mollie', '" + id + "', 'payment.paid', '{}', '" + date +
               "T10:00:00+00:00', 'high', '[]', '{\"date\":\"" + date +
               "\",\"description\":\"x\",\"lines\":[],\"issues\":[]}', 'pending_review')");
  }
  const auto one = PlainJson::parse(w.get("/api/v1/integrations/drafts/get?company_id=july&id=in-year").body);
  EXPECT_EQ(one["fiscal_year"], 2026);
  EXPECT_EQ(one["period_number"], 8);
  const auto list = PlainJson::parse(w.get("/api/v1/integrations/drafts?company_id=july").body)["items"];
  ASSERT_EQ(list.size(), 2u);
  for (const auto& item : list) {
    const bool held = item["id"] == "in-year";
    EXPECT_EQ(item["fiscal_year"], held ? PlainJson(2026) : PlainJson(nullptr)) << item.dump();
    EXPECT_EQ(item["period_number"], held ? PlainJson(8) : PlainJson(nullptr)) << item.dump();
  }

  // A staged bank line.
  w.api.exec("INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, status, "
             "dedup_hash) VALUES ('fifteen', '2028-02-10', '5.00', 'Credit', 'Ontvangst', 'unbooked', 'h1')");
  const auto inbox = PlainJson::parse(w.get("/api/v1/bank/staging?company_id=fifteen").body)["items"];
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0]["fiscal_year"], 2027);
  EXPECT_EQ(inbox[0]["period_number"], 14);
}

// A draft confirm that posting refuses answers as the booking route would,
// naming the reason; the draft stays in review and nothing is booked.
TEST(BookingPathsFixtures, ADraftConfirmNamesTheReasonOfItsRefusal) {
  PathsWorld w;
  const auto made = w.send("POST", "/api/v1/integrations?company_id=cal",
                           {{"provider", "mollie"},
                            {"name", "Webshop"},
                            {"sandbox", true},
                            {"credentials", {{"api_key", "test_abc"}}},
                            {"sync_journal_id", "MEMO"}});
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string integration = PlainJson::parse(made.body)["id"];
  ASSERT_EQ(w.send("POST", "/api/v1/periods/close?company_id=cal&year=2026&period=2", PlainJson()).status, 200);
  const auto suggestion = [](const std::string& date, const std::string& debit, const std::string& credit,
                             const PlainJson& relation) {
    return PlainJson{{"date", date},
                {"description", "Betaling"},
                {"lines", PlainJson::array({{{"account_id", "11000"}, {"debit", debit}, {"credit", "0"}, {"description", "b"},
                                        {"relation_id", relation}},
                                       {{"account_id", "80000"}, {"debit", "0"}, {"credit", credit}, {"description", "o"}}})},
                {"issues", PlainJson::array()}};
  };
  struct Case {
    const char* name;
    PlainJson suggestion;
    PlainJson body;
    int status;
    const char* key;
    const char* param;  // a parameter of the answer that names the reason, "name=value"
  } cases[] = {
      {"closed period", suggestion("2026-02-10", "10.00", "10.00", nullptr), PlainJson::object(), 403, "error.period_closed",
       "period=2"},
      {"unbalanced", suggestion("2026-03-10", "10.00", "9.00", nullptr), PlainJson::object(), 400, "error.not_balanced",
       "credit=9.00"},
      {"part of a cent", suggestion("2026-03-10", "10.005", "10.005", nullptr), PlainJson::object(), 400,
       "error.validation", ""},
      {"unknown journal", suggestion("2026-03-10", "10.00", "10.00", nullptr), PlainJson{{"journal_id", "XYZ"}}, 404,
       "error.not_found", "id=XYZ"},
      {"missing relation", suggestion("2026-03-10", "10.00", "10.00", "R-404"), PlainJson::object(), 404,
       "error.not_found", "id=R-404"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string draft = "d" + std::to_string(++n);
    {
      auto lease = w.api.pool().acquire();
      SQLite::Statement q(lease.db(),
                          "INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, "
                          "event_type, payload_json, processed_at, match_confidence, match_reasons_json, "
                          "suggested_lines_json, match_status) VALUES (?1, ?2, 'cal', 'mollie', ?1, 'payment.paid', "
                          "'{}', '2026-03-10T10:00:00+00:00', 'high', '[]', ?3, 'pending_review')");
      q.bind(1, draft);
      q.bind(2, integration);
      q.bind(3, c.suggestion.dump());
      q.exec();
    }
    const auto r = w.send("POST", "/api/v1/integrations/drafts/confirm?company_id=cal&id=" + draft, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(key_of(r), c.key) << r.body;
    const std::string param = c.param;
    if (!param.empty()) {
      const auto at = param.find('=');
      const auto value = PlainJson::parse(r.body)["error_params"].value(param.substr(0, at), PlainJson());
      EXPECT_EQ(value.is_string() ? value.get<std::string>() : value.dump(), param.substr(at + 1)) << r.body;
    }
    EXPECT_EQ(w.text("SELECT match_status FROM integration_events WHERE id = '" + draft + "'"), "pending_review");
  }
  EXPECT_EQ(w.bookings("cal"), 0);
}

// A template is saved only when a booking of it would be taken; the
// unattended recurring run pauses one that every run would refuse, keeping
// its due date, and goes on with the others.
TEST(BookingPathsFixtures, ATemplateIsCheckedAsABookingIsWhenSaved) {
  PathsWorld w;
  const auto tpl = [](const std::string& journal, const std::string& debit_account, const std::string& debit,
                      const std::string& credit, const PlainJson& relation) {
    return PlainJson{{"company_id", "cal"},
                {"name", "Huur"},
                {"journal_id", journal},
                {"relation_id", relation},
                {"lines", PlainJson::array({{{"account_id", debit_account},
                                        {"description", "Huur"},
                                        {"amount", debit},
                                        {"debit_credit", "Debit"}},
                                       {{"account_id", "11000"},
                                        {"description", "Huur"},
                                        {"amount", credit},
                                        {"debit_credit", "Credit"}}})},
                {"is_recurring", true},
                {"next_run_date", "2026-02-01"}};
  };
  struct Case {
    const char* name;
    PlainJson body;
    int status;
    const char* key;
  } cases[] = {
      {"unknown journal", tpl("GEEN", "80000", "5.00", "5.00", nullptr), 404, "error.not_found"},
      {"unknown account", tpl("MEMO", "99999", "5.00", "5.00", nullptr), 404, "error.not_found"},
      {"unknown relation", tpl("MEMO", "80000", "5.00", "5.00", "R-404"), 404, "error.not_found"},
      {"unbalanced", tpl("MEMO", "80000", "5.00", "4.00", nullptr), 400, "error.not_balanced"},
      {"part of a cent", tpl("MEMO", "80000", "5.005", "5.005", nullptr), 400, "error.validation"},
      {"no amounts at all", tpl("MEMO", "80000", "0", "0", nullptr), 200, ""},
      {"good", tpl("MEMO", "80000", "5.00", "5.00", nullptr), 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = w.send("POST", "/api/v1/templates/?company_id=cal", c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status != 200) EXPECT_EQ(key_of(r), c.key) << r.body;
  }
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM booking_templates WHERE company_id = 'cal'"), 2);

  // One template broken after it was saved (its journal gone): the hourly
  // run pauses it with its due date kept and books the others; the route's
  // run keeps it due and answers the failure.
  const auto broken = w.send("POST", "/api/v1/templates/?company_id=cal", tpl("BANK", "80000", "6.00", "6.00", nullptr));
  ASSERT_EQ(broken.status, 200) << broken.body;
  const std::string id = PlainJson::parse(broken.body)["id"];
  w.api.exec("UPDATE booking_templates SET journal_id = 'VERDWENEN' WHERE id = '" + id + "'");
  const auto kept = templates::run_recurring_for_company(w.api.pool(), "cal", core::Date::parse("2026-02-01"));
  ASSERT_EQ(kept.failures.size(), 1u);
  EXPECT_FALSE(kept.failures[0].paused);
  EXPECT_EQ(w.text("SELECT is_recurring || ' ' || next_run_date FROM booking_templates WHERE id = '" + id + "'"),
            "1 2026-02-01");
  const auto paused = templates::run_recurring_for_company(w.api.pool(), "cal", core::Date::parse("2026-03-01"),
                                                           templates::RefusedTemplates::Pause);
  ASSERT_EQ(paused.failures.size(), 1u);
  EXPECT_TRUE(paused.failures[0].paused);
  EXPECT_EQ(paused.failures[0].error.kind(), core::ApiErrorKind::NotFound);
  EXPECT_EQ(w.text("SELECT is_recurring || ' ' || next_run_date FROM booking_templates WHERE id = '" + id + "'"),
            "0 2026-02-01");
  // Its next run finds nothing of it due: it fails no more.
  EXPECT_TRUE(templates::run_recurring_for_company(w.api.pool(), "cal", core::Date::parse("2026-03-02"),
                                                   templates::RefusedTemplates::Pause)
                  .failures.empty());
  EXPECT_EQ(w.bookings("cal"), 4);  // the two good templates, February and March
}

// A template due in a closed period is of the day, not of its own data:
// every run, the unattended one and the route's, reports it failed and
// books nothing of it, and it stays recurring and due for when the period
// opens. Only a template whose own lines cannot be booked (here stored
// unbalanced) is paused by the unattended run; the route's run keeps it.
TEST(BookingPathsFixtures, ATemplateDueInAClosedPeriodStaysRecurringAndFailsOnEveryRun) {
  PathsWorld w;
  const auto save = [&](const std::string& name, const std::string& due) {
    const PlainJson body{{"company_id", "cal"},
                    {"name", name},
                    {"journal_id", "MEMO"},
                    {"lines", PlainJson::array({{{"account_id", "80000"}, {"description", name}, {"amount", "7.00"},
                                            {"debit_credit", "Debit"}},
                                           {{"account_id", "11000"}, {"description", name}, {"amount", "7.00"},
                                            {"debit_credit", "Credit"}}})},
                    {"is_recurring", true},
                    {"recurrence_interval", "monthly"},
                    {"next_run_date", due}};
    const auto r = w.send("POST", "/api/v1/templates/?company_id=cal", body);
    EXPECT_EQ(r.status, 200) << r.body;
    return PlainJson::parse(r.body)["id"].get<std::string>();
  };
  const std::string closed = save("Huur", "2026-02-15");
  const std::string unbalanced = save("Scheef", "2026-03-10");
  // Its lines changed after it was saved, as an earlier build let them.
  w.api.exec("UPDATE booking_templates SET lines = replace(lines, '\"amount\":\"7.00\",\"debit_credit\":\"Credit\"', "
             "'\"amount\":\"6.00\",\"debit_credit\":\"Credit\"') WHERE id = '" + unbalanced + "'");
  ASSERT_NE(w.text("SELECT lines FROM booking_templates WHERE id = '" + unbalanced + "'").find("6.00"),
            std::string::npos);
  ASSERT_EQ(w.send("POST", "/api/v1/periods/close?company_id=cal&year=2026&period=2", PlainJson()).status, 200);
  const auto state = [&](const std::string& id) {
    return w.text("SELECT is_recurring || ' ' || next_run_date FROM booking_templates WHERE id = '" + id + "'");
  };
  const auto route_failed = [&] {
    const auto r = w.send("POST", "/api/v1/templates/run-recurring?company_id=cal", PlainJson{{"company_id", "cal"}});
    EXPECT_EQ(r.status, 200) << r.body;
    const PlainJson reply = PlainJson::parse(r.body);
    std::map<std::string, std::string> out;
    for (const auto& f : reply["failed"]) out[f["template_id"].get<std::string>()] = f["error"].get<std::string>();
    EXPECT_TRUE(reply["items"].empty()) << r.body;
    return out;
  };

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("route, round " + std::to_string(round));
    const auto failed = route_failed();
    EXPECT_EQ(failed.size(), 2u);
    EXPECT_TRUE(failed.contains(closed));
    EXPECT_TRUE(failed.contains(unbalanced));
    EXPECT_EQ(state(closed), "1 2026-02-15");
    EXPECT_EQ(state(unbalanced), "1 2026-03-10");
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("unattended, round " + std::to_string(round));
    const auto run = templates::run_recurring_for_company(w.api.pool(), "cal", core::Date::parse("2026-03-20"),
                                                          templates::RefusedTemplates::Pause);
    std::map<std::string, const templates::RecurringRunFailure*> failed;
    for (const auto& f : run.failures) failed[f.template_id] = &f;
    ASSERT_TRUE(failed.contains(closed));
    EXPECT_EQ(failed[closed]->error.kind(), core::ApiErrorKind::PeriodClosed);
    EXPECT_FALSE(failed[closed]->paused);
    EXPECT_EQ(state(closed), "1 2026-02-15");
    if (round == 0) {
      ASSERT_TRUE(failed.contains(unbalanced));
      EXPECT_EQ(failed[unbalanced]->error.kind(), core::ApiErrorKind::NotBalanced);
      EXPECT_TRUE(failed[unbalanced]->paused);
    } else {
      EXPECT_FALSE(failed.contains(unbalanced));  // paused: no longer due
    }
    EXPECT_EQ(state(unbalanced), "0 2026-03-10");
  }
  // The route still reports the one due in the closed period.
  const auto failed = route_failed();
  EXPECT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed.contains(closed));
  EXPECT_EQ(w.bookings("cal"), 0);

  // Opened again, the next run books it from its due date on.
  w.api.exec("UPDATE fiscal_periods SET status = 'Open' WHERE company_id = 'cal' AND fiscal_year = 2026");
  const auto run = templates::run_recurring_for_company(w.api.pool(), "cal", core::Date::parse("2026-03-20"),
                                                        templates::RefusedTemplates::Pause);
  EXPECT_TRUE(run.failures.empty());
  ASSERT_EQ(run.items.size(), 1u);
  EXPECT_EQ(run.items[0].created_transaction_ids.size(), 2u);  // 15 February and 15 March
  EXPECT_EQ(state(closed), "1 2026-04-15");
}

}  // namespace
}  // namespace morvinta::journal_test
