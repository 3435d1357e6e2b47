#pragma once
// One company's books of one fiscal year as an XAF 3.2 file: the head
// (header, company block, master data, periods) gathered into the writer's
// input, then the year's posted bookings streamed from the database to the
// sink as they are read, never held as a list. Shared by the export route
// and the accountant package.
//
//   XafExportRead read(lease);
//   auto head = gather_xaf_export_head(lease, "demo", 2024, today);
//   StringSink sink;  write_xaf_export(lease, "demo", head, sink);
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Transaction.h>

#include "core/dates.hpp"
#include "core/version.hpp"
#include "modules/xaf/writer.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::xaf {

inline constexpr std::string_view kSoftwareDesc = "Morvinta";
inline constexpr std::string_view kSoftwareVersion = core::kProgramVersion;

// The id of a relation, journal, account or VAT code as the file carries it
// when the file cannot carry it as stored (over 35 characters, a control
// character, a space at either end, as an earlier build stored some): its
// first 26 characters with each control character as "_", "~" and eight
// hexadecimal digits of the whole, so that distinct ids stay distinct and
// the import takes them; none when the id fits.
std::optional<std::string> carried_id(std::string_view id);

// The audit file and the package are of a company that exists: NotFound
// "Company" otherwise, as every route of a company answers. Throws Storage.
void refuse_unknown_company(storage::Lease& conn, std::string_view company_id);

// The read transaction of one export on `conn`, whose temporary storage
// goes to files while it lasts (to memory again after): the items open at
// a year's start are grouped by sorting the lines of the years before, a
// sort that would otherwise be held in memory whole. Construct it before
// any other transaction on `conn`; the storage cannot change inside one.
class XafExportRead {
 public:
  explicit XafExportRead(storage::Lease& conn);
  ~XafExportRead();
  XafExportRead(const XafExportRead&) = delete;
  XafExportRead& operator=(const XafExportRead&) = delete;

 private:
  storage::Lease& conn_;
  std::unique_ptr<SQLite::Transaction> read_;
};

// Reads on `conn`; `journals` stays empty. The company block comes from its
// `companies` row, the header dates from the year's first and last period
// (else 1 January and 31 December; Validation "error.invalid_date|..." when
// the year has none). The year's start, posted or carried from the years
// before, is the opening-balance section: a line per account and side as
// the trial balance starts the year, and below them the items open at that
// start by relation and invoice, as the open-items keeper gives them, and
// beside them an item on no relation for what the account's lines on no
// relation leave (the items of an account make up its whole start), written
// as they are read into the subledgers' spools (XafItemSpool), so that the
// head holds none of them.
XafExportFile gather_xaf_export_head(storage::Lease& conn, std::string_view company_id, std::int32_t year,
                                     const core::Date& today);

// Writes the whole file to `sink`: `head` as given, then the posted bookings
// of `head.fiscal_year` read from `conn`, journal by journal (ids
// ascending), bookings newest number first, lines in order; the year-end
// close's own closing booking is left out, as every balance reader leaves
// it out, so the file carries the year's result, and so are the year's
// openings (period 0), which the head's opening-balance section states. A
// booking in another currency than `head.cur_code` is written with its
// base-currency amounts, each line with its own currency and amount
// (trLine/currency) where the file can carry them. An opening journal's
// lines carry no VAT element. The bookings' totals, which come before them
// in the file, are read ahead from the same lines and the bookings written
// straight to `sink` (the writer refuses a file whose lines disagree with
// them); where a line's amount or side is not as stored lines are, the
// bookings pass through a private temporary file instead and are counted
// as they pass.
// REQUIRES: `conn` inside a read transaction, so head and bookings agree.
void write_xaf_export(storage::Lease& conn, std::string_view company_id, const XafExportFile& head, ByteSink& sink);

}  // namespace morvinta::xaf
