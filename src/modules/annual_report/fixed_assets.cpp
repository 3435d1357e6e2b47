// The company's fixed-asset register: list (by category and by the year an
// asset was in use), add, change and delete.
#include "modules/annual_report/fixed_assets.hpp"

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

// The entity name given to the not-found errors of update and delete.
constexpr std::string_view kEntity = "FixedAsset";
// Shared by the list, the insert and the read before an update. The insert binds ?1 to ?14 in
// exactly this order, so a column added or moved here needs the same change in create_fixed_asset.
// The UPDATE statement has its own numbering and must be changed separately.
constexpr std::string_view kColumns =
    "id, company_id, description, category, purchase_date, purchase_price, depreciation_method, depreciation_years, "
    "asset_account_id, accumulated_depreciation_account_id, expense_account_id, disposed_date, residual_value, notes";

// Trims only for the test: a description of blanks is refused, while " Van " passes and is stored
// with its blanks.
void require_description(std::string_view description) {
  if (core::trim_unicode(description).empty()) throw ApiError::validation("description is required");
}

}  // namespace

// The comparison is exact and case-sensitive, so "Linear" is refused.
void validate_depreciation_method(std::string_view method) {
  if (method == "linear" || method == "none") return;
  throw ApiError::validation("Invalid depreciation_method '" + std::string(method) + "' (must be 'linear' or 'none')");
}

// Holds for both methods: an asset with method "none" needs a lifetime of at least 1 as well.
void validate_depreciation_years(std::int64_t years) {
  if (years < 1) throw ApiError::validation("depreciation_years must be >= 1");
}

Response list_fixed_assets(RequestContext& ctx) {
  const auto q = ctx.query<FixedAssetListQuery>();
  if (q.year) check_year(*q.year);
  const std::string company = reading_company(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    std::string sql = "SELECT " + std::string(kColumns) + " FROM fixed_assets WHERE company_id = ?1";
    // Tracks the next free parameter number, as each filter is optional. With both filters the
    // category is ?2 and the year's bounds are ?3 and ?4; with the year alone the bounds are ?2
    // and ?3.
    int next = 2;
    if (q.category) sql += " AND category = ?" + std::to_string(next++);
    if (q.year) {
      // Selects assets whose time in use overlaps the calendar year. For 2023, one bought on
      // 2023-12-31 or disposed of on 2023-01-01 is listed, and one disposed of on 2022-12-31 is
      // not. The dates are compared as text, which works because year, month and day stand in that
      // order.
      sql += " AND purchase_date <= ?" + std::to_string(next) + " AND (disposed_date IS NULL OR disposed_date >= ?" +
             std::to_string(next + 1) + ")";
    }
    sql += " ORDER BY purchase_date, description";
    storage::CachedQuery stmt(lease, sql);
    stmt->bind(1, company);
    // Follows the same path as the numbering above; the filters must be bound in the order in
    // which they were added to the SQL.
    int at = 2;
    if (q.category) stmt->bind(at++, *q.category);
    if (q.year) {
      // The year has passed check_year, so both calendar days exist and the results can be
      // dereferenced.
      stmt->bind(at, core::Date::from_ymd(*q.year, 12, 31)->to_string());
      stmt->bind(at + 1, core::Date::from_ymd(*q.year, 1, 1)->to_string());
    }
    return reply(records::to_json(records::map_rows<FixedAsset>(*stmt)));
  });
}

// Every check runs before a connection is taken, so a refused body never opens a write
// transaction. Omitted fields get their defaults first and are then checked like given ones.
Response create_fixed_asset(RequestContext& ctx) {
  const auto body = ctx.body<CreateFixedAssetBody>();
  const std::string company = changing_company(ctx, body.company_id);
  require_description(body.description);
  const core::Date purchase = parse_date_text(body.purchase_date);
  // Called for its refusal only: the parsed number is dropped and the text is stored as it was
  // sent.
  parse_decimal_text(body.purchase_price, "purchase_price");
  // A body without these fields creates an asset with linear depreciation over 5 years and a
  // residual value of "0".
  const std::string method = body.depreciation_method.value_or("linear");
  validate_depreciation_method(method);
  const std::int64_t years = body.depreciation_years.value_or(5);
  validate_depreciation_years(years);
  const std::string residual = body.residual_value.value_or("0");
  parse_decimal_text(residual, "residual_value");
  if (body.disposed_date) parse_date_text(*body.disposed_date);
  // Made here and not by the database, so the reply can name the new row without reading it back.
  const std::string id = core::random_uuid_v4();
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease, "INSERT INTO fixed_assets (" + std::string(kColumns) +
                                      ") VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)");
    q->bind(1, id);
    q->bind(2, company);
    q->bind(3, body.description);
    storage::bind_optional(*q, 4, body.category);
    // Writes the parsed date back as text, so each purchase date gets the one form that sorting
    // and the year filter compare.
    q->bind(5, purchase.to_string());
    q->bind(6, body.purchase_price);
    q->bind(7, method);
    q->bind(8, years);
    storage::bind_optional(*q, 9, body.asset_account_id);
    storage::bind_optional(*q, 10, body.accumulated_depreciation_account_id);
    storage::bind_optional(*q, 11, body.expense_account_id);
    storage::bind_optional(*q, 12, body.disposed_date);
    q->bind(13, residual);
    storage::bind_optional(*q, 14, body.notes);
    q->exec();
    tx.commit();
  });
  return reply(Json{{"status", "created"}, {"id", id}});
}

