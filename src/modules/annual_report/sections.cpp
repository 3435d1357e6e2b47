// The company's report sections: list, add, change, delete and reorder.
#include "modules/annual_report/sections.hpp"

#include <array>

#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "modules/annual_report/frame.hpp"
#include "modules/annual_report/handlers.hpp"
#include "modules/annual_report/records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::annual_report {

namespace {

using core::ApiError;

// The error text of parse_section_kind lists the kinds in this order. The size is fixed at 7, so
// an added kind needs the count raised as well.
constexpr std::array<std::string_view, 7> kSectionKinds = {"balance_assets", "balance_liabilities", "pl_revenue",
                                                           "pl_cost_of_sales", "pl_expenses", "pl_financial", "pl_tax"};
constexpr std::string_view kEntity = "AnnualReportSection";

}  // namespace

// Returns nothing: a match ends the call, and running past the loop throws. The comparison is
// exact, so "PL_TAX" is refused although "pl_tax" passes.
void parse_section_kind(std::string_view text) {
  for (const auto kind : kSectionKinds) {
    if (kind == text) return;
  }
  std::string message = "Invalid parent '" + std::string(text) + "' (must be one of: ";
  for (std::size_t i = 0; i < kSectionKinds.size(); ++i) {
    if (i > 0) message += ", ";
    message += kSectionKinds[i];
  }
  throw ApiError::validation(message + ")");
}

// Checks neither parent nor label and opens no transaction. add_section validates first, and both
// it and apply_annual_report_template call this inside a WriteTransaction which they commit
// themselves.
std::int64_t insert_section(storage::Lease& conn, const std::string& company, const NewSection& s) {
  storage::CachedQuery q(conn,
                         "INSERT INTO annual_report_sections (company_id, parent, sort_order, label, show_detail, "
                         "calculated, calculated_formula) VALUES (?1,?2,?3,?4,?5,?6,?7)");
  q->bind(1, company);
  q->bind(2, s.parent);
  q->bind(3, s.sort_order);
  q->bind(4, s.label);
  q->bind(5, s.show_detail ? 1 : 0);
  q->bind(6, s.calculated ? 1 : 0);
  storage::bind_optional(*q, 7, s.calculated_formula);
  q->exec();
  // SQLite keeps the last rowid per connection, so it must be read on the lease that ran the
  // insert, before another insert on it.
  return conn.db().getLastInsertRowid();
}

// The optional parent filter is used as sent, without parse_section_kind, so a kind that no row
// has gives an empty list and no error.
Response list_sections(RequestContext& ctx) {
  const auto q = ctx.query<SectionListQuery>();
  const std::string company = reading_company(ctx);
  return storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    const std::string columns =
        "SELECT id, company_id, parent, sort_order, label, show_detail, calculated, calculated_formula "
        "FROM annual_report_sections WHERE company_id = ?1";
    // ?2 exists only in the text with the filter, which is why its bind below hangs on the same
    // condition. The id at the end of the order settles rows with an equal sort_order.
    storage::CachedQuery stmt(lease, columns + (q.parent ? " AND parent = ?2" : "") + " ORDER BY parent, sort_order, id");
    stmt->bind(1, company);
    if (q.parent) stmt->bind(2, *q.parent);
    return reply(records::to_json(records::map_rows<AnnualReportSection>(*stmt)));
  });
}

Response add_section(RequestContext& ctx) {
  const auto body = ctx.body<CreateSectionBody>();
  const std::string company = changing_company(ctx, body.company_id);
  parse_section_kind(body.parent);
  // Trimming serves this test alone. The label is stored as sent, so leading and trailing spaces
  // around real text are kept.
  if (core::trim_unicode(body.label).empty()) throw ApiError::validation("error.annual_report.label_required");
  // Fields left out become sort_order 0, detail shown and not calculated.
  const NewSection section{body.parent, body.sort_order.value_or(0), body.label, body.show_detail.value_or(true),
                           body.calculated.value_or(false), body.calculated_formula};
  const std::int64_t id = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    auto result = insert_section(lease, company, section);
    // The id leaves the lambda only after the commit, so a commit that throws is never answered as
    // "created".
    tx.commit();
    return result;
  });
  return reply(Json{{"status", "created"}, {"id", id}});
}

