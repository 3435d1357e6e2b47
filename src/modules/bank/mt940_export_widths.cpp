// What the :86: fields of an export show of how it writes its lines: the
// lengths of the lines that go on, each different line counted once (and,
// as the build before, each time it stands), the blanks that pad them, and
// the earlier build's one width for a whole file.
#include <algorithm>
#include <functional>

#include "modules/bank/mt940_information.hpp"
#include "modules/bank/mt940_line_measures.hpp"

namespace morvinta::bank::mt940 {

namespace {

// Counts one line that goes on among the lengths of its kind.
void count_line(ExportWidths& widths, const ExportWidths::CountedLine& line, bool each) {
  auto& lengths = each ? (line.first ? widths.first_going_on_each : widths.next_going_on_each)
                       : (line.first ? widths.first_going_on : widths.next_going_on);
  auto& seen = lengths[line.length];
  ++seen.lines;
  if (line.blank_ended) ++seen.blank_ended;
}

void count_each(ExportWidths& widths, const ExportWidths::CountedLine& line) { count_line(widths, line, true); }

void count_going_on(ExportWidths& widths, std::size_t key, const ExportWidths::CountedLine& line) {
  if (widths.counted.emplace(key, line).second) count_line(widths, line, false);
}

// Whether a field's text begins with a subfield code ("/EREF/", "/TRTP/").
bool begins_with_subfield(std::string_view text) {
  text = without_leading_blanks(text);
  std::size_t code = 1;
  while (code < text.size() && code <= 5 && ((text[code] >= 'A' && text[code] <= 'Z') || is_digit(text[code]))) ++code;
  return !text.empty() && text[0] == '/' && code >= 3 && code < text.size() && text[code] == '/';
}

// A field of subfields whose every line end falls inside a value, no blank
// beside it: its lines that go on, and the hash of all its lines.
void note_cut_in_values(const std::vector<InformationField::Line>& field, bool count_bytes, ExportWidths& out) {
  if (field.size() < 2 || !begins_with_subfield(field[0].text)) return;
  std::vector<ExportWidths::CountedLine> going_on;
  std::size_t key = 0;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const std::string_view text = without_trailing_blanks(field[i].text);
    key = key * 1099511628211u ^ std::hash<std::string_view>{}(text);
    if (i + 1 == field.size()) break;
    // (A break beside a blank may be a sender's word break.)
    const std::string_view next = field[i + 1].text;
    if (field[i + 1].tagged || text.size() < field[i].text.size() || text.ends_with('/') || next.empty() ||
        next.front() == '/' || next.front() == ' ' || next.front() == '\t') {
      return;
    }
    going_on.push_back({field[i].tagged, measure(field[i].text, count_bytes).text, false});
  }
  out.cut_in_values.emplace(key, std::move(going_on));
}

}  // namespace

bool is_tag86(std::string_view l) { return l.size() >= 4 && l[0] == ':' && l[1] == '8' && l[2] == '6' && l[3] == ':'; }

bool begins_with_tag(std::string_view l) {
  const auto code = [](char c) { return is_digit(c) || (c >= 'A' && c <= 'Z'); };
  if (l.size() < 4 || l[0] != ':' || !code(l[1]) || !code(l[2])) return false;
  return l[3] == ':' || (l.size() >= 5 && l[3] >= 'A' && l[3] <= 'Z' && l[4] == ':');
}

// A tagged line longer than SWIFT's 65 characters of text, or a longer line
// that the field goes on after, means the file does not wrap its lines. A
// tagged line of 62 to 65 characters of text means the tag is not counted;
// tagged lines of exactly 61 that go on in a next line, more than one and
// none longer, mean it is (61 and the tag make 65). Otherwise the tag is
// not counted.
FileWidths measure_file_widths(std::string_view file, bool count_bytes) {
  FileWidths widths;
  std::size_t tagged_61_going_on = 0;
  bool tagged_longer = false;
  bool in_field = false;
  std::size_t previous = 0;  // characters of the field's line before
  bool previous_tagged = false;
  for (std::size_t start = 0; start < file.size() && widths.wrapped;) {
    const TextLine at = lf_line_at(file, start);
    start = at.next;
    const std::string_view raw = at.text;
    std::size_t blanks = 0;
    while (blanks < raw.size() && (raw[blanks] == ' ' || raw[blanks] == '\t')) ++blanks;
    if (blanks == raw.size()) continue;
    const std::string_view l = raw.substr(blanks);
    const bool tagged = is_tag86(l);
    if (!tagged) {
      // Any other tag, or the envelope's end, closes the field.
      if (l[0] == ':' || (l[0] == '-' && (l.size() == 1 || l[1] == '}'))) in_field = false;
      if (!in_field) continue;
      // The line before goes on in this one.
      if (previous > kSwiftLineWidth) widths.wrapped = false;
      if (previous_tagged && previous == kFirstWithTag) ++tagged_61_going_on;
    }
    in_field = true;
    previous_tagged = tagged;
    const std::string_view text = tagged ? l.substr(kTagWidth) : raw;
    previous = text.size() < kFirstWithTag ? text.size() : width_of(text, count_bytes);
    if (tagged && previous > kSwiftLineWidth) widths.wrapped = false;
    if (tagged && previous > kFirstWithTag && previous <= kSwiftLineWidth) tagged_longer = true;
  }
  if (!tagged_longer && tagged_61_going_on >= 2) widths.first = kFirstWithTag;
  return widths;
}

