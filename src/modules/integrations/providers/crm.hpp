#pragma once
// Keeping a company's relations in step with the organisations of an outside
// CRM: one relation per CRM record, tied to it by a link row, so that the
// next sync updates that relation instead of creating another.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/integrations/registry.hpp"

namespace morvinta::integrations {

// One CRM record. An absent optional value leaves the stored one alone; a
// present one, even empty, is written.
struct CrmContact {
  std::string external_id;
  std::string name;
  std::optional<std::string> email;
  std::optional<std::string> telephone;
  std::optional<std::string> website;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> tax_ident;
};

enum class CrmUpsertResult {
  Created,          // a new relation and its link
  Updated,          // the linked relation was updated
  RelationMissing,  // the link exists, its relation does not (the link is touched)
};

// Creates or updates the relation linked to the record under `source` (the
// provider's kind). The lookup and the writes of one record run in one write
// transaction, so concurrent syncs never leave a relation without its link.
// Storage with the database's text on failure.
CrmUpsertResult upsert_crm_relation(storage::Pool& pool, const std::string& company_id,
                                    const std::string& integration_id, std::string_view source,
                                    const CrmContact& contact);

// Upserts the records of one page in order, read with `read` (none: passed
// over, counted nowhere), and counts them: Created and Updated in
// `events_processed`, RelationMissing in `events_skipped`.
void upsert_crm_page(const SyncContext& context, std::string_view source, const Json& elements,
                     std::optional<CrmContact> (*read)(const Json& element), SyncOutcome& outcome);

inline constexpr std::chrono::seconds kCrmRequestTimeout{15};

// One GET of a CRM provider: Network when no answer came, Provider with the
// status and the cut body outside 2xx, Provider "parse JSON: ..." for a body
// that is not JSON.
Json get_crm_page(const SyncContext& context, std::string url, std::vector<std::string> headers,
                  std::string_view what);
// The connection test's GET: 401 is InvalidCredentials `unauthorized`, any
// other status outside 2xx is Provider as above; the body is not read.
void test_crm_connection(const SyncContext& context, std::string url, std::vector<std::string> headers,
                         std::string_view what, std::string_view unauthorized);

std::shared_ptr<const IntegrationProvider> make_pipedrive_provider();
std::shared_ptr<const IntegrationProvider> make_hubspot_provider();

}  // namespace morvinta::integrations
