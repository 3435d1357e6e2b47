#pragma once
// The accounts an audit file's booking lines use. In an audit file every
// account a line books on is declared in its general ledger; a line on an
// account that neither the file declares nor the company has would be
// stored on no account of the chart, and every report, which sums by the
// chart, would leave it out. Such a file is refused before anything is
// written.
#include <map>
#include <string>

#include "modules/xaf/audit_file.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::xaf {

class UsedAccounts {
 public:
  // Notes the accounts of a booking as read, under the journal it is listed in.
  void note(const ParsedJournal& journal, const ParsedTransaction& booking);
  // Notes the accounts of the file's opening-balance section.
  void note(const ParsedOpeningBalance& opening);

  // Refuses (Import) the file when a line books on an account that neither
  // its general ledger nor the company's chart holds, naming each such
  // account with the first booking that uses it.
  // The same for relations: Import naming the booking and the relation.
  void refuse_unknown(storage::Lease& lease, const std::string& company_id, const ParsedAuditFile& file) const;

 private:
  void note_account(const std::string& account_id, const std::string& booking);
  // Each account used, with the first booking that books on it.
  std::map<std::string, std::string> first_use_;
  // Each relation named, with the first booking that names it.
  std::map<std::string, std::string> first_relation_use_;
};

}  // namespace morvinta::xaf
