/*
 * Recognises bookings that an earlier import already wrote, by hashes of their content and not of
 * the files that held them. A booking is reduced to a digest, which is joined with the header's
 * company and year into a key. An import leaves its keys packed in one row of xaf_imports, and a
 * row of xaf_imported_bookings for each booking remembered. earlier_imports matches on the keys
 * and uses the booking rows to see what is still there; bookings_of and forget_imports work from
 * its result.
 */
#include "modules/xaf/repeat_import.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/crypto.hpp"
#include "core/digest.hpp"
#include "modules/xaf/audit_values.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::xaf {

namespace {

// Files imported before the keys were kept are named among the company's
// counters by their SHA-256, with the first and last booking they wrote.
std::string legacy_mark(const std::string& digest, const char* end) {
  return "xaf_import:" + digest + ":" + end;
}

std::optional<std::int64_t> counter(storage::Lease& lease, const std::string& company, const std::string& name) {
  storage::CachedQuery q(lease, "SELECT value FROM sequences WHERE company_id = ?1 AND name = ?2");
  q->bind(1, company);
  q->bind(2, name);
  if (!q->executeStep()) return std::nullopt;
  return q->getColumn(0).getInt64();
}

// The character ';' directly follows ':' in ASCII, so the half-open range takes in every name that
// begins with "xaf_import:". The answer decides whether earlier_imports has to hash the whole
// file.
bool has_legacy_marks(storage::Lease& lease, const std::string& company) {
  storage::CachedQuery q(lease,
                         "SELECT 1 FROM sequences WHERE company_id = ?1 AND name >= 'xaf_import:' AND "
                         "name < 'xaf_import;' LIMIT 1");
  q->bind(1, company);
  return q->executeStep();
}

bool has_bookings(storage::Lease& lease, const std::string& company, const std::string& import_id) {
  storage::CachedQuery q(lease,
                         "SELECT 1 FROM xaf_imported_bookings WHERE company_id = ?1 AND import_id = ?2 LIMIT 1");
  q->bind(1, company);
  q->bind(2, import_id);
  return q->executeStep();
}

// Whether two sorted runs of keys share one.
bool share_a_key(const std::vector<BookingKey>& sorted, const char* blob, std::size_t count) {
  // Both runs are walked once, stepping past the smaller key: with 2, 5, 9 against 3, 5 the walk
  // passes 2, then 3, and meets at 5. Both must be in the order memcmp gives, by unsigned bytes;
  // in another order the walk could step past a shared key.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < sorted.size() && j < count) {
    const int order = std::memcmp(sorted[i].data(), blob + j * sizeof(BookingKey), sizeof(BookingKey));
    if (order == 0) return true;
    if (order < 0) {
      ++i;
    } else {
      ++j;
    }
  }
  return false;
}

void widen(EarlierImports& out, std::int64_t first, std::int64_t last) {
  // A first_id of 0 stands for no range yet. Adding 10 to 20 to a range of 40 to 52 gives 10 to
  // 52, so the result may span ids that no import wrote.
  if (out.first_id == 0 || first < out.first_id) out.first_id = first;
  out.last_id = std::max(out.last_id, last);
}

}  // namespace

BookingDigest booking_digest(const ParsedTransaction& booking) {
  // Lines in a fixed order, amounts without trailing zeros: a package that
  // writes 121 where another wrote 121.00 still writes the same booking.
  std::vector<std::string> lines;
  lines.reserve(booking.lines.size());
  for (const auto& line : booking.lines) {
    lines.push_back(fmt::format("{}\x1f{}\x1f{}", line.account_id, line.side == core::DebitCredit::Credit ? 'C' : 'D',
                                line.amount.normalized().to_string()));
  }
  // Two equal lines both stay in the text, so a booking with a line doubled differs from one that
  // has it once.
  std::sort(lines.begin(), lines.end());
  // The control characters keep neighbouring fields apart: journal 1 with number 23 and journal 12
  // with number 3 give different texts. Descriptions, relations and invoice references are left
  // out, so a change in those alone leaves the digest as it was.
  std::string text = fmt::format("{}\x1e{}\x1e{}", booking.journal_id, booking.file_nr, booking.date.to_string());
  for (const auto& line : lines) {
    text += '\x1e';
    text += line;
  }
  const auto raw = core::sha256_raw(text);
  BookingDigest out;
  std::memcpy(out.data(), raw.data(), out.size());
  return out;
}

