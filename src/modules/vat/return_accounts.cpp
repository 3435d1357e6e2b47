/*
 * Merges the accounts of the OB mapping and of the ICP listing into one set, and registers that
 * lookup with the books.
 */
#include "modules/vat/return_accounts.hpp"

#include "books/return_lines.hpp"
#include "core/api_error.hpp"
#include "modules/vat/icp.hpp"
#include "modules/vat/ob_mapping.hpp"

namespace morvinta::vat {

std::optional<std::set<std::string>> accounts_returns_read(storage::Lease& lease, const std::string& company_id) {
  std::set<std::string> accounts;
  try {
    for (const auto& [rubriek, mapped] : load_ob_mapping(lease, company_id)) accounts.insert(mapped.begin(), mapped.end());
  } catch (const core::ApiError& e) {
    // A failed query must not pass for an unreadable mapping, so it travels on. icp_accounts runs
    // outside the try: its errors are never turned into none.
    if (e.kind() == core::ApiErrorKind::Storage) throw;
    return std::nullopt;
  }
  const auto icp = icp_accounts(lease, company_id);
  accounts.insert(icp.goods.begin(), icp.goods.end());
  accounts.insert(icp.services.begin(), icp.services.end());
  return accounts;
}

void install_return_accounts_reader() { books::install_return_accounts_reader(accounts_returns_read); }

}  // namespace morvinta::vat
