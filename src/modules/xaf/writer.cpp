/*
 * Turns one company's books into the XML text of an audit file and sends it, line by line, to a
 * ByteSink. A Writer tracks the nesting depth and escapes texts, the fit helpers cut, drop or
 * refuse values before they reach it, and JournalStream takes the bookings as a source hands them
 * over. The document runs in a fixed order: head, totals, journals, tail. Because the totals
 * precede the lines they sum, they are computed beforehand, passed in and checked, or counted
 * while the journals go to a temporary file. Errors are thrown while writing is under way, so a
 * sink may already hold part of a document when an export fails.
 */
#include "modules/xaf/writer.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_set>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/code_fields.hpp"
#include "core/iso_codes.hpp"
#include "core/temp_file.hpp"
#include "core/text.hpp"

namespace morvinta::xaf {

namespace {

using core::ApiError;

// Serves both as the fill level at which FileSink passes its bytes on and as the buffer size for
// copying spooled files back.
constexpr std::size_t kFileChunk = 64 * 1024;

// Decodes one UTF-8 sequence at `i`; none for a malformed one (overlong,
// surrogate, past U+10FFFF or cut short).
std::optional<std::pair<char32_t, std::size_t>> decode_utf8(std::string_view s, std::size_t i) {
  // The lead byte gives the length, and each further byte adds six bits. For E2 82 AC the lead
  // leaves 2, then (2 << 6) | 0x02 is 0x82, then (0x82 << 6) | 0x2C is 0x20AC, the euro sign, with
  // length 3.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return std::pair{char32_t(b0), std::size_t{1}};
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    // `min` is the smallest code point that needs this many bytes. C0 80 decodes to 0, which is
    // below 0x80, and so is rejected as overlong.
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte (80 to BF) or a byte from F8 up cannot begin a sequence.
    return std::nullopt;
  }
  // Checked before the loop, which reads up to s[i + len - 1] without a bounds check of its own.
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return std::pair{cp, len};
}

// The character range of XML 1.0. An entity cannot stand in for a character outside it, since a
// numeric reference to one is not well-formed either, so the caller has to replace it.
bool allowed_in_xml(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Printable ASCII that needs no entity: the bulk of every text.
bool is_plain(char c) {
  // Bytes of 0x80 and up fail here whether char is signed (negative, below 0x20) or unsigned
  // (above 0x7F), so multi-byte characters go to the decoder. Tab, newline and 0x7F fail too, but
  // the decoder path copies them unchanged.
  return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '\'' && c != '"';
}

// Copies plain runs in one piece and looks closely only at the byte that stops a run. Every pass
// moves `i` forward, so the loop ends on any input.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t plain = i;
    while (plain < text.size() && is_plain(text[plain])) ++plain;
    if (plain > i) {
      out.append(text.substr(i, plain - i));
      i = plain;
      continue;
    }
    const char c = text[i];
    // The `continue` in each case goes on with the while loop; only the default reaches the
    // decoding below.
    switch (c) {
      case '&': out += "&amp;"; ++i; continue;
      case '<': out += "&lt;"; ++i; continue;
      case '>': out += "&gt;"; ++i; continue;
      case '\'': out += "&apos;"; ++i; continue;
      case '"': out += "&quot;"; ++i; continue;
      default: break;
    }
    const auto decoded = decode_utf8(text, i);
    if (!decoded) {
      out += kReplacement;
      // Only one byte is skipped, so that a valid character right after a broken one is still
      // found. The price is one U+FFFD per bad byte: a text ending in E2 82 yields two.
      ++i;
      continue;
    }
    if (allowed_in_xml(decoded->first)) {
      out.append(text.substr(i, decoded->second));
    } else {
      out += kReplacement;
    }
    i += decoded->second;
  }
}

