#pragma once
// Changes of a company's own details (table companies and its setting
// "company_kvk"), shared by the company update route and the carrying out of
// an update held for approval, so both follow one set of rules.
#include <optional>
#include <string>

#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

// Each field absent (none) when the change leaves it alone.
struct CompanyDetailsChange {
  std::optional<std::string> name;
  std::optional<std::string> tax_ident;
  std::optional<std::string> tax_registration_country;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> kvk_number;
};

// Texts are trimmed of white space. Name, tax registration country and
// country change only to a text that is not blank; tax ident, street, city
// and postal code change to the text, or to NULL when it is blank; a given
// chamber-of-commerce number replaces the setting "company_kvk" (the empty
// text when blank: the settings table holds no NULL values).
// REQUIRES: the caller holds the write transaction. Returns false, having
// changed nothing, when no company has the id.
bool update_company_details(Lease& conn, const std::string& id, const CompanyDetailsChange& change);

}  // namespace morvinta::storage
