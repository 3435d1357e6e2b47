// A data subject's requests on a relation: everything held on it, and its
// erasure, which pseudonymises the relation while its bookings stay (the
// books must be kept) and still name it.
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/route_helpers.hpp"
#include "modules/relations/handlers.hpp"
#include "modules/relations/records.hpp"
#include "core/dates.hpp"
#include "core/iso_codes.hpp"
#include "modules/relations/service.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::relations {
using namespace morvinta::http;

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kManage = "relations.manage";

}  // namespace

Response handle_gdpr_export(RequestContext& ctx) {
  const auto q = ctx.query<IdCompanyQuery>();
  require_admin_permission(*ctx.app().pool, ctx.request.headers, kManage);
  const std::string company = query_company(ctx);
  const std::string code = q.id.value_or("");
  const auto relation = load_relation(ctx, company, code);
  const auto transactions = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery rows(
        lease,
        "SELECT DISTINCT t.id AS id, t.date AS date, t.description AS description, t.journal_id AS journal_id, "
        "l.invoice_ref AS invoice_ref FROM transaction_lines l JOIN transactions t ON t.company_id = l.company_id "
        "AND t.id = l.transaction_id WHERE l.company_id = ?1 AND l.relation_id = ?2 ORDER BY t.date, t.id LIMIT 5000");
    rows->bind(1, company);
    rows->bind(2, code);
    return records::map_rows<RelationTransactionRow>(*rows);
  });
  storage::append_audit_log(*ctx.app().pool, company, std::nullopt, "gdpr_export", "relation", code, std::nullopt);
  Json out;
  out["relation"] = records::to_json(relation);
  out["transactions"] = records::to_json(transactions);
  out["exported_at"] = core::format_rfc3339_utc(core::now());
  return Response::json(out);
}

Response handle_gdpr_erase(RequestContext& ctx) {
  const auto q = ctx.query<IdCompanyQuery>();
  require_admin_permission(*ctx.app().pool, ctx.request.headers, kManage);
  const std::string company = query_company(ctx);
  const std::string code = q.id.value_or("");
  const auto stored = load_relation(ctx, company, code);

  core::Relation erased;
  erased.company_id = stored.company_id;
  erased.id = stored.id;
  erased.name = "[AVG-verwijderd " + stored.id + "]";
  // The countries stay; one stored before countries were codes becomes its
  // code, or the default where it names none, so the erasure is never refused.
  const auto country = [](const std::string& stored) { return core::country_code_of(stored).value_or("NL"); };
  erased.tax_registration_country = country(stored.tax_registration_country);
  erased.street_address = core::Address{"", "", "", country(stored.street_address.country)};
  // Optional texts, the postal address and the bank accounts stay empty.
  ::morvinta::relations::update_relation_checked(*ctx.app().pool, erased);

  storage::append_audit_log(*ctx.app().pool, company, std::nullopt, "gdpr_erase", "relation", code,
                            std::string("persoonsgegevens gepseudonimiseerd; transactieregels behouden (bewaarplicht)"));
  Json out;
  out["status"] = "erased";
  out["id"] = code;
  return Response::json(out);
}

}  // namespace morvinta::relations