// Stored keys are compared byte for byte with new ones, so a change to this text or to the
// digest's would keep earlier imports from being recognised.
BookingKey booking_key(const std::string& company_ident, std::int32_t fiscal_year, const BookingDigest& digest) {
  std::string text = fmt::format("{}\x1e{}\x1e", company_ident, fiscal_year);
  // Appended by length, as the raw digest may hold zero bytes.
  text.append(digest.data(), digest.size());
  const auto raw = core::sha256_raw(text);
  BookingKey out;
  std::memcpy(out.data(), raw.data(), out.size());
  return out;
}

EarlierImports earlier_imports(storage::Lease& lease, const std::string& company, const std::vector<BookingKey>& keys,
                               const core::FileRange& file) {
  EarlierImports out;
  if (!keys.empty()) {
    std::vector<std::string> matched;
    {
      // Matches are gathered first, and the block ends this query before the look-ups on the
      // booking rows begin.
      storage::CachedQuery q(lease, "SELECT import_id, booking_keys FROM xaf_imports WHERE company_id = ?1");
      q->bind(1, company);
      while (q->executeStep()) {
        const auto blob = q->getColumn(1);
        // The blob has no header or count, only keys of 16 bytes end to end: 48 bytes are 3 keys.
        const auto count = static_cast<std::size_t>(blob.getBytes()) / sizeof(BookingKey);
        if (share_a_key(keys, static_cast<const char*>(blob.getBlob()), count)) {
          matched.push_back(q->getColumn(0).getString());
        }
      }
    }
    storage::CachedQuery range(lease,
                               "SELECT MIN(transaction_id), MAX(transaction_id) FROM xaf_imported_bookings "
                               "WHERE company_id = ?1 AND import_id = ?2");
    for (const auto& id : matched) {
      // An import whose bookings have all been removed since no longer counts, so its file can be
      // imported again.
      if (!has_bookings(lease, company, id)) continue;
      out.import_ids.push_back(id);
      range->reset();
      range->bind(1, company);
      range->bind(2, id);
      // MIN and MAX give a row even where nothing matches, with NULL in it, hence the second test.
      if (range->executeStep() && !range->getColumn(0).isNull()) {
        widen(out, range->getColumn(0).getInt64(), range->getColumn(1).getInt64());
      }
    }
  }
  if (has_legacy_marks(lease, company)) {
    core::MappedRange bytes = map_upload(file);
    const auto digest = core::sha256_hex(bytes.view());
    bytes.release_before(bytes.view().size());
    const auto first = counter(lease, company, legacy_mark(digest, "first"));
    const auto last = counter(lease, company, legacy_mark(digest, "last"));
    if (first && last) {
      out.legacy_range = std::pair{*first, *last};
      // The range is set first and then tried alone, without import ids; it is dropped again if no
      // transaction is left within it.
      if (bookings_of(lease, company, EarlierImports{{}, out.legacy_range, 0, 0}).empty()) {
        out.legacy_range.reset();
      } else {
        widen(out, *first, *last);
      }
    }
  }
  return out;
}

