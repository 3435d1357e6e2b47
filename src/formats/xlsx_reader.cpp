/*
 * Reads an XLSX archive held in memory with libzip and turns its sheets into grids of typed cells.
 * XlsxWorkbook::open checks the sizes the archive states, then loads the shared strings, the cell
 * styles and the list of sheets into Impl. read_sheet unpacks one sheet on demand and needs those
 * tables to tell what each cell is, so they must be loaded first. The cells found are sorted by
 * SheetGrid::from_cells and moved to the corner of the used area. Archive and XML failures leave
 * as XlsxError.
 */
#include "formats/xlsx_reader.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

#include <fmt/format.h>
#include <zip.h>

#include "core/encoding.hpp"
#include "core/text.hpp"
#include "core/xml_reader.hpp"

namespace morvinta::formats {

namespace xml = core::xml;

namespace {

// The size of a sheet in the format itself; the last column is XFD.
constexpr std::size_t kMaxRows = 1'048'576;
constexpr std::size_t kMaxColumns = 16'384;
constexpr std::size_t kMaxXmlDepth = 256;

// Decides what a numeric cell becomes: with Plain it stays a number.
enum class NumberFormat : std::uint8_t { Plain, Date, Duration };

// For format ids that a file may use without declaring them: 14 is a date, 46 is elapsed time, 2
// is a plain number.
NumberFormat builtin_format(std::uint32_t id) {
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || id == 45 || id == 47 || (id >= 50 && id <= 58) ||
      (id >= 71 && id <= 81)) {
    return NumberFormat::Date;
  }
  if (id == 46) return NumberFormat::Duration;
  return NumberFormat::Plain;
}

// A custom number format shows a date when its first section holds a date
// or time letter outside quotes, escapes and brackets; "[h]" and the like
// make it a duration.
NumberFormat custom_format(std::string_view code) {
  // Reads the code once, left to right, and stops at the first proof. "yyyy-mm-dd" is a date at
  // its first letter; "[Red]0.00" stays plain because letters inside brackets do not count as date
  // letters.
  bool escaped = false, quoted = false, am_pm = false, hms = false;
  int brackets = 0;
  char prev = ' ';
  for (const char s : code) {
    const char lower = (s >= 'A' && s <= 'Z') ? static_cast<char>(s - 'A' + 'a') : s;
    if (escaped) {
      escaped = false;
    } else if (s == '_' || s == '\\') {
      // The character after "_" or a backslash is literal, so the "d" in "0\d" makes no date.
      escaped = true;
    } else if (quoted) {
      if (s == '"') quoted = false;
    } else if (s == '"') {
      quoted = true;
    } else if (s == ';') {
      // End of the first section without a date letter; what the later ones hold does not matter.
      return NumberFormat::Plain;
    } else if (s == '[') {
      ++brackets;
    } else if (s == ']') {
      // "[h]" and "[hh]" arrive here with hms set; "[Red]" does not.
      if (brackets == 1 && hms) return NumberFormat::Duration;
      brackets = std::max(0, brackets - 1);
    } else if (brackets == 0 && !am_pm && lower == 'a') {
      // May be the start of "AM/PM" or "A/P", which the next branch confirms by a "p", "m" or "/".
      // "General" also has an "a", but none of these follows, so it ends as plain.
      am_pm = true;
    } else if (brackets == 0 && am_pm && (lower == 'p' || lower == 'm' || s == '/')) {
      return NumberFormat::Date;
    } else if (brackets == 0 && !am_pm &&
               (lower == 'd' || lower == 'm' || lower == 'h' || lower == 'y' || lower == 's')) {
      return NumberFormat::Date;
    } else if (!(hms && lower == ((prev >= 'A' && prev <= 'Z') ? prev - 'A' + 'a' : prev))) {
      // Set by an h, m or s right after "[". The condition above leaves it alone while the same
      // letter repeats; a different one clears it.
      hms = prev == '[' && (lower == 'm' || lower == 'h' || lower == 's');
    }
    prev = s;
  }
  return NumberFormat::Plain;
}

// A number as spreadsheets write it: optional sign, digits, point,
// exponent; also "inf" and "nan". No surrounding blanks.
std::optional<double> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // std::from_chars takes no leading plus, so it is removed here. "+5" gives 5, while "+-5" is
  // refused by the check for a second sign.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "1,5" stops at the comma and gives none, as does a number too
  // large for a double.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Digits only: a sign, a blank, an empty text or a value beyond 64 bits gives none.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Spreadsheet texts escape characters XML cannot hold as "_xHHHH_".
std::string unescape_excel(std::string text) {
  if (text.find("_x") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // An escape is exactly seven characters, so "_x12_" stays as it is, while "_x000D_" becomes a
    // carriage return.
    if (text.compare(i, 2, "_x") == 0 && i + 7 <= text.size() && text[i + 6] == '_' &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i + 2), text.begin() + static_cast<std::ptrdiff_t>(i + 6),
                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
      const auto cp = static_cast<std::uint32_t>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
      core::append_utf8(out, cp);
      // Goes past the closing underscore, so that it cannot open another escape: "_x005F_x0041_"
      // gives the text "_x0041_" and not "A".
      i += 7;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

// Closes the archive without writing anything back.
struct ArchiveCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};

// "xl/" + target, with "/" targets taken from the archive root and "./",
// "../" steps resolved.
std::string resolve_target(std::string_view target) {
  // "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" both give "xl/worksheets/sheet1.xml";
  // "../a.xml" gives "a.xml".
  std::string joined = target.starts_with("/") ? std::string(target.substr(1)) : "xl/" + std::string(target);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    auto slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    const std::string part = joined.substr(start, slash - start);
    if (part == "..") {
      // A ".." at the root is dropped, so the result never climbs out of the archive.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

xml::Options xml_options() {
  xml::Options o;
  o.max_depth = kMaxXmlDepth;
  return o;
}

// The text of a rich-text holder (<si>, <is>): its <t> elements, also
// inside runs (<r>), without phonetic runs (<rPh>).
std::string read_rich_text(xml::Reader& reader, const xml::Event& start) {
  std::string out;
  // The reader gives a self-closing element an end event of its own. It has to be taken here, or
  // the caller would see it as the end of something further out.
  if (start.self_closing) {
    reader.next();
    return out;
  }
  // The holder itself is already counted in depth(), so this is the depth that its own end tag
  // returns to.
  const std::size_t outer = reader.depth() - 1;
  bool in_t = false;
  while (true) {
    xml::Event ev = reader.next();
    if (ev.kind == xml::EventKind::Start) {
      const auto name = xml::local_name(ev.name);
      if (name == "t" && !in_t) {
        in_t = true;
        if (ev.self_closing) {
          reader.next();
          in_t = false;
        }
      } else if (name != "r") {
        // Passes over phonetic runs and run properties with all they contain, so that a <t> inside
        // them adds nothing.
        reader.skip_element(ev);
      }
    } else if (ev.kind == xml::EventKind::End) {
      if (reader.depth() == outer) return unescape_excel(std::move(out));
      if (xml::local_name(ev.name) == "t") in_t = false;
    } else if ((ev.kind == xml::EventKind::Text || ev.kind == xml::EventKind::CData) && in_t) {
      // Text outside a <t>, such as the indentation between runs, is left out.
      out += ev.text;
    } else if (ev.kind == xml::EventKind::Eof) {
      return out;  // the reader has already refused an unclosed element
    }
  }
}

// The character data of the element just started, up to its end.
std::string read_element_text(xml::Reader& reader, const xml::Event& start) {
  std::string out;
  if (start.self_closing) {
    reader.next();
    return out;
  }
  while (true) {
    xml::Event ev = reader.next();
    if (ev.kind == xml::EventKind::Start) {
      // Takes the child's end tag as well, so the first end event this loop sees belongs to the
      // element itself.
      reader.skip_element(ev);
    } else if (ev.kind == xml::EventKind::End) {
      return out;
    } else if (ev.kind == xml::EventKind::Text || ev.kind == xml::EventKind::CData) {
      out += ev.text;
    } else {
      return out;
    }
  }
}

}  // namespace

// Gives row and column counted from zero: "B3" is row 2, column 1. Lower-case letters and "$" are
// refused.
std::optional<std::pair<std::size_t, std::size_t>> parse_cell_reference(std::string_view ref) {
  std::size_t i = 0, column = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') {
    // Letters count from 1, as in base 26 without a zero: "AA" is 1 * 26 + 1 = 27, so column 26
    // from zero. The limit is tested at each letter, so a long run of letters cannot overflow.
    column = column * 26 + static_cast<std::size_t>(ref[i] - 'A' + 1);
    if (column > kMaxColumns) return std::nullopt;
    ++i;
  }
  if (i == 0 || i == ref.size()) return std::nullopt;
  const auto row = parse_unsigned(ref.substr(i));
  if (!row || *row == 0 || *row > kMaxRows) return std::nullopt;
  return std::make_pair(static_cast<std::size_t>(*row - 1), column - 1);
}

// ---- SheetGrid --------------------------------------------------------------

const Cell& SheetGrid::at(std::size_t row_index, std::size_t column) const {
  // One shared blank cell for each place without content, so the returned reference is valid for
  // gaps and for places outside the grid too. The binary searches here and in row() rely on the
  // order from_cells builds.
  static const Cell empty{};
  const Row* r = row(row_index);
  if (r == nullptr) return empty;
  const auto it = std::lower_bound(r->cells.begin(), r->cells.end(), column,
                                   [](const auto& cell, std::size_t c) { return cell.first < c; });
  return (it != r->cells.end() && it->first == column) ? it->second : empty;
}

// Null for a row without cells. The index counts from the first used row, not from the top of the
// sheet.
const SheetGrid::Row* SheetGrid::row(std::size_t index) const {
  const auto it =
      std::lower_bound(rows_.begin(), rows_.end(), index, [](const Row& r, std::size_t i) { return r.index < i; });
  return (it != rows_.end() && it->index == index) ? &*it : nullptr;
}

SheetGrid SheetGrid::from_cells(std::vector<std::pair<std::pair<std::size_t, std::size_t>, Cell>> cells) {
  // Removed before the bounds are taken, so that blank cells do not widen the grid.
  std::erase_if(cells, [](const auto& c) { return c.second.kind == CellKind::Empty; });
  SheetGrid grid;
  if (cells.empty()) return grid;
  // A later cell at the same place replaces an earlier one.
  std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The sort is by row and then by column, so the first and last cell give the range of rows,
  // while the range of columns takes a pass over all of them. Cells at (4, 2) and (6, 3) give a
  // grid of height 3 and width 2, with the cells at (0, 0) and (2, 1).
  std::size_t min_row = cells.front().first.first, max_row = cells.back().first.first;
  std::size_t min_col = cells.front().first.second, max_col = min_col;
  for (const auto& c : cells) {
    min_col = std::min(min_col, c.first.second);
    max_col = std::max(max_col, c.first.second);
  }
  grid.height_ = max_row - min_row + 1;
  grid.width_ = max_col - min_col + 1;
  for (auto& c : cells) {
    const std::size_t r = c.first.first - min_row, col = c.first.second - min_col;
    if (grid.rows_.empty() || grid.rows_.back().index != r) grid.rows_.push_back({r, {}});
    auto& row_cells = grid.rows_.back().cells;
    // Cells at the same place are neighbours in their original order after the stable sort, so
    // overwriting leaves the last one.
    if (!row_cells.empty() && row_cells.back().first == col) {
      row_cells.back().second = std::move(c.second);
    } else {
      row_cells.emplace_back(col, std::move(c.second));
    }
  }
  return grid;
}

// ---- XlsxWorkbook -------------------------------------------------------------

struct XlsxWorkbook::Impl {
  std::unique_ptr<zip_t, ArchiveCloser> archive;
  XlsxLimits limits;
  // Cells refer to these by position, so the order of the file must be kept.
  std::vector<std::string> shared_strings;
  std::vector<NumberFormat> cell_formats;  // by style index
  std::vector<std::pair<std::string, std::string>> sheets;  // name, part path

  // The part's bytes; none when the archive has no such entry.
  std::optional<std::string> read_part(const std::string& name) const {
    // The exact name is tried first; only then is a part accepted whose name differs in upper and
    // lower case.
    zip_int64_t index = zip_name_locate(archive.get(), name.c_str(), 0);
    if (index < 0) index = zip_name_locate(archive.get(), name.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return std::nullopt;
    zip_file_t* file = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) throw XlsxError(name + ": " + zip_strerror(archive.get()));
    std::string out;
    char buffer[65536];
    while (true) {
      const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
      if (n < 0) {
        // Copied before the file is closed, because the message belongs to the file handle.
        const std::string why = zip_file_strerror(file);
        zip_fclose(file);
        throw XlsxError(name + ": " + why);
      }
      if (n == 0) break;
      // Counts the bytes that really come out, whatever size the archive states, and does so
      // before appending, so the text never grows past the limit.
      if (out.size() + static_cast<std::uint64_t>(n) > limits.max_part_bytes) {
        zip_fclose(file);
        throw XlsxError(fmt::format("{} unpacks to more than {} bytes", name, limits.max_part_bytes));
      }
      out.append(buffer, static_cast<std::size_t>(n));
    }
    zip_fclose(file);
    // Checked once for the whole part, so the code that reads cells and names from it need not
    // check again.
    if (!core::is_valid_utf8(out)) throw XlsxError(name + " is not UTF-8 text");
    return out;
  }

  // Looks only at the archive's directory and unpacks nothing, which lets open refuse an oversized
  // file early.
  void check_archive_bounds() const {
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.max_entries) {
      throw XlsxError(fmt::format("the archive holds more than {} entries", limits.max_entries));
    }
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) {
        throw XlsxError(zip_strerror(archive.get()));
      }
      // An entry that states no size adds nothing here; read_part still limits it when it is
      // unpacked.
      if ((st.valid & ZIP_STAT_SIZE) != 0) total += st.size;
      if (total > limits.max_total_uncompressed) {
        throw XlsxError(fmt::format("the archive would unpack to more than {} bytes", limits.max_total_uncompressed));
      }
    }
  }

  void read_shared_strings() {
    const auto text = read_part("xl/sharedStrings.xml");
    // A workbook may lack this part. A cell that refers to a shared string then fails in
    // make_cell.
    if (!text) return;
    xml::Reader reader(*text, xml_options());
    for (auto ev = reader.next(); ev.kind != xml::EventKind::Eof; ev = reader.next()) {
      if (ev.kind == xml::EventKind::Start && xml::local_name(ev.name) == "si") {
        if (shared_strings.size() >= limits.max_shared_strings) {
          throw XlsxError(fmt::format("more than {} shared strings", limits.max_shared_strings));
        }
        // An empty <si> is stored too, since leaving it out would shift the index of each string
        // after it.
        shared_strings.push_back(read_rich_text(reader, ev));
      }
    }
  }

  void read_styles() {
    const auto text = read_part("xl/styles.xml");
    if (!text) return;
    xml::Reader reader(*text, xml_options());
    std::map<std::uint64_t, NumberFormat> custom;
    // Cells index the <xf> entries of cellXfs alone. Those in cellStyleXfs look the same, and
    // counting them would shift the style numbers.
    bool in_cell_xfs = false;
    for (auto ev = reader.next(); ev.kind != xml::EventKind::Eof; ev = reader.next()) {
      const auto name = xml::local_name(ev.name);
      if (ev.kind == xml::EventKind::End && name == "cellXfs") in_cell_xfs = false;
      if (ev.kind != xml::EventKind::Start) continue;
      if (name == "numFmt") {
        const auto id = parse_unsigned(reader.attribute(ev, "numFmtId").value_or(""));
        // The format's schema puts the numFmt entries before cellXfs, so this map is filled by the
        // time the styles look their ids up.
        if (id) custom[*id] = custom_format(reader.attribute(ev, "formatCode").value_or(""));
      } else if (name == "cellXfs") {
        in_cell_xfs = !ev.self_closing;
      } else if (name == "xf" && in_cell_xfs) {
        if (cell_formats.size() >= limits.max_cells) throw XlsxError("too many cell styles");
        // A missing or unreadable id counts as 0, a plain number.
        const auto id = parse_unsigned(reader.attribute(ev, "numFmtId").value_or("0")).value_or(0);
        const auto it = custom.find(id);
        // A format declared in the file wins over the built-in meaning of the same id.
        cell_formats.push_back(it != custom.end() ? it->second : builtin_format(static_cast<std::uint32_t>(id)));
      }
    }
  }

  void read_workbook() {
    const auto workbook = read_part("xl/workbook.xml");
    if (!workbook) throw XlsxError("xl/workbook.xml is missing");
    std::vector<std::pair<std::string, std::string>> named;  // name, relationship id
    {
      xml::Reader reader(*workbook, xml_options());
      for (auto ev = reader.next(); ev.kind != xml::EventKind::Eof; ev = reader.next()) {
        if (ev.kind != xml::EventKind::Start || xml::local_name(ev.name) != "sheet") continue;
        std::string name, rel;
        for (auto& a : reader.attributes(ev)) {
          if (a.name == "name") name = std::move(a.value);
          // The relationship id is the "id" that carries a namespace prefix, usually "r:id"; the
          // prefix itself may differ between files. "sheetId" is another number and is not used.
          if (xml::local_name(a.name) == "id" && !xml::prefix_of(a.name).empty()) rel = std::move(a.value);
        }
        named.emplace_back(std::move(name), std::move(rel));
      }
    }
    std::map<std::string, std::string> targets;
    if (const auto rels = read_part("xl/_rels/workbook.xml.rels")) {
      xml::Reader reader(*rels, xml_options());
      for (auto ev = reader.next(); ev.kind != xml::EventKind::Eof; ev = reader.next()) {
        if (ev.kind != xml::EventKind::Start || xml::local_name(ev.name) != "Relationship") continue;
        auto id = reader.attribute(ev, "Id");
        auto target = reader.attribute(ev, "Target");
        if (id && target) targets[*id] = resolve_target(*target);
      }
    }
    // Keeps the workbook's order, which is what the index of read_sheet counts in. A second sheet
    // whose relationship is not found is looked for at "xl/worksheets/sheet2.xml".
    for (std::size_t i = 0; i < named.size(); ++i) {
      const auto it = targets.find(named[i].second);
      // Without relationships the parts follow the usual naming.
      std::string path = it != targets.end() ? it->second : fmt::format("xl/worksheets/sheet{}.xml", i + 1);
      sheets.emplace_back(std::move(named[i].first), std::move(path));
    }
  }

  // Turns the raw pieces of a <c> element into a cell. The type attribute decides first; the style
  // matters only for a cell that holds a number.
  Cell make_cell(std::string_view type, std::optional<std::size_t> style, std::optional<std::string> value,
                 std::optional<std::string> inline_text, std::string_view ref) const {
    if (type == "inlineStr") return inline_text ? Cell::string(std::move(*inline_text)) : Cell{};
    // A cell that has only a style has no value; it comes back empty and read_grid drops it.
    if (!value) return Cell{};
    if (type == "s") {
      // The value is an index into the shared strings here, not the text itself.
      const auto index = parse_unsigned(*value);
      if (!index || *index >= shared_strings.size()) {
        throw XlsxError(fmt::format("cell {}: shared string {} does not exist", ref, *value));
      }
      return Cell::string(shared_strings[*index]);
    }
    if (type == "str") return Cell::string(unescape_excel(std::move(*value)));
    if (type == "b") return Cell::boolean(*value != "0");
    if (type == "e") return Cell::of_kind(CellKind::Error);
    if (type == "d") {
      Cell c = Cell::of_kind(CellKind::DateTime);
      c.text = std::move(*value);
      return c;
    }
    // A cell without a style, or with one beyond the table, is treated as a plain number.
    const NumberFormat format = (style && *style < cell_formats.size()) ? cell_formats[*style] : NumberFormat::Plain;
    const auto number = parse_number(*value);
    if (type == "n") {
      if (value->empty()) return Cell{};
      if (!number) throw XlsxError(fmt::format("cell {}: '{}' is no number", ref, *value));
    } else if (!type.empty()) {
      throw XlsxError(fmt::format("cell {}: unknown cell type '{}'", ref, type));
    } else if (!number) {
      // Without a type the value is a number if it reads as one and a text if not; with type "n"
      // the same text is an error.
      return Cell::string(std::move(*value));
    }
    // Only the kind is passed on for dates and durations, not the number.
    if (format == NumberFormat::Date) return Cell::of_kind(CellKind::DateTime);
    if (format == NumberFormat::Duration) return Cell::of_kind(CellKind::Duration);
    return Cell::number(*number);
  }

  SheetGrid read_grid(const std::string& path) const {
    const auto text = read_part(path);
    if (!text) throw XlsxError(path + " is missing");
    xml::Reader reader(*text, xml_options());
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, Cell>> cells;
    // The position for rows and cells that state none: each follows the one before it.
    std::size_t row = 0, next_row = 0, next_col = 0;
    for (auto ev = reader.next(); ev.kind != xml::EventKind::Eof; ev = reader.next()) {
      if (ev.kind != xml::EventKind::Start) continue;
      const auto name = xml::local_name(ev.name);
      if (name == "row") {
        const auto r = reader.attribute(ev, "r");
        // After row 5, a row without a number is row 6.
        const auto number = r ? parse_unsigned(*r) : std::optional<std::uint64_t>(next_row + 1);
        if (!number || *number == 0 || *number > kMaxRows) throw XlsxError("row number out of range: " + r.value_or(""));
        row = static_cast<std::size_t>(*number - 1);
        next_row = row + 1;
        next_col = 0;
        if (ev.self_closing) reader.next();
        continue;
      }
      if (name != "c") {
        // Anything else is skipped with its contents, so a "row" or "c" inside another part of the
        // sheet is not read as data.
        if (name != "worksheet" && name != "sheetData") reader.skip_element(ev);
        continue;
      }
      std::string ref, type;
      std::optional<std::size_t> style;
      for (auto& a : reader.attributes(ev)) {
        if (a.name == "r") ref = std::move(a.value);
        if (a.name == "t") type = std::move(a.value);
        if (a.name == "s") style = parse_unsigned(a.value);
      }
      std::pair<std::size_t, std::size_t> at{row, next_col};
      if (!ref.empty()) {
        const auto parsed = parse_cell_reference(ref);
        if (!parsed) throw XlsxError("invalid cell reference '" + ref + "'");
        // A reference sets both row and column and outranks the number of the enclosing row.
        at = *parsed;
      } else if (next_col >= kMaxColumns) {
        throw XlsxError("too many columns in row " + std::to_string(row + 1));
      }
      // After a cell "B2", one without a reference lands in column C.
      next_col = at.second + 1;
      std::optional<std::string> value, inline_text;
      if (!ev.self_closing) {
        // The helpers below take the end tag of each child, so the first end event left for this
        // loop is that of the cell.
        for (auto inner = reader.next(); inner.kind != xml::EventKind::End; inner = reader.next()) {
          if (inner.kind != xml::EventKind::Start) continue;
          const auto inner_name = xml::local_name(inner.name);
          if (inner_name == "v") {
            value = read_element_text(reader, inner);
          } else if (inner_name == "is") {
            inline_text = read_rich_text(reader, inner);
          } else {
            // A formula is passed over; the result stored beside it in <v> is what counts.
            reader.skip_element(inner);
          }
        }
      } else {
        reader.next();
      }
      Cell cell = make_cell(type, style, std::move(value), std::move(inline_text), ref);
      // Dropped before the count, so that styled blank cells do not use up the limit.
      if (cell.kind == CellKind::Empty) continue;
      if (cells.size() >= limits.max_cells) {
        throw XlsxError(fmt::format("the sheet holds more than {} cells", limits.max_cells));
      }
      cells.emplace_back(at, std::move(cell));
    }
    return SheetGrid::from_cells(std::move(cells));
  }
};

