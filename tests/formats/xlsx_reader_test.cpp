// The XLSX reader: sheets in workbook order, typed cells of the used area,
// and the bounds that keep an uploaded archive from expanding without end.
#include <gtest/gtest.h>

#include "formats/xlsx_fixture.hpp"
#include "formats/xlsx_reader.hpp"

using namespace morvinta::formats;
using morvinta::fixture::C;

namespace {

// An empty result means that the workbook opened. Exceptions of other types pass through and fail
// the test.
std::string error_of_open(const std::string& bytes, const XlsxLimits& limits = {}) {
  try {
    XlsxWorkbook::open(bytes, limits);
  } catch (const XlsxError& e) {
    return e.what();
  }
  return "";
}

// Goes one step further than error_of_open and reads the first sheet. A message may come from
// either step, so it does not tell which of them refused.
std::string error_of_sheet(const std::string& bytes, const XlsxLimits& limits = {}) {
  try {
    XlsxWorkbook::open(bytes, limits).read_sheet(0);
  } catch (const XlsxError& e) {
    return e.what();
  }
  return "";
}

// The workbook of one sheet with the given <sheetData> content.
std::string with_sheet_data(const std::string& sheet_data, const std::string& shared_strings = "") {
  // A sheet without rows supplies the surrounding parts, including styles 1 (date) and 2 (two
  // decimals) that cells may refer to.
  auto entries = morvinta::fixture::workbook_entries({{"Blad1", {}}});
  for (auto& e : entries) {
    if (e.name == "xl/worksheets/sheet1.xml") {
      e.data = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
               sheet_data + "</sheetData></worksheet>";
    }
    // Without a replacement the fixture's table stays, and it is empty here because the sheet had
    // no cells.
    if (e.name == "xl/sharedStrings.xml" && !shared_strings.empty()) e.data = shared_strings;
  }
  return morvinta::fixture::make_zip(entries);
}

}  // namespace

TEST(XlsxReader, CellReferences) {
  // The pair is row first, then column, both counted from 0.
  EXPECT_EQ(parse_cell_reference("A1"), std::make_pair(std::size_t{0}, std::size_t{0}));
  EXPECT_EQ(parse_cell_reference("B12"), std::make_pair(std::size_t{11}, std::size_t{1}));
  // AA is 1 * 26 + 1 = 27 counted from 1, so column 26.
  EXPECT_EQ(parse_cell_reference("AA3"), std::make_pair(std::size_t{2}, std::size_t{26}));
  // The last cell of the format: XFD is 24 * 676 + 6 * 26 + 4 = 16384, so index 16383. The next
  // two lines go one column and one row past it.
  EXPECT_EQ(parse_cell_reference("XFD1048576"), std::make_pair(std::size_t{1048575}, std::size_t{16383}));
  EXPECT_EQ(parse_cell_reference("XFE1"), std::nullopt);
  EXPECT_EQ(parse_cell_reference("A1048577"), std::nullopt);
  // Rows count from 1, so 0 is refused rather than wrapped around to a huge index.
  EXPECT_EQ(parse_cell_reference("A0"), std::nullopt);
  EXPECT_EQ(parse_cell_reference("a1"), std::nullopt);
  EXPECT_EQ(parse_cell_reference("12"), std::nullopt);
  EXPECT_EQ(parse_cell_reference("A"), std::nullopt);
}

TEST(XlsxReader, SheetsInWorkbookOrderAndTheUsedArea) {
  // The offsets 2 and 1 put "a" in B3 and 1.5 in C3; row 4 has nothing in B4, true in C4 and " x "
  // in D4.
  const auto bytes = morvinta::fixture::make_workbook(
      {{"Eerste", {{C::s("a"), C::n(1.5)}, {C::blank(), C::b(true), C::inl(" x ")}}, 2, 1}, {"Tweede", {{C::n(7)}}}});
  const auto workbook = XlsxWorkbook::open(bytes);
  EXPECT_EQ(workbook.sheet_names(), (std::vector<std::string>{"Eerste", "Tweede"}));
  const auto grid = workbook.read_sheet(0);
  // Rows 3-4 and columns B-D of the sheet; indices count from there.
  EXPECT_EQ(grid.height(), 2u);
  // The second row reaches D, so the width is 3 although the first row has only two cells.
  EXPECT_EQ(grid.width(), 3u);
  EXPECT_EQ(grid.at(0, 0).kind, CellKind::String);
  EXPECT_EQ(grid.at(0, 0).text, "a");
  EXPECT_EQ(grid.at(0, 1).kind, CellKind::Float);
  EXPECT_EQ(grid.at(0, 1).float_value, 1.5);
  // B4 has no element in the XML at all; a gap inside the used area reads as empty.
  EXPECT_EQ(grid.at(1, 0).kind, CellKind::Empty);
  EXPECT_EQ(grid.at(1, 1).kind, CellKind::Bool);
  EXPECT_TRUE(grid.at(1, 1).bool_value);
  // Leading and trailing spaces of a string survive.
  EXPECT_EQ(grid.at(1, 2).text, " x ");
  // A position outside the used area is answered with an empty cell, not with an exception, unlike
  // a sheet index past the end below.
  EXPECT_EQ(grid.at(9, 9).kind, CellKind::Empty);
  EXPECT_EQ(workbook.read_sheet(1).at(0, 0).float_value, 7);
  EXPECT_THROW(workbook.read_sheet(2), XlsxError);
}

