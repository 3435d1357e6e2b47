#pragma once
// One server and one world for the access tests: two companies with data,
// the installation administrator, each kind of company user, a user in no
// company, a user who is Readonly in one company and Boekhouder in the
// other, and API keys bound to each company.
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/router.hpp"
#include "support/api_harness.hpp"

namespace SQLite {
class Database;
}

namespace morvinta::harness {

// Every route of the API with its full path and declared rule, read from
// the routers the server mounts.
std::vector<http::RouteInfo> api_route_table();

// The calendar year now, in UTC.
inline int this_year() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return utc.tm_year + 1900;
}

struct Caller {
  std::string name;
  HeaderList headers;
};

// Every table of a server's database, watched through a connection of its
// own: whether anyone committed since the last look (SQLite's data version,
// cheap enough to ask after every request), and a digest of each table's
// rows to say which tables a commit changed. Not to be shared between
// threads.
class TableWatch {
 public:
  explicit TableWatch(const std::string& database_file);
  TableWatch(TableWatch&&) noexcept;
  ~TableWatch();
  // True when another connection committed since the last call (or since
  // the watch began).
  bool committed_since();
  // A digest of every row of every table, per table.
  std::map<std::string, std::string> digest();

 private:
  std::unique_ptr<SQLite::Database> db_;
  std::int64_t version_ = -1;
};

class AccessWorld {
 public:
  AccessWorld();

  ApiHarness api;
  // Users: root (Admin of "default"), admin_a/admin_b (Admin of compa/compb),
  // book_a (Boekhouder), read_a (Readonly), klant_a (Klant), loner (no
  // company), mixed (Readonly in compa, Boekhouder in compb).
  std::map<std::string, std::string> users;
  // Callers by name: a session per user, and keys "key_a" (admin_a, compa),
  // "key_b" (admin_b, compb), "key_klant" (klant_a, compa), "key_root"
  // (root, "default").
  std::map<std::string, Caller> callers;
  // Ids of objects of compb that routes name in their path.
  std::map<std::string, std::string> b_objects;

  HttpResult call(const std::string& caller, const std::string& method, const std::string& target,
                  const nlohmann::json& body = nullptr) const;
  // A digest of every row of every table that has a company_id column, for
  // one company; tables in `skip` are left out.
  std::map<std::string, std::string> company_rows(const std::string& company,
                                                  const std::vector<std::string>& skip = {});
  // Books in company "default" too (a demo seed by the installation
  // administrator), so that a write that lands there shows.
  void seed_default();
  // A watch over every table of the world's database.
  TableWatch watch();
};

// The names of the tables whose rows differ between two digests.
std::vector<std::string> changed_tables(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after);

}  // namespace morvinta::harness
