// The owners, partners, shareholders and board members of a company, with
// their default share of the result, interest rate and accounts.
#include "modules/annual_report/stakeholders.hpp"

#include <array>

#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/random_id.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "modules/annual_report/amounts.hpp"
#include "modules/annual_report/frame.hpp"
#include "modules/annual_report/handlers.hpp"
#include "modules/annual_report/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::annual_report {

namespace {

using core::ApiError;

// create_stakeholder falls back to "partner" without checking it, so that role has to stay in this
// list. The order is also that of the error text.
constexpr std::array<std::string_view, 7> kRoles = {"owner",       "partner",      "limited_partner", "managing_partner",
                                                    "shareholder", "board_member", "member"};
constexpr std::string_view kEntity = "Stakeholder";

// Only the test is trimmed; both callers store the name as it was sent.
void require_name(std::string_view name) {
  if (core::trim_unicode(name).empty()) throw ApiError::validation("error.annual_report.name_required");
}

}  // namespace

// Case and spaces count, so "Partner" is refused although "partner" is a role. The role is not
// changed or returned: the caller goes on with its own text.
void validate_stakeholder_role(std::string_view role) {
  for (const auto r : kRoles) {
    if (r == role) return;
  }
  std::string message = "Invalid stakeholder role '" + std::string(role) + "' (must be one of: ";
  for (std::size_t i = 0; i < kRoles.size(); ++i) {
    if (i > 0) message += ", ";
    message += kRoles[i];
  }
  throw ApiError::validation(message + ")");
}

Response list_stakeholders(RequestContext& ctx) {
  // The result is not used here; the company for the query comes from reading_company.
  ctx.query<CompanyQuery>();
  const std::string company = reading_company(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // These are the same nine columns, in the same order, as the read in update_stakeholder, since
    // both fill a Stakeholder. Keep the two lists alike.
    storage::CachedQuery q(lease,
                           "SELECT id, company_id, name, role, share_pct, capital_account_id, current_account_id, "
                           "interest_rate_pct, sort_order FROM stakeholders WHERE company_id = ?1 ORDER BY sort_order, "
                           "name");
    q->bind(1, company);
    return reply(records::to_json(records::map_rows<Stakeholder>(*q)));
  });
}

// Settles the defaults and checks the texts before taking a lease, so a refused name, role, share
// or rate never opens the write transaction.
Response create_stakeholder(RequestContext& ctx) {
  const auto body = ctx.body<CreateStakeholderBody>();
  const std::string company = changing_company(ctx, body.company_id);
  require_name(body.name);
  const std::string role = body.role.value_or("partner");
  // Only a role that was sent needs the check, as the default is itself in kRoles.
  if (body.role) validate_stakeholder_role(role);
  // Without a share the stakeholder gets "100.00". The shares of a company's other stakeholders
  // are not looked at, so nothing here holds their sum to 100.
  const std::string share = body.share_pct.value_or("100.00");
  // Called for the error it throws on bad text. The parsed number is dropped and the text itself
  // is stored, which keeps its decimals as written.
  parse_decimal_text(share, "share_pct");
  const std::string interest = body.interest_rate_pct.value_or("0");
  parse_decimal_text(interest, "interest_rate_pct");
  // The id is made here and not by the database, so the reply can name it without reading the row
  // back.
  const std::string id = core::random_uuid_v4();
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "INSERT INTO stakeholders (id, company_id, name, role, share_pct, capital_account_id, "
                           "current_account_id, interest_rate_pct, sort_order) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)");
    q->bind(1, id);
    q->bind(2, company);
    q->bind(3, body.name);
    q->bind(4, role);
    q->bind(5, share);
    // The two account ids are stored without looking up whether such accounts exist.
    storage::bind_optional(*q, 6, body.capital_account_id);
    storage::bind_optional(*q, 7, body.current_account_id);
    q->bind(8, interest);
    q->bind(9, body.sort_order.value_or(0));
    q->exec();
    tx.commit();
  });
  return reply(Json{{"status", "created"}, {"id", id}});
}

