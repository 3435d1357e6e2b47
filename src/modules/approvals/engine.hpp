#pragma once
// The approval engine as the booking and journal routes call it: after a
// booking is posted (or replaced) the company's approval rules are matched
// against it (master-data changes pass the gate of master_data_gate.hpp).
// A hard rule holds a booking out of the books (is_posted 0) or a change
// back until an approver decides; a soft rule only asks for a look.
//
// Deciding, the rule store and the notices belong to the approvals
// subsystem. Until it lands these calls answer "no rule matched" and write
// nothing, so that the routes already have their final shape.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>

#include "http/records/field.hpp"
#include "core/bookkeeping.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::approvals {
using namespace morvinta::http;

// The approval outcome of one booking: the requests raised and whether a
// hard rule holds it.
struct CreateResult {
  std::uint32_t count = 0;
  bool hard_locked = false;

  static constexpr std::string_view record_name = "CreateResult";
  static constexpr auto record_fields() {
    return std::make_tuple(records::field("count", &CreateResult::count),
                           records::field("hard_locked", &CreateResult::hard_locked));
  }
  friend bool operator==(const CreateResult&, const CreateResult&) = default;
};

// A failure of the engine, with its text ("load rules: ...", "commit: ...").
// The caller's booking stands; the caller logs the text.
struct EngineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Matches the enabled rules of the company against a newly posted booking;
// raises one pending request per matched rule and holds the booking when a
// hard rule matched. Throws EngineError.
CreateResult evaluate_transaction_approvals(storage::Pool& pool, std::string_view company_id,
                                            std::int64_t transaction_id, const core::Transaction& booking);

// After a booking was replaced: cancels its pending requests, raises new
// ones for the rules that match now and sets its posted flag to follow them.
// Throws EngineError.
CreateResult reevaluate_transaction_approvals(storage::Pool& pool, std::string_view company_id,
                                              std::int64_t transaction_id, const core::Transaction& booking);

}  // namespace morvinta::approvals
