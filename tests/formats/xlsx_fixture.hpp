/*
 * Turns rows of typed cells into the XML parts of a workbook, and those parts into the bytes of a
 * zip archive. Cells made by the factories of C are placed in a sheet by SheetSpec,
 * workbook_entries writes each part as a ZipEntry, and make_zip packs the entries; make_workbook
 * chains the last two. A test that needs an odd or broken workbook runs the two steps itself and
 * edits the entries in between. Text of shared cells is gathered in one table while the sheets are
 * written, so that part can only be rendered after the last sheet.
 */
#pragma once
// Small XLSX workbooks built in the tests themselves: the XML parts written
// as text and packed with libzip, so no binary fixture is needed.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

namespace morvinta::fixture {

struct ZipEntry {
  std::string name;
  std::string data;
  // Takes precedence over data when nonzero, so a test can pack a huge entry without holding its
  // bytes in memory.
  std::uint64_t zeros = 0;  // when set: this many zero bytes instead of data, made on the fly
};

namespace detail {

// State behind one zero_source callback: size is the promised length, offset how much of it has
// been handed out. It is created with new in make_zip and deleted by the callback itself on
// ZIP_SOURCE_FREE.
struct ZeroSource {
  explicit ZeroSource(std::uint64_t n) : size(n) { zip_error_init(&error); }
  ~ZeroSource() { zip_error_fini(&error); }
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  zip_error_t error;
};

// libzip calls this with a command in cmd; data and len mean something different for each.
// ZIP_SOURCE_READ fills a buffer, while ZIP_SOURCE_STAT and ZIP_SOURCE_ERROR write a struct into
// it.
inline zip_int64_t zero_source(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* z = static_cast<ZeroSource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      // Rewinding here lets the source be opened more than once and give the full length each
      // time.
      z->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // The last read is cut to what is left: with size 10, offset 8 and len 4 it gives 2 bytes.
      // After that the result is 0, which libzip takes as the end of the data.
      const zip_uint64_t n = std::min<zip_uint64_t>(len, z->size - z->offset);
      std::memset(data, 0, n);
      z->offset += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = z->size;
      // libzip only trusts the stat fields whose bit is set in valid, so size alone would go
      // unnoticed.
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&z->error, data, len);
    case ZIP_SOURCE_FREE:
      delete z;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // The list is variadic and must end with a negative value. Seeking is not in it, so libzip
      // reads this source from front to back.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      return -1;
  }
}

}  // namespace detail

// The entries packed (deflated) into one archive, in memory.
inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  // An empty growable buffer that libzip writes the archive into, in place of a file.
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip open failed");
  // zip_close drops the archive's own reference to target. This extra one keeps the buffer alive
  // so that the finished bytes can be read back below.
  zip_source_keep(target);
  for (const auto& e : entries) {
    // Neither kind of source copies anything here: the buffer source points into e.data, and the
    // bytes are pulled during zip_close. The entries must therefore outlive that call.
    zip_source_t* source =
        e.zeros != 0 ? zip_source_function(archive, detail::zero_source, new detail::ZeroSource(e.zeros))
                     : zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
    // Once added, the source belongs to the archive. Without ZIP_FL_OVERWRITE a second entry of
    // the same name is refused and ends in the exception, so a part is replaced by editing its
    // entry, not by appending another.
    if (source == nullptr || zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      throw std::runtime_error("zip add failed");
    }
  }
  // The compressing and writing happen here, so target holds no archive before this point.
  if (zip_close(archive) != 0) throw std::runtime_error("zip close failed");
  zip_source_open(target);
  zip_stat_t st;
  zip_source_stat(target, &st);
  std::string out(st.size, '\0');
  zip_source_read(target, out.data(), st.size);
  zip_source_close(target);
  // Gives back the reference taken by zip_source_keep, which frees the buffer; out has its own
  // copy by then.
  zip_source_free(target);
  return out;
}

// One cell of a fixture sheet.
struct C {
  // The kind decides which of the two fields below counts, and how workbook_entries writes the
  // cell.
  enum class Kind { Blank, Shared, Inline, Number, Bool, Date, Raw } kind = Kind::Blank;
  // The string of a Shared or Inline cell, unescaped, or the literal XML of a Raw one.
  std::string text;
  // The value of a Number, the day serial of a Date, or 1 and 0 for a Bool.
  double number = 0;

  static C blank() { return {}; }
  static C s(std::string t) { return {Kind::Shared, std::move(t), 0}; }
  static C inl(std::string t) { return {Kind::Inline, std::move(t), 0}; }
  static C n(double v) { return {Kind::Number, {}, v}; }
  static C b(bool v) { return {Kind::Bool, {}, v ? 1.0 : 0.0}; }
  static C date(double serial) { return {Kind::Date, {}, serial}; }
  // The whole <c> element's attributes after r and its content, as written.
  static C raw(std::string attributes_and_content) { return {Kind::Raw, std::move(attributes_and_content), 0}; }
};
using Rows = std::vector<std::vector<C>>;

struct SheetSpec {
  std::string name;
  Rows rows;
  // With first_row 2 and first_col 1, rows[0][0] becomes cell B3.
  std::size_t first_row = 0;  // 0-based offset of rows[0]
  std::size_t first_col = 0;
};

