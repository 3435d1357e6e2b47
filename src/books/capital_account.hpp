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
  // A stored setting passed over because it names no balance account of
  // the company's chart: a profit-and-loss account, where a result carried
  // would vanish into the year's own result, or an account the chart lacks,
  // which no balance reader would show; none when the setting was taken.
  std::optional<std::string> passed_over;
  // Where the passed-over value is stored: the company itself, or
  // "default" for the installation.
  std::string passed_over_company;
  // Whether the passed-over value is an account of the chart (a result
  // account) or one the chart lacks.
  bool passed_over_in_chart = true;
};

// The setting "capital_account" (trimmed; an empty value reads as not
// set): the company's own value, else the installation's (company
// "default"), else the built-in account. A value that names no balance
// account of the company's own chart (a profit-and-loss account, or one
// the chart lacks) is passed over for the next one; the built-in account
// stands when every value is passed over (the close then refuses it).
// Reads on `lease`; the caller decides the transaction.
CapitalAccount capital_account(storage::Lease& lease, std::string_view company_id);

// The account type of `account` in the company's chart ("Balance",
// "ProfitLoss"); none when the chart lacks it. Throws Storage.
std::optional<std::string> chart_account_type(storage::Lease& lease, std::string_view company_id,
                                              std::string_view account);

}  // namespace morvinta::books
