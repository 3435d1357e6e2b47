#pragma once
// Fills a company from an audit file: company row, the periods of the years
// booked, master data, opening-balance handling and every booking. The file
// is read twice: a first pass checks every booking (balance), the declared
// totals and whether the company holds its bookings already, without
// writing; the second writes them one at a time, so a large file never sits
// in memory as a list of bookings. The writes go in short transactions that
// let other writers in between; a failure takes back what the earlier ones
// stored, so the import as a whole is all or nothing; so does the next start
// after a kill (the import is kept in the record of unfinished long writes
// while it runs; import_record.hpp). Imports into one company run one at a
// time: the repeat check is made again in the import's first write
// transaction, which also enters it in the record, and an import that finds
// another under way waits for it and is planned again (a repeat of it is
// then refused). A company the import makes is closed to other writers
// until the import ends. A file whose amounts are in another currency than
// the base currency is booked in that currency, each line with its base
// amount at the rate of the booking's date.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.hpp"
#include "core/file_range.hpp"
#include "storage-sqlite/long_write.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::xaf {

struct ImportSummary {
  std::string company_id, company_name;
  std::int32_t fiscal_year = 0;
  // The mode the import ran under: the one asked, "keep_existing" by default.
  std::string mode_applied = "keep_existing";
  bool overlap = false;
  std::int64_t skipped = 0, relations = 0, ledger_accounts = 0, vat_codes = 0, journals = 0, transactions = 0,
               transaction_lines = 0;
  core::Decimal total_debit, total_credit;
  // Set when the file has an opening-balance section: the lines of the
  // opening booking written from it (0 when skipped).
  std::optional<std::int64_t> opening_balance_lines;
  std::vector<std::string> warnings;
};

// Runs before anything is written when the import is to delete existing
// bookings ("overwrite"); may refuse by throwing.
using BeforeOpeningDelete = std::function<void()>;

// How an import reads what it is given.
struct ImportOptions {
  // Reads the opening-balance section without its subledgers, as an earlier
  // build did: only the property tests' control sets it, to show that the
  // items open at a year's start are carried by those subledgers alone.
  bool drop_opening_items = false;
};

// Imports the audit file into `company_id` under `mode` ("keep_existing", "merge",
// "overwrite"; another text acts as "merge" and is echoed). The file's
// opening-balance section becomes an opening booking (period 0) in the
// company's opening journal, each line split by the items its subledgers
// state open at the start (on their relations and invoices, each on the
// side of its sign, so that no line is negative), what they do not cover
// left on no relation; it goes to the company's fiscal year that
// holds its date (refused, naming both years, when that year holds
// bookings dated before it, which the opening would count again). A
// booking keeps the file's period where the company's period of that
// number in the year booked covers the same days as the file's; any other
// is placed in the company's stored period that holds its date (the
// company's years made where none does; refused, naming the file's and
// the company's years, when still none does). A line whose relation
// neither the file nor the company has refuses the file, naming the
// booking and the relation. A booking whose every line states one other
// currency than the file's (trLine/currency) is booked in that currency,
// whatever the header names (an earlier export named the company's default
// currency over the books' base amounts): its lines' own amounts, their
// amounts in the file as base amounts, and the rate that gives those. The
// opening's items are refused, naming the account, both sums and the
// difference, where they do not sum to their account's opening lines,
// unless this program wrote the file (opening_items.hpp): its earlier
// builds left the part on no relation out, which is then booked so, with a
// warning.
// A file holding bookings that an earlier import wrote into the company (repeat_import.hpp) is refused unless the mode is
// "overwrite", which replaces the bookings those imports wrote: they are
// deleted in short transactions once the file's bookings are all stored.
// The bookings go to the header's fiscal year, or, when none is dated in
// it, to the fiscal year of each one's date (with a warning). Any failure
// (unreadable file, repeat, unbalanced booking, closed period, no exchange
// rate for the file's currency, storage error) leaves the database as it
// was.
ImportSummary import_audit_file(storage::Pool& pool, const core::FileRange& file, const std::string& company_id,
                                const std::string& mode, const BeforeOpeningDelete& before_delete = {},
                                const ImportOptions& options = {});
// The same for a file held in memory (spooled to a temporary file first).
ImportSummary import_audit_file(storage::Pool& pool, std::string_view bytes, const std::string& company_id,
                                const std::string& mode, const BeforeOpeningDelete& before_delete = {},
                                const ImportOptions& options = {});

// The kind under which an import is kept in the record of unfinished long
// writes, and its undo (a storage::UndoStep): the import's bookings a few
// hundred at a time, counted, then what it added to the company; or, once
// the import stands, the rest of the bookings it replaces deleted.
inline constexpr std::string_view kImportWrite = "xaf_import";
bool take_back_interrupted_import(storage::Lease& lease, const storage::UnfinishedWrite& write,
                                  std::size_t& taken_back);
// Whether the import stands already (its bookings all stored, those it
// replaces being deleted): its undo then finishes it, and counts the
// replaced bookings it deletes. REQUIRES: no transaction of the caller's.
bool interrupted_import_stands(storage::Pool& pool, const storage::UnfinishedWrite& write);

// Balanced by the signed sums of its sides (negative amounts stay negative):
// NotBalanced with the two totals otherwise.
struct ParsedTransaction;
void check_parsed_balance(const ParsedTransaction& booking);

}  // namespace morvinta::xaf