std::string date_text(const core::Date& d) {
  if (d.year() >= 0 && d.year() <= 9999) {
    // "%Y-%m-%d" by hand: one per booking line, and fmt's parsing shows.
    char text[10];
    // Fills from the right, so shorter values get leading zeros: year 987 in width 4 becomes 0987.
    // The buffer has no terminator, which is why the string is built with an explicit length.
    const auto digits = [&](int at, unsigned value, int width) {
      for (int k = width - 1; k >= 0; --k, value /= 10) text[at + k] = static_cast<char>('0' + value % 10);
    };
    digits(0, static_cast<unsigned>(d.year()), 4);
    text[4] = '-';
    digits(5, static_cast<unsigned>(d.month()), 2);
    text[7] = '-';
    digits(8, static_cast<unsigned>(d.day()), 2);
    return std::string(text, sizeof text);
  }
  // Years outside four digits carry a sign, padded to five places with it: -5 gives -0005 and
  // 12345 gives +12345.
  return fmt::format("{:+05}-{:02}-{:02}", d.year(), d.month(), d.day());
}

// What the XAF 3.2 schema allows, whatever is stored: a text is cut at its
// element's length (whole characters), an optional code that is no code
// is left out, and a value that can be neither (an identifier over 35
// characters, an amount with parts of a cent) refuses the file, naming it.
namespace fit {

// Counted in characters, not bytes, as the checks below go through utf8_length.
constexpr std::size_t kId = 35;

// Being noreturn lets required_country and currency end in a call to it without a return value.
[[noreturn]] void refuse(std::string_view element, std::string_view value, std::string_view why) {
  throw ApiError::export_error(
      fmt::format("The audit file cannot carry {} '{}': {}", element, core::excerpt(value), why));
}

std::string text(std::string_view value, std::size_t max) {
  return core::utf8_length(value) <= max ? std::string(value) : core::utf8_prefix(value, max);
}

// Needed for overload resolution: a std::string converts equally well to a string_view and to an
// optional string, so without this exact match such a call would be ambiguous.
std::string text(const std::string& value, std::size_t max) { return text(std::string_view(value), max); }

std::optional<std::string> text(const std::optional<std::string>& value, std::size_t max) {
  if (!value) return std::nullopt;
  return text(*value, max);
}

// Returns a reference to its argument. A temporary passed in lives until the end of the calling
// statement, which suffices for handing the result on to Writer::text but not for keeping it.
const std::string& id(std::string_view element, const std::string& value) {
  if (core::utf8_length(value) > kId) refuse(element, value, "longer than 35 characters");
  return value;
}

std::optional<std::string> id(std::string_view element, const std::optional<std::string>& value) {
  // Dereferencing picks the overload above, called here only for its check. An absent value passes
  // and later leaves its element out.
  if (value) id(element, *value);
  return value;
}

// An optional identifier that does not fit is left out rather than cut:
// a cut one would name something else.
std::optional<std::string> optional_id(const std::optional<std::string>& value) {
  if (value && core::utf8_length(*value) > kId) return std::nullopt;
  return value;
}

std::optional<std::string> country(std::string_view value) { return core::country_code_of(value); }

std::string required_country(std::string_view element, std::string_view value) {
  // The order matters: a recognised code wins, a blank value (spaces included) falls back to NL,
  // and anything else is refused rather than replaced by a guess.
  if (auto code = core::country_code_of(value)) return std::move(*code);
  // A company stored without one is the Netherlands', as the books are Dutch.
  if (core::trim_unicode(value).empty()) return "NL";
  refuse(element, value, "not an ISO 3166-1 alpha-2 country code");
}

std::string currency(std::string_view element, std::string_view value) {
  if (auto code = core::currency_code_of(value)) return std::move(*code);
  refuse(element, value, "not an ISO 4217 currency code");
}

// The amount as written, or none where it keeps more than two places.
std::optional<std::string> amount_text(const core::Decimal& value) {
  // Up to two places the value stays as it is, without padding: 12.5 remains 12.5. Beyond that,
  // trailing zeros decide: 12.500 normalizes to one place and becomes 12.50, while 12.345 keeps
  // three and gives none.
  core::Decimal written = value;
  if (value.scale() > 2) {
    written = value.normalized().scale() <= 2 ? value.with_scale(2) : value;
    if (written.scale() > 2) return std::nullopt;
  }
  return written.to_string();
}

// Sign and decimal point do not count, but a leading zero does: -0.50 has three digits.
std::size_t digits_of(std::string_view text) {
  std::size_t digits = 0;
  for (const char c : text) digits += c >= '0' && c <= '9' ? 1 : 0;
  return digits;
}

// At most two places and twenty digits; trailing zeros past two places go
// (12.500 is 12.50), a value that keeps more refuses.
std::string amount(std::string_view element, const core::Decimal& value) {
  // Builds on the same two helpers as amount_fits, so a value that one accepts is not refused by
  // the other. Change the limits in both together.
  auto out = amount_text(value);
  if (!out) refuse(element, value.to_string(), "more than two decimals");
  if (digits_of(*out) > 20) refuse(element, *out, "more than twenty digits");
  return std::move(*out);
}

}  // namespace fit

