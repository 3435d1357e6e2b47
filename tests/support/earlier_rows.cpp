/*
 * Makes migration scripts 132 and 134 run again by deleting their records and handing just those
 * two to the runner.
 */
#include "support/earlier_rows.hpp"

#include <vector>

#include "storage-sqlite/migrations.hpp"

namespace morvinta::harness {

void upgrade_booking_currency_names(storage::Pool& pool) {
  {
    // The inner block gives the lease back before run_scripts uses the pool.
    auto lease = pool.acquire();
    lease.db().exec("DELETE FROM schema_migrations WHERE number IN (132, 134)");
  }
  std::vector<storage::MigrationScript> scripts;
  for (const auto& s : storage::embedded_scripts()) {
    if (s.number == 132 || s.number == 134) scripts.push_back(s);
  }
  storage::run_scripts(pool, scripts);
}

}  // namespace morvinta::harness
