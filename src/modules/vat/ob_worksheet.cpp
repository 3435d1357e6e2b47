#include "modules/vat/ob_worksheet.hpp"

#include <set>
#include <unordered_map>

#include <SQLiteCpp/Transaction.h>

#include "books/account_totals.hpp"
#include "modules/vat/ob_mapping.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::vat {

namespace {

using core::Decimal;
using Json = nlohmann::ordered_json;
using Sums = std::unordered_map<std::string, Decimal>;

// Debit-positive sums per account: of every line, and of the lines of
// bookings that touch no settlement account.
struct WorksheetSums {
  Sums all_lines;
  Sums return_lines;
};

std::vector<std::string> accounts_of(const ObMapping& mapping, const char* rubriek) {
  const auto it = mapping.find(rubriek);
  return it == mapping.end() ? std::vector<std::string>{} : it->second;
}

Decimal sum_mapped_amounts(const std::vector<std::string>& accounts, const Sums& sums) {
  Decimal total;
  for (const auto& account : accounts) {
    if (const auto it = sums.find(account); it != sums.end()) total += it->second;
  }
  return total;
}

Sums debit_positive(const std::vector<books::AccountTotal>& totals) {
  Sums out;
  for (const auto& t : totals) out[t.account_id] = t.balance();
  return out;
}

// Two grouped queries: every booking, and the bookings that touch no
// settlement account. The year's closing booking counts in neither.
WorksheetSums worksheet_sums(storage::Lease& lease, const std::string& company, std::int32_t year, std::int64_t from,
                             std::int64_t to, const std::vector<std::string>& settlement,
                             const std::vector<std::string>& mapped) {
  books::TotalsFilter filter = books::TotalsFilter::year(year);
  filter.first_period = from;
  filter.last_period = to;
  filter.accounts = mapped;
  WorksheetSums sums;
  sums.all_lines = debit_positive(books::account_totals(lease, company, filter));
  if (settlement.empty()) {
    sums.return_lines = sums.all_lines;
  } else {
    filter.left_out_with_line_on = settlement;
    sums.return_lines = debit_positive(books::account_totals(lease, company, filter));
  }
  return sums;
}

}  // namespace

ObWorksheet compute_ob_worksheet(storage::Pool& pool, std::string_view company_id, std::int32_t fiscal_year,
                                 std::int64_t from_period, std::int64_t to_period) {
  const std::string company(company_id);
  ObWorksheet sheet;
  sheet.kor_enabled = storage::get_setting(pool, company, "kor_enabled", "false") == "true";
  const auto [mapping, sums] = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    // The mapping and both sums see one moment of the books.
    SQLite::Transaction read(lease.db(), SQLite::TransactionBehavior::DEFERRED);
    ObMapping m = load_ob_mapping(lease, company);
    std::vector<std::string> settlement = accounts_of(m, "afdracht");
    for (const auto& a : accounts_of(m, "rc")) settlement.push_back(a);
    std::set<std::string> mapped;
    for (const auto& [rubriek, accounts] : m) mapped.insert(accounts.begin(), accounts.end());
    auto s = worksheet_sums(lease, company, fiscal_year, from_period, to_period, settlement,
                            std::vector<std::string>(mapped.begin(), mapped.end()));
    return std::pair(std::move(m), std::move(s));
  });
  // Debit-positive sum of a rubriek's accounts over the return's lines.
  auto box = [&](const char* rubriek) { return sum_mapped_amounts(accounts_of(mapping, rubriek), sums.return_lines); };

  // Every box keeps its sign, as the return allows: turnover and VAT owed
  // count on the credit side, input VAT on the debit side, so a quarter of
  // credit notes gives negative boxes, and 5g is what the VAT accounts moved
  // by (credit: to pay, debit: to reclaim), less the scheme's reduction.
  sheet.r1a_rev = -box("r1a_revenue");
  sheet.r1a_vat = -box("r1a_vat");
  sheet.r1b_rev = -box("r1b_revenue");
  sheet.r1b_vat = -box("r1b_vat");
  sheet.r1e_rev = -box("r1e_revenue");
  sheet.r2a_vat = -box("r2a_vat");
  sheet.r3a_rev = -box("r3a_revenue");
  sheet.r3b_rev = -box("r3b_revenue");
  sheet.r3c_vat = -box("r3c_vat");
  sheet.r3d_vat = -box("r3d_vat");
  sheet.r5b_vat = box("r5b_vat");
  // The reduction is credited to its account; a debit there lowers it.
  sheet.r5d_kor = sheet.kor_enabled ? -box("r5d_kor") : Decimal(0);
  // An estimate owed stands on the credit side like the VAT it stands for.
  sheet.r5ef = -box("r5ef_estimate");
  sheet.r5a = sheet.r1a_vat + sheet.r1b_vat + sheet.r2a_vat + sheet.r3c_vat + sheet.r3d_vat;
  sheet.r5c = sheet.r5a - sheet.r5b_vat;
  sheet.r5g = sheet.r5c - sheet.r5d_kor + sheet.r5ef;
  sheet.rc = sum_mapped_amounts(accounts_of(mapping, "rc"), sums.all_lines);
  sheet.afdracht = sum_mapped_amounts(accounts_of(mapping, "afdracht"), sums.all_lines);
  return sheet;
}

Json ob_worksheet_json(const ObWorksheet& s) {
  Json out;
  const std::pair<const char*, const Decimal*> boxes[] = {
      {"r1a_rev", &s.r1a_rev}, {"r1a_vat", &s.r1a_vat}, {"r1b_rev", &s.r1b_rev}, {"r1b_vat", &s.r1b_vat},
      {"r1e_rev", &s.r1e_rev}, {"r2a_vat", &s.r2a_vat}, {"r3a_rev", &s.r3a_rev}, {"r3b_rev", &s.r3b_rev},
      {"r3c_vat", &s.r3c_vat}, {"r3d_vat", &s.r3d_vat}, {"r5b_vat", &s.r5b_vat}, {"r5d_kor", &s.r5d_kor},
      {"r5ef", &s.r5ef},       {"r5a", &s.r5a},         {"r5c", &s.r5c},         {"r5g", &s.r5g},
      {"rc", &s.rc},           {"afdracht", &s.afdracht}};
  // Numbers as doubles only here, so a whole amount reads 1000.0.
  for (const auto& [key, value] : boxes) out[key] = value->is_zero() ? 0.0 : value->to_double();
  out["kor_enabled"] = s.kor_enabled;
  return out;
}

}  // namespace morvinta::vat