// Builds each line in a small buffer and hands it to the sink, so the
// document never sits in memory whole.
class Writer {
 public:
  // `level`: the depth the first element sits at.
  explicit Writer(ByteSink& sink, std::size_t level = 0) : sink_(sink), level_(level) {}

  // The one place where the Writer's own output meets a sink error. It becomes an exception here,
  // so callers of the Writer check nothing. `root` only selects the message prefix.
  void raw(std::string_view bytes, bool root) {
    if (auto error = sink_.write(bytes)) {
      throw ApiError::export_error(root ? "XML write error: " + *error : *error);
    }
  }
  // The name goes in unescaped and must be a valid element name. The depth rises only after the
  // tag is out, so the element's children sit one step deeper than its own tag.
  void start(std::string_view name, bool root = false) {
    line_.clear();
    open_line();
    line_ += '<';
    line_ += name;
    if (root) {
      line_ += " xmlns=\"";
      line_ += kXaf32Namespace;
      line_ += '"';
    }
    line_ += '>';
    raw(line_, root);
    ++level_;
  }
  void end(std::string_view name, bool root = false) {
    // Lowered before the indent is made, so the closing tag lines up with its opening one. The
    // guard matters because the depth is unsigned: below zero it would wrap to an enormous indent.
    if (level_ > 0) --level_;
    line_.clear();
    open_line();
    line_ += "</";
    line_ += name;
    line_ += '>';
    raw(line_, root);
  }
  // Writes the element even for an empty value. Leaving an element out takes optional_text and an
  // absent value; an optional holding an empty string is still written.
  void text(std::string_view name, std::string_view value) {
    line_.clear();
    open_line();
    line_ += '<';
    line_ += name;
    line_ += '>';
    append_escaped(line_, value);
    line_ += "</";
    line_ += name;
    line_ += '>';
    raw(line_, false);
  }
  // For appending lines that are already formatted. Each call above hands its finished line over
  // before returning, so bytes sent straight to the sink land in the right order.
  ByteSink& sink() { return sink_; }
  void optional_text(std::string_view name, const std::optional<std::string>& value) {
    if (value) text(name, *value);
  }
  void address(std::string_view name, const core::Address& a) {
    start(name);
    text("streetname", fit::text(a.street, 999));
    text("city", fit::text(a.city, 50));
    text("postalCode", fit::text(a.postal_code, 10));
    optional_text("country", fit::country(a.country));
    end(name);
  }

 private:
  // The newline comes before a line, not after it. The declaration can thus be the first bytes of
  // the document, and a spool's content, which starts with its own newline, can be appended
  // between two elements as it is.
  void open_line() {
    line_ += '\n';
    line_.append(level_ * 2, ' ');
  }

  // Held by reference: the sink must outlive the Writer.
  ByteSink& sink_;
  std::string line_;
  std::size_t level_;
};

// Where the journals sit: inside auditfile, company and transactions.
constexpr std::size_t kJournalLevel = 3;
// Where a subledger's lines sit: inside auditfile, company, openingBalance,
// obSubledgers and obSubledger.
constexpr std::size_t kSubledgerLineLevel = 5;

void write_header(Writer& w, const XafExportFile& f) {
  w.start("header");
  w.text("fiscalYear", std::to_string(f.fiscal_year));
  w.text("startDate", date_text(f.start_date));
  w.text("endDate", date_text(f.end_date));
  w.text("curCode", fit::currency("curCode", f.cur_code));
  w.text("dateCreated", date_text(f.date_created));
  w.text("softwareDesc", fit::text(f.software_desc, 50));
  w.text("softwareVersion", fit::text(f.software_version, 20));
  w.end("header");
}