// Merges the body into the stored row and writes all changeable columns back. An absent field
// keeps its stored value; id and company only select the row and never change.
Response update_fixed_asset(RequestContext& ctx) {
  const auto body = ctx.body<UpdateFixedAssetBody>();
  const std::string company = changing_company(ctx, body.company_id);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // Read, merge and write see one row; an asset deleted meanwhile is not
    // answered as updated.
    storage::WriteTransaction tx(lease);
    FixedAsset a;
    {
      // The inner scope ends the read statement before the UPDATE is made. Matching on id and
      // company together means that another company's asset is answered as not found.
      storage::CachedQuery q(lease, "SELECT " + std::string(kColumns) + " FROM fixed_assets WHERE id = ?1 AND company_id = ?2");
      q->bind(1, body.id);
      q->bind(2, company);
      if (!q->executeStep()) throw ApiError::not_found(std::string(kEntity), body.id);
      a = records::read_row<FixedAsset>(records::Row(*q));
    }
    if (body.description) a.description = *body.description;
    // Checks the merged value, so an update that does not mention the description still fails if
    // the stored one is blank. The years below are checked the same way.
    require_description(a.description);
    if (body.category) a.category = body.category;
    // Stored as the create stores it, so dates keep ordering as text.
    if (body.purchase_date) a.purchase_date = parse_date_text(*body.purchase_date).to_string();
    if (body.purchase_price) {
      parse_decimal_text(*body.purchase_price, "purchase_price");
      a.purchase_price = *body.purchase_price;
    }
    if (body.depreciation_method) {
      validate_depreciation_method(*body.depreciation_method);
      a.depreciation_method = *body.depreciation_method;
    }
    if (body.depreciation_years) a.depreciation_years = *body.depreciation_years;
    validate_depreciation_years(a.depreciation_years);
    if (body.asset_account_id) a.asset_account_id = body.asset_account_id;
    if (body.accumulated_depreciation_account_id) {
      a.accumulated_depreciation_account_id = body.accumulated_depreciation_account_id;
    }
    if (body.expense_account_id) a.expense_account_id = body.expense_account_id;
    // Three cases: absent keeps the stored date, an empty text clears it so that the asset counts
    // as in use again, and anything else must read as a date.
    if (body.disposed_date) {
      if (body.disposed_date->empty()) {
        a.disposed_date.reset();
      } else {
        parse_date_text(*body.disposed_date);
        a.disposed_date = body.disposed_date;
      }
    }
    if (body.residual_value) {
      parse_decimal_text(*body.residual_value, "residual_value");
      a.residual_value = *body.residual_value;
    }
    if (body.notes) a.notes = body.notes;
    storage::CachedQuery q(lease,
                           "UPDATE fixed_assets SET description = ?1, category = ?2, purchase_date = ?3, "
                           "purchase_price = ?4, depreciation_method = ?5, depreciation_years = ?6, asset_account_id = "
                           "?7, accumulated_depreciation_account_id = ?8, expense_account_id = ?9, disposed_date = "
                           "?10, residual_value = ?11, notes = ?12 WHERE id = ?13 AND company_id = ?14");
    q->bind(1, a.description);
    storage::bind_optional(*q, 2, a.category);
    q->bind(3, a.purchase_date);
    q->bind(4, a.purchase_price);
    q->bind(5, a.depreciation_method);
    q->bind(6, a.depreciation_years);
    storage::bind_optional(*q, 7, a.asset_account_id);
    storage::bind_optional(*q, 8, a.accumulated_depreciation_account_id);
    storage::bind_optional(*q, 9, a.expense_account_id);
    storage::bind_optional(*q, 10, a.disposed_date);
    q->bind(11, a.residual_value);
    storage::bind_optional(*q, 12, a.notes);
    q->bind(13, body.id);
    q->bind(14, company);
    // exec gives the number of changed rows; with none changed the throw comes before the commit.
    if (q->exec() == 0) throw ApiError::not_found(std::string(kEntity), body.id);
    tx.commit();
  });
  return reply(Json{{"status", "updated"}, {"id", body.id}});
}

Response delete_fixed_asset(RequestContext& ctx) {
  const auto q = ctx.query<IdCompanyQuery>();
  const std::string id = records::required_key(q.id, "id");
  const std::string company = changing_company(ctx);
  const int changed =
      delete_company_row(ctx, "DELETE FROM fixed_assets WHERE id = ?1 AND company_id = ?2", id, company);
  // An unknown id, an asset of another company and a second delete of the same asset all end here,
  // as each deletes no row.
  if (changed == 0) throw ApiError::not_found(std::string(kEntity), id);
  return reply(Json{{"status", "deleted"}});
}

}  // namespace morvinta::annual_report
