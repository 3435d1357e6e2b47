#pragma once
// Value readers shared by both audit-file forms; their refusal reasons are
// fixed texts that users see inside the Import message.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.hpp"
#include "core/file_range.hpp"
#include "core/temp_file.hpp"
#include "formats/xml_records.hpp"
#include "modules/xaf/audit_file.hpp"

namespace morvinta::xaf {

using ReasonMessage = std::function<std::string(const std::string& reason)>;

// A signed 64-bit decimal integer (optional sign, digits only). Refused with
// Import message(reason): "cannot parse integer from empty string",
// "invalid digit found in string", "number too large to fit in target type",
// "number too small to fit in target type".
std::int64_t parse_audit_integer(std::string_view text, const ReasonMessage& message);
// The same integer, none where parse_audit_integer would refuse.
std::optional<std::int64_t> audit_integer(std::string_view text);

// An exact decimal; Import message(the decimal reader's reason).
core::Decimal parse_audit_decimal(std::string_view text, const ReasonMessage& message);

// A fiscal year outside 1..9999 names no periods or dates we can keep:
// Import "Invalid fiscalYear: out of range".
std::int32_t checked_fiscal_year(std::int64_t year);

// The currency a header names in `field`, trimmed: three capital letters of
// ISO 4217, or the empty text when it names none; anything else is refused
// (quoted short), never taken for a currency.
std::string audit_currency(std::string_view text, std::string_view field);

// Reads an audit file's tree under the upload bounds (nesting, text size).
// Each booking (a `booking` record) goes to `on_booking` with the journal
// record holding it as soon as it is read, so the tree never holds the
// bookings; the pages read are given back as the reader passes them. A
// reader failure is Import "{prefix}{reason}".
formats::Record read_audit_tree(core::MappedRange& text, const formats::RecordDesc& root,
                                const formats::RecordDesc& booking, std::string_view error_prefix,
                                std::function<void(const formats::Record& journal, formats::Record&& booking)> on_booking);

// The element's text, none when absent. No name, description or number
// of the books may hold a NUL character: Import "NUL character (\u0000) is
// not allowed in `{field}`".
const std::string* audit_text(const formats::Record& r, std::string_view field);

// Import when a declared total or count differs from what was read, naming
// both figures; `section` prefixes the element names ("" or "openingBalance ").
void check_declared_totals(const DeclaredTotals& declared, const core::Decimal& debit, const core::Decimal& credit,
                           std::int64_t lines, std::string_view section);

// The uploaded file mapped for reading; Storage when it cannot be.
core::MappedRange map_upload(const core::FileRange& file);
// Bytes held in memory written to a private temporary file, so that they
// are read as an upload is.
std::shared_ptr<core::TempFile> spool_bytes(std::string_view bytes);

// One converted booking to the caller's sink, or kept in the file when
// there is none.
void hand_on_booking(ParsedAuditFile& file, const TransactionSink& sink, const ParsedJournal& journal,
                     ParsedTransaction&& booking);

}  // namespace morvinta::xaf