TEST(XlsxReader, CellKinds) {
  // Replaces the fixture's table. Entry 1 has two formatted runs and a phonetic hint, entry 2 an
  // escaped carriage return and an entity.
  const std::string sst =
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<si><t>plain</t></si>"
      "<si><r><rPr><b/></rPr><t xml:space=\"preserve\">rich </t></r><r><t>text</t></r>"
      "<rPh sb=\"0\" eb=\"1\"><t>phonetic</t></rPh></si>"
      "<si><t>line_x000D_break &amp; more</t></si>"
      "</sst>";
  const auto bytes = with_sheet_data(
      "<row r=\"1\">"
      "<c r=\"A1\" t=\"s\"><v>0</v></c>"
      "<c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"C1\" t=\"s\"><v>2</v></c>"
      "<c r=\"D1\" t=\"str\"><f>A1</f><v>formula text</v></c>"
      "<c r=\"E1\" t=\"e\"><v>#DIV/0!</v></c>"
      "<c r=\"F1\" t=\"d\"><v>2023-12-31T00:00:00</v></c>"
      "<c r=\"G1\" s=\"1\"><v>45291</v></c>"
      "<c r=\"H1\" s=\"2\"><v>-12.5</v></c>"
      "<c r=\"I1\"><v>not a number</v></c>"
      "<c r=\"J1\" t=\"n\"></c>"
      "<c r=\"K1\" s=\"1\"/>"
      "<c r=\"L1\" t=\"b\"><v>0</v></c>"
      "</row>"
      "<row><c><v>1e3</v></c><c><v>+2</v></c></row>",
      sst);
  const auto grid = XlsxWorkbook::open(bytes).read_sheet(0);
  EXPECT_EQ(grid.at(0, 0).text, "plain");
  // The runs are joined with the space kept, and the phonetic text is left out.
  EXPECT_EQ(grid.at(0, 1).text, "rich text");
  // _x000D_ is the format's way to write character 0x0D, so it has to be decoded after the XML
  // itself.
  EXPECT_EQ(grid.at(0, 2).text, "line\rbreak & more");
  EXPECT_EQ(grid.at(0, 3).text, "formula text");
  EXPECT_EQ(grid.at(0, 4).kind, CellKind::Error);
  EXPECT_EQ(grid.at(0, 5).kind, CellKind::DateTime);
  EXPECT_EQ(grid.at(0, 6).kind, CellKind::DateTime);  // a number shown as a date
  // Style 2 has the number format #,##0.00, which shows no date, so having a style does not by
  // itself make a date.
  EXPECT_EQ(grid.at(0, 7).kind, CellKind::Float);
  EXPECT_EQ(grid.at(0, 7).float_value, -12.5);
  EXPECT_EQ(grid.at(0, 8).kind, CellKind::String);  // no type and no number: the text itself
  // An explicit number type without a value is an empty cell, not an error; the date style of the
  // next one changes nothing about that.
  EXPECT_EQ(grid.at(0, 9).kind, CellKind::Empty);
  EXPECT_EQ(grid.at(0, 10).kind, CellKind::Empty);
  EXPECT_EQ(grid.at(0, 11).kind, CellKind::Bool);
  EXPECT_FALSE(grid.at(0, 11).bool_value);
  // Cells and rows without a reference follow the previous ones.
  EXPECT_EQ(grid.at(1, 0).float_value, 1000);
  // A leading plus sign is accepted.
  EXPECT_EQ(grid.at(1, 1).float_value, 2);
  // A to L of the first row make 12 columns; the second row has only two cells.
  EXPECT_EQ(grid.width(), 12u);
}

