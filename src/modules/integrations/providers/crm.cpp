#include "modules/integrations/providers/crm.hpp"

#include <SQLiteCpp/Transaction.h>

#include "core/random_id.hpp"
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/store.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::integrations {

namespace {

// The optional members in relation-column order.
std::vector<const std::optional<std::string>*> optional_values(const CrmContact& c) {
  return {&c.email, &c.telephone, &c.website, &c.street, &c.city, &c.postal_code, &c.country, &c.tax_ident};
}

void bind_optionals(SQLite::Statement& q, int first, const CrmContact& contact) {
  int index = first;
  for (const auto* value : optional_values(contact)) storage::bind_optional(q, index++, *value);
}

core::OutboundResponse crm_get(const SyncContext& context, std::string url, std::vector<std::string> headers) {
  core::OutboundRequest request;
  request.url = std::move(url);
  request.headers = std::move(headers);
  return send_provider_request(std::move(request), kCrmRequestTimeout, &context);
}

}  // namespace

CrmUpsertResult upsert_crm_relation(storage::Pool& pool, const std::string& company_id,
                                    const std::string& integration_id, std::string_view source,
                                    const CrmContact& contact) {
  return storage_step([&] {
    const std::string at = now_text();
    auto lease = pool.acquire();
    // IMMEDIATE: a second sync of the same record waits here and then finds
    // the link this one wrote.
    storage::WriteTransaction tx(lease);
    std::optional<std::string> relation_id;
    {
      storage::CachedQuery q(lease,
                             "SELECT relation_id FROM relation_external_mappings WHERE company_id = ?1 AND source = ?2 "
                             "AND external_id = ?3");
      q->bind(1, company_id);
      q->bind(2, std::string(source));
      q->bind(3, contact.external_id);
      if (q->executeStep()) relation_id = q->getColumn(0).getString();
    }
    CrmUpsertResult result = CrmUpsertResult::Created;
    if (relation_id) {
      storage::CachedQuery update(
          lease,
          "UPDATE relations SET name = ?1, email = COALESCE(?2, email), telephone = COALESCE(?3, telephone), "
          "website = COALESCE(?4, website), street_address_street = COALESCE(?5, street_address_street), "
          "street_address_city = COALESCE(?6, street_address_city), "
          "street_address_postal_code = COALESCE(?7, street_address_postal_code), "
          "street_address_country = COALESCE(?8, street_address_country), tax_ident = COALESCE(?9, tax_ident), "
          "updated_at = ?10 WHERE company_id = ?11 AND id = ?12");
      update->bind(1, contact.name);
      bind_optionals(*update, 2, contact);
      update->bind(10, at);
      update->bind(11, company_id);
      update->bind(12, *relation_id);
      result = update->exec() > 0 ? CrmUpsertResult::Updated : CrmUpsertResult::RelationMissing;
      storage::CachedQuery touch(lease,
                                 "UPDATE relation_external_mappings SET last_synced_at = ?1 WHERE company_id = ?2 "
                                 "AND source = ?3 AND external_id = ?4");
      touch->bind(1, at);
      touch->bind(2, company_id);
      touch->bind(3, std::string(source));
      touch->bind(4, contact.external_id);
      touch->exec();
    } else {
      const std::string new_id = core::random_prefixed_id("rel_");
      storage::CachedQuery insert(
          lease,
          "INSERT INTO relations (company_id, id, name, email, telephone, website, street_address_street, "
          "street_address_city, street_address_postal_code, street_address_country, tax_ident, created_at, "
          "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, COALESCE(?7, ''), COALESCE(?8, ''), COALESCE(?9, ''), "
          "COALESCE(?10, 'NL'), ?11, ?12, ?12)");
      insert->bind(1, company_id);
      insert->bind(2, new_id);
      insert->bind(3, contact.name);
      bind_optionals(*insert, 4, contact);
      insert->bind(12, at);
      insert->exec();
      storage::CachedQuery link(lease,
                                "INSERT INTO relation_external_mappings (id, company_id, relation_id, source, "
                                "external_id, integration_id, last_synced_at, created_at) VALUES (?1, ?2, ?3, ?4, ?5, "
                                "?6, ?7, ?7)");
      link->bind(1, core::random_uuid_v4());
      link->bind(2, company_id);
      link->bind(3, new_id);
      link->bind(4, std::string(source));
      link->bind(5, contact.external_id);
      link->bind(6, integration_id);
      link->bind(7, at);
      link->exec();
    }
    tx.commit();
    return result;
  });
}

void upsert_crm_page(const SyncContext& context, std::string_view source, const Json& elements,
                     std::optional<CrmContact> (*read)(const Json& element), SyncOutcome& outcome) {
  for (const auto& element : elements) {
    const auto contact = read(element);
    if (!contact) continue;
    const auto result =
        upsert_crm_relation(*context.integrations.pool, context.company_id, context.integration_id, source, *contact);
    if (result == CrmUpsertResult::RelationMissing) {
      ++outcome.events_skipped;
    } else {
      ++outcome.events_processed;
    }
  }
}

Json get_crm_page(const SyncContext& context, std::string url, std::vector<std::string> headers,
                  std::string_view what) {
  const auto response = crm_get(context, std::move(url), std::move(headers));
  if (!is_success(response)) fail_with_status(what, response);
  return parse_answer(response);
}

void test_crm_connection(const SyncContext& context, std::string url, std::vector<std::string> headers,
                         std::string_view what, std::string_view unauthorized) {
  const auto response = crm_get(context, std::move(url), std::move(headers));
  if (response.status == 401) fail(ErrorKind::InvalidCredentials, std::string(unauthorized));
  if (!is_success(response)) fail_with_status(what, response);
}

}  // namespace morvinta::integrations
