// SWIFT writes a field in lines of at most 65 characters and cuts a long
// text wherever the line is full: such a line goes on in the next one
// without a break. A shorter line was ended on purpose: a space joins.
// Banks differ in whether the tag counts in the first line's 65 (ABN AMRO's
// SEPA export, ING's business export: 61 characters of text after ":86:")
// or not (Rabobank, ING's structured export), some write their lines
// unwrapped, longer than SWIFT's (Triodos, ING's SEPA export), and ING ends
// every line with a blank. A file may join the exports of several banks,
// and a daily statement holds one field: each field is read at the width
// its own lines show, else the width the other fields of its export show,
// else its bank's.
#include "modules/bank/mt940_information.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>

#include "core/text.hpp"
#include "modules/bank/mt940_fields.hpp"
#include "modules/bank/mt940_line_measures.hpp"

namespace morvinta::bank::mt940 {

namespace {

bool begins_numbered_subfield(std::string_view line) {
  return line.size() >= 3 && (line[0] == '>' || line[0] == '?') && is_digit(line[1]) && is_digit(line[2]);
}

// The ways of joining a field's lines: the reader's (at the widths the
// file's own lines show), and as the earlier builds of this reader did (whose
// staged lines must be known again): at 61 or 65 characters decided per
// field, the width of the whole file from a count of its lines, 65 bytes of
// text after the tag, and 65 bytes with the tag.
// PerFieldLast: the reader's join as the build before this one counted
// the lines of an export (each time it stands) and read a field alone.
// (The build before that joined words by their shape too and took blanks
// at a line's end for none: what it staged differs from what PerFieldLast
// gives in blanks alone, and the staged row shows it; see staged_joins.hpp.)
enum class Reading { PerField, PerFieldLast, Fixed, PerFile, BytesAfterTag, BytesWithTag };

// `free_ibans`: also an IBAN in free text whose check digits hold only
// whole (this build's reading).
bool joins_unbroken(std::string_view before, std::string_view next, bool free_ibans);

// The lines of a :86: field joined as they come.
struct InformationJoin {
  InformationText field;
  bool last_line_full = false;
  // The reader's join: of a full line only its first `width` characters are
  // text (blanks past them are the bank's), and a line's own blanks at its
  // end stay where it is full. The earlier builds' joins keep every line as
  // written.
  bool exact = false;
  // A line ended inside a value that holds no blank (a BIC, an IBAN, a
  // reference) goes on without one.
  bool unbroken_values = false;
  bool free_ibans = false;  // an IBAN in free text cut by a line end is one word
  bool glued_free_iban = false;  // one was

  // `kept`: a full line cut at its width.
  void begin(std::string_view value, bool full, std::string_view kept) {
    field = {};
    last_line_full = full;
    field.text = full ? std::string(exact ? kept : value) : core::trim_ascii(value);
    field.unbroken = std::string(exact && full ? kept : unbroken_values ? without_trailing_blanks(value) : value);
    if (std::string line = core::trim_ascii(value); !line.empty()) field.lines.push_back(std::move(line));
  }

