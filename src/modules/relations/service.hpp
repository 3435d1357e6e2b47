#pragma once
// What the relation routes call between themselves and the repository: a
// relation is checked before it is stored.
#include <optional>
#include <string_view>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::relations {

// Validation "Relation name cannot be empty", then "Relation ID cannot be
// empty", for a text that is empty once white space is trimmed; then the
// codes are put as the standards write them: each country an ISO 3166-1
// alpha-2 code ("nl" becomes "NL"), else Validation naming it, and an
// optional text that is blank (e-mail, VAT number, ...) becomes absent.
// A bank account number or bank id over 35 characters is refused. Reads
// no database.
void validate_relation(core::Relation& relation);

// The relation with its bank accounts, or none; turning none into NotFound
// is the caller's choice.
std::optional<core::Relation> get_relation_checked(storage::Pool& pool, std::string_view company_id,
                                                   std::string_view relation_id);

// validate_relation, then the update with its bank accounts; an invalid
// relation leaves the stored one untouched.
void update_relation_checked(storage::Pool& pool, core::Relation relation);

}  // namespace morvinta::relations
