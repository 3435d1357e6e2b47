#include "modules/relations/service.hpp"

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "storage-sqlite/relation_repo.hpp"

namespace morvinta::relations {

void validate_relation(const core::Relation& relation) {
  if (core::trim_unicode(relation.name).empty()) throw core::ApiError::validation("Relation name cannot be empty");
  if (core::trim_unicode(relation.id).empty()) throw core::ApiError::validation("Relation ID cannot be empty");
}

std::optional<core::Relation> get_relation_checked(storage::Pool& pool, std::string_view company_id,
                                                   std::string_view relation_id) {
  return storage::get_relation(pool, company_id, relation_id);
}

void update_relation_checked(storage::Pool& pool, const core::Relation& relation) {
  validate_relation(relation);
  storage::update_relation(pool, relation);
}

}  // namespace morvinta::relations
