#pragma once
// What the making of a fiscal year tells in its reply, the period route's
// and the close's (which makes the next year) alike.
#include <nlohmann/json.hpp>

#include "books/year_making.hpp"

namespace morvinta::periods {

// "bookings_placed_again": how many bookings the making moved, where it
// moved any; "bookings_outside_year": the bookings of the year made dated
// outside its days or named into a period number it lacks (their writer
// named the year and period; they stay), each with its
// id, date, fiscal_year and period_number, where there are any.
inline void add_year_made(const books::YearMade& made, nlohmann::ordered_json& reply) {
  if (!made.placed_again.empty()) reply["bookings_placed_again"] = made.placed_again.size();
  if (made.outside_year.empty()) return;
  auto& list = reply["bookings_outside_year"] = nlohmann::ordered_json::array();
  for (const auto& b : made.outside_year) {
    list.push_back({{"id", b.id}, {"date", b.date}, {"fiscal_year", b.at.fiscal_year}, {"period_number", b.at.period_number}});
  }
}

}  // namespace morvinta::periods
