/*
 * Answers what a bulk edit would reach without writing anything. The action is first turned into a
 * plan, an account condition plus a warning key, and the shared selection then counts the matching
 * lines and fetches a sample. Recomputing margins touches goods instead of booking lines, so it
 * leaves before the plan is made. All reads of one preview go through one lease.
 */
#include "modules/bulk/preview.hpp"

#include "modules/bulk/apply.hpp"
#include "modules/bulk/margin_totals.hpp"
#include "modules/bulk/selection.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::bulk {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t kSampleSize = 50;

// An unset accounts condition means lines on any account; a set but empty list matches no line.
struct Plan {
  AccountCondition accounts;
  const char* warning = nullptr;
};

// The lines each action changes, as the apply selects them.
Plan plan_of(storage::Lease& conn, const std::string& company_id, const BulkRequest& request) {
  const BulkFilter& filter = request.filter;
  return std::visit(
      [&](const auto& action) -> Plan {
        using A = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<A, MoveAccount>) {
          return {std::vector<std::string>{move_source_account(filter)}, "warning.bulk_edit.move_account_balance_shift"};
        } else if constexpr (std::is_same_v<A, ChangeVatCode>) {
          // Just the source accounts select lines; the targets in the pairs play no part in the
          // preview.
          return {sources_of(vat_code_change_pairs(conn, company_id, action)), "warning.bulk_edit.vat_no_rate_change"};
        } else if constexpr (std::is_same_v<A, AddAttachment>) {
          // Without an account filter the condition stays unset, so a booking qualifies whatever
          // accounts its lines are on.
          return {filter.account_id ? AccountCondition(std::vector<std::string>{*filter.account_id}) : std::nullopt,
                  "warning.bulk_edit.attachment_per_transaction"};
        } else {
          // Needed because visit must handle every alternative. preview_bulk answers
          // RecomputeMargin before it asks for a plan, so the null warning is not put in the list.
          return {};
        }
      },
      request.action.value);
}

}  // namespace

Json preview_bulk(storage::Pool& pool, const std::string& company_id, const BulkRequest& request) {
  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    if (std::holds_alternative<RecomputeMargin>(request.action.value)) {
      return Json{{"transaction_count", count_margin_goods(lease, company_id, request.filter)},
                  {"line_count", 0},
                  {"closed_period_count", 0},
                  {"sample", Json::array()},
                  {"warnings", Json::array()}};
    }
    const Plan plan = plan_of(lease, company_id, request);
    const auto selection = select_bulk_lines(lease, company_id, request.filter, plan.accounts, kSampleSize);
    Json warnings = Json::array({plan.warning});
    // Compares the full number of bookings, not the sample, and warns only above the maximum: with
    // a maximum of 1000, a selection of 1000 passes and 1001 adds the warning. The counts and
    // sample are returned either way.
    if (selection.tx_count > max_bulk_transactions(lease, company_id)) {
      warnings.push_back("warning.bulk_edit.too_many_transactions");
    }
    Json sample = Json::array();
    for (const auto& line : selection.lines) sample.push_back(http::records::to_json(line));
    return Json{{"transaction_count", selection.tx_count},
                {"line_count", selection.line_count},
                {"closed_period_count", selection.closed_count},
                {"sample", std::move(sample)},
                {"warnings", std::move(warnings)}};
  });
}

}  // namespace morvinta::bulk
