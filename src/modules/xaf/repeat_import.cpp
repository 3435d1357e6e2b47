#include "modules/xaf/repeat_import.hpp"

#include "books/year_marks.hpp"
#include "core/digest.hpp"
#include "modules/xaf/audit_values.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::xaf {

namespace {

// Kept among the company's named counters, beside the year-end marks.
std::string mark(const std::string& digest, const char* end) { return "xaf_import:" + digest + ":" + end; }

std::optional<std::int64_t> counter(storage::Lease& lease, const std::string& company, const std::string& name) {
  storage::CachedQuery q(lease, "SELECT value FROM sequences WHERE company_id = ?1 AND name = ?2");
  q->bind(1, company);
  q->bind(2, name);
  if (!q->executeStep()) return std::nullopt;
  return q->getColumn(0).getInt64();
}

}  // namespace

std::string audit_file_digest(const core::FileRange& file) {
  core::MappedRange bytes = map_upload(file);
  auto digest = core::sha256_hex(bytes.view());
  bytes.release_before(bytes.view().size());
  return digest;
}

std::optional<ImportedRange> earlier_import(storage::Lease& lease, const std::string& company,
                                            const std::string& digest) {
  const auto first = counter(lease, company, mark(digest, "first"));
  const auto last = counter(lease, company, mark(digest, "last"));
  if (!first || !last) return std::nullopt;
  const ImportedRange range{*first, *last};
  if (bookings_in(lease, company, range).empty()) return std::nullopt;
  return range;
}

std::vector<core::Transaction> bookings_in(storage::Lease& lease, const std::string& company,
                                           const ImportedRange& range) {
  std::vector<core::Transaction> out;
  storage::CachedQuery q(lease,
                         "SELECT id, fiscal_year, period_number, date FROM transactions "
                         "WHERE company_id = ?1 AND id BETWEEN ?2 AND ?3 ORDER BY id");
  q->bind(1, company);
  q->bind(2, range.first_id);
  q->bind(3, range.last_id);
  while (q->executeStep()) {
    core::Transaction t;
    t.company_id = company;
    t.id = q->getColumn(0).getInt64();
    t.fiscal_year = q->getColumn(1).getInt();
    t.period_number = static_cast<std::uint8_t>(q->getColumn(2).getInt());
    t.date = core::Date::parse(q->getColumn(3).getString());
    out.push_back(std::move(t));
  }
  return out;
}

void remember_import(storage::Lease& lease, const std::string& company, const std::string& digest,
                     const ImportedRange& range) {
  periods::set_mark(lease, company, mark(digest, "first"), range.first_id);
  periods::set_mark(lease, company, mark(digest, "last"), range.last_id);
}

}  // namespace morvinta::xaf