void write_relation(Writer& w, const XafExportCustomerSupplier& c) {
  w.start("customerSupplier");
  w.text("custSupID", fit::id("custSupID", c.id));
  w.text("custSupName", fit::text(c.name, 50));
  // contact, telephone and taxRegIdent are written empty when the relation has none, whereas the
  // optional elements around them disappear.
  w.text("contact", fit::text(c.contact.value_or(""), 50));
  w.text("telephone", fit::text(c.telephone.value_or(""), 30));
  w.optional_text("fax", fit::text(c.fax, 30));
  w.optional_text("eMail", c.email);
  w.optional_text("website", c.website);
  w.optional_text("commerceNr", fit::text(c.commerce_nr, 999));
  // The schema knows ISO countries only: a VAT prefix goes in as its country.
  w.optional_text("taxRegistrationCountry", core::iso_country_of_tax_country(c.tax_registration_country));
  w.text("taxRegIdent", fit::text(c.tax_ident.value_or(""), 30));
  w.address("streetAddress", c.street_address);
  if (c.postal_address) w.address("postalAddress", *c.postal_address);
  for (const auto& bank : c.bank_accounts) {
    w.start("bankAccount");
    // Spaces go first, so an account number printed in groups is measured without them against the
    // 35 characters.
    w.text("bankAccNr", fit::id("bankAccNr", core::without_spaces(bank.account_nr)));
    // A bank without an id gets an empty bankIdCd, because the fallback is a present, empty text.
    // Only an id that is too long drops the element.
    w.optional_text("bankIdCd", fit::optional_id(bank.bank_id.value_or("")));
    w.end("bankAccount");
  }
  w.end("customerSupplier");
}

void write_transaction(Writer& w, const XafExportTransaction& t) {
  w.start("transaction");
  // Right-aligned in nine places: 42 is written with seven spaces before it. A longer number is
  // written in full.
  w.text("nr", fmt::format("{:>9}", t.id));
  w.text("desc", t.description);
  w.text("periodNumber", std::to_string(t.period_number));
  w.text("trDt", date_text(t.date));
  for (const auto& line : t.lines) {
    w.start("trLine");
    w.text("nr", std::to_string(line.line_nr));
    w.text("accID", fit::id("accID", line.account_id));
    w.text("docRef", fit::text(line.doc_ref.value_or(""), 999));
    w.text("effDate", date_text(line.effective_date));
    w.text("desc", line.description);
    // The side stands apart from the amount: a negative amount keeps its sign and is not moved to
    // the other side.
    w.text("amnt", fit::amount("amnt", line.amount));
    w.text("amntTp", line.debit_credit == core::DebitCredit::Credit ? "C" : "D");
    w.optional_text("custSupID", fit::id("custSupID", line.relation_id));
    w.optional_text("invRef", fit::text(line.invoice_ref, 999));
    // A rate the schema's eight digits (three after the point) cannot
    // carry is left out with its element.
    if (line.vat && line.vat->percent.normalized().scale() <= 3 && !line.vat->percent.is_negative() &&
        line.vat->percent < core::Decimal(100000)) {
      // The bound of 100000 leaves five digits before the point, which with three after it makes
      // the eight. 21.000 is written as 21, while 33.3333 drops the whole element, its amount
      // included. Once the rate fits, an unfit VAT amount or code still refuses the file.
      w.start("vat");
      w.text("vatID", fit::id("vatID", line.vat->vat_id));
      w.text("vatPerc", line.vat->percent.normalized().to_string());
      w.text("vatAmnt", fit::amount("vatAmnt", line.vat->amount));
      w.text("vatAmntTp", line.vat->side == core::DebitCredit::Credit ? "C" : "D");
      w.end("vat");
    }
    if (line.currency) {
      w.start("currency");
      w.text("curCode", fit::currency("curCode", line.currency->cur_code));
      w.text("curAmnt", fit::amount("curAmnt", line.currency->amount));
      w.end("currency");
    }
    w.end("trLine");
  }
  w.end("transaction");
}

// Opens a journal element when the next journal comes and closes the last
// one at the end.
class JournalStream : public XafBookingWriter {
 public:
  // With `totals`, adds every line written to them.
  explicit JournalStream(Writer& w, XafBookingTotals* totals = nullptr) : w_(w), totals_(totals) {}