XlsxWorkbook::XlsxWorkbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because a unique_ptr needs the full type to destroy it.
XlsxWorkbook::XlsxWorkbook(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook& XlsxWorkbook::operator=(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook::~XlsxWorkbook() = default;

XlsxWorkbook XlsxWorkbook::open(std::string_view bytes, const XlsxLimits& limits) {
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  zip_error_t error;
  zip_error_init(&error);
  // The zero tells libzip that it does not own the buffer. Nothing is copied, and read_sheet still
  // unpacks from it, so the caller's bytes must outlive the workbook.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw XlsxError(why);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    const std::string why = zip_error_strerror(&error);
    // zip_open_from_source takes over the source only when it succeeds; after a failure it must be
    // freed here.
    zip_source_free(source);
    zip_error_fini(&error);
    throw XlsxError(why);
  }
  zip_error_fini(&error);
  impl->archive.reset(archive);
  // Has to come before the first part is unpacked.
  impl->check_archive_bounds();
  // Puts the name of the part in front of an XML error, which by itself does not say where it
  // arose. An XlsxError passes through as it is.
  auto step = [](const char* part, auto&& read) {
    try {
      read();
    } catch (const xml::XmlError& e) {
      throw XlsxError(std::string(part) + ": " + e.what());
    }
  };
  step("xl/sharedStrings.xml", [&] { impl->read_shared_strings(); });
  step("xl/styles.xml", [&] { impl->read_styles(); });
  step("xl/workbook.xml", [&] { impl->read_workbook(); });
  return XlsxWorkbook(std::move(impl));
}

std::vector<std::string> XlsxWorkbook::sheet_names() const {
  std::vector<std::string> out;
  for (const auto& s : impl_->sheets) out.push_back(s.first);
  return out;
}

// Counts from zero, while the message counts from one. Nothing is cached, so each call unpacks the
// sheet again. Although const, it reads through the one zip handle, so two threads must not use
// the same workbook at once.
SheetGrid XlsxWorkbook::read_sheet(std::size_t index) const {
  if (index >= impl_->sheets.size()) throw XlsxError("no sheet " + std::to_string(index + 1));
  try {
    return impl_->read_grid(impl_->sheets[index].second);
  } catch (const xml::XmlError& e) {
    throw XlsxError(impl_->sheets[index].second + ": " + e.what());
  }
}

}  // namespace morvinta::formats
