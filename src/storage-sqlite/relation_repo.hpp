#pragma once
// The customers and suppliers of each company (table relations), always
// read and written together with their bank accounts (table
// relation_bank_accounts).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/paging.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

// What every path that stores a relation makes of it first (the routes, the
// CSV and audit-file imports): Validation "Relation name cannot be empty",
// then "Relation ID cannot be empty" for texts blank once trimmed, and a
// name holding a control character is refused; a blank optional text
// (contact, telephone, fax, e-mail, website, Chamber of Commerce and VAT
// numbers) and a blank country become absent (a country is kept as "");
// every other country becomes its ISO 3166-1 alpha-2 code, the tax country
// may be a VAT prefix too (EL, XI), else Validation naming it; a bank
// account number (counted without its blanks) or bank id over 35
// characters is refused. Reads no database.
void settle_relation(core::Relation& relation);

// The relation with its bank accounts, or none.
std::optional<core::Relation> get_relation(Pool& pool, std::string_view company_id, std::string_view relation_id);
// Ordered by account number, so a relation reads back the same every time.
std::vector<core::BankAccount> list_relation_bank_accounts(Pool& pool, std::string_view company_id,
                                                           std::string_view relation_id);
// With a search (also an empty one) only relations whose name or id holds
// it, ASCII case ignored, % and _ acting as wildcards. Sort by "name",
// "telephone", "tax_ident", "email" or "city" (the street address's city),
// else by id; exactly "desc" sorts descending, anything else ascending.
PaginatedResult<core::Relation> list_relations(Pool& pool, std::string_view company_id,
                                               const std::optional<std::string>& search, const Pagination& page);
// The relation and its bank accounts in one transaction: all or nothing.
// Validation when the relation's id, a bank account number or bank id is
// longer than 35 characters (what an audit file can carry); the update
// checks its bank accounts so too.
void insert_relation(Pool& pool, const core::Relation& relation);
// Overwrites every column (absent values and an absent postal address become
// NULL) and replaces the bank accounts as a whole, in one transaction. A
// relation that does not exist changes nothing, unless bank accounts are
// given: those fail on their foreign key and roll the update back.
void update_relation(Pool& pool, const core::Relation& relation);
// Refused with Validation "Cannot delete relation 'R': N transaction lines
// reference it" while any booking line names the relation. The count and
// the delete run in one write transaction, so no line can name the
// relation between them. Its bank accounts go with it.
void delete_relation(Pool& pool, std::string_view company_id, std::string_view relation_id);
bool relation_exists(Pool& pool, std::string_view company_id, std::string_view relation_id);
// The same on a connection whose write transaction the caller holds.
void insert_relation(Lease& conn, const core::Relation& relation);
void update_relation(Lease& conn, const core::Relation& relation);
void delete_relation(Lease& conn, std::string_view company_id, std::string_view relation_id);
bool relation_exists(Lease& conn, std::string_view company_id, std::string_view relation_id);

}  // namespace morvinta::storage
