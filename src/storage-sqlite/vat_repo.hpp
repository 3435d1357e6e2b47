#pragma once
// The VAT codes of each company (table vat_codes). The schema guards the key
// and the company; a code kept through the routes names only accounts of
// its company's chart, since the bulk change of a code moves lines onto
// them.
#include <optional>
#include <string_view>
#include <vector>

#include "core/bookkeeping.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

// Database failures throw ApiError::Storage; a stored rate that is not a
// decimal fails the read (a list as a whole).
std::optional<core::VatCode> get_vat_code(Pool& pool, std::string_view company_id, std::string_view code_id);
std::optional<core::VatCode> get_vat_code(Lease& conn, std::string_view company_id, std::string_view code_id);
// NotFound "LedgerAccount" naming the first of to_pay_account_id and
// to_claim_account_id that is given and not in the company's chart.
void refuse_accounts_outside_chart(Lease& conn, const core::VatCode& code);
// Stores the code as given, accounts unchecked (an audit-file import keeps
// its file's codes); the caller holds the write transaction.
// Validation when the VAT code id is longer than 35 characters, which no audit file
// can carry.
void insert_vat_code(Lease& conn, const core::VatCode& code);
// Ascending by id as text: 10, 21, 9.
std::vector<core::VatCode> list_vat_codes(Pool& pool, std::string_view company_id);
// The rate is stored with its own scale: 21.00 stays 21.00. Refuses an
// account outside the chart (refuse_accounts_outside_chart) in the same
// write transaction, so an account deleted meanwhile still refuses.
void insert_vat_code(Pool& pool, const core::VatCode& code);
// Rewrites description, rate and both accounts (an absent account clears
// its column); the key never changes. No matching row is no error. Refuses
// an account outside the chart as the insert does.
void update_vat_code(Pool& pool, const core::VatCode& code);
// The code's dated rates go with it.
void delete_vat_code(Pool& pool, std::string_view company_id, std::string_view code_id);

}  // namespace morvinta::storage