  void journal(const XafExportJournal& journal) override {
    // Ends the journal before, if there is one; for the first journal this does nothing.
    close();
    w_.start("journal");
    w_.text("jrnID", fit::id("jrnID", journal.id));
    w_.text("desc", journal.description);
    w_.text("jrnTp", journal_type_code(journal.journal_type));
    open_ = true;
  }
  void transaction(const XafExportTransaction& t) override {
    if (!open_) throw ApiError::export_error("XML write error: a booking outside a journal");
    write_transaction(w_, t);
    // Added after the booking is written, so a booking that is refused on the way is not in the
    // totals.
    if (totals_) {
      for (const auto& line : t.lines) totals_->add(line.debit_credit, line.amount);
    }
  }
  // Can be called repeatedly, as it writes the end tag only while a journal is open. No destructor
  // does this, so whoever runs a booking source must call it after the last booking.
  void close() {
    if (open_) w_.end("journal");
    open_ = false;
  }

 private:
  Writer& w_;
  XafBookingTotals* totals_;
  bool open_ = false;
};

}  // namespace

std::optional<std::string> StringSink::write(std::string_view b) {
  bytes.append(b);
  return std::nullopt;
}

// An error here has nowhere to go and is dropped. Code that needs to know calls flush() first. The
// stream must still be open when the sink is destroyed.
FileSink::~FileSink() { (void)flush(); }

std::optional<std::string> FileSink::write(std::string_view b) {
  pending_.append(b);
  // Because of the buffering, a failure may be reported by a later write than the one whose bytes
  // were lost, or only by flush().
  if (pending_.size() >= kFileChunk) return flush();
  return std::nullopt;
}

std::optional<std::string> FileSink::flush() {
  if (pending_.empty()) return std::nullopt;
  const std::size_t written = std::fwrite(pending_.data(), 1, pending_.size(), file_);
  const bool ok = written == pending_.size();
  // Cleared on failure too, so the destructor does not write the same bytes again. A flush after a
  // failed one therefore finds nothing pending and reports success: act on the first error.
  // Success only means that stdio took the bytes, which can still sit in its own buffer.
  pending_.clear();
  if (!ok) return std::string(std::strerror(errno));
  return std::nullopt;
}

void write_xaf_file(const std::filesystem::path& path, const std::function<void(ByteSink&)>& write) {
  // Opening empties an existing file. If `write` throws, the stream is closed while unwinding and
  // the partly filled file stays at `path`.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!out) throw ApiError::export_error(std::string("XML write error: ") + std::strerror(errno));
  {
    // Scoped so that the sink is gone before the stream closes, since its destructor may still
    // write to it.
    FileSink sink(out.get());
    write(sink);
    if (auto error = sink.flush()) throw ApiError::export_error("XML write error: " + *error);
  }
  // Closing writes out what stdio still buffers, so a full disk may show only here. release()
  // keeps the deleter from closing the stream a second time.
  if (std::fclose(out.release()) != 0) throw ApiError::export_error(std::string("XML write error: ") + std::strerror(errno));
}

void write_xaf32_file(const std::filesystem::path& path, const XafExportFile& file) {
  write_xaf_file(path, [&](ByteSink& sink) { write_xaf32_auditfile(sink, file); });
}

// Answers without throwing, so an amount can be tested before it is exported.
bool amount_fits(const core::Decimal& value) {
  const auto text = fit::amount_text(value);
  return text && fit::digits_of(*text) <= 20;
}

void XafBookingTotals::add(core::DebitCredit side, const core::Decimal& amount) {
  ++lines_count;
  // Binds a reference to the total of the line's side. Amounts are added with their sign, so a
  // negative debit lowers the debit total and leaves the credit alone.
  auto& total = side == core::DebitCredit::Credit ? total_credit : total_debit;
  total = total + amount;
}

std::string_view account_type_code(core::AccountType type) {
  return type == core::AccountType::ProfitLoss ? "P" : "B";
}

std::string_view journal_type_code(core::JournalType type) {
  switch (type) {
    case core::JournalType::Opening: return "O";
    case core::JournalType::Purchase: return "P";
    case core::JournalType::Sales: return "S";
    case core::JournalType::Bank: return "B";
    case core::JournalType::Cash: return "C";
    case core::JournalType::Memorial: return "M";
  }
  // Reached only by a value outside the enumerators above, which then counts as a memorial.
  return "M";
}

