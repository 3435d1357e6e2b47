#pragma once
// The demo data set: a small Dutch bookkeeping to try the system with.
#include <cstdint>
#include <string>

#include "storage-sqlite/pool.hpp"

namespace morvinta::companies {

struct DemoSeedSummary {
  std::uint32_t accounts = 0;  // rows this run inserted, not rows that exist
  std::uint32_t journals = 0;
  std::uint32_t relations = 0;
  std::uint32_t transactions = 0;
  std::uint32_t templates = 0;
};

// Fills the company (created as "Demo Administratie VOF" when missing) with
// the accounts, journals and relations it lacks, nine bookings of the
// current year posted through the journal service, and the recurring
// template while its id is free. With `wipe_existing` the company's
// bookings, templates, relations, journals and accounts go first. All of it
// is one transaction: a failure leaves the company as it was. The caller has
// cleared the company for access. Throws ApiError.
DemoSeedSummary seed_demo_fixture(storage::Pool& pool, const std::string& company_id, bool wipe_existing);

}  // namespace morvinta::companies
