#pragma once
// What the relation routes call between themselves and the repository: a
// relation is checked before it is stored.
#include <optional>
#include <string_view>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::relations {

// storage::settle_relation: the one check of every path that stores a
// relation.
void validate_relation(core::Relation& relation);

// The relation with its bank accounts, or none; turning none into NotFound
// is the caller's choice.
std::optional<core::Relation> get_relation_checked(storage::Pool& pool, std::string_view company_id,
                                                   std::string_view relation_id);

// validate_relation, then the update with its bank accounts; an invalid
// relation leaves the stored one untouched.
void update_relation_checked(storage::Pool& pool, core::Relation relation);

}  // namespace morvinta::relations