// Walks the journals twice, once to sum and once to write, which is possible as they are all in
// memory.
void write_xaf32_auditfile(ByteSink& sink, const XafExportFile& f) {
  // Totals first: the transactions block opens with them.
  XafBookingTotals totals;
  for (const auto& journal : f.journals) {
    for (const auto& t : journal.transactions) {
      for (const auto& line : t.lines) totals.add(line.debit_credit, line.amount);
    }
  }
  write_xaf32_auditfile(sink, f, totals, [&](XafBookingWriter& out) {
    for (const auto& journal : f.journals) {
      out.journal(journal);
      for (const auto& t : journal.transactions) out.transaction(t);
    }
  });
}

namespace {

// Declared early because the opening balance opens with the same three elements as the
// transactions block.
void write_totals(Writer& w, const XafBookingTotals& totals);

std::string_view side_code(core::DebitCredit side) { return side == core::DebitCredit::Credit ? "C" : "D"; }

// Used for items held in memory and by XafItemSpool::add, so both ways give the same text.
// obLineNr refers to the `nr` of an obLine; nothing here checks that such a line exists.
void write_opening_item(Writer& w, const XafExportOpeningItem& item) {
  w.start("obSbLine");
  w.text("nr", std::to_string(item.nr));
  w.text("obLineNr", std::to_string(item.opening_line_nr));
  w.text("desc", item.description);
  w.text("amnt", fit::amount("amnt", item.amount));
  w.text("amntTp", side_code(item.side));
  // The part of an account's start on no relation names none.
  if (!item.relation_id.empty()) w.text("custSupID", fit::id("custSupID", item.relation_id));
  w.optional_text("invRef", fit::text(item.invoice_ref, 999));
  if (item.invoice_date) w.text("invDt", date_text(*item.invoice_date));
  if (item.due_date) w.text("invDueDt", date_text(*item.due_date));
  w.end("obSbLine");
}

void write_opening_balance(Writer& w, const XafExportOpening& o) {
  // Generic over opening lines and subledger items, as both have a `side` and an `amount`.
  const auto totals_of = [&](const auto& lines) {
    XafBookingTotals totals;
    for (const auto& line : lines) totals.add(line.side, line.amount);
    return totals;
  };
  w.start("openingBalance");
  w.text("opBalDate", date_text(o.date));
  w.text("opBalDesc", fit::text(o.description, 999));
  write_totals(w, totals_of(o.lines));
  for (const auto& line : o.lines) {
    w.start("obLine");
    w.text("nr", std::to_string(line.nr));
    w.text("accID", fit::id("accID", line.account_id));
    w.text("amnt", fit::amount("amnt", line.amount));
    w.text("amntTp", side_code(line.side));
    w.end("obLine");
  }
  if (!o.subledgers.empty()) {
    w.start("obSubledgers");
    for (const auto& ledger : o.subledgers) {
      w.start("obSubledger");
      w.text("sbType", ledger.type);
      w.text("sbDesc", ledger.description);
      if (ledger.spooled) {
        // The spool counted its items as they were added, so the totals can go out first. Its
        // lines already carry the indent for this depth and bypass the Writer; moving this block
        // to another depth means changing kSubledgerLineLevel too.
        write_totals(w, ledger.spooled->totals());
        ledger.spooled->copy_to(w.sink());
      } else {
        write_totals(w, totals_of(ledger.lines));
        for (const auto& item : ledger.lines) write_opening_item(w, item);
      }
      w.end("obSubledger");
    }
    w.end("obSubledgers");
  }
  w.end("openingBalance");
}

// Everything before the totals: declaration, header, company block, master
// data, periods, and the opening of the transactions block.
void write_head(Writer& w, const XafExportFile& f) {
  // Sent raw because an XML declaration must be the very first thing in the document, and the
  // other methods begin with a newline.
  w.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", true);
  w.start("auditfile", true);
  write_header(w, f);
  w.start("company");
  w.optional_text("companyIdent", fit::optional_id(f.company_ident));
  w.text("companyName", fit::text(f.company_name, 999));
  w.text("taxRegistrationCountry", fit::required_country("taxRegistrationCountry", f.tax_registration_country));
  w.text("taxRegIdent", fit::text(f.tax_reg_ident, 30));
  w.address("streetAddress", f.company_address);
  w.start("customersSuppliers");
  for (const auto& c : f.customers_suppliers) write_relation(w, c);
  w.end("customersSuppliers");
  // The schema's general ledger holds at least one account: a company
  // without a chart leaves it out.
  if (!f.ledger_accounts.empty()) {
    w.start("generalLedger");
    for (const auto& a : f.ledger_accounts) {
      w.start("ledgerAccount");
      w.text("accID", fit::id("accID", a.id));
      w.text("accDesc", fit::text(a.description, 999));
      w.text("accTp", account_type_code(a.account_type));
      w.end("ledgerAccount");
    }
    w.end("generalLedger");
  }
  w.start("vatCodes");
  // A code's account that is not in the file's ledger would break the
  // file's references: the optional element is left out.
  std::unordered_set<std::string_view> accounts;
  // The set holds views into the ids of `f`, which outlives it. With an empty ledger every VAT
  // code loses both account elements.
  for (const auto& a : f.ledger_accounts) accounts.insert(a.id);
  const auto listed = [&](const std::optional<std::string>& id) {
    return id && accounts.contains(*id) ? id : std::nullopt;
  };
  for (const auto& v : f.vat_codes) {
    w.start("vatCode");
    w.text("vatID", fit::id("vatID", v.id));
    w.text("vatDesc", fit::text(v.description, 999));
    w.optional_text("vatToPayAccID", listed(v.to_pay_account_id));
    w.optional_text("vatToClaimAccID", listed(v.to_claim_account_id));
    w.end("vatCode");
  }
  w.end("vatCodes");
  w.start("periods");
  for (const auto& p : f.periods) {
    w.start("period");
    w.text("periodNumber", std::to_string(p.period_number));
    w.text("periodDesc", fit::text(p.description, 50));
    w.text("startDatePeriod", date_text(p.start_date));
    w.text("endDatePeriod", date_text(p.end_date));
    w.end("period");
  }
  w.end("periods");
  if (f.opening_balance) write_opening_balance(w, *f.opening_balance);
  // Left open on purpose: the totals and the journals must follow, and write_tail closes it.
  w.start("transactions");
}

void write_totals(Writer& w, const XafBookingTotals& totals) {
  w.text("linesCount", std::to_string(totals.lines_count));
  // The sums obey the amount limits themselves, so lines that each fit can still add up to a total
  // of more than twenty digits, which refuses the file.
  w.text("totalDebit", fit::amount("totalDebit", totals.total_debit));
  w.text("totalCredit", fit::amount("totalCredit", totals.total_credit));
}

// Closes, innermost first, the three elements that write_head leaves open.
void write_tail(Writer& w) {
  w.end("transactions");
  w.end("company");
  w.end("auditfile", true);
}

}  // namespace

