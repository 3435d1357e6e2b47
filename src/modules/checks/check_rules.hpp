#pragma once
// The four booking checks: a duplicate invoice reference, a private
// expense, an unusual VAT rate for the relation and an amount ten times off.
// Each reads what it compares with at the moment it runs and absorbs its own
// database errors (a failed read contributes nothing).
#include <memory>
#include <string_view>

#include "modules/checks/booking_checks.hpp"

namespace morvinta::checks {

// The check of that name ("duplicate_invoice", "private_account",
// "vat_rate_consistency", "outlier_amount").
std::shared_ptr<const Check> make_check(std::string_view name);

}  // namespace morvinta::checks