TEST(XlsxReader, RefusalsOfBrokenWorkbooks) {
  // Only the fact of a refusal is checked in these two, so the wording may change.
  EXPECT_NE(error_of_open("this is no zip"), "");
  EXPECT_NE(error_of_open(""), "");
  EXPECT_EQ(error_of_open(morvinta::fixture::make_zip({{"hello.txt", "hi"}})), "xl/workbook.xml is missing");
  // The table is empty here, so any index is out of range; the message names the cell and the
  // index.
  EXPECT_EQ(error_of_sheet(with_sheet_data("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>")),
            "cell A1: shared string 5 does not exist");
  EXPECT_EQ(error_of_sheet(with_sheet_data("<row r=\"1\"><c r=\"1A\"><v>5</v></c></row>")),
            "invalid cell reference '1A'");
  // The stated type n makes the difference: the same kind of text in a cell without a type is read
  // as a string in CellKinds.
  EXPECT_EQ(error_of_sheet(with_sheet_data("<row r=\"1\"><c r=\"A1\" t=\"n\"><v>x</v></c></row>")),
            "cell A1: 'x' is no number");
  const auto broken = error_of_sheet(with_sheet_data("<row r=\"1\"><c r=\"A1\"><v>1</c></row>"));
  // rfind with position 0 tests for a prefix, so text after it, such as a position, does not
  // matter.
  EXPECT_EQ(broken.rfind("xl/worksheets/sheet1.xml: ill-formed document: expected `</v>`, but `</c>` was found", 0),
            0u)
      << broken;
  auto entries = morvinta::fixture::workbook_entries({{"Blad1", {{C::n(1)}}}});
  // The workbook part still lists the sheet, so its relationship now points to a part that is not
  // in the archive.
  std::erase_if(entries, [](const auto& e) { return e.name == "xl/worksheets/sheet1.xml"; });
  EXPECT_EQ(error_of_sheet(morvinta::fixture::make_zip(entries)), "xl/worksheets/sheet1.xml is missing");
  // A lone E9 byte is Latin-1, not UTF-8. xml_escape passes it through to the shared strings, and
  // the refusal comes from open, before a sheet is read.
  auto latin = morvinta::fixture::workbook_entries({{"Blad1", {{C::s("caf\xE9")}}}});
  EXPECT_EQ(error_of_open(morvinta::fixture::make_zip(latin)), "xl/sharedStrings.xml is not UTF-8 text");
}

TEST(XlsxReader, ArchiveBounds) {
  auto entries = morvinta::fixture::workbook_entries({{"Blad1", {{C::n(1)}}}});
  auto bomb = entries;
  // 3 MiB of zeros, which ZeroSource produces while packing.
  bomb.push_back({"xl/media/padding.bin", {}, 3ull * 1024 * 1024});
  const std::string bomb_bytes = morvinta::fixture::make_zip(bomb);
  EXPECT_LT(bomb_bytes.size(), 64u * 1024);  // small on the wire
  XlsxLimits limits;
  // 2 * 1024 * 1024 is the 2097152 in the message. The 3 MiB entry passes it alone, and with the
  // default limits the same archive opens.
  limits.max_total_uncompressed = 2 * 1024 * 1024;
  EXPECT_EQ(error_of_open(bomb_bytes, limits), "the archive would unpack to more than 2097152 bytes");
  EXPECT_EQ(error_of_open(bomb_bytes), "");

  // A part that inflates past its own bound is cut off while it is read,
  // whatever the archive declares.
  auto big_sheet = entries;
  for (auto& e : big_sheet) {
    // The padding makes 614400 bytes, more than the 524288 allowed below.
    if (e.name == "xl/worksheets/sheet1.xml") e.data = std::string(600 * 1024, ' ') + e.data;
  }
  XlsxLimits part;
  part.max_part_bytes = 512 * 1024;
  EXPECT_EQ(error_of_sheet(morvinta::fixture::make_zip(big_sheet), part),
            "xl/worksheets/sheet1.xml unpacks to more than 524288 bytes");

  XlsxLimits entry_count;
  // The fixture writes six fixed parts and one sheet, so 7 entries against a bound of 3.
  entry_count.max_entries = 3;
  EXPECT_EQ(error_of_open(morvinta::fixture::make_zip(entries), entry_count),
            "the archive holds more than 3 entries");

  XlsxLimits cells;
  // Four cells against three, so the bound is crossed by the last one.
  cells.max_cells = 3;
  const auto four = morvinta::fixture::make_workbook({{"Blad1", {{C::n(1), C::n(2)}, {C::n(3), C::n(4)}}}});
  EXPECT_EQ(error_of_sheet(four, cells), "the sheet holds more than 3 cells");

  // A lone far-away cell does not make a dense grid of millions of cells.
  const auto sparse = with_sheet_data(
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>");
  const auto grid = XlsxWorkbook::open(sparse).read_sheet(0);
  EXPECT_EQ(grid.height(), 1048576u);
  EXPECT_EQ(grid.width(), 16384u);
  // Only the two rows with cells are stored, while height and width still describe the full area
  // of 1048576 by 16384, about 17 billion positions. Code that walks rows() must not take its
  // index for a row number.
  EXPECT_EQ(grid.rows().size(), 2u);
  EXPECT_EQ(grid.at(1048575, 16383).float_value, 2);
}