struct XafItemSpool::Spool {
  // The member order is needed: destruction runs backwards, so the writer goes before the sink it
  // refers to, the sink flushes while the stream is open, and the stream closes before the
  // temporary file object goes.
  core::TempFile file{"xaf-items"};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out{nullptr, &std::fclose};
  std::unique_ptr<FileSink> sink;
  std::unique_ptr<Writer> writer;
};

XafItemSpool::XafItemSpool() {
  try {
    spool_ = std::make_unique<Spool>();
  } catch (const std::runtime_error& e) {
    // Turned into an export error, so that callers meet one kind of failure.
    throw ApiError::export_error(std::string("XML write error: ") + e.what());
  }
  spool_->out.reset(std::fopen(spool_->file.path().c_str(), "wb"));
  if (!spool_->out) throw ApiError::export_error(std::string("XML write error: ") + std::strerror(errno));
  spool_->sink = std::make_unique<FileSink>(spool_->out.get());
  spool_->writer = std::make_unique<Writer>(*spool_->sink, kSubledgerLineLevel);
}

// Defined here because the unique_ptr needs the complete Spool type to destroy it.
XafItemSpool::~XafItemSpool() = default;

void XafItemSpool::add(const XafExportOpeningItem& item) {
  // Written before it is counted, so a refused item does not enter the totals. Its first elements
  // may already be in the spool by then, so after an exception the spool must not be used any
  // more.
  write_opening_item(*spool_->writer, item);
  totals_.add(item.side, item.amount);
}