// Loads the stored row, lays the fields present in the body over it and writes all six columns
// back. A body with only sort_order 30 therefore rewrites the stored parent, label, flags and
// formula unchanged beside the new 30.
Response update_section(RequestContext& ctx) {
  const auto body = ctx.body<UpdateSectionBody>();
  const std::string company = changing_company(ctx, body.company_id);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // The merge and its write see one row: a section deleted meanwhile is
    // not reported as changed.
    storage::WriteTransaction tx(lease);
    NewSection s;
    {
      // The inner block ends this statement's life before the UPDATE and the commit.
      storage::CachedQuery q(lease,
                             "SELECT parent, sort_order, label, show_detail, calculated, calculated_formula FROM "
                             "annual_report_sections WHERE id = ?1 AND company_id = ?2");
      q->bind(1, body.id);
      q->bind(2, company);
      // The company is part of the condition, so an id that belongs to another company is answered
      // as not found too.
      if (!q->executeStep()) throw ApiError::not_found(std::string(kEntity), std::to_string(body.id));
      s.parent = q->getColumn(0).getString();
      s.sort_order = q->getColumn(1).getInt64();
      s.label = q->getColumn(2).getString();
      s.show_detail = q->getColumn(3).getInt64() != 0;
      s.calculated = q->getColumn(4).getInt64() != 0;
      // A null formula has to stay an empty optional; read with getString it would become an empty
      // text and be written back as one.
      if (!q->getColumn(5).isNull()) s.calculated_formula = q->getColumn(5).getString();
    }
    // Only a parent that is sent is checked; the stored one is written back as it is.
    if (body.parent) {
      parse_section_kind(*body.parent);
      s.parent = *body.parent;
    }
    if (body.label) s.label = *body.label;
    // Tests the merged label, so this holds whether the label came from the body or from the row.
    if (core::trim_unicode(s.label).empty()) throw ApiError::validation("label is required");
    if (body.sort_order) s.sort_order = *body.sort_order;
    if (body.show_detail) s.show_detail = *body.show_detail;
    if (body.calculated) s.calculated = *body.calculated;
    // An absent formula keeps the stored one, also when the same body sets calculated to false.
    if (body.calculated_formula) s.calculated_formula = body.calculated_formula;
    storage::CachedQuery q(lease,
                           "UPDATE annual_report_sections SET parent = ?1, sort_order = ?2, label = ?3, show_detail = "
                           "?4, calculated = ?5, calculated_formula = ?6 WHERE id = ?7 AND company_id = ?8");
    q->bind(1, s.parent);
    q->bind(2, s.sort_order);
    q->bind(3, s.label);
    q->bind(4, s.show_detail ? 1 : 0);
    q->bind(5, s.calculated ? 1 : 0);
    storage::bind_optional(*q, 6, s.calculated_formula);
    q->bind(7, body.id);
    q->bind(8, company);
    // exec returns the number of rows changed. SQLite counts a matched row even if its values stay
    // the same, so saving identical values is not mistaken for a missing section.
    if (q->exec() == 0) throw ApiError::not_found(std::string(kEntity), std::to_string(body.id));
    tx.commit();
  });
  return reply(Json{{"status", "updated"}, {"id", body.id}});
}

Response delete_section(RequestContext& ctx) {
  const auto q = ctx.query<NumericIdCompanyQuery>();
  const std::int64_t id = records::required_key(q.id, "id");
  const std::string company = changing_company(ctx);
  const int changed =
      delete_company_row(ctx, "DELETE FROM annual_report_sections WHERE id = ?1 AND company_id = ?2", id, company);
  // Zero rows means that no section of this company has the id; deleting the same section twice
  // gives not found the second time.
  if (changed == 0) throw ApiError::not_found(std::string(kEntity), std::to_string(id));
  return reply(Json{{"status", "deleted"}, {"id", id}});
}

// Writes each sort_order exactly as sent, in list order and in one transaction. Nothing is
// renumbered, sections may share a value, and an id sent twice ends with its last value.
Response reorder_sections(RequestContext& ctx) {
  const auto body = ctx.body<ReorderBody>();
  const std::string company = changing_company(ctx, body.company_id);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    for (const auto& item : body.items) {
      storage::CachedQuery q(lease, "UPDATE annual_report_sections SET sort_order = ?1 WHERE id = ?2 AND company_id = ?3");
      q->bind(1, item.sort_order);
      q->bind(2, item.id);
      q->bind(3, company);
      // One unknown section refuses the whole order: nothing is moved.
      if (q->exec() == 0) throw ApiError::not_found(std::string(kEntity), std::to_string(item.id));
    }
    tx.commit();
  });
  // Counts the items sent, not distinct sections, so an id sent twice counts twice.
  return reply(Json{{"status", "reordered"}, {"count", body.items.size()}});
}

}  // namespace morvinta::annual_report
