/*
 * Sends one booking through each of eight ways of storing it and reduces every answer to the same
 * short text, so that results can be compared across routes. Each entry of the table pairs a name
 * with a lambda that does its own setup, sends the booking and passes the answer to one of two
 * readers, one for plain answers and one for bulk or in-process results. On success both readers
 * look in the transactions table for the year and period really stored, instead of trusting the
 * answer. The lambdas share no state but the world they are given, and what they book stays there.
 */
#pragma once
// Every route that stores a booking, as one call each: the booking and
// change routes name the year and period, the others are given the date
// alone. What each stored, or that it refused the date.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "booking_paths_world.hpp"
#include "modules/templates/recurring.hpp"

namespace morvinta::journal_test {

// What a route did with one booking: "refused" when it refused the date as
// lying outside every year it may take, else the year and period it stored.
struct Outcome {
  // One of three forms: "refused", a stored slot such as "2025/12", or "error " followed by the
  // key or message of another failure.
  std::string what;
  std::string detail;  // the answer, for the failure message
};

using Route = std::function<Outcome(PathsWorld&, const std::string& company, const std::string& date, int year,
                                    int period)>;

// The bare name serves two checks: of_answer puts "error.booking." before it and compares the
// whole key, while of_message looks for it anywhere in a message text.
inline const char* kOutside = "date_outside_fiscal_year";

// Finds the booking by company and date, so it holds only for routes that store the date exactly
// as given. Where several bookings share that date, the highest id wins, which is why it has to
// run straight after the route's own booking. A row with fiscal_year 2025 and period_number 12
// gives "2025/12".
inline Outcome placed(PathsWorld& w, const std::string& company, const std::string& date, const std::string& answer) {
  return {w.text("SELECT fiscal_year || '/' || period_number FROM transactions WHERE company_id = '" + company +
                 "' AND date = '" + date + "' ORDER BY id DESC LIMIT 1"),
          answer};
}

// Reads the answer of a route that handles a single booking, where the HTTP status alone decides
// between stored and not stored.
inline Outcome of_answer(PathsWorld& w, const std::string& company, const std::string& date, const HttpResult& r) {
  if (r.status == 200) return placed(w, company, date, r.body);
  // With exceptions turned off, a body that isn't JSON gives a discarded value instead of
  // throwing. That is not an object, so the key stays empty and the result is "error " with the
  // raw body as detail.
  const auto j = PlainJson::parse(r.body, nullptr, false);
  const std::string key = j.is_object() ? j.value("error_key", std::string()) : std::string();
  // Only the exact key "error.booking.date_outside_fiscal_year" counts as the date refusal.
  // Another refusal keeps its key, so "error.period_closed" becomes "error error.period_closed"
  // and can't pass for "refused".
  return {key == std::string("error.booking.") + kOutside ? "refused" : "error " + key, r.body};
}

// A refusal inside a bulk answer: its text names the refusal.
inline Outcome of_message(PathsWorld& w, const std::string& company, const std::string& date, bool ok,
                   const std::string& message, const std::string& answer) {
  if (ok) return placed(w, company, date, answer);
  return {message.find(kOutside) != std::string::npos ? "refused" : "error " + message, answer};
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. The lambdas capture nothing and can be run against any number of worlds.
inline const std::vector<std::pair<std::string, Route>>& routes() {
  // Each route books an amount of its own, from 7.00 for the change to 17.00 for the template, so
  // rows of different routes on one date can be told apart.
  static const std::vector<std::pair<std::string, Route>> all = {
      {"book",
       [](PathsWorld& w, const std::string& c, const std::string& d, int y, int p) {
         return of_answer(w, c, d,
                          w.book(PathsWorld::booking(c, 0, "MEMO", y, p, d,
                                                     {PathsWorld::line(1, "11000", "Debit", "10.00", d),
                                                      PathsWorld::line(2, "80000", "Credit", "10.00", d)})));
       }},
      {"change",
       [](PathsWorld& w, const std::string& c, const std::string& d, int y, int p) {
         // A booking of the company's first stored period, moved to the date.
         const std::string first = w.text("SELECT MIN(start_date) FROM fiscal_periods WHERE company_id = '" + c + "'");
         // The company needs at least one stored period before this route runs: std::stoi throws
         // when the text it gets doesn't start with a number.
         const std::string first_year =
             w.text("SELECT fiscal_year FROM fiscal_periods WHERE company_id = '" + c + "' AND start_date = '" + first + "'");
         const auto made = w.book(PathsWorld::booking(c, 0, "MEMO", std::stoi(first_year), 1, first,
                                                      {PathsWorld::line(1, "11000", "Debit", "7.00", first),
                                                       PathsWorld::line(2, "80000", "Credit", "7.00", first)}));
         // EXPECT and not ASSERT, here and in the routes below: ASSERT returns without a value,
         // which a lambda returning an Outcome can't do.
         EXPECT_EQ(made.status, 200) << made.body;
         const std::int64_t id = PlainJson::parse(made.body)["id"];
         // Same id, accounts and amount as the booking just made; only the year, period and date
         // differ, so the answer depends on the move alone.
         return of_answer(w, c, d,
                          w.change(PathsWorld::booking(c, id, "MEMO", y, p, d,
                                                       {PathsWorld::line(1, "11000", "Debit", "7.00", d),
                                                        PathsWorld::line(2, "80000", "Credit", "7.00", d)})));
       }},
      {"batch",
       [](PathsWorld& w, const std::string& c, const std::string& d, int, int) {
         const auto r = w.send("POST", "/api/v1/journals/book-batch?company_id=" + c,
                               {{"company_id", c},
                                {"items", PlainJson::array({{{"date", d},
                                                        {"journal_id", "MEMO"},
                                                        {"description", "Rij"},
                                                        {"expense_account_id", "80000"},
                                                        {"counter_account_id", "11000"},
                                                        {"amount", "12.00"}}})}});
         // The batch as a whole must answer 200 even when its one item is refused; the verdict is
         // in the item's own status and error.
         EXPECT_EQ(r.status, 200) << r.body;
         const auto item = PlainJson::parse(r.body)["items"][0];
         return of_message(w, c, d, item["status"] == "ok", item.value("error", std::string()), r.body);
       }},
      {"entry import",
       [](PathsWorld& w, const std::string& c, const std::string& d, int, int) {
         const auto r = w.send(
             "POST", "/api/v1/journals/import-entries?company_id=" + c,
             {{"company_id", c},
              {"entries", PlainJson::array({{{"journal_id", "MEMO"},
                                        {"date", d},
                                        {"description", "Invoer"},
                                        {"lines", PlainJson::array({{{"account_id", "11000"}, {"debit", "13.00"}},
                                                               {{"account_id", "80000"}, {"credit", "13.00"}}})}}})}});
         EXPECT_EQ(r.status, 200) << r.body;
         const auto j = PlainJson::parse(r.body);
         // The object is const, and reading a missing key of a const object with [] is not
         // allowed, so the key is checked first.
         const std::string message = j.contains("errors") ? j["errors"][0].value("message", std::string()) : "";
         return of_message(w, c, d, j["status"] == "created", message, r.body);
       }},
      {"quick-book",
       [](PathsWorld& w, const std::string& c, const std::string& d, int, int) {
         return of_answer(w, c, d,
                          w.send("POST", "/api/v1/transactions/quick-book?company_id=" + c,
                                 {{"company_id", c},
                                  {"kind", "income"},
                                  {"amount_inc_vat", "14.00"},
                                  {"vat_rate", 0},
                                  {"date", d},
                                  {"category_account_id", "80000"},
                                  {"payment_account_id", "11000"}}));
       }},
      {"bank book",
       [](PathsWorld& w, const std::string& c, const std::string& d, int y, int) {
         // The year goes along as fiscal_year but no period does, so this route isn't among those
         // that name their period.
         return of_answer(w, c, d,
                          w.send("POST", "/api/v1/bank/book?company_id=" + c,
                                 {{"company_id", c},
                                  {"journal_id", "BANK"},
                                  {"bank_account_id", "11000"},
                                  {"fiscal_year", y},
                                  {"entries", PlainJson::array({{{"date", d},
                                                            {"amount", "15.00"},
                                                            {"credit_debit", "Credit"},
                                                            {"description", "Ontvangst " + d},
                                                            {"counter_account_id", "80000"},
                                                            {"relation_id", nullptr}}})}}));
       }},
      {"draft confirm",
       [](PathsWorld& w, const std::string& c, const std::string& d, int, int) {
         const auto made = w.send("POST", "/api/v1/integrations?company_id=" + c,
                                  {{"provider", "mollie"},
                                   {"name", "Webshop " + d},
                                   {"sandbox", true},
                                   {"credentials", {{"api_key", "test_abc"}}},
                                   {"sync_journal_id", "MEMO"}});
         EXPECT_EQ(made.status, 200) << made.body;
         const std::string integration = PlainJson::parse(made.body).value("id", std::string());
         // Built from company and date, so a second call with the same pair in one world would
         // insert the same id again.
         const std::string draft = "draft-" + c + "-" + d;
         const PlainJson suggestion = {
             {"date", d},
             {"description", "Betaling"},
             {"lines", PlainJson::array({{{"account_id", "11000"}, {"debit", "16.00"}, {"credit", "0"}, {"description", "bank"}},
                                    {{"account_id", "80000"}, {"debit", "0"}, {"credit", "16.00"}, {"description", "omzet"}}})},
             {"issues", PlainJson::array()}};
         {
           // As a provider's sync writes it.
           auto lease = w.api.pool().acquire();
           // The draft id fills both id and external_id through ?1. The inner block ends the
           // statement and the lease before the confirm request below is sent, so the connection
           // isn't held while the server works.
           SQLite::Statement q(lease.db(),
                               "INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, "
                               "event_type, payload_json, processed_at, match_confidence, match_reasons_json, "
                               "suggested_lines_json, match_status) VALUES (?1, ?2, ?3, 'mollie', ?1, 'payment.paid', "
                               "'{}', ?4, 'high', '[]', ?5, 'pending_review')");
           q.bind(1, draft);
           q.bind(2, integration);
           q.bind(3, c);
           q.bind(4, d + "T10:00:00+00:00");
           q.bind(5, suggestion.dump());
           q.exec();
         }
         return of_answer(
             w, c, d,
             w.send("POST", "/api/v1/integrations/drafts/confirm?company_id=" + c + "&id=" + draft, PlainJson::object()));
       }},
      {"recurring template",
       [](PathsWorld& w, const std::string& c, const std::string& d, int, int) {
         const auto saved = w.send("POST", "/api/v1/templates/?company_id=" + c,
                                   {{"company_id", c},
                                    {"name", "Huur"},
                                    {"journal_id", "MEMO"},
                                    {"lines", PlainJson::array({{{"account_id", "80000"},
                                                            {"description", "Huur"},
                                                            {"amount", "17.00"},
                                                            {"debit_credit", "Debit"}},
                                                           {{"account_id", "11000"},
                                                            {"description", "Huur"},
                                                            {"amount", "17.00"},
                                                            {"debit_credit", "Credit"}}})},
                                    {"is_recurring", true},
                                    {"recurrence_interval", "yearly"},
                                    {"next_run_date", d}});
         EXPECT_EQ(saved.status, 200) << saved.body;
         const std::string id = PlainJson::parse(saved.body).value("id", std::string());
         // Runs in this process on the server's pool, not over HTTP. The run date equals the
         // template's next_run_date, so the template falls due on exactly the date under test.
         const auto run = templates::run_recurring_for_company(w.api.pool(), c, core::Date::parse(d));
         // Removed before the result is read, so that a later recurring run for this company
         // doesn't meet this template again.
         w.send("DELETE", "/api/v1/templates/delete?company_id=" + c + "&id=" + id, PlainJson());
         const std::string message = run.failures.empty() ? "" : run.failures[0].error.text();
         // There is no HTTP body here, so the failure text serves as both message and detail; it
         // is empty when nothing failed.
         return of_message(w, c, d, run.failures.empty(), message, message);
       }},
  };
  return all;
}

// The routes that name the booking's year and period.
inline bool names_its_period(const std::string& route) { return route == "book" || route == "change"; }

}  // namespace morvinta::journal_test
