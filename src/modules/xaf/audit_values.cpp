/*
 * Turns an uploaded audit file into a ParsedAuditFile and holds the value checks used on the way.
 * parse_audit_file drives it: a UTF-16 upload is rewritten as UTF-8, the file is mapped, its first
 * 2048 bytes choose the reader, and the result is held against the totals it declares. While the
 * tree is read, read_audit_tree passes on each booking, and hand_on_booking adds it to the running
 * totals before it goes to the sink or the file. A sink can therefore have taken bookings from a
 * file that is refused later. Bad content is thrown as an Import error, failed file handling as a
 * Storage error.
 */
#include "modules/xaf/audit_values.hpp"

#include <fstream>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/encoding.hpp"
#include "core/files.hpp"
#include "core/iso_codes.hpp"
#include "core/temp_file.hpp"
#include "core/text.hpp"
#include "modules/xaf/audit_file.hpp"

namespace morvinta::xaf {

using core::ApiError;

namespace {

// The refusal reason, or nullptr with `value` set.
const char* read_audit_integer(std::string_view text, std::int64_t& value) {
  if (text.empty()) return "cannot parse integer from empty string";
  bool negative = false;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return "invalid digit found in string";
  // All characters are checked before any is added up, so a text that is both too long and
  // malformed is refused for its bad digit and not for its size.
  for (const char c : digits) {
    if (c < '0' || c > '9') return "invalid digit found in string";
  }
  // Accumulate towards the sign so the smallest value still fits.
  value = 0;
  // The limit is tested before multiplying, since signed overflow is undefined. For INT64_MAX,
  // ending in 807, a value of 922337203685477580 accepts a last digit 7, as (MAX - 7) / 10 equals
  // it, but refuses 8, where the division gives ...579. The negative branch mirrors this and
  // accepts a last digit 8.
  for (const char c : digits) {
    const int d = c - '0';
    if (negative) {
      if (value < (INT64_MIN + d) / 10) return "number too small to fit in target type";
      value = value * 10 - d;
    } else {
      if (value > (INT64_MAX - d) / 10) return "number too large to fit in target type";
      value = value * 10 + d;
    }
  }
  return nullptr;
}

}  // namespace

std::int64_t parse_audit_integer(std::string_view text, const ReasonMessage& message) {
  std::int64_t value = 0;
  if (const char* reason = read_audit_integer(text, value)) throw ApiError::import_error(message(reason));
  return value;
}

std::optional<std::int64_t> audit_integer(std::string_view text) {
  std::int64_t value = 0;
  if (read_audit_integer(text, value) != nullptr) return std::nullopt;
  return value;
}

core::Decimal parse_audit_decimal(std::string_view text, const ReasonMessage& message) {
  try {
    return core::Decimal::parse(text);
  } catch (const core::DecimalError& e) {
    throw ApiError::import_error(message(e.what()));
  }
}

// The range test comes before the cast, so the narrowing to 32 bits cannot change the year.
std::int32_t checked_fiscal_year(std::int64_t year) {
  if (year < 1 || year > 9999) throw ApiError::import_error("Invalid fiscalYear: out of range");
  return static_cast<std::int32_t>(year);
}

std::string audit_currency(std::string_view text, std::string_view field) {
  std::string code = core::trim_unicode(text);
  if (!code.empty() && !core::is_currency_code(code)) {
    throw ApiError::import_error(
        fmt::format("Invalid {} '{}': not an ISO 4217 currency code", field, core::excerpt(text)));
  }
  return code;
}

formats::Record read_audit_tree(core::MappedRange& text, const formats::RecordDesc& root,
                                const formats::RecordDesc& booking, std::string_view error_prefix,
                                std::function<void(const formats::Record& journal, formats::Record&& booking)> on_booking) {
  formats::RecordReadOptions options;
  options.max_record_depth = kMaxAuditDepth;
  options.max_text_bytes = kMaxAuditText;
  options.hand_on_items_of = &booking;
  options.on_item_in = std::move(on_booking);
  options.on_progress = [&](std::size_t offset) { text.release_before(offset); };
  try {
    return formats::read_records(text.view(), root, options);
  } catch (const formats::RecordError& e) {
    // Only the record reader's own errors get the prefix; an ApiError raised by on_booking is not
    // rewritten by this handler.
    throw ApiError::import_error(fmt::format("{}{}", error_prefix, e.what()));
  }
}

const std::string* audit_text(const formats::Record& r, std::string_view field) {
  const auto* text = r.text(field);
  if (text != nullptr && text->find('\0') != std::string::npos) {
    throw ApiError::import_error(fmt::format("NUL character (\\u0000) is not allowed in `{}`", field));
  }
  return text;
}

// Figures are compared exactly, without tolerance, in the order debit, credit, line count, and the
// first difference is thrown. A figure the file does not declare is unset and passes.
void check_declared_totals(const DeclaredTotals& declared, const core::Decimal& debit, const core::Decimal& credit,
                           std::int64_t lines, std::string_view section) {
  const auto differs = [&](std::string_view name, const std::string& stated, const std::string& read) {
    return ApiError::import_error(fmt::format("The file declares {}{} {} but its lines add up to {}", section, name,
                                              stated, read));
  };
  if (declared.total_debit && *declared.total_debit != debit) {
    throw differs("totalDebit", declared.total_debit->to_string(), debit.to_string());
  }
  if (declared.total_credit && *declared.total_credit != credit) {
    throw differs("totalCredit", declared.total_credit->to_string(), credit.to_string());
  }
  if (declared.lines_count && *declared.lines_count != lines) {
    throw ApiError::import_error(fmt::format("The file declares {}linesCount {} but holds {} lines", section,
                                             *declared.lines_count, lines));
  }
}

void hand_on_booking(ParsedAuditFile& file, const TransactionSink& sink, const ParsedJournal& journal,
                     ParsedTransaction&& booking) {
  ++file.transaction_count;
  // The lines are added up before the booking is moved away below. The totals are kept with a sink
  // too, as they are then all that parse_audit_file has left to check against the declared
  // figures.
  for (const auto& line : booking.lines) {
    auto& total = line.side == core::DebitCredit::Credit ? file.total_credit : file.total_debit;
    total = total + line.amount;
  }
  file.lines_count += static_cast<std::int64_t>(booking.lines.size());
  if (sink) {
    sink(journal, std::move(booking));
  } else {
    file.transactions.push_back(std::move(booking));
  }
}

core::Date parse_audit_date(std::string_view text) {
  const auto trimmed = core::trim_unicode(text);
  try {
    return core::Date::parse(trimmed, "%Y-%m-%d");
  } catch (const core::DateError& e) {
    throw ApiError::import_error(fmt::format("Invalid date '{}': {}", core::excerpt(trimmed), e.what()));
  }
}

bool is_clair_auditfile(std::string_view head) {
  head = head.substr(0, std::min<std::size_t>(head.size(), 2048));
  return head.find("<auditfileVersion>CLAIR") != std::string_view::npos ||
         head.find("CLAIR2.") != std::string_view::npos;
}

namespace {

// A file saved as UTF-16, as UTF-8 in a temporary file written a window at
// a time (audit files are large); none when its bytes are the text already.
std::shared_ptr<core::TempFile> decode_utf16_upload(const core::FileRange& file) {
  core::MappedRange bytes = map_upload(file);
  // A null result tells parse_audit_file to read the upload itself, so plain files are not copied.
  if (core::saved_unicode_form(bytes.view().substr(0, 512)).form == core::SavedForm::Plain) return nullptr;
  try {
    auto decoded = std::make_shared<core::TempFile>("xaf");
    std::ofstream out(decoded->path(), std::ios::binary);
    core::decode_saved_text(bytes.view(), std::size_t{1} << 20, [&](std::string_view utf8, std::size_t done) {
      out.write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
      bytes.release_before(done);
    });
    // Closing flushes the last buffered bytes, so the stream is tested only afterwards; a full
    // disk could otherwise go unnoticed. The error thrown here is caught below and becomes a
    // Storage error.
    out.close();
    if (!out) throw std::runtime_error("write failed");
    return decoded;
  } catch (const core::UnreadUnicodeForm& e) {
    throw ApiError::import_error(std::string("Failed to read XAF file: ") + e.what());
  } catch (const std::exception& e) {
    throw ApiError::storage(std::string("decode upload: ") + e.what());
  }
}

}  // namespace

ParsedAuditFile parse_audit_file(const core::FileRange& upload, const TransactionSink& sink) {
  const auto utf8 = decode_utf16_upload(upload);
  // `utf8` owns the temporary file and is declared before the mapping, so it is destroyed after
  // it.
  const core::FileRange file = utf8 ? core::whole_file(utf8->path()) : upload;
  core::MappedRange text = map_upload(file);
  // Whatever is not recognised as CLAIR goes to the XAF 3 reader, which thus also gets files of no
  // known form.
  auto parsed = is_clair_auditfile(text.view().substr(0, 2048)) ? parse_clair_auditfile(text, sink)
                                                                 : parse_xaf3_auditfile(text, sink);
  check_declared_totals(parsed.declared, parsed.total_debit, parsed.total_credit, parsed.lines_count, "");
  // Opening balance lines do not pass through hand_on_booking, so their two sides are added up
  // here and checked against their own declared figures.
  if (parsed.opening_balance) {
    core::Decimal debit, credit;
    for (const auto& line : parsed.opening_balance->lines) {
      auto& total = line.side == core::DebitCredit::Credit ? credit : debit;
      total = total + line.amount;
    }
    check_declared_totals(parsed.declared_opening, debit, credit,
                          static_cast<std::int64_t>(parsed.opening_balance->lines.size()), "openingBalance ");
  }
  return parsed;
}

ParsedAuditFile parse_audit_file(std::string_view bytes, const TransactionSink& sink) {
  // The local pointer keeps the temporary file alive until the parse has returned.
  const auto file = spool_bytes(bytes);
  return parse_audit_file(core::whole_file(file->path()), sink);
}

core::MappedRange map_upload(const core::FileRange& file) {
  try {
    return core::MappedRange(file);
  } catch (const std::exception& e) {
    throw ApiError::storage(std::string("read upload: ") + e.what());
  }
}

std::shared_ptr<core::TempFile> spool_bytes(std::string_view bytes) {
  try {
    auto file = std::make_shared<core::TempFile>("xaf");
    core::write_whole_file(file->path(), bytes);
    return file;
  } catch (const std::exception& e) {
    throw ApiError::storage(std::string("spool upload: ") + e.what());
  }
}

}  // namespace morvinta::xaf