// Reads the row, lays the sent fields over it, checks them and writes seven columns back. The id
// and the company only select the row and never change. A body with only share_pct "25.00" leaves
// name, role, rate and accounts as stored.
Response update_stakeholder(RequestContext& ctx) {
  const auto body = ctx.body<UpdateStakeholderBody>();
  const std::string company = changing_company(ctx, body.company_id);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // Read, merge and write see one row; a stakeholder deleted meanwhile is
    // not answered as updated.
    storage::WriteTransaction tx(lease);
    Stakeholder s;
    {
      storage::CachedQuery q(lease,
                             "SELECT id, company_id, name, role, share_pct, capital_account_id, current_account_id, "
                             "interest_rate_pct, sort_order FROM stakeholders WHERE id = ?1 AND company_id = ?2");
      q->bind(1, body.id);
      q->bind(2, company);
      // An unknown id, or one of another company, ends the update here, before anything is merged
      // or written.
      if (!q->executeStep()) throw ApiError::not_found(std::string(kEntity), body.id);
      s = records::read_row<Stakeholder>(records::Row(*q));
    }
    if (body.name) s.name = *body.name;
    // The merged name is tested, while role, share and rate below are checked only when sent;
    // their stored values are written back without a new check.
    require_name(s.name);
    if (body.role) {
      validate_stakeholder_role(*body.role);
      s.role = *body.role;
    }
    if (body.share_pct) {
      parse_decimal_text(*body.share_pct, "share_pct");
      s.share_pct = *body.share_pct;
    }
    if (body.interest_rate_pct) {
      parse_decimal_text(*body.interest_rate_pct, "interest_rate_pct");
      // The rate is optional in Stakeholder, unlike share_pct, so a row without one keeps its null
      // through the merge. A creation never leaves it out: it stores "0" instead.
      s.interest_rate_pct = body.interest_rate_pct;
    }
    // An absent account field keeps the stored account.
    if (body.capital_account_id) s.capital_account_id = body.capital_account_id;
    if (body.current_account_id) s.current_account_id = body.current_account_id;
    if (body.sort_order) s.sort_order = *body.sort_order;
    storage::CachedQuery q(lease,
                           "UPDATE stakeholders SET name = ?1, role = ?2, share_pct = ?3, capital_account_id = ?4, "
                           "current_account_id = ?5, interest_rate_pct = ?6, sort_order = ?7 WHERE id = ?8 AND "
                           "company_id = ?9");
    q->bind(1, s.name);
    q->bind(2, s.role);
    q->bind(3, s.share_pct);
    storage::bind_optional(*q, 4, s.capital_account_id);
    storage::bind_optional(*q, 5, s.current_account_id);
    storage::bind_optional(*q, 6, s.interest_rate_pct);
    q->bind(7, s.sort_order);
    q->bind(8, body.id);
    q->bind(9, company);
    // The read above found the row in this same transaction; the test keeps the rule that
    // "updated" is answered only when a row was written.
    if (q->exec() == 0) throw ApiError::not_found(std::string(kEntity), body.id);
    tx.commit();
  });
  return reply(Json{{"status", "updated"}, {"id", body.id}});
}

Response delete_stakeholder(RequestContext& ctx) {
  const auto q = ctx.query<IdCompanyQuery>();
  const std::string id = records::required_key(q.id, "id");
  const std::string company = changing_company(ctx);
  const int changed =
      delete_company_row(ctx, "DELETE FROM stakeholders WHERE id = ?1 AND company_id = ?2", id, company);
  // Zero rows means the company has no stakeholder with this id, also when another company has
  // one.
  if (changed == 0) throw ApiError::not_found(std::string(kEntity), id);
  return reply(Json{{"status", "deleted"}});
}

}  // namespace morvinta::annual_report