std::vector<core::Transaction> bookings_of(storage::Lease& lease, const std::string& company,
                                           const EarlierImports& earlier) {
  std::vector<core::Transaction> out;
  // Serves both queries below, which must therefore select the same four columns in the same
  // order.
  const auto read = [&](storage::CachedQuery& q) {
    while (q->executeStep()) {
      core::Transaction t;
      t.company_id = company;
      t.id = q->getColumn(0).getInt64();
      t.fiscal_year = q->getColumn(1).getInt();
      t.period_number = static_cast<std::uint8_t>(q->getColumn(2).getInt());
      t.date = core::Date::parse(q->getColumn(3).getString());
      out.push_back(std::move(t));
    }
  };
  for (const auto& id : earlier.import_ids) {
    // The join passes over remembered bookings whose transaction is gone.
    storage::CachedQuery q(lease,
                           "SELECT t.id, t.fiscal_year, t.period_number, t.date FROM xaf_imported_bookings x "
                           "JOIN transactions t ON t.company_id = x.company_id AND t.id = x.transaction_id "
                           "WHERE x.company_id = ?1 AND x.import_id = ?2 ORDER BY t.id");
    q->bind(1, company);
    q->bind(2, id);
    read(q);
  }
  if (earlier.legacy_range) {
    storage::CachedQuery q(lease,
                           "SELECT id, fiscal_year, period_number, date FROM transactions "
                           "WHERE company_id = ?1 AND id BETWEEN ?2 AND ?3 ORDER BY id");
    q->bind(1, company);
    q->bind(2, earlier.legacy_range->first);
    q->bind(3, earlier.legacy_range->second);
    read(q);
  }
  return out;
}

std::string new_import_id() {
  std::string out;
  // Two hex digits a byte, zero padded, so that an id is 24 characters long.
  for (const auto byte : core::random_bytes(12)) out += fmt::format("{:02x}", byte);
  return out;
}

void remember_booking(storage::Lease& lease, const std::string& company, std::int64_t transaction_id,
                      const std::string& import_id, const std::string& file_nr) {
  storage::CachedQuery q(lease,
                         "INSERT INTO xaf_imported_bookings (company_id, transaction_id, import_id, file_nr) "
                         "VALUES (?1, ?2, ?3, ?4)");
  q->bind(1, company);
  q->bind(2, transaction_id);
  q->bind(3, import_id);
  q->bind(4, file_nr);
  q->exec();
}

void remember_import(storage::Lease& lease, const std::string& company, const std::string& import_id,
                     const std::vector<BookingKey>& keys) {
  storage::CachedQuery q(lease, "INSERT INTO xaf_imports (company_id, import_id, booking_keys) VALUES (?1, ?2, ?3)");
  q->bind(1, company);
  q->bind(2, import_id);
  // The length is in bytes, not keys: 1,000 keys are bound as 16,000 bytes. The keys must arrive
  // sorted, because earlier_imports walks the blob as it was stored.
  q->bind(3, keys.data(), static_cast<int>(keys.size() * sizeof(BookingKey)));
  q->exec();
}

void forget_imports(storage::Lease& lease, const std::string& company, const EarlierImports& earlier) {
  storage::CachedQuery q(lease, "DELETE FROM xaf_imports WHERE company_id = ?1 AND import_id = ?2");
  // Goes by import ids only; a legacy range has no row in xaf_imports, so it is not touched here.
  for (const auto& id : earlier.import_ids) {
    q->reset();
    q->bind(1, company);
    q->bind(2, id);
    q->exec();
  }
}

std::vector<std::int64_t> bookings_of_import(storage::Lease& lease, const std::string& company,
                                             const std::string& import_id, std::size_t limit) {
  std::vector<std::int64_t> out;
  // Nothing marks the bookings returned as taken, so a caller working in batches must remove them
  // before asking again, or it gets the same ones.
  storage::CachedQuery q(lease,
                         "SELECT transaction_id FROM xaf_imported_bookings WHERE company_id = ?1 AND import_id = ?2 "
                         "ORDER BY rowid DESC LIMIT ?3");
  q->bind(1, company);
  q->bind(2, import_id);
  q->bind(3, static_cast<std::int64_t>(limit));
  while (q->executeStep()) out.push_back(q->getColumn(0).getInt64());
  return out;
}

}  // namespace morvinta::xaf