MessageWidths message_widths(std::string_view message, const Mt940Widths& rule) {
  MessageWidths whole;
  ExportWidths& out = whole.widths;
  std::vector<InformationField::Line> field;
  const auto close = [&] {
    if (field.empty()) return;
    for (const auto& line : field) {
      std::size_t& longest = line.tagged ? out.longest_tagged : out.longest_untagged;
      longest = std::max(longest, measure(line.text, rule.count_bytes).text);
      if (!line.tagged) continue;
      const std::size_t text = text_longer_than(line.text, kFirstWithTag, rule.count_bytes);
      if (text > kSwiftLineWidth) (field.size() > 1 ? out.unwrapped : out.long_one_line) = true;
      if (text > kFirstWithTag && text <= kSwiftLineWidth) out.tag_not_counted = true;
    }
    for (std::size_t i = 0; i + 1 < field.size(); ++i) {
      if (field[i + 1].tagged) continue;
      const std::size_t length = measure(field[i].text, rule.count_bytes).text;
      const std::string_view text = without_trailing_blanks(field[i].text);
      const std::size_t key = std::hash<std::string_view>{}(text) * 2 + (field[i].tagged ? 1 : 0);
      const ExportWidths::CountedLine counted{field[i].tagged, length, text.size() < field[i].text.size()};
      count_each(out, counted);
      count_going_on(out, key, counted);
    }
    note_cut_in_values(field, rule.count_bytes, out);
    if (field.size() > 1 && fills(field[0].text, kFirstWithTag, rule.count_bytes)) {
      ++out.first_61_going_on;
      for (std::size_t i = 1; i + 1 < field.size(); ++i) {
        if (!field[i].tagged && fills(field[i].text, kSwiftLineWidth, rule.count_bytes)) {
          ++out.first_61_wrapped;
          break;
        }
      }
    }
    field.clear();
  };
  // The fields the reader reads: a :86: after a statement line and before
  // the closing balance, with its lines up to the next tag.
  bool pending = false;
  bool closed = false;
  bool in_field = false;
  for (std::size_t start = 0; start < message.size();) {
    const TextLine at = lf_line_at(message, start);
    start = at.next;
    const std::string_view raw = at.text;
    const std::string_view l = without_trailing_blanks(without_leading_blanks(raw));
    if (l.empty()) continue;
    if (l.starts_with("-}")) break;
    if (!l.starts_with(":20:") && !l.starts_with(":28")) {
      whole.identity = whole.identity * 1099511628211u ^ std::hash<std::string_view>{}(l);
    }
    // Blanks after a tag's value pad the export's lines (the blanks a
    // program fills every line with, or ING's blank after each).
    if (l.front() == ':' && !is_tag86(l)) {
      const std::size_t blanks = raw.size() - without_trailing_blanks(raw).size();
      if (blanks > 0) {
        const std::size_t written = width_of(raw, rule.count_bytes);
        out.pad_width = !out.pads_lines || out.pad_width == written ? written : 0;
        out.pads_lines = true;
      }
      out.one_blank_each = out.one_blank_each && blanks == 1;
    }
    if (in_field && !begins_with_tag(l)) {
      field.push_back({raw, false});
      continue;
    }
    if (in_field && is_tag86(l)) {
      field.push_back({raw.substr(raw.find(":86:") + kTagWidth), true});
      continue;
    }
    in_field = false;
    close();
    if (l.starts_with(":61:")) {
      pending = true;
      closed = false;
    } else if (l.starts_with(":62F:") || l.starts_with(":62M:")) {
      closed = true;
    } else if (is_tag86(l) && pending && !closed) {
      in_field = true;
      field.push_back({raw.substr(raw.find(":86:") + kTagWidth), true});
    }
  }
  close();
  return whole;
}

void add_export_widths(const ExportWidths& from, ExportWidths& to) {
  to.unwrapped = to.unwrapped || from.unwrapped;
  to.long_one_line = to.long_one_line || from.long_one_line;
  to.tag_not_counted = to.tag_not_counted || from.tag_not_counted;
  if (from.pads_lines) {
    to.pad_width = !to.pads_lines || to.pad_width == from.pad_width ? from.pad_width : 0;
    to.pads_lines = true;
  }
  to.one_blank_each = to.one_blank_each && from.one_blank_each;
  to.longest_tagged = std::max(to.longest_tagged, from.longest_tagged);
  to.longest_untagged = std::max(to.longest_untagged, from.longest_untagged);
  to.first_61_going_on += from.first_61_going_on;
  to.first_61_wrapped += from.first_61_wrapped;
  for (const auto& [key, line] : from.counted) count_going_on(to, key, line);
  // A field cut inside its values that stood in an earlier message: its
  // lines that go on count once more.
  for (const auto& [key, lines] : from.cut_in_values) {
    if (to.cut_in_values.emplace(key, lines).second) continue;
    for (const auto& line : lines) count_line(to, line, false);
  }
  for (const auto* maps : {&from.first_going_on_each, &from.next_going_on_each}) {
    auto& into = maps == &from.first_going_on_each ? to.first_going_on_each : to.next_going_on_each;
    for (const auto& [length, seen] : *maps) {
      into[length].lines += seen.lines;
      into[length].blank_ended += seen.blank_ended;
    }
  }
}

}  // namespace morvinta::bank::mt940
