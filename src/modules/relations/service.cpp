#include "modules/relations/service.hpp"

#include "storage-sqlite/relation_repo.hpp"

namespace morvinta::relations {

void validate_relation(core::Relation& relation) { storage::settle_relation(relation); }

std::optional<core::Relation> get_relation_checked(storage::Pool& pool, std::string_view company_id,
                                                   std::string_view relation_id) {
  return storage::get_relation(pool, company_id, relation_id);
}

void update_relation_checked(storage::Pool& pool, core::Relation relation) {
  validate_relation(relation);
  storage::update_relation(pool, relation);
}

}  // namespace morvinta::relations
