#pragma once
// The capital account: the balance-sheet account the results of earlier
// years are carried on, by the close and by every reader of a year's
// opening. One keeper, so that the close, the computed opening, the
// reports and the audit file never carry a result on different accounts.
// Safe from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "storage-sqlite/pool.hpp"

namespace morvinta::books {

// The built-in capital account, which every chart template holds.
inline constexpr std::string_view kBuiltInCapitalAccount = "99997";

struct CapitalAccount {
  // The account results are carried on.
  std::string account;
  // A stored setting passed over because it names a profit-and-loss account
  // of the company's chart, where a result carried would vanish into the
  // year's own result; none when the setting was taken.
  std::optional<std::string> passed_over;
  // Where the passed-over value is stored: the company itself, or
  // "default" for the installation.
  std::string passed_over_company;
};

// The setting "capital_account" (trimmed; an empty value reads as not
// set): the company's own value, else the installation's (company
// "default"), else the built-in account. A value that names a
// profit-and-loss account of the company's chart is passed over for the
// next one; a value the chart lacks is taken as it stands (the trial
// balance says so, and the close refuses it). Reads on `lease`; the caller
// decides the transaction.
CapitalAccount capital_account(storage::Lease& lease, std::string_view company_id);

// The account type of `account` in the company's chart ("Balance",
// "ProfitLoss"); none when the chart lacks it. Throws Storage.
std::optional<std::string> chart_account_type(storage::Lease& lease, std::string_view company_id,
                                              std::string_view account);

}  // namespace morvinta::books
