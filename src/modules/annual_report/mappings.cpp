// Which report section shows a ledger account: one section per account and
// company, listed per section, set one by one or in bulk.
#include "modules/annual_report/mappings.hpp"

#include <map>
#include <set>

#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/annual_report/frame.hpp"
#include "modules/annual_report/handlers.hpp"
#include "modules/annual_report/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::annual_report {

namespace {

using core::ApiError;

// The trim serves the test only: "  " is refused, while " 4000" passes and is stored with its
// space.
void require_account_id(const std::string& account_id) {
  if (core::trim_unicode(account_id).empty()) throw ApiError::validation("account_id is required");
}

// A section of another company gets the same not-found answer as an id that does not exist. Run it
// before writing, because upsert_mapping does not check who owns the section.
void require_section(storage::Lease& conn, const std::string& company, std::int64_t section_id) {
  if (!company_has_section(conn, company, section_id)) {
    throw ApiError::not_found("AnnualReportSection", std::to_string(section_id));
  }
}

}  // namespace

bool company_has_section(storage::Lease& conn, const std::string& company, std::int64_t section_id) {
  storage::CachedQuery q(conn, "SELECT id FROM annual_report_sections WHERE id = ?1 AND company_id = ?2");
  q->bind(1, section_id);
  q->bind(2, company);
  return q->executeStep();
}

// The conflict clause needs a unique key on exactly (section_id, account_id). On a conflict
// company_id stays as it was; an absent sub_label or a sort order of 0 overwrites the old value.
// It opens no transaction, so a caller that also deletes has to wrap both steps in one.
void upsert_mapping(storage::Lease& conn, std::int64_t section_id, const std::string& company,
                    const std::string& account_id, const std::optional<std::string>& sub_label,
                    std::int64_t sort_order) {
  storage::CachedQuery q(conn,
                         "INSERT INTO annual_report_section_accounts (section_id, company_id, account_id, sub_label, "
                         "sort_order) VALUES (?1,?2,?3,?4,?5) ON CONFLICT(section_id, account_id) DO UPDATE SET "
                         "sub_label = excluded.sub_label, sort_order = excluded.sort_order");
  q->bind(1, section_id);
  q->bind(2, company);
  q->bind(3, account_id);
  storage::bind_optional(*q, 4, sub_label);
  q->bind(5, sort_order);
  q->exec();
}

// A section that is missing or belongs to another company gives an empty list here, not an error.
// The account id settles the order between equal sort orders.
Response list_section_accounts(RequestContext& ctx) {
  const auto q = ctx.query<SectionAccountListQuery>();
  const std::string company = reading_company(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery stmt(lease,
                              "SELECT section_id, company_id, account_id, sub_label, sort_order FROM "
                              "annual_report_section_accounts WHERE section_id = ?1 AND company_id = ?2 ORDER BY "
                              "sort_order, account_id");
    stmt->bind(1, q.section_id);
    stmt->bind(2, company);
    return reply(records::to_json(records::map_rows<SectionAccount>(*stmt)));
  });
}

// Moves the account rather than adding a second place for it: rows in the company's other sections
// go, then the target row is written. Both happen in one transaction, so no reader sees the
// account without a section in between.
Response add_section_account(RequestContext& ctx) {
  const auto body = ctx.body<AddSectionAccountBody>();
  const std::string company = changing_company(ctx, body.company_id);
  require_account_id(body.account_id);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    // Checked before the DELETE, so an unknown section throws while the account's present mapping
    // is still untouched.
    require_section(lease, company, body.section_id);
    {
      // The target section is spared so that an existing row there is updated by the upsert. With
      // account 4000 in sections 3 and 7 and a request for 7, row 3 is deleted and row 7 updated.
      storage::CachedQuery q(lease,
                             "DELETE FROM annual_report_section_accounts WHERE company_id = ?1 AND account_id = ?2 "
                             "AND section_id <> ?3");
      q->bind(1, company);
      q->bind(2, body.account_id);
      q->bind(3, body.section_id);
      q->exec();
    }
    upsert_mapping(lease, body.section_id, company, body.account_id, body.sub_label, body.sort_order.value_or(0));
    tx.commit();
  });
  return reply(Json{{"status", "added"}, {"section_id", body.section_id}, {"account_id", body.account_id}});
}

Response delete_section_account(RequestContext& ctx) {
  const auto q = ctx.query<SectionAccountDeleteQuery>();
  const std::string company = changing_company(ctx);
  const int changed = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery stmt(lease,
                              "DELETE FROM annual_report_section_accounts WHERE section_id = ?1 AND account_id = ?2 "
                              "AND company_id = ?3");
    stmt->bind(1, q.section_id);
    stmt->bind(2, q.account_id);
    stmt->bind(3, company);
    auto result = stmt->exec();
    tx.commit();
    return result;
  });
  // Tested after the commit: a DELETE that matched no row has changed nothing, so committing it
  // first does no harm.
  if (changed == 0) {
    throw ApiError::not_found("AnnualReportSectionAccount", std::to_string(q.section_id) + "/" + q.account_id);
  }
  return reply(Json{{"status", "removed"}});
}

// Applies the items in the order sent, as one transaction: one unknown section throws before the
// commit and none of the items is applied.
Response bulk_add_section_accounts(RequestContext& ctx) {
  const auto body = ctx.body<BulkMappingBody>();
  const std::string company = changing_company(ctx, body.company_id);
  // Every company an item names passes the same guards before anything is read.
  std::set<std::string> others;
  for (const auto& item : body.mappings) {
    if (item.company_id && *item.company_id != company) others.insert(*item.company_id);
  }
  std::map<std::string, std::string> resolved;
  for (const auto& other : others) resolved[other] = listed_company(ctx, other);
  // A blank account id anywhere in the list fails the request before a connection is taken.
  for (const auto& item : body.mappings) require_account_id(item.account_id);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    for (const auto& item : body.mappings) {
      // The lookup finds an entry because the loop above resolved each foreign company that an
      // item names.
      const std::string& item_company = item.company_id && *item.company_id != company ? resolved[*item.company_id]
                                                                                         : company;
      require_section(lease, item_company, item.section_id);
      {
        // No section is spared here, so the row is rebuilt even when the section stays the same.
        // If account 4000 is listed for section 3 and then for 7, it ends in 7.
        storage::CachedQuery q(lease,
                               "DELETE FROM annual_report_section_accounts WHERE company_id = ?1 AND account_id = ?2");
        q->bind(1, item_company);
        q->bind(2, item.account_id);
        q->exec();
      }
      upsert_mapping(lease, item.section_id, item_company, item.account_id, item.sub_label,
                     item.sort_order.value_or(0));
    }
    tx.commit();
  });
  // Counts the items sent, not the accounts mapped: the same account listed twice counts as 2.
  return reply(Json{{"status", "applied"}, {"count", body.mappings.size()}});
}

}  // namespace morvinta::annual_report
