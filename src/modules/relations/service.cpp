#include "modules/relations/service.hpp"

#include "core/api_error.hpp"
#include "core/code_fields.hpp"
#include "core/text.hpp"
#include "storage-sqlite/relation_repo.hpp"

namespace morvinta::relations {

void validate_relation(core::Relation& relation) {
  if (core::trim_unicode(relation.name).empty()) throw core::ApiError::validation("Relation name cannot be empty");
  if (core::trim_unicode(relation.id).empty()) throw core::ApiError::validation("Relation ID cannot be empty");
  // Written as empty elements these would make invoices and audit files
  // their receivers refuse; blank says nothing, so nothing is kept.
  for (auto* text : {&relation.contact, &relation.telephone, &relation.fax, &relation.email, &relation.website,
                     &relation.commerce_nr, &relation.tax_ident}) {
    if (*text && core::trim_unicode(**text).empty()) text->reset();
  }
  relation.tax_registration_country =
      core::checked_country_code("tax_registration_country", relation.tax_registration_country);
  relation.street_address.country = core::checked_country_code("street_address.country", relation.street_address.country);
  if (relation.postal_address) {
    relation.postal_address->country =
        core::checked_country_code("postal_address.country", relation.postal_address->country);
  }
  for (const auto& account : relation.bank_accounts) {
    core::refuse_long_identifier("Bank account", core::without_spaces(account.account_nr));
    if (account.bank_id) core::refuse_long_identifier("Bank id", *account.bank_id);
  }
}

std::optional<core::Relation> get_relation_checked(storage::Pool& pool, std::string_view company_id,
                                                   std::string_view relation_id) {
  return storage::get_relation(pool, company_id, relation_id);
}

void update_relation_checked(storage::Pool& pool, core::Relation relation) {
  validate_relation(relation);
  storage::update_relation(pool, relation);
}

}  // namespace morvinta::relations