// Works byte by byte and passes everything else through, including bytes that are not valid UTF-8.
// The apostrophe stays as it is, so the result fits element text and double-quoted attributes
// only.
inline std::string xml_escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Takes a 0-based column and counts in base 26 without a zero digit, hence the shift by one before
// each division. Column 27 becomes 28: 27 % 26 gives B, 27 / 26 leaves 1, which gives A, so "AB".
// Column 25 is "Z".
inline std::string column_letters(std::size_t column) {
  std::string out;
  ++column;
  while (column > 0) {
    out.insert(out.begin(), static_cast<char>('A' + (column - 1) % 26));
    column = (column - 1) / 26;
  }
  return out;
}

inline std::string number_text(double v) {
  char buffer[64];
  // to_chars ignores the locale and writes the shortest text that reads back as the same double,
  // such as 2000.5; 64 bytes are enough for any double.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, end);
}

// The parts of a workbook with these sheets, in this order. Extra entries
// (or replacements, same name) may be added by the caller.
inline std::vector<ZipEntry> workbook_entries(const std::vector<SheetSpec>& sheets) {
  // Shared by all sheets, so indices run on from one sheet to the next.
  std::vector<std::string> shared;
  std::vector<ZipEntry> entries;
  std::string workbook =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
  std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const auto& sheet = sheets[i];
    workbook += "<sheet name=\"" + xml_escape(sheet.name) + "\" sheetId=\"" + std::to_string(i + 1) +
                "\" r:id=\"rId" + std::to_string(i + 1) + "\"/>";
    rels += "<Relationship Id=\"rId" + std::to_string(i + 1) +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet" + std::to_string(i + 1) + ".xml\"/>";
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetData>";
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
      const std::string row_number = std::to_string(sheet.first_row + r + 1);
      xml += "<row r=\"" + row_number + "\">";
      for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
        const C& cell = sheet.rows[r][c];
        const std::string ref = column_letters(sheet.first_col + c) + row_number;
        switch (cell.kind) {
          case C::Kind::Blank:
            // No element is written, but c still advances, so later cells in the row keep their
            // own column.
            break;
          case C::Kind::Shared:
            // The index is the table size before the push below, so the order of these two
            // statements matters. Equal texts are not merged; each cell gets an entry of its own.
            xml += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(shared.size()) + "</v></c>";
            shared.push_back(cell.text);
            break;
          case C::Kind::Inline:
            xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + xml_escape(cell.text) +
                   "</t></is></c>";
            break;
          case C::Kind::Number:
            xml += "<c r=\"" + ref + "\"><v>" + number_text(cell.number) + "</v></c>";
            break;
          case C::Kind::Bool:
            xml += "<c r=\"" + ref + "\" t=\"b\"><v>" + std::string(cell.number != 0 ? "1" : "0") + "</v></c>";
            break;
          case C::Kind::Date:
            // Style 1 is the second xf of cellXfs in the styles part, with the built-in date
            // format 14; without it the cell would be a plain number.
            xml += "<c r=\"" + ref + "\" s=\"1\"><v>" + number_text(cell.number) + "</v></c>";
            break;
          case C::Kind::Raw:
            // The tag is still open here, so the raw text must bring its own closing bracket, as
            // in " t=\"n\"><v>1</v>".
            xml += "<c r=\"" + ref + "\"" + cell.text + "</c>";
            break;
        }
      }
      xml += "</row>";
    }
    xml += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
           "footer=\"0.3\"/></worksheet>";
    entries.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", xml});
  }
  workbook += "</sheets></workbook>";
  rels += "<Relationship Id=\"rIdS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
          "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
  std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
                    std::to_string(shared.size()) + "\">";
  for (const auto& s : shared) sst += "<si><t xml:space=\"preserve\">" + xml_escape(s) + "</t></si>";
  sst += "</sst>";
  const std::string styles =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/></numFmts>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
      "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/>"
      "<xf numFmtId=\"164\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>";
  // The six fixed parts go in front, so the entry of the first sheet is at index 6.
  entries.insert(entries.begin(),
                 {{"[Content_Types].xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types "
                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
                  {"_rels/.rels",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"},
                  {"xl/workbook.xml", workbook},
                  {"xl/_rels/workbook.xml.rels", rels},
                  {"xl/sharedStrings.xml", sst},
                  {"xl/styles.xml", styles}});
  return entries;
}

inline std::string make_workbook(const std::vector<SheetSpec>& sheets) { return make_zip(workbook_entries(sheets)); }

// A typical bridge sheet: a title with the year, a two-line header, and
// accounts with correction and accrual amounts (as text and as numbers).
inline Rows sample_bridge_rows() {
  // Rows differ in length, and the amounts in the correction column come both as a number, 100,
  // and as text with a decimal comma, "-40,00". The total 3500.5 is 1500 + 2000.5 and stands
  // before the last account, whose name is the one inline string.
  return {
      {C::s("Brugstaat boekjaar 2023")},
      {C::blank()},
      {C::s("Rekening"), C::s("Interne saldi"), C::s("Correctie"), C::s("VJP's"), C::s("Jaarrekening")},
      {C::blank(), C::blank(), C::s("beginbalans"), C::blank(), C::blank()},
      {C::s("1000 Kas"), C::n(1500), C::n(100), C::blank(), C::n(1600)},
      {C::s("1100 Bank"), C::n(2000.5), C::s("-40,00"), C::n(25), C::n(1960.5)},
      {C::s("Totaal"), C::n(3500.5)},
      {C::inl("1600 Crediteuren"), C::n(-300), C::blank(), C::n(-25), C::n(-325)},
  };
}

}  // namespace morvinta::fixture
