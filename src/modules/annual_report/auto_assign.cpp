// Places every unmapped ledger account in a section in one request: by RGS
// code, then keywords in its description, then its first digit. A source
// whose section holds the other kind of account (a profit-and-loss section
// for a balance account, or the reverse) proposes nothing and the next one
// is tried, so "Afschrijving inventaris" stays on the balance sheet.
#include <unordered_set>

#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/unicode_case.hpp"
#include "http/app_state.hpp"
#include "modules/annual_report/classification.hpp"
#include "modules/annual_report/frame.hpp"
#include "modules/annual_report/handlers.hpp"
#include "modules/annual_report/records.hpp"
#include "modules/annual_report/section_index.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::annual_report {

namespace {

struct Placement {
  std::string account_id;
  std::int64_t section_id = 0;
};

// The section for one account, or none: a label that names no section of the
// company ends the search; one of the other kind passes to the next source.
std::optional<std::int64_t> place(const std::string& code, const std::string& account_type,
                                  const std::string& description, const std::optional<std::string>& rgs_code,
                                  const SectionIndex& sections) {
  std::vector<std::string_view> labels;
  if (rgs_code) {
    if (const auto label = rgs_section_label(*rgs_code)) labels.push_back(*label);
  }
  if (!description.empty()) {
    if (const auto match = keyword_category(core::unicode_lower(description))) labels.push_back(match->label);
  }
  if (const auto label = digit_section_label(code)) labels.push_back(*label);
  for (const auto label : labels) {
    const auto* s = find_section(sections, label);
    if (s == nullptr) return std::nullopt;
    const auto kind = account_kind_of_parent(s->parent);
    if (!kind.empty() && kind != account_type) continue;
    return s->id;
  }
  return std::nullopt;
}

}  // namespace

Response auto_assign_section_mappings(RequestContext& ctx) {
  const auto body = ctx.body<AutoAssignBody>();
  const std::string company = changing_company(ctx, body.company_id);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // One write transaction from the first read: a mapping made meanwhile
    // cannot be counted as unmapped.
    storage::WriteTransaction tx(lease);
    std::unordered_set<std::string> mapped;
    {
      storage::CachedQuery q(lease, "SELECT account_id FROM annual_report_section_accounts WHERE company_id = ?1");
      q->bind(1, company);
      while (q->executeStep()) mapped.insert(q->getColumn(0).getString());
    }
    const SectionIndex sections = load_section_index(lease, company, LabelClash::LastWins);
    if (sections.empty()) throw core::ApiError::validation("error.annual_report.no_sections");
    std::vector<Placement> plan;
    std::int64_t no_match = 0;
    {
      storage::CachedQuery q(lease,
                             "SELECT id, description, account_type, rgs_code FROM ledger_accounts WHERE company_id = "
                             "?1 ORDER BY id");
      q->bind(1, company);
      while (q->executeStep()) {
        std::string code = q->getColumn(0).getString();
        if (mapped.count(code) != 0) continue;
        std::optional<std::string> rgs;
        if (!q->getColumn(3).isNull()) rgs = q->getColumn(3).getString();
        const auto section =
            place(code, q->getColumn(2).getString(), q->getColumn(1).getString(), rgs, sections);
        if (section) {
          plan.push_back({std::move(code), *section});
        } else {
          ++no_match;
        }
      }
    }
    for (const auto& p : plan) {
      storage::CachedQuery q(lease,
                             "INSERT OR IGNORE INTO annual_report_section_accounts (company_id, section_id, "
                             "account_id, sort_order) VALUES (?1, ?2, ?3, 0)");
      q->bind(1, company);
      q->bind(2, p.section_id);
      q->bind(3, p.account_id);
      q->exec();
    }
    tx.commit();
    return reply(Json{{"status", "ok"},
                      {"added", plan.size()},
                      {"skipped_already_mapped", mapped.size()},
                      {"skipped_no_match", no_match}});
  });
}

}  // namespace morvinta::annual_report
