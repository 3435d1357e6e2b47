// Starting a company's annual report from the standard template, and the
// template's texts for a legal form.
#include <map>

#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "modules/annual_report/frame.hpp"
#include "modules/annual_report/handlers.hpp"
#include "modules/annual_report/legal_form_template.hpp"
#include "modules/annual_report/records.hpp"
#include "modules/annual_report/sections.hpp"
#include "modules/annual_report/texts.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::annual_report {

namespace {

// Serves the error text alone. is_known_legal_form decides what is accepted, so a change there
// must be repeated here by hand.
constexpr std::string_view kFormList =
    "eenmanszaak, vof, maatschap, cv, bv, nv, stichting, vereniging, cooperatie";

}  // namespace

// Works only for a company without any sections. Existing texts do not stop it: upsert_text
// replaces the value of every key that the template also has.
Response apply_annual_report_template(RequestContext& ctx) {
  const auto q = ctx.query<ApplyTemplateQuery>();
  const std::string company = changing_company(ctx);
  if (!is_known_legal_form(q.legal_form)) {
    throw core::ApiError::validation("Invalid legal_form '" + q.legal_form + "' (must be one of: " +
                                     std::string(kFormList) + ")");
  }
  const AnnualReportTemplate t = template_for_legal_form(q.legal_form);
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // The emptiness check and the writes form one write transaction, so two
    // applications at once cannot both write the sections.
    storage::WriteTransaction tx(lease);
    {
      storage::CachedQuery count(lease, "SELECT COUNT(*) FROM annual_report_sections WHERE company_id = ?1");
      count->bind(1, company);
      // COUNT without GROUP BY gives exactly one row, so the result of the step needs no test.
      count->executeStep();
      if (count->getColumn(0).getInt64() > 0) throw core::ApiError::already_exists("AnnualReportTemplate", company);
    }
    std::map<std::string, std::int64_t> next_sort;
    for (const auto& s : t.sections) {
      // A parent not seen before starts at 0, and += yields the raised value, so the first section
      // of each parent gets 10, the next 20, then 30. Parents are numbered apart, and the gaps
      // leave numbers free between neighbours.
      const std::int64_t sort_order = next_sort[s.parent] += 10;
      insert_section(lease, company,
                     NewSection{s.parent, sort_order, s.label, s.show_detail, s.calculated, s.calculated_formula});
    }
    for (const auto& text : t.texts) upsert_text(lease, company, text.key, text.value);
    // Sections and texts are committed together, so a failure among the texts does not leave a
    // company with sections that would block a second attempt.
    tx.commit();
  });
  return reply(Json{{"status", "applied"},
                    {"legal_form", q.legal_form},
                    {"sections_created", t.sections.size()},
                    {"texts_created", t.texts.size()}});
}

// Takes no company and no lease: it returns the template's texts, not those a company has stored.
Response get_text_defaults(RequestContext& ctx) {
  const auto q = ctx.query<TextDefaultsQuery>();
  if (!is_known_legal_form(q.legal_form)) throw core::ApiError::validation("Invalid legal_form '" + q.legal_form + "'");
  Json out = Json::object();
  for (const auto& text : template_for_legal_form(q.legal_form).texts) out[text.key] = text.value;
  return reply(out);
}

}  // namespace morvinta::annual_report