  // A line that goes on with the field; `full` whether it fills its line.
  void add(std::string_view raw_line, bool full, std::string_view kept) {
    std::string line = core::trim_ascii(raw_line);
    // What the line gives after a full one (all of it, its leading blanks
    // too), and after a shorter one (a space first).
    const std::string_view after_full = !exact ? raw_line : full ? kept : without_trailing_blanks(raw_line);
    const std::string_view after_break = exact && full ? without_leading_blanks(kept) : std::string_view(line);
    const bool glued = unbroken_values && !last_line_full &&
                       joins_unbroken(field.text, after_break, free_ibans);
    if (glued && free_ibans && !joins_unbroken(field.text, after_break, false)) glued_free_iban = true;
    if (last_line_full || glued) {
      field.text.append(glued ? after_break : after_full);
    } else if (!line.empty()) {
      if (!field.text.empty()) {
        field.breaks.push_back(field.text.size());
        field.text.push_back(' ');
      }
      field.text.append(after_break);
    }
    // Numbered subfields mark where each begins: a line break before a
    // mark, or in a full line, is no space in the text.
    const std::string_view rest = without_leading_blanks(raw_line);
    if (begins_numbered_subfield(rest)) {
      // (Blanks that pad a line ended on purpose are no text.)
      field.unbroken.append(exact && full ? without_leading_blanks(kept)
                            : unbroken_values ? without_trailing_blanks(rest)
                                              : rest);
    } else if (last_line_full || glued) {
      field.unbroken.append(glued ? after_break : after_full);
    } else if (!line.empty()) {
      field.unbroken.push_back(' ');
      field.unbroken.append(after_break);
    }
    if (!line.empty()) field.lines.push_back(std::move(line));
    last_line_full = full;
  }
};

// How one field is written: whether its lines were cut at all, and whether
// its first line's 65 characters count the tag.
struct FieldWidths {
  bool wrapped = true;
  bool tag_counted = false;
  // The widths a line is full at: a tagged line's text, a line without a tag.
  std::size_t first = kSwiftLineWidth;
  std::size_t next = kSwiftLineWidth;
};

// The lengths of the lines that go on, counted once or (`each`) each time
// they stand.
const std::map<std::size_t, ExportWidths::GoingOnLines>& first_going_on(const ExportWidths& widths, bool each) {
  return each ? widths.first_going_on_each : widths.first_going_on;
}
const std::map<std::size_t, ExportWidths::GoingOnLines>& next_going_on(const ExportWidths& widths, bool each) {
  return each ? widths.next_going_on_each : widths.next_going_on;
}

std::size_t distinct_first_61(const ExportWidths& widths, bool each) {
  const auto& lengths = first_going_on(widths, each);
  const auto found = lengths.find(kFirstWithTag);
  return found == lengths.end() ? 0 : found->second.lines;
}

// The banks whose exports cut every long field at SWIFT's width (their
// lines go on at 65): at these a field never cut, of one line, is a text
// the bank kept on its line and says nothing of how it writes the others.
bool cuts_at_swift_width(const std::optional<std::string>& bank) {
  return bank == "RABO" || bank == "ABNA" || bank == "ASNB" || bank == "SNSB" || bank == "RBRB";
}

// `distinct`: the first lines of 61 are counted by their length (the
// earlier build counted the fields that fill 61).
// `before`: as the builds before this one, where one field of a single line
// longer than SWIFT's made every field of its export unwrapped.
// `each`: lines counted each time they stand, as the build before this one.
FieldWidths decide(const std::vector<InformationField::Line>& lines, const FieldContext& context,
                   const std::optional<std::string>& bank, bool distinct = false, bool before = false,
                   bool each = false) {
  const bool bytes = context.rule->count_bytes;
  const ExportWidths& export_widths = *context.export_widths;
  FieldWidths out;
  // Unwrapped: a tagged line longer than SWIFT's, here or in the export.
  // (A longer line without a tag is one the bank did not cut; the others may
  // still be cut.)
  const bool long_tagged = std::any_of(lines.begin(), lines.end(), [&](const InformationField::Line& l) {
    return l.tagged && text_longer_than(l.text, kSwiftLineWidth, bytes) > kSwiftLineWidth;
  });
  out.wrapped = !long_tagged && !export_widths.unwrapped &&
                !(export_widths.long_one_line && (before || !cuts_at_swift_width(bank)));
  if (!out.wrapped || export_widths.tag_not_counted) return out;
  // The tag counted: the first line holds 61 characters and the field is
  // cut at 65 further on; else another field of the export shows it; else
  // the bank counts it (ABN AMRO).
  const bool first_61 = lines.size() > 1 && lines[0].tagged && fills(lines[0].text, kFirstWithTag, bytes);
  bool cut_further_on = false;
  for (std::size_t i = 1; i + 1 < lines.size() && !cut_further_on; ++i) {
    cut_further_on = !lines[i].tagged && fills(lines[i].text, kSwiftLineWidth, bytes);
  }
  out.tag_counted = (first_61 && cut_further_on) || export_widths.first_61_wrapped > 0 ||
                    (distinct ? distinct_first_61(export_widths, each) : export_widths.first_61_going_on) >= 2 ||
                    bank == "ABNA";
  if (out.tag_counted) out.first = kFirstWithTag;
  return out;
}

// Lines this short that go on are broken where the sender chose, never cut
// at a width: no bank wraps its lines narrower. (The earlier builds took 46;
// their readings keep it.) Two first lines of 46 to 49 that a sender ended
// alike in length are word breaks, however few lines the export holds.
constexpr std::size_t kNarrowestCut = 50;
constexpr std::size_t kNarrowestCutBefore = 46;
// Lines longer than this were not cut at a width: SWIFT's is 65, and the
// programs that re-wrap a statement keep to a terminal's 80.
constexpr std::size_t kWidestCut = 80;

using GoingOn = std::map<std::size_t, ExportWidths::GoingOnLines>;

// The longest length that at least two lines going on fill, one of them
// with its text to the end (blanks that pad lines make no width): a
// width cuts every line it fills and no line is longer, so a shorter
// length lines share (first lines a sender ended alike, a card payment's
// differing in their digits) is no width beside it. A line whose text
// ends one short of it with a blank there (a cut that fell after a word)
// fills it too. Lines
// that all end in a blank one short of SWIFT's width were cut after a word,
// the blank kept (ING's blank after its lines makes a length no wider).
// `most`: as the builds before this one, the length most lines fill (the
// longer of two as many).
// `longest`: the longest line of the kind (a width no shorter).
std::optional<std::size_t> shared_length(const GoingOn& lengths, std::size_t at_least, bool blank_after_every_line,
                                         bool most, std::size_t longest) {
  std::optional<std::size_t> best;
  std::size_t best_count = 0;
  for (const auto& [length, seen] : lengths) {
    if (length < at_least || length > kWidestCut || seen.lines == 0) continue;
    if (!most && length < longest) continue;
    std::size_t filled = seen.lines;
    if (const auto shorter = lengths.find(length - 1); shorter != lengths.end() && !blank_after_every_line) {
      filled += shorter->second.blank_ended;
    }
    if (filled >= 2 && (!most || filled >= best_count)) {
      best = length;
      best_count = filled;
    }
  }
  if (best && !blank_after_every_line) {
    const auto& seen = lengths.at(*best);
    const bool all_blank = seen.blank_ended == seen.lines;
    if (all_blank && (*best + 1 == kSwiftLineWidth || *best + 1 == kFirstWithTag)) return *best + 1;
  }
  return best;
}

// Whether every line going on ends in a blank, as ING writes a blank after
// each of its lines: a blank there is then no sign of a cut after a word.
bool blank_after_every_line(const ExportWidths& widths, bool each) {
  bool any = false;
  for (const auto* lengths : {&first_going_on(widths, each), &next_going_on(widths, each)}) {
    for (const auto& [length, seen] : *lengths) {
      if (seen.blank_ended != seen.lines) return false;
      any = any || seen.lines > 0;
    }
  }
  return any;
}

bool holds(const GoingOn& lengths, std::size_t length) { return lengths.count(length) > 0; }

// The widths a file's own lines show: the length that the lines going on
// in a next line share, of first lines and of the lines after them, where
// one of the two is seen the other following from it (the same, or four
// more where the tag counts in the first line's width).
struct Measured {
  std::optional<std::size_t> first, next;
};

// No length shared: the longest first line that goes on and the longest
// line that goes on after one, each the longest line of its kind, show
// one width between them where they agree (the same, or four more where
// the tag counts): a field cut at a width of its own beside one whose
// first line its sender ended short.
std::optional<Measured> longest_agreeing(const ExportWidths& widths) {
  const GoingOn& first_lengths = widths.first_going_on;
  const GoingOn& next_lengths = widths.next_going_on;
  if (widths.pads_lines || widths.unwrapped || first_lengths.empty() || next_lengths.empty()) return std::nullopt;
  const std::size_t first = first_lengths.rbegin()->first;
  const std::size_t next = next_lengths.rbegin()->first;
  if (first < kNarrowestCut || next > kWidestCut || first != widths.longest_tagged ||
      next != widths.longest_untagged || (next != first && next != first + kTagWidth)) {
    return std::nullopt;
  }
  return Measured{first, next};
}

// `each`: as the builds before this one, which counted lines each time they
// stand and took the length most lines share.
Measured measured(const ExportWidths& widths, bool each) {
  const bool padded = blank_after_every_line(widths, each);
  const GoingOn& first_lengths = first_going_on(widths, each);
  const GoingOn& next_lengths = next_going_on(widths, each);
  const std::size_t narrowest = each ? kNarrowestCutBefore : kNarrowestCut;
  Measured out{shared_length(first_lengths, narrowest, padded, each, widths.longest_tagged),
               shared_length(next_lengths, narrowest, padded, each, widths.longest_untagged)};
  if (!each && !out.first && !out.next && !padded) {
    if (const auto agreed = longest_agreeing(widths)) return *agreed;
  }
  // Shown by a line or two: the width the first lines show, or four more
  // where the tag counts, over another length that lines of the sender's
  // choosing happen to share (Rabobank's lines of 66 to 72).
  const auto shown = [&](std::size_t length) {
    if (holds(next_lengths, length)) return true;
    const auto shorter = next_lengths.find(length - 1);
    return !padded && shorter != next_lengths.end() && shorter->second.blank_ended > 0;
  };
  if (out.first && (*out.first == kSwiftLineWidth || *out.first == kFirstWithTag) && out.next != out.first) {
    // First lines at SWIFT's width: the lines after them are at SWIFT's
    // too, unless they share the first lines' length, none longer (61
    // characters after the tag, every line).
    out.next = kSwiftLineWidth;
  } else if (out.first && out.next && *out.next != *out.first && *out.next != *out.first + kTagWidth) {
    if (shown(*out.first + kTagWidth)) {
      out.next = *out.first + kTagWidth;
    } else if (shown(*out.first)) {
      out.next = out.first;
    }
  }
  if (out.first && !out.next) {
    // SWIFT's own widths need no line to show them: 65 of text, or 61 and
    // the tag.
    const std::size_t with_tag = *out.first + kTagWidth;
    if (*out.first == kSwiftLineWidth || *out.first == kFirstWithTag) {
      out.next = kSwiftLineWidth;
    } else if (shown(with_tag)) {
      out.next = with_tag;
    } else if (shown(*out.first)) {
      out.next = out.first;
    } else {
      out.next = *out.first < kFirstWithTag ? with_tag : *out.first;
    }
  } else if (out.next && !out.first) {
    const bool less = *out.next >= kTagWidth && holds(first_lengths, *out.next - kTagWidth);
    const bool same = holds(first_lengths, *out.next);
    if (less != same) out.first = less ? *out.next - kTagWidth : *out.next;
  }
  return out;
}

// The reader's widths for a field: those its export's lines show, else
// those the whole file's show, else SWIFT's 65 with the tag counted or not
// as the field and its export tell (see decide). One unwrapped field says
// nothing of the others.
// `each`: as the build before this one (lines counted each time they
// stand, a field never showing its own width).
FieldWidths decide_measured(const std::vector<InformationField::Line>& lines, const FieldContext& context,
                            const std::optional<std::string>& bank, bool each = false) {
  for (const ExportWidths* widths : {context.export_widths, context.file_measure}) {
    if (widths == nullptr) continue;
    Measured m = measured(*widths, each);
    if (!m.first && !m.next) continue;
    FieldWidths out;
    if (!m.first) {
      // Only lines after the first show the width: the tag counts as the
      // field and its export tell.
      ExportWidths alone = *context.export_widths;
      alone.unwrapped = false;
      alone.long_one_line = false;
      const FieldContext fallback{&alone, context.file_measure, context.file_widths, context.rule, context.header_bank};
      m.first = decide(lines, fallback, bank, true, false, each).tag_counted && *m.next >= kTagWidth
                    ? *m.next - kTagWidth
                    : *m.next;
    }
    out.first = *m.first;
    out.next = *m.next;
    out.tag_counted = out.first + kTagWidth == out.next;
    return out;
  }
  // Nothing measured: a field of three lines or more shows its own width
  // where its first two lines, both going on, agree on one (the second as
  // long as the first, or four longer where the tag counts): ING's lines
  // cut at 64 or 66 with the tag, alone in their file. (In an export that
  // pads its lines a blank at a cut is not told from padding.)
  const bool bytes = context.rule->count_bytes;
  if (!each && lines.size() > 2 && lines[0].tagged && !lines[1].tagged && !lines[2].tagged &&
      !context.export_widths->unwrapped && !context.export_widths->pads_lines) {
    // (A first line ending in a blank may be a sender's who ends every line
    // with one.)
    const Measure head = measure(lines[0].text, bytes);
    const std::size_t first = head.written;
    const std::size_t next = measure(lines[1].text, bytes).written;
    // (A width no line passes: a later line longer than the second shows
    // the sender's line ends.)
    const bool passed = std::any_of(lines.begin() + 2, lines.end(), [&](const InformationField::Line& l) {
      return measure(l.text, bytes).text > next;
    });
    if (first == head.text && first >= kNarrowestCut && next <= kWidestCut && !passed &&
        (next == first || next == first + kTagWidth)) {
      FieldWidths out;
      out.first = first;
      out.next = next;
      out.tag_counted = next == first + kTagWidth;
      return out;
    }
  }
  // Nothing measured, as a recurring line counts once: a first line of 61
  // characters and the tag, SWIFT's own width, that goes on in more than
  // one field is cut there (its text, not blanks that pad it, reaches the
  // width), however alike the fields, where the bank may
  // count the tag (Rabobank, ASN, SNS and RegioBank do not: their lines of
  // 61 that go on were ended there).
  if (!each && context.export_widths->first_61_going_on >= 2 && !cuts_at_swift_width(bank) && lines.size() > 1 &&
      lines[0].tagged && measure(lines[0].text, bytes).text + 1 >= kFirstWithTag &&
      fills(lines[0].text, kFirstWithTag, bytes)) {
    FieldWidths out;
    out.tag_counted = true;
    out.first = kFirstWithTag;
    return out;
  }
  // Else a field of an export holding an unwrapped one is read as unwrapped
  // too, as nothing shows where its lines were cut.
  return decide(lines, context, bank, true, false, each);
}

// Whether a line's text, blanks after it not counted, reaches `width`:
// blanks that pad a line to the width are not text. Blanks the sender wrote
// are: a line filled with them to exactly the width where the export pads
// no line, or pads its lines to a narrower width, or a line one longer
// where the export ends every line with one blank ("TOTAAL   " and "  168"
// is a text cut at 65 inside its blanks).
bool reaches(std::string_view line, std::size_t width, bool count_bytes, const ExportWidths& export_widths) {
  if (line.size() < width - 1 || width == 0) return false;
  const Measure m = measure(line, count_bytes);
  // A cut that fell after a word keeps the blank at the width.
  if (m.text == width || (m.text + 1 == width && m.written >= width)) return true;
  if (m.text == 0 || m.text >= width) return false;
  if (!export_widths.pads_lines || (export_widths.pad_width != 0 && export_widths.pad_width < width)) {
    return m.written == width;
  }
  return export_widths.one_blank_each && m.written == width + 1;
}

bool is_upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || is_digit(c); }

// The subfields whose values never hold a blank: an account, a bank code,
// a payment's references.
constexpr std::string_view kUnbrokenCodes[] = {"/IBAN/", "/BIC/", "/EREF/", "/MARF/", "/CSID/", "/PREF/", "/IREF/"};

// Whether the text before a value names it by its subfield or label: the
// value's place begins right after one of `marks`.
bool after_mark(std::string_view lead, std::initializer_list<std::string_view> marks) {
  return std::any_of(marks.begin(), marks.end(), [&](std::string_view m) { return lead.ends_with(m); });
}

// Whether `lead` ends in the BIC place of a party subfield
// ("/CNTP/NL91ABNA0417164300/"): its account, then a slash.
bool at_party_bic(std::string_view lead) {
  if (!lead.ends_with('/')) return false;
  const std::string_view before = lead.substr(0, lead.size() - 1);
  const std::size_t slash = before.rfind('/');
  if (slash == std::string_view::npos || slash < 5) return false;
  const std::string_view mark = before.substr(0, slash + 1);
  return after_mark(mark, {"/CNTP/", "/BENM/", "/ORDP/"}) && before.substr(slash + 1).find(' ') == std::string_view::npos;
}

// Whether a line ended by its sender (not full) is joined to the next
// without a blank all the same: the break falls inside a value that never
// holds one, as its subfield or label says: an IBAN (/IBAN/, the account
// place of /CNTP/, "REK:") or a BIC (/BIC/, the BIC place of /CNTP/, "BIC:")
// cut in two ("ABNANL2" and "A"), or the value of a subfield such as /EREF/
// that goes on up to the next subfield. Letters that merely have the shape
// of a code ("PIETERS" and "NOTA") are words, joined with a blank.
bool joins_unbroken(std::string_view before, std::string_view next, bool free_ibans) {
  if (next.empty() || next.front() == ' ' || next.front() == '/' || before.empty() || before.back() == ' ' ||
      before.back() == '/') {
    return false;
  }
  const std::size_t tail_at = before.find_last_of(" /:");
  const std::string_view tail = tail_at == std::string_view::npos ? before : before.substr(tail_at + 1);
  const std::size_t head_end = std::min(next.find_first_of(" /"), next.size());
  const std::string_view head = next.substr(0, head_end);
  if (tail.empty() || head.empty() || !std::all_of(tail.begin(), tail.end(), is_upper_or_digit) ||
      !std::all_of(head.begin(), head.end(), is_upper_or_digit)) {
    return false;
  }
  const std::string_view lead = before.substr(0, before.size() - tail.size());
  const std::string joined = std::string(tail) + std::string(head);
  if (is_iban(joined) && !is_iban(tail) &&
      after_mark(lead, {"/IBAN/", "/CNTP/", "/BENM/", "/ORDP/", "/ACCW/", "REK:", "REK: ", "IBAN:", "IBAN: "})) {
    return true;
  }
  // An IBAN in free text whose check digits hold only whole: no sender
  // ends a line inside one.
  if (free_ibans && is_iban(joined) && !is_iban(tail) && iban_check_holds(joined)) return true;
  if (is_bic(joined) && !is_bic(tail) && (after_mark(lead, {"/BIC/", "BIC:", "BIC: "}) || at_party_bic(lead))) {
    return true;
  }
  // The value of a subfield that holds no blank, going on up to the next
  // subfield on the next line.
  std::size_t mark = std::string_view::npos;
  for (const auto code : kUnbrokenCodes) {
    const std::size_t at = before.rfind(code);
    if (at != std::string_view::npos && (mark == std::string_view::npos || at > mark)) mark = at;
  }
  if (mark != std::string_view::npos) {
    const std::string_view value = before.substr(before.find('/', mark + 1) + 1);
    const bool open = value.find_first_of(" /") == std::string_view::npos;
    const bool ends_at_subfield = head_end < next.size() && next[head_end] == '/';
    if (open && !value.empty() && ends_at_subfield) return true;
  }
  return false;
}

bool full_per_file(const InformationField::Line& line, const FileWidths& widths, bool count_bytes) {
  // (A line of fewer bytes than the width has fewer characters too.)
  const std::size_t width = line.tagged ? widths.first : widths.next;
  return widths.wrapped && line.text.size() >= width && width_of(line.text, count_bytes) == width;
}

bool same_widths(const FieldWidths& a, const FieldWidths& b) {
  return a.wrapped == b.wrapped && a.tag_counted == b.tag_counted && a.first == b.first && a.next == b.next;
}

// The widths a reading joins a field at.
FieldWidths widths_for(const std::vector<InformationField::Line>& lines, const FieldContext& context,
                       const std::optional<std::string>& bank, Reading reading) {
  if (reading == Reading::PerField || reading == Reading::PerFieldLast) {
    return decide_measured(lines, context, bank, reading == Reading::PerFieldLast);
  }
  return reading == Reading::Fixed ? decide(lines, context, bank, false, true) : FieldWidths{};
}

// REQUIRES: `field` is widths_for(lines, context, bank, reading).
// `glued_free_iban`: set where an IBAN in free text was joined across a
// line end (which the build before did not).
InformationText joined(const std::vector<InformationField::Line>& lines, const FieldContext& context,
                       const FieldWidths& field, Reading reading, bool* glued_free_iban = nullptr) {
  const bool bytes = context.rule->count_bytes;
  const bool per_field = reading == Reading::PerField || reading == Reading::PerFieldLast;
  InformationJoin join;
  join.exact = per_field || reading == Reading::Fixed;
  join.unbroken_values = per_field;
  join.free_ibans = reading == Reading::PerField;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const InformationField::Line& line = lines[i];
    bool full = false;
    std::string_view kept = line.text;
    switch (reading) {
      case Reading::PerField:
      case Reading::PerFieldLast: {
        const std::size_t width = line.tagged ? field.first : field.next;
        full = field.wrapped && reaches(line.text, width, bytes, *context.export_widths);
        if (full) kept = first_of(line.text, width, bytes);
        break;
      }
      case Reading::Fixed: {
        const std::size_t width = line.tagged && field.tag_counted ? kFirstWithTag : kSwiftLineWidth;
        full = field.wrapped && fills(line.text, width, bytes);
        if (full) kept = first_of(line.text, width, bytes);
        break;
      }
      case Reading::PerFile:
        full = full_per_file(line, context.file_widths->get(), bytes);
        break;
      case Reading::BytesAfterTag:
        full = line.text.size() == kSwiftLineWidth;
        break;
      case Reading::BytesWithTag:
        full = line.text.size() + (line.tagged ? kTagWidth : 0) == kSwiftLineWidth;
        break;
    }
    if (i == 0) {
      join.begin(line.text, full, kept);
      continue;
    }
    if (line.tagged) join.last_line_full = false;
    join.add(line.text, full, kept);
  }
  if (join.exact) {
    // Blanks after the field's last line are the bank's, not its text.
    for (std::string* text : {&join.field.text, &join.field.unbroken}) {
      text->resize(without_trailing_blanks(*text).size());
    }
  }
  if (glued_free_iban != nullptr) *glued_free_iban = join.glued_free_iban;
  return std::move(join.field);
}

