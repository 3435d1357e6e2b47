/*
 * Builds the world the bank tests run in and gives them short ways to drive it. The constructor
 * seeds the database directly with SQL. After that, upload, get and send go through the HTTP
 * client with the session headers of a user, while text, stage_as_read and state take a connection
 * from the harness pool and see the same database. A usual test seeds rows, takes state(), sends a
 * request, and compares state() again or reads single values with text().
 */
#include "bank_world_test.hpp"

#include <SQLiteCpp/Statement.h>

#include "modules/bank/staging.hpp"

namespace morvinta::bank_test {

// http_ is made from api_.client(), so api_ has to stay declared before http_ in the class:
// members are built in declaration order, not in the order written here.
BankWorld::BankWorld() : http_(api_.client()) {
  api_.add_companies_with_groups({"acme"});
  admin = api_.add_user("admin", {{"default", "Admin"}});
  keeper = api_.add_user("keeper", {{"acme", "Boekhouder"}}, {"acme"});
  for (const std::string company : {"default", "acme"}) {
    for (const auto& [id, type] : std::vector<std::pair<std::string, std::string>>{
             {"1100", "Balance"}, {"1300", "Balance"}, {"8000", "ProfitLoss"}, {"47990", "ProfitLoss"}}) {
      api_.exec("INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('" + company +
                "', '" + id + "', 'rekening " + id + "', '" + type + "')");
    }
    // OR IGNORE keeps a journal that already exists under this id, where a plain INSERT would
    // throw and end the construction.
    api_.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('" + company +
              "', 'BANK', 'Bank', 'Bank')");
    api_.exec("INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES ('" + company +
              "', 'VERK', 'Verkoop', 'Sales')");
  }
  api_.exec("INSERT INTO relations (company_id, id, name) VALUES ('default', 'R1', 'Jansen Installatie')");
  api_.exec("INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES ('default', 'R1', '" +
            kR1Iban + "')");
}

HttpResult BankWorld::upload(const std::string& query, const std::string& filename, const std::string& content,
                             const std::string& user) {
  // The boundary must not occur in the content, or the server would see the part end there.
  const std::string boundary = "bankboundary7MA4YWxk";
  std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
                     "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + boundary +
                     "--\r\n";
  HeaderList h = as(user.empty() ? admin : user);
  h.emplace("Content-Type", "multipart/form-data; boundary=" + boundary);
  return http_.request("POST", "/api/v1/bank/parse" + query, body, h);
}

HttpResult BankWorld::get(const std::string& path, const std::string& user) {
  return http_.request("GET", path, {}, as(user.empty() ? admin : user));
}

HttpResult BankWorld::send(const std::string& method, const std::string& path, const Json& body,
                           const std::string& user) {
  HeaderList h = as(user.empty() ? admin : user);
  h.emplace("Content-Type", "application/json");
  return http_.request(method, path, body.dump(), h);
}

std::string BankWorld::text(const std::string& sql) {
  auto conn = api_.pool().acquire();
  SQLite::Statement q(conn.db(), sql);
  if (!q.executeStep()) return "<none>";
  return q.getColumn(0).isNull() ? "" : q.getColumn(0).getString();
}

void BankWorld::stage_as_read(const std::string& date, const std::string& amount, const std::string& side,
                              const std::string& description, const std::string& own_iban,
                              const std::string& reference, std::size_t occurrence,
                              const std::optional<std::string>& text_encoding) {
  auto conn = api_.pool().acquire();
  SQLite::Statement q(conn.db(),
                      "INSERT OR IGNORE INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, "
                      "description, bank_account_iban, dedup_hash, text_encoding) "
                      "VALUES ('default', ?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  q.bind(1, date);
  q.bind(2, amount);
  q.bind(3, side);
  q.bind(4, description);
  q.bind(5, own_iban);
  // The reference and the occurrence reach the row only through this hash; no column holds them.
  // Two otherwise equal lines therefore need different occurrences to be told apart.
  q.bind(6, bank::staging_dedup_hash("default", date, amount, side, description, own_iban, reference, occurrence));
  if (text_encoding) {
    q.bind(7, *text_encoding);
  } else {
    // Binding without a value stores NULL, the mark of a row whose encoding was not recorded.
    q.bind(7);
  }
  q.exec();
}

std::string BankWorld::state() {
  auto conn = api_.pool().acquire();
  std::string out;
  // COALESCE is needed because in SQL a NULL operand makes the whole concatenation NULL, which
  // would hide the id and status of every unbooked line.
  for (const char* sql : {"SELECT id || status || COALESCE(booked_transaction_id, '') FROM bank_staging_lines",
                          "SELECT company_id || id || description FROM transactions",
                          "SELECT transaction_id || account_id || amount || debit_credit FROM transaction_lines"}) {
    // Sorting on the concatenated text makes two snapshots comparable whatever order the rows are
    // read in.
    SQLite::Statement q(conn.db(), std::string(sql) + " ORDER BY 1");
    while (q.executeStep()) out += q.getColumn(0).getString() + "\n";
    out += "--\n";
  }
  return out;
}

std::string camt(const std::string& entries, const std::string& balances, const std::string& ns) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document xmlns=\"" + ns +
         "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n<BkToCstmrStmt><GrpHdr><MsgId>1</MsgId>"
         "</GrpHdr><Stmt><Id>S1</Id><Acct><Id><IBAN>NL02RABO0123456789</IBAN></Id><Ccy>EUR</Ccy>"
         "<Ownr><Nm>Eigen BV</Nm></Ownr></Acct>" +
         balances + entries + "</Stmt></BkToCstmrStmt></Document>\n";
}

}  // namespace morvinta::bank_test
