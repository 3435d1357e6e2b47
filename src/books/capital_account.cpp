#include "books/capital_account.hpp"

#include <utility>
#include <vector>

#include "core/text.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::books {

namespace {

// A company's own stored value, trimmed; none when it has none or the
// value is blank.
std::optional<std::string> own_capital_setting(storage::Lease& lease, std::string_view company_id) {
  const auto stored = storage::get_own_setting(lease, company_id, "capital_account");
  if (!stored) return std::nullopt;
  std::string value = core::trim_unicode(*stored);
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> chart_account_type(storage::Lease& lease, std::string_view company_id,
                                              std::string_view account) {
  return storage::with_storage_errors([&]() -> std::optional<std::string> {
    storage::CachedQuery q(lease, "SELECT account_type FROM ledger_accounts WHERE company_id = ?1 AND id = ?2");
    q->bind(1, std::string(company_id));
    q->bind(2, std::string(account));
    if (!q->executeStep()) return std::nullopt;
    return q->getColumn(0).getString();
  });
}

CapitalAccount capital_account(storage::Lease& lease, std::string_view company_id) {
  std::vector<std::pair<std::string, std::string>> chain;  // value, the company that stores it
  if (company_id != "default") {
    if (auto own = own_capital_setting(lease, company_id)) chain.emplace_back(std::move(*own), company_id);
  }
  if (auto installation = own_capital_setting(lease, "default")) chain.emplace_back(std::move(*installation), "default");
  chain.emplace_back(std::string(kBuiltInCapitalAccount), "");

  CapitalAccount out;
  for (auto& [value, where] : chain) {
    const auto type = chart_account_type(lease, company_id, value);
    if (type != std::optional<std::string>("Balance")) {
      if (!out.passed_over && !where.empty()) {
        out.passed_over = value;
        out.passed_over_company = where;
        out.passed_over_in_chart = type.has_value();
      }
      continue;
    }
    out.account = std::move(value);
    return out;
  }
  // No value names a balance account of the chart: the built-in one is
  // carried on, and the close refuses it until the chart or the setting is
  // mended.
  out.account = std::string(kBuiltInCapitalAccount);
  return out;
}

}  // namespace morvinta::books