// Whether a line of the field has a length at which the readings can
// differ (61 or 65 characters or bytes, blanks after it or not).
bool read_otherwise(const std::vector<InformationField::Line>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const InformationField::Line& l) {
    if (l.text.size() < kFirstWithTag) return false;
    const std::string_view text = without_trailing_blanks(l.text);
    for (const std::size_t n : {l.text.size(), characters(l.text), text.size(), characters(text)}) {
      if (n == kSwiftLineWidth || n == kFirstWithTag) return true;
    }
    return false;
  });
}

template <class T>
void remember(std::vector<T>& formers, T value) {
  if (std::find(formers.begin(), formers.end(), value) == formers.end()) formers.push_back(std::move(value));
}

}  // namespace

void InformationField::begin(std::string_view tagged_line, bool of_statement) {
  open_ = true;
  of_statement_ = of_statement;
  lines_.clear();
  lines_.push_back({tagged_line.substr(kTagWidth), true});
  first_colon_line_ = 0;
}

void InformationField::add_tagged(std::string_view tagged_line) { lines_.push_back({tagged_line.substr(kTagWidth), true}); }

void InformationField::add(std::string_view raw_line) {
  if (first_colon_line_ == 0 && raw_line.find_first_not_of(" \t") != std::string_view::npos &&
      raw_line[raw_line.find_first_not_of(" \t")] == ':') {
    first_colon_line_ = lines_.size();
  }
  lines_.push_back({raw_line, false});
}

