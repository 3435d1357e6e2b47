#pragma once
// The opening-balance section of an imported audit file as a booking: its
// lines split by the items its subledgers state open at the year's start.
// Pure: reads no database.
#include <cstdint>
#include <string>
#include <vector>

#include "modules/xaf/audit_file.hpp"

namespace morvinta::xaf {

// Whether this program wrote the file: the header's software name is the
// one its audit files give (softwareDesc), whatever the version (every
// build to date states the same one).
bool written_by_this_program(const XafHeader& header);

// How the opening-balance section's items are read.
struct OpeningReading {
  // Split each line by its items; false: the lines alone (the property
  // tests' control).
  bool with_items = true;
};

// The opening-balance section as the booking the opening-balance routes
// write: period 0 of `fiscal_year`, dated the first day of that year unless
// the file dates it within it. Each line is split by the items its
// subledgers state open at the start, on their relations and invoices,
// each item a part on the side of its own sign; what they leave of the
// line stays on no relation. No part holds a negative amount: one of the
// other sign is on the other side, so that the account's balance and its
// relations' items are the file's and its columns show the items. Import
// refusal for an item naming no line of the section, and for an account
// whose items exceed its opening lines or lie on their other side (naming
// both sums and the difference), whoever wrote the file; items that fall
// short on the account's own side leave a part on no relation, with a
// warning in `warnings`. Import refusal as well for amounts too large to
// be summed.
ParsedTransaction opening_booking(const ParsedOpeningBalance& opening, std::int32_t fiscal_year,
                                  unsigned start_month, const OpeningReading& reading,
                                  std::vector<std::string>& warnings);

}  // namespace morvinta::xaf