void XafItemSpool::copy_to(ByteSink& sink) const {
  const auto failed = [](const char* what) { return ApiError::export_error(std::string("XML write error: ") + what); };
  // Two buffers lie between the items and the file, the sink's own and that of stdio. Both must be
  // emptied, or the second stream opened below would miss the last items.
  if (auto error = spool_->sink->flush()) throw ApiError::export_error("XML write error: " + *error);
  if (std::fflush(spool_->out.get()) != 0) throw failed(std::strerror(errno));
  // A stream of its own starts at the beginning each time and leaves the writing position alone,
  // so the spool can be copied repeatedly.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(spool_->file.path().c_str(), "rb"), &std::fclose);
  if (!in) throw failed(std::strerror(errno));
  std::string chunk(kFileChunk, '\0');
  // fread gives 0 at the end as well as on an error; the ferror check after the loop tells the two
  // apart.
  while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in.get())) {
    if (auto error = sink.write(std::string_view(chunk.data(), n))) throw ApiError::export_error(*error);
  }
  if (std::ferror(in.get())) throw failed(std::strerror(errno));
}

void write_xaf32_auditfile(ByteSink& sink, const XafExportFile& f, const XafBookingTotals& totals,
                           const XafBookingSource& bookings) {
  Writer w(sink);
  write_head(w, f);
  write_totals(w, totals);
  // The totals were written before the lines they sum: the lines are
  // summed again as they are written, and a file whose head states other
  // totals than its lines carry is refused, not finished.
  XafBookingTotals written;
  // Sums into `written`, not into `totals`, so that the two can be compared afterwards.
  JournalStream journals(w, &written);
  bookings(journals);
  journals.close();
  // Compared as written: 12.5 is not 12.50 in the file, 12.500 is.
  if (written.lines_count != totals.lines_count ||
      fit::amount_text(written.total_debit) != fit::amount_text(totals.total_debit) ||
      fit::amount_text(written.total_credit) != fit::amount_text(totals.total_credit)) {
    // Thrown before the tail, so the document in the sink stays without its closing tags. The
    // places count as well: stated totals of 100.5 do not match lines that sum to 100.50, so a
    // caller must keep the scale its lines have.
    throw ApiError::export_error(fmt::format(
        "XML write error: the bookings written ({} lines, debit {}, credit {}) are not those their totals state "
        "({} lines, debit {}, credit {})",
        written.lines_count, written.total_debit.to_string(), written.total_credit.to_string(), totals.lines_count,
        totals.total_debit.to_string(), totals.total_credit.to_string()));
  }
  write_tail(w);
}

void write_xaf32_auditfile(ByteSink& sink, const XafExportFile& f, const XafBookingSource& bookings) {
  // The source runs once, into the spool, before the head is written: a booking that is refused
  // leaves `sink` untouched. No comparison of totals is needed, as they come from the very lines
  // that are copied.
  const auto failed = [](const std::string& what) { return ApiError::export_error("XML write error: " + what); };
  std::unique_ptr<core::TempFile> spool_file;
  try {
    spool_file = std::make_unique<core::TempFile>("xaf-spool");
  } catch (const std::runtime_error& e) {
    throw failed(e.what());
  }
  // Declared after the temporary file so that it closes first. The mode allows writing and then
  // reading back through the same stream.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> spool(std::fopen(spool_file->path().c_str(), "w+b"), &std::fclose);
  if (!spool) throw failed(std::strerror(errno));
  XafBookingTotals totals;
  {
    FileSink spool_sink(spool.get());
    // Starting at the journals' depth gives the spooled lines the indent they would have had if
    // written in place.
    Writer journal_writer(spool_sink, kJournalLevel);
    JournalStream journals(journal_writer, &totals);
    bookings(journals);
    journals.close();
    // Checked here because the sink's destructor would drop the error and the file would lack its
    // last bookings.
    if (auto error = spool_sink.flush()) throw failed(*error);
  }
  Writer w(sink);
  write_head(w, f);
  write_totals(w, totals);
  // Goes back to the first journal; C also requires a repositioning between writing to a stream
  // and reading from it.
  std::rewind(spool.get());
  std::string chunk(kFileChunk, '\0');
  while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), spool.get())) {
    w.raw(std::string_view(chunk.data(), n), false);
  }
  // Without this a read error would look like the end of the spool, and a shortened file would get
  // its closing tags.
  if (std::ferror(spool.get())) throw failed(std::strerror(errno));
  write_tail(w);
}

}  // namespace morvinta::xaf
