#pragma once
// What an audit-file import keeps in the record of unfinished long writes
// while it runs, and what its undo (after a failure in the process, or at
// the next start after a kill) does with it.
//
// Until the import has written all its bookings, its undo takes it back:
// its bookings, last first, so that the booking numbers drawn are free
// again when no one drew any meanwhile, then what it added to the company:
// a company it made goes whole (no one else may write into it meanwhile);
// in a company it did not make, what others' bookings stand on stays, and
// the years that held nothing where it laid the file's year lie again as
// they lay.
// The transaction that makes the bookings the company's (the import
// remembered, the imports it replaces forgotten) writes a piece naming the
// bookings it replaces. From then on the import stands: those bookings are
// deleted a few hundred per short transaction, and the undo of an import
// cut short then finishes deleting them instead of taking anything back.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "books/empty_years.hpp"
#include "storage-sqlite/long_write.hpp"

namespace morvinta::xaf {

struct MovedMark {
  std::string mark;
  std::int64_t before = 0;
  std::int64_t now = 0;
};

// What a transaction of an import wrote besides its bookings (which the
// import's id finds).
struct Written {
  bool company = false;
  std::vector<std::int32_t> closing_marks;  // fiscal years
  // The fiscal years before openings an import marked; only records of an
  // import cut short by an earlier version still carry them.
  std::vector<std::int32_t> opening_marks;
  // Marks moved from a booking the import replaces to the one replacing it:
  // the mark, the booking it named before, the booking it names now.
  std::vector<MovedMark> moved_marks;
  std::vector<std::pair<std::int32_t, std::int64_t>> periods;  // fiscal year, period number
  // The stored years that held nothing where the file's year was laid: the
  // periods they had, and those laid again beside it.
  std::vector<books::PeriodRow> former_periods;
  std::vector<std::int32_t> laid_years;
  std::vector<std::string> relations, accounts, vat_codes, journals;

  bool empty() const {
    return !company && closing_marks.empty() && opening_marks.empty() && moved_marks.empty() && periods.empty() &&
           former_periods.empty() && laid_years.empty() && relations.empty() && accounts.empty() &&
           vat_codes.empty() && journals.empty();
  }
};

// The bookings an import replaces: those the earlier imports wrote, those
// numbered in the range of a file imported before the imports were
// remembered by their bookings, and the openings named by number.
struct Replaced {
  std::vector<std::string> imports;
  std::optional<std::pair<std::int64_t, std::int64_t>> legacy_range;
  std::vector<std::int64_t> ids;

  bool empty() const { return imports.empty() && !legacy_range && ids.empty(); }
};

// A piece of the record: the import's id and what the transaction wrote
// besides its bookings.
std::string written_piece(const std::string& import_id, const Written& written);
// The piece of the transaction from which the import stands: the bookings
// it replaces, still to be deleted.
std::string replacing_piece(const std::string& import_id, const Replaced& replaced);

// Deletes at most `limit` of the replaced bookings still there; how many.
// REQUIRES: a write transaction on `lease`.
std::size_t delete_replaced(storage::Lease& lease, const std::string& company, const Replaced& replaced,
                            std::size_t limit);

}  // namespace morvinta::xaf
