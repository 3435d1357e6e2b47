#pragma once
// The :86: information field of an MT940 statement line as its lines come:
// where a line was cut by the bank and where it was ended, decided for each
// field from its own lines and from the fields of the same export, and the
// field read into the line. Used by the MT940 reader only.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "modules/bank/account_numbers.hpp"
#include "modules/bank/mt940_widths.hpp"
#include "modules/bank/readers.hpp"
#include "modules/bank/statement.hpp"

namespace morvinta::bank::mt940 {

// SWIFT writes a field in lines of at most 65 characters.
constexpr std::size_t kSwiftLineWidth = 65;
constexpr std::size_t kTagWidth = 4;  // ":86:"

bool is_tag86(std::string_view line);
// Whether a line begins with a field tag (":20:", ":28C:", ":86:", ":NS:"):
// a colon, two digits or capitals, maybe a capital, a colon. A line of a :86: field that
// begins with a colon otherwise (a label cut across a line end, "REK" and
// ": NL..") goes on in the field.
bool begins_with_tag(std::string_view line);

// The widths the earlier build read a whole file at (one for the file,
// from a count of its lines); kept to know again the lines it staged, and
// as the rule the width tests must catch.
struct FileWidths {
  std::size_t first = kSwiftLineWidth;  // characters of text after the tag that fill a tagged line
  std::size_t next = kSwiftLineWidth;   // characters that fill a line without a tag
  bool wrapped = true;                  // false: no line was cut, each ends where the bank ended it
};
// REQUIRES: lines end in LF or CR LF.
FileWidths measure_file_widths(std::string_view file, bool count_bytes);

// measure_file_widths of a file, measured when a field first asks for it
// (only fields whose readings could differ do). Not shared between threads.
class FileWidthsOnDemand {
 public:
  FileWidthsOnDemand(std::string_view file, bool count_bytes) : file_(file), count_bytes_(count_bytes) {}
  const FileWidths& get() const {
    if (!widths_) widths_ = measure_file_widths(file_, count_bytes_);
    return *widths_;
  }

 private:
  std::string_view file_;
  bool count_bytes_;
  mutable std::optional<FileWidths> widths_;
};

// What the :86: fields of one export (the statements of one account in one
// run of messages) show of how it writes its lines.
struct ExportWidths {
  bool unwrapped = false;          // a tagged line longer than SWIFT's 65 characters of text that goes on
  bool long_one_line = false;      // a field of one tagged line longer than that
  bool tag_not_counted = false;    // a tagged line of 62 to 65 characters of text
  // Tag lines that end in blanks: blanks at the end of a line may pad it;
  // the length they pad to when they share one (else 0), and whether each
  // ends in one blank alone (ING's blank after every line).
  bool pads_lines = false;
  std::size_t pad_width = 0;
  bool one_blank_each = true;
  // The longest text of a tagged line and of a line without a tag (blanks
  // after it not counted): no export cuts its lines at a width a line of
  // it passes.
  std::size_t longest_tagged = 0;
  std::size_t longest_untagged = 0;
  std::size_t first_61_going_on = 0;  // fields whose first line holds 61 characters of text and goes on
  std::size_t first_61_wrapped = 0;   // of those, fields with a full line of 65 further on
  // The lengths of the lines that go on in a next line of their field, its
  // blanks at the end not counted: of first lines (the text after the tag)
  // and of the lines after them; for each length how many different lines
  // have it. A line that recurs (a standing order, a card merchant, a
  // message repeated whole) is counted once: a line its sender ended short
  // does not become a width by standing in many entries.
  struct GoingOnLines {
    std::size_t lines = 0;
    std::size_t blank_ended = 0;  // of those, the ones with a blank after their text
  };
  std::map<std::size_t, GoingOnLines> first_going_on;
  std::map<std::size_t, GoingOnLines> next_going_on;
  // The same, every line counted each time it stands, as the build before
  // this one counted them (to know again the lines it staged).
  std::map<std::size_t, GoingOnLines> first_going_on_each;
  std::map<std::size_t, GoingOnLines> next_going_on_each;
  // The lines counted once, by the hash of their text and place.
  struct CountedLine {
    bool first = false;
    std::size_t length = 0;
    bool blank_ended = false;
  };
  std::unordered_map<std::size_t, CountedLine> counted;
  // The fields of subfields whose every line end falls inside a value
  // (the line ends in no slash or blank, the next begins with neither), by
  // the hash of all their lines, with their lines that go on. A bank writes
  // such a field as one string cut at its width: where the whole field
  // stands again in another message, its lines that go on count once for
  // each message (a recurring line counted once shows no width).
  std::unordered_map<std::size_t, std::vector<CountedLine>> cut_in_values;
};
// Adds what one message or export shows to what more of them show.
void add_export_widths(const ExportWidths& from, ExportWidths& to);
// What the :86: fields of one message show, and the message's identity
// apart from its statement reference and number (:20:, :28C:): a file
// joined to itself, or a statement downloaded twice, gives the same
// message again, which tells nothing more of the widths.
struct MessageWidths {
  ExportWidths widths;
  std::size_t identity = 0;
};
// REQUIRES: lines end in LF or CR LF.
MessageWidths message_widths(std::string_view message, const Mt940Widths& rule);

// What a field is read with besides its lines.
struct FieldContext {
  const ExportWidths* export_widths = nullptr;
  const ExportWidths* file_measure = nullptr;  // every export of the account in the upload
  const FileWidthsOnDemand* file_widths = nullptr;  // the earlier build's
  const Mt940Widths* rule = nullptr;
  // The bank the file's header names, for an account that does not say.
  const std::optional<std::string>* header_bank = nullptr;
  // Says whether a line may have been staged already (else no earlier
  // reading of it is kept); none: it may.
  StatementSink* staged = nullptr;
};

// The lines of a :86: field, read as one when the next tag ends it. The
// lines are views of the file's text.
class InformationField {
 public:
  bool open() const { return open_; }
  bool of_statement() const { return of_statement_; }

  // `tagged_line` begins with the ":86:" tag; `of_statement`: it follows the
  // closing balance and tells about the statement, not its last line.
  void begin(std::string_view tagged_line, bool of_statement);
  // A further ":86:" tag of the same field (Rabobank wrote one per line).
  void add_tagged(std::string_view tagged_line);
  void add(std::string_view raw_line);
  void close() { open_ = false; }

  // Fills the counterparty, the description and the reference of `e` from
  // the field. Where an earlier build read the field otherwise, the
  // description and the reference it gave are kept as former ones, so that a
  // line it staged is known again.
  void read_into(BankEntry& e, const OwnAccount& own, const FieldContext& context) const;

  struct Line {
    std::string_view text;  // of a tagged line, the text after its tag
    bool tagged = false;
  };

 private:
  std::vector<Line> lines_;
  // The first line that begins with a colon but no tag, which the build
  // before this one took for a tag that ends the field.
  std::size_t first_colon_line_ = 0;
  bool open_ = false;
  bool of_statement_ = false;
};

}  // namespace morvinta::bank::mt940
