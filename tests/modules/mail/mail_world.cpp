/*
 * Sets up a company whose API mails through a fake SMTP server. The constructor points the
 * installation-wide SMTP settings at that server and seeds acme, its clerk and two journals;
 * accounts() adds the ledger accounts, and book() then posts balanced entries against them. post()
 * sends requests under a user's session. The two text helpers count characters rather than bytes.
 */
#include "mail_world.hpp"

#include "core/text.hpp"
#include "storage-sqlite/ledger_repo.hpp"
#include "storage-sqlite/transaction_repo.hpp"

namespace morvinta::harness {

// Both servers are members and so exist before this body runs, which is why smtp.port() can be
// read here and stored as a setting.
MailWorld::MailWorld(FakeSmtpOptions options) : smtp(options) {
  api.add_companies_with_groups({"acme"});
  clerk = api.add_user("clerk", {{"acme", "Boekhouder"}}, {"acme"});
  api.set_setting("default", "smtp_host", "127.0.0.1");
  api.set_setting("default", "smtp_port", std::to_string(smtp.port()));
  api.set_setting("default", "smtp_tls", "none");
  api.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES "
           "('acme', 'MEMO', 'Memo', 'Memorial'), ('acme', 'BEGIN', 'Begin', 'Opening')");
}

void MailWorld::accounts() {
  storage::insert_ledger_account(api.pool(), {"acme", "1100", "Bank", core::AccountType::Balance, {}, {}});
  storage::insert_ledger_account(api.pool(), {"acme", "4000", "Inkoop", core::AccountType::ProfitLoss, {}, {}});
  storage::insert_ledger_account(api.pool(), {"acme", "8000", "Omzet", core::AccountType::ProfitLoss, {}, {}});
}

std::int64_t MailWorld::book(const std::string& journal, const std::string& date, std::int32_t fiscal_year,
                             std::uint8_t period, const std::string& account, const std::string& amount,
                             core::DebitCredit side, const std::string& company) {
  core::Transaction t;
  t.company_id = company;
  t.journal_id = journal;
  t.description = "boeking";
  t.period_number = period;
  t.fiscal_year = fiscal_year;
  t.date = core::Date::parse(date);
  // The bank line carries the same amount on the opposite side, so the entry balances: 10.00
  // credit on 8000 comes with 10.00 debit on 1100.
  const auto other = side == core::DebitCredit::Debit ? core::DebitCredit::Credit : core::DebitCredit::Debit;
  t.lines = {{1, account, {}, t.date, "r", core::Decimal::parse(amount), side, {}, {}, {}},
             {2, "1100", {}, t.date, "r", core::Decimal::parse(amount), other, {}, {}, {}}};
  return storage::insert_transaction(api.pool(), t);
}

HttpResult MailWorld::post(const std::string& target, const std::string& body, const std::string& user) {
  return api.client().request("POST", target, body, api.session_headers(user, true));
}

std::size_t char_column(const std::string& line, const std::string& needle) {
  const auto at = line.find(needle);
  // Real columns start at 1, which leaves 0 free to mean "not found".
  if (at == std::string::npos) return 0;
  // find() returns a byte offset, so the characters before it are counted instead. In "€ 10" the
  // "1" stands at byte 4 but in column 3.
  return core::utf8_length(std::string_view(line).substr(0, at)) + 1;
}

std::size_t char_length(const std::string& line) { return core::utf8_length(line); }

}  // namespace morvinta::harness
