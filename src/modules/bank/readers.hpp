#pragma once
// The three statement readers. Each reads a whole file or fails with one
// ApiError::import_error whose text quotes the offending input; no partial
// result. They keep no state and leave the matcher's fields empty.
//
// Each comes in two forms: parse_* returns the whole file, read_* hands
// every line to a StatementSink as soon as it is read and keeps none, so that
// a large file costs the memory of one line (the caller stages and answers
// line by line; a failure later in the file still fails the whole file).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/encoding.hpp"
#include "modules/bank/account_numbers.hpp"
#include "modules/bank/statement.hpp"

namespace morvinta::bank {

// Receives the lines of a file in file order. `run` says which statement a
// line belongs to: it only grows, and a new value begins the lines of the
// next statement that has any. `own` is that statement's account (its text
// is the statement's `account_iban`), which the line never names as its
// counterparty.
class StatementSink {
 public:
  virtual ~StatementSink() = default;
  virtual void line(std::size_t run, const OwnAccount& own, BankEntry&& entry) = 0;
  // Whether a line of this date, side and amount of the account may have
  // been staged already (under a reading of an earlier build): where not,
  // the reader need not read it as the earlier builds did.
  virtual bool may_be_staged(const OwnAccount&, const BankEntry&) { return true; }
  // The encoding the file's text was read from ("UTF-8", "windows-1252",
  // or empty where it was another), told before the first line by a reader
  // that decides it itself.
  virtual void read_as(std::string_view /*encoding*/) {}
};

// What a read_* gives back besides its lines: the statements in file order
// with every field but `entries`, and for each the run its lines were
// handed on with (none for a statement without lines).
struct StatementHeads {
  BankStatementFile file;
  std::vector<std::optional<std::size_t>> runs;
};

// Puts handed-on lines back into their statements (what parse_* returns).
class CollectingSink : public StatementSink {
 public:
  void line(std::size_t run, const OwnAccount& own, BankEntry&& entry) override;
  BankStatementFile finish(StatementHeads heads);

 private:
  std::vector<std::pair<std::size_t, std::vector<BankEntry>>> runs_;
};

StatementHeads read_camt053_statement(std::string_view bytes, const core::Date& today, StatementSink& sink);
// REQUIRES: valid UTF-8.
StatementHeads read_mt940_statement(std::string_view text, StatementSink& sink);

// Whether a file that neither its name nor its first bytes mark as MT940 is
// one all the same, as the Dutch banks write them: a SWIFT envelope, a
// ":20:" first, or one or more bank header lines ("940", "0000 01...",
// ":940:", the bank's BIC) or blank lines before the first ":20:".
bool looks_like_mt940(std::string_view content);

// Whether the content is an XML document, whatever the file is called: a
// byte-order mark and blanks may stand before its prolog, or before its
// root element when it has none. A statement in XML is read as CAMT.053.
bool looks_like_xml_document(std::string_view content);

// ISO 20022 CAMT.053 (any camt.053.001.* version, or no namespace at all).
// `today` is the to_date of a statement without entries.
BankStatementFile parse_camt053_statement(std::string_view bytes, const core::Date& today);

// SWIFT MT940; lines end in CR LF, LF or CR alone, and files joined one
// after the other each begin after their own byte-order mark.
// REQUIRES: valid UTF-8.
BankStatementFile parse_mt940_statement(std::string_view text);

// The column layout of a bank's CSV export.
struct CsvProfile {
  char delimiter = ',';
  bool has_header = true;
  std::size_t date_column = 0;
  std::string date_format = "%Y-%m-%d";
  std::size_t amount_column = 1;
  std::size_t description_column = 2;
  std::optional<std::size_t> counterparty_name_column = 3;
  std::optional<std::size_t> counterparty_iban_column = 4;
  std::optional<std::size_t> reference_column;
  bool amount_is_signed = true;
  std::optional<std::size_t> credit_debit_column;
};

// The layout used when no stored profile applies.
CsvProfile default_csv_profile();

// REQUIRES: valid UTF-8.
StatementHeads read_csv_bank_statement(std::string_view text, const CsvProfile& profile,
                                       const std::string& account_iban, StatementSink& sink);

// REQUIRES: valid UTF-8.
BankStatementFile parse_csv_bank_statement(std::string_view text, const CsvProfile& profile,
                                           const std::string& account_iban);

// An uploaded file made ready for its reader, as the upload does it: UTF-16
// read as the UTF-8 it holds (UTF-32 refused), a NUL refused, the reader
// chosen by the query's `format`, the content and the file name, and an
// MT940 or CSV text in Windows-1252 read as such; damaged UTF-8, and bytes
// Windows-1252 has no character for, are refused naming their line.
// `text` views `content` or `decoded`. Throws ApiError.
enum class StatementKind { Camt, Mt940, Csv };
struct PreparedStatement {
  StatementKind kind = StatementKind::Csv;
  std::string profile_id = "csv";  // of a CSV file
  // What an MT940 or CSV text was read from: "UTF-8" (also for text saved
  // as UTF-16, which names its letters itself) or "windows-1252".
  std::string text_encoding{kUtf8};
  std::string decoded;
  std::string_view text;
};
void prepare_statement_upload(std::string_view content, const std::optional<std::string>& format,
                              std::string_view filename, PreparedStatement& out);

// The text of an MT940 or CSV file: its bytes when they are UTF-8, else
// their Windows-1252 reading in `decoded`, as the one judge of uploaded
// text says, else refused ("Invalid UTF-8: ..." naming the line). Throws
// ApiError.
std::string_view statement_file_text(std::string_view bytes, std::string& decoded);

// Why the judge refused `bytes` (a verdict other than UTF-8 or
// Windows-1252), naming the line and showing it.
std::string encoding_refusal(std::string_view bytes, const core::TextEncodingVerdict& verdict);

// Why the byte at `at` of `bytes` is refused: `encoding`, which the file
// declares, has no character for it. Names the line and shows it.
std::string byte_refusal(std::string_view bytes, std::size_t at, std::string_view encoding);

}  // namespace morvinta::bank
