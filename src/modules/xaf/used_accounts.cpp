/*
 * Remembers where a file first uses each account and relation, then refuses the file if one of
 * them is unknown. The note methods run while bookings pass by, before the file's own lists need
 * be complete, and store only a name for the message. refuse_unknown comes last, when the parsed
 * file and the company can both be consulted.
 */
#include "modules/xaf/used_accounts.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/relation_repo.hpp"

namespace morvinta::xaf {

namespace {

// How a message names a booking: its journal and its number as the file
// writes them ("MEM 12").
std::string booking_name(const ParsedJournal& journal, const ParsedTransaction& booking) {
  // A booking without a number of its own in the file is named by its parsed number.
  const auto nr = booking.file_nr.empty() ? std::to_string(booking.number) : booking.file_nr;
  return journal.id.empty() ? nr : journal.id + " " + nr;
}

// The first few accounts named, the rest counted: a file of another
// package may lack a whole chart.
constexpr std::size_t kNamed = 10;

}  // namespace

void UsedAccounts::note_account(const std::string& account_id, const std::string& booking) {
  // The first use stays: later ones do not replace the booking a message will name.
  if (first_use_.find(account_id) == first_use_.end()) first_use_.emplace(account_id, booking);
}

void UsedAccounts::note(const ParsedJournal& journal, const ParsedTransaction& booking) {
  std::string name;  // formed once, for the first new account or relation only
  for (const auto& line : booking.lines) {
    // Looked up before the name is formed, so a booking that brings nothing new costs no string
    // building.
    if (line.relation_id && first_relation_use_.find(*line.relation_id) == first_relation_use_.end()) {
      if (name.empty()) name = "booking " + booking_name(journal, booking);
      first_relation_use_.emplace(*line.relation_id, name);
    }
    if (first_use_.find(line.account_id) != first_use_.end()) continue;
    if (name.empty()) name = "booking " + booking_name(journal, booking);
    first_use_.emplace(line.account_id, name);
  }
}

void UsedAccounts::note(const ParsedOpeningBalance& opening) {
  for (const auto& line : opening.lines) note_account(line.account_id, "the opening balance");
  for (const auto& item : opening.items) {
    // Written without an article, unlike the accounts' text above, because the relation message
    // puts "The file's" before it. emplace leaves an earlier use by a booking in place.
    if (item.relation_id) first_relation_use_.emplace(*item.relation_id, "opening balance");
  }
}

void UsedAccounts::refuse_unknown(storage::Lease& lease, const std::string& company_id,
                                  const ParsedAuditFile& file) const {
  std::set<std::string> relations;
  for (const auto& relation : file.relations) relations.insert(relation.id);
  // Relations are judged before accounts, and the first unknown one ends the check; unknown
  // accounts are gathered so that one message can name several.
  for (const auto& [relation, booking] : first_relation_use_) {
    if (relations.count(relation) != 0 || storage::relation_exists(lease, company_id, relation)) continue;
    throw core::ApiError::import_error(
        fmt::format("The file's {} names relation {}, which neither its relations (customersSuppliers) nor the "
                    "company has",
                    booking, core::excerpt(relation)));
  }
  std::set<std::string> declared;
  for (const auto& account : file.accounts) declared.insert(account.id);
  std::vector<std::pair<std::string, std::string>> unknown;
  for (const auto& [account, booking] : first_use_) {
    if (declared.count(account) != 0) continue;
    // The company is asked only about accounts the file does not declare itself.
    if (storage::ledger_account_exists(lease, company_id, account)) continue;
    unknown.emplace_back(account, booking);
  }
  if (unknown.empty()) return;
  if (unknown.size() == 1) {
    throw core::ApiError::import_error(
        fmt::format("The file books on account {}, which neither its general ledger nor the company has ({})",
                    unknown.front().first, unknown.front().second));
  }
  std::string named;
  for (std::size_t i = 0; i < unknown.size() && i < kNamed; ++i) {
    named += fmt::format("{}{} ({})", i == 0 ? "" : ", ", unknown[i].first, unknown[i].second);
  }
  // With 13 unknown accounts, ten are named and the message goes on with "and 3 more".
  if (unknown.size() > kNamed) named += fmt::format(" and {} more", unknown.size() - kNamed);
  throw core::ApiError::import_error(
      fmt::format("The file books on accounts {}, which neither its general ledger nor the company has", named));
}

}  // namespace morvinta::xaf
