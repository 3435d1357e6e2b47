#pragma once
// Whether the books of a whole database balance in the base currency, the
// invariant every route that stores a booking must keep: each booking's
// base debit equals its base credit (a line without a base amount counts its
// amount, as every reader does), every line of a booking in another
// currency than the base currency carries its base amount, every line names
// an account of the company's chart (the readers sum by it), and each fiscal
// year's trial balance, asked through the route, has equal totals. And each
// year has one opening (its period-0 bookings, whatever their journal or
// text), counted once by every reader: see opening_faults.
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "support/api_harness.hpp"
#include "support/test_server.hpp"

namespace morvinta::harness {

// What is wrong with the stored bookings, one text per fault; empty when
// they all balance. `base` is the installation's base currency.
std::vector<std::string> base_balance_faults(SQLite::Database& db, const std::string& base = "EUR");

// What is wrong with the trial balances of every company's every fiscal
// year that holds a booking, asked as `headers` through `client`.
std::vector<std::string> trial_balance_faults(SQLite::Database& db, const HttpClient& client,
                                              const HeaderList& headers);

// What is wrong with the years' openings, one text per fault. For each
// company and fiscal year that follows a year with posted bookings, the
// liquidity trend's opening (asked through the route) is the bank accounts'
// balance at the end of that year (its trend's last value): never the year
// before's movements and the year's own opening both. For each year a
// year-end close closed (its closing booking stands), the bank accounts'
// balance of the next year's opening, where it has one, is the closed
// year's as its trial balance (asked through the route) gives it: the close
// never leaves a second opening beside the first. Bank accounts are those
// of the chart whose id begins "10" or "11".
std::vector<std::string> opening_faults(SQLite::Database& db, const HttpClient& client, const HeaderList& headers);

// All three, as one list.
std::vector<std::string> books_balance_faults(SQLite::Database& db, const HttpClient& client,
                                              const HeaderList& headers, const std::string& base = "EUR");

// All three over the harness's database, asked as `headers`.
std::vector<std::string> books_balance_faults(ApiHarness& api, const HeaderList& headers,
                                              const std::string& base = "EUR");

}  // namespace morvinta::harness