void InformationField::read_into(BankEntry& e, const OwnAccount& own, const FieldContext& context) const {
  const Reading reading = context.rule->rule == Mt940Widths::Rule::PerField           ? Reading::PerField
                          : context.rule->rule == Mt940Widths::Rule::PerFieldAt61Or65 ? Reading::Fixed
                                                                                      : Reading::PerFile;
  const std::optional<std::string>& bank =
      own.bank() || context.header_bank == nullptr ? own.bank() : *context.header_bank;
  const FieldWidths now_widths = widths_for(lines_, context, bank, reading);
  bool glued_free_iban = false;
  const InformationText now = joined(lines_, context, now_widths, reading, &glued_free_iban);
  // The earlier readings serve only to know again a line staged under one:
  // where the staged rows hold no line of its day, side and amount, none is.
  if ((lines_.size() < 2 && !read_otherwise(lines_)) ||
      (context.staged != nullptr && !context.staged->may_be_staged(own, e))) {
    mt940::read_information(e, now, own);
    return;
  }
  const BankEntry start = e;
  mt940::read_information(e, now, own);
  for (const Reading former :
       {Reading::PerFieldLast, Reading::Fixed, Reading::PerFile, Reading::BytesAfterTag, Reading::BytesWithTag}) {
    const bool per_field = former == Reading::PerFieldLast;
    if (former == reading || (per_field && reading != Reading::PerField)) continue;
    if (former != Reading::Fixed && !per_field && !read_otherwise(lines_)) continue;
    const FieldWidths then_widths = widths_for(lines_, context, bank, former);
    // (The build before counted the lines each time they stand: where that
    // gives the widths of now, it read the field as now.)
    if (former == Reading::PerFieldLast && same_widths(then_widths, now_widths) && !glued_free_iban) continue;
    const InformationText then = joined(lines_, context, then_widths, former);
    if (then.text == now.text && then.unbroken == now.unbroken && then.breaks == now.breaks) continue;
    BankEntry before = start;
    mt940::read_information(before, then, own);
    for (auto& description : before.former_descriptions) remember(e.former_descriptions, std::move(description));
    if (before.description != e.description) remember(e.former_descriptions, std::move(before.description));
    if (before.reference != e.reference) remember(e.former_references, std::move(before.reference));
  }
  if (first_colon_line_ > 0) {
    // The build before ended the field at a line that begins with a colon.
    const std::vector<Line> cut_short(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(first_colon_line_));
    BankEntry before = start;
    mt940::read_information(before, joined(cut_short, context, widths_for(cut_short, context, bank, reading), reading),
                            own);
    if (before.description != e.description) remember(e.former_descriptions, std::move(before.description));
  }
}

}  // namespace morvinta::bank::mt940
