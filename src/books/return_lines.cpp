/*
 * Decides whether a booking touches an account that a VAT return reads, using the installed reader
 * for the accounts and the stored lines for the booking.
 */
#include "books/return_lines.hpp"

#include <utility>

#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::books {

namespace {

// Written once at start-up before any request thread exists, read after.
ReturnAccountsReader& installed_reader() {
  static ReturnAccountsReader reader;
  return reader;
}

}  // namespace

void install_return_accounts_reader(ReturnAccountsReader reader) { installed_reader() = std::move(reader); }

ReturnLineJudge::ReturnLineJudge(storage::Lease& conn, std::string company_id)
    : conn_(conn), company_(std::move(company_id)) {}

bool ReturnLineJudge::holds_return_line(std::int64_t id) {
  if (!read_) {
    if (const auto& reader = installed_reader()) accounts_ = reader(conn_, company_);
    // Set only after the reader returns: if it throws, the next call asks again, while an answer
    // of none is kept.
    read_ = true;
  }
  // No set means unknown and counts as yes; an empty set means no account is read, so the lines
  // need no query.
  if (!accounts_) return true;
  if (accounts_->empty()) return false;
  return storage::with_storage_errors([&] {
    storage::CachedQuery q(conn_,
                           "SELECT account_id FROM transaction_lines WHERE company_id = ?1 AND transaction_id = ?2");
    q->bind(1, company_);
    q->bind(2, id);
    while (q->executeStep()) {
      if (accounts_->count(q->getColumn(0).getString()) != 0) return true;
    }
    return false;
  });
}

}  // namespace morvinta::books
