#pragma once
// Which ledger accounts feed which rubriek of the OB return. The built-in
// mapping follows the VAT and turnover accounts of the built-in charts. The
// company's own mapping comes first: a rubriek it stores has its stored
// accounts only, and an account it maps belongs to the one rubriek it maps it
// to, so the built-in mapping fills only what the company's own leaves
// untouched. Storing an empty list brings the built-in one back. An account
// stands in one rubriek at most: counted in two boxes, it would be declared
// twice.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "storage-sqlite/pool.hpp"

namespace morvinta::vat {

// Rubriek name -> account ids, in ascending order of the rubriek.
using ObMapping = std::map<std::string, std::vector<std::string>>;

const ObMapping& builtin_ob_mapping();

// The company's stored rubrieken (rows in account order), and the built-in
// rubrieken it did not store, without the accounts it mapped anywhere. A
// failing query throws Storage: a worksheet on a guessed mapping would be
// wrong without a word. Stored rows holding one account in two rubrieken
// throw AlreadyExists ("Account in rubrieken A and B", the account).
ObMapping load_ob_mapping(storage::Lease& lease, std::string_view company_id);

struct StoredRubriek {
  std::vector<std::string> account_ids;  // ascending
  std::string description;               // of the rubriek's first row
};
// The company's own rows only, per rubriek.
std::map<std::string, StoredRubriek> stored_ob_mapping(storage::Lease& lease, std::string_view company_id);

// Replaces the company's rows of one rubriek in one write transaction; an
// account given twice breaks the key, and an account the company keeps in
// another rubriek throws AlreadyExists ("Account in rubriek R", the
// account); either leaves the rubriek as it was.
void save_ob_rubriek(storage::Pool& pool, std::string_view company_id, std::string_view rubriek,
                     const std::vector<std::string>& account_ids, std::string_view description);

}  // namespace morvinta::vat
