// The bridge-sheet reader: cell texts and amounts, header and column
// detection, account rows, and the whole read of a fixture workbook.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "modules/journal/bridge_sheet.hpp"
#include "formats/xlsx_fixture.hpp"

using namespace morvinta::formats;
using morvinta::fixture::C;

namespace {

// A grid from rows of cells (Empty cells are left out).
SheetGrid grid_of(const std::vector<std::vector<Cell>>& rows) {
  // Positions count from zero. A row given as {} adds no cells but still uses up its number, so
  // the rows after it keep their place.
  std::vector<std::pair<std::pair<std::size_t, std::size_t>, Cell>> cells;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) cells.push_back({{r, c}, rows[r][c]});
  }
  return SheetGrid::from_cells(std::move(cells));
}

Cell s(std::string text) { return Cell::string(std::move(text)); }
// Whole values given through this helper are still floating-point cells, and their amounts come
// out with two decimals: f(1500) reads as "1500.00", whereas Cell::integer(1500) reads as "1500".
Cell f(double v) { return Cell::number(v); }
const Cell e{};

// Returns the message of a refused layout, or an empty text when the layout is accepted. An
// exception of another type is not caught and fails the test.
std::string layout_error(const std::vector<std::vector<Cell>>& rows) {
  try {
    detect_bridge_layout(grid_of(rows));
  } catch (const BridgeSheetError& err) {
    return err.what();
  }
  return "";
}

// Both messages are compared in full, so a change to the reader's wording has to be made here too.
const std::string kNoHeader = "geen 'correctie beginbalans' of 'vjp's' kolom gevonden — is dit echt een brugstaat?";
const std::string kNoAccounts = "geen kolom met rekeningnummers gevonden";

}  // namespace

TEST(BridgeSheet, CellText) {
  EXPECT_EQ(cell_text(Cell::integer(-3)), "-3");
  // A whole floating-point value loses its decimals, so a year typed as a number reads the same as
  // one typed as text.
  EXPECT_EQ(cell_text(f(2024.0)), "2024");
  EXPECT_EQ(cell_text(f(0.1)), "0.1");
  EXPECT_EQ(cell_text(f(-2.5)), "-2.5");
  // Very large and very small values are written out in full, never with an exponent.
  EXPECT_EQ(cell_text(f(1e21)), "1000000000000000000000");
  EXPECT_EQ(cell_text(f(1e-7)), "0.0000001");
  // The non-breaking space (C2 A0 in UTF-8) is trimmed like an ordinary one. A text of nothing but
  // blanks counts as no text at all, the same as an empty cell.
  EXPECT_EQ(cell_text(s("  x \xC2\xA0")), "x");
  EXPECT_EQ(cell_text(s(" \t ")), std::nullopt);
  EXPECT_EQ(cell_text(Cell::boolean(true)), "true");
  EXPECT_EQ(cell_text(Cell::boolean(false)), "false");
  EXPECT_EQ(cell_text(Cell::of_kind(CellKind::DateTime)), std::nullopt);
  EXPECT_EQ(cell_text(e), std::nullopt);
}

TEST(BridgeSheet, HeaderClassification) {
  struct Case {
    std::string text;
    std::optional<HeaderKind> kind;
  };
  // A single general word is not enough: "correctie" and "intern" name no column until a second
  // word such as "beginbalans" or "saldi" joins them. Where "correctie" and "vjp" meet, vjp wins.
  const std::vector<Case> cases{
      {"correctie", std::nullopt},
      {"correctie beginbalans", HeaderKind::correctie},
      {"correctie balans", HeaderKind::correctie},
      {"correctie vjp", HeaderKind::vjp},
      {"vjp's", HeaderKind::vjp},
      {"year-end", HeaderKind::vjp},
      {"jaarendboekingen", HeaderKind::vjp},
      {"nog te ontvangen", HeaderKind::vjp},
      {"nog te betalen", HeaderKind::vjp},
      {"jaarrekening 2023", HeaderKind::jaarrekening},
      {"intern", std::nullopt},
      {"interne saldi", HeaderKind::interne},
      {"internal balans", HeaderKind::interne},
      {"saldo 31-12", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_header_text(c.text), c.kind) << c.text;
}

TEST(BridgeSheet, AccountCells) {
  using P = std::pair<std::string, std::string>;
  // An account cell is a number, white space and a name. The number stays text, so the leading
  // zero of "0100" survives. Eight digits are accepted; nine, or a single one, are not. A number
  // without a name is refused as well.
  EXPECT_EQ(parse_account_cell("1000 Kas"), (P{"1000", "Kas"}));
  EXPECT_EQ(parse_account_cell("0100  Goodwill "), (P{"0100", "Goodwill"}));
  EXPECT_EQ(parse_account_cell("12345678 Lang nummer"), (P{"12345678", "Lang nummer"}));
  EXPECT_EQ(parse_account_cell("1000\xC2\xA0Kas"), (P{"1000", "Kas"}));
  EXPECT_EQ(parse_account_cell("1000"), std::nullopt);
  EXPECT_EQ(parse_account_cell("1 Kas"), std::nullopt);
  EXPECT_EQ(parse_account_cell("123456789 Kas"), std::nullopt);
  EXPECT_EQ(parse_account_cell("10a Kas"), std::nullopt);
  EXPECT_EQ(parse_account_cell("Totaal"), std::nullopt);
  EXPECT_EQ(parse_account_cell(""), std::nullopt);
}

TEST(BridgeSheet, Amounts) {
  struct Case {
    Cell cell;
    std::optional<std::string> amount;
  };
  // Floating-point cells are rounded to two places, with 0.125 going up to 0.13, while integers
  // and texts keep the decimals they came with. In a text holding both separators the last one
  // marks the decimals, so "1,234.56" and "1.234,56" give the same amount. A lone point is a
  // decimal point: "1.234" is a little over one, not a thousand. Trailing minus signs, brackets,
  // currency signs and repeated points give no amount.
  const std::vector<Case> cases{
      {f(1234.567), "1234.57"},
      {f(-2.5), "-2.50"},
      {f(1234.5), "1234.50"},
      {f(7), "7.00"},
      {f(0.125), "0.13"},
      {f(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
      {f(std::numeric_limits<double>::infinity()), std::nullopt},
      {Cell::integer(1500), "1500"},
      {Cell::integer(-3), "-3"},
      {s("1 234,50"), "1234.50"},
      {s("1.234"), "1.234"},
      {s("12,50-"), std::nullopt},
      {s("1,234.56"), "1234.56"},
      {s("1.234,56"), "1234.56"},
      {s("-1.234,56"), "-1234.56"},
      {s("12,5"), "12.5"},
      {s("(150,00)"), std::nullopt},
      {s("\xE2\x82\xAC 10"), std::nullopt},
      {s("1.234.567"), std::nullopt},
      {s("  "), std::nullopt},
      {Cell::boolean(true), std::nullopt},
      {Cell::of_kind(CellKind::DateTime), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_amount_cell(c.cell), c.amount) << (c.cell.text.empty() ? std::to_string(c.cell.float_value) : c.cell.text);
  }
}

TEST(BridgeSheet, LayoutOfATypicalSheet) {
  const auto sheet = detect_bridge_layout(grid_of({
      {s("Brugstaat boekjaar 2023")},
      {},
      {s("Rekening"), s("Interne saldi"), s("Correctie"), s("VJP's"), s("Jaarrekening")},
      {e, e, s("beginbalans")},
      {s("1000 Kas"), f(1500), f(100), e, f(1600)},
      {s("1100 Bank"), f(2000.5), s("-40,00"), f(25)},
      {s("Totaal"), f(3500.5)},
      {},
      {s("1600 Crediteuren"), f(-300), e, f(-25), f(-325)},
  }));
  EXPECT_EQ(sheet.fiscal_year, 2023);
  // header_row counts from zero, whereas source_row below counts from one as a spreadsheet does:
  // "1000 Kas" is at index 4 and reports row 5.
  EXPECT_EQ(sheet.columns.header_row, 2u);
  EXPECT_EQ(sheet.columns.account_col, 0u);
  EXPECT_EQ(sheet.columns.interne_col, 1u);
  // The heading is spread over two rows, "Correctie" above "beginbalans"; only the two together
  // name this column.
  EXPECT_EQ(sheet.columns.correctie_begin_col, 2u);
  EXPECT_EQ(sheet.columns.vjp_col, 3u);
  EXPECT_EQ(sheet.columns.jaarrekening_col, 4u);
  // The total row and the blank row are passed over without ending the read, so "1600 Crediteuren"
  // after them still counts.
  ASSERT_EQ(sheet.rows.size(), 3u);
  EXPECT_EQ(sheet.rows[0].source_row, 5u);
  EXPECT_EQ(sheet.rows[0].account_id, "1000");
  EXPECT_EQ(sheet.rows[0].description, "Kas");
  EXPECT_EQ(sheet.rows[0].interne, "1500.00");
  EXPECT_EQ(sheet.rows[0].correctie_begin, "100.00");
  // An empty cell stays without a value and does not become zero.
  EXPECT_EQ(sheet.rows[0].vjp, std::nullopt);
  EXPECT_EQ(sheet.rows[1].correctie_begin, "-40.00");
  EXPECT_EQ(sheet.rows[1].jaarrekening, std::nullopt);
  EXPECT_EQ(sheet.rows[2].source_row, 9u);
  EXPECT_EQ(sheet.rows[2].vjp, "-25.00");
  EXPECT_TRUE(sheet.warnings.empty());
}

TEST(BridgeSheet, HeaderRules) {
  // 'Saldo' over '31-12' names no column, so there is no header.
  EXPECT_EQ(layout_error({{s("Rekening"), s("Saldo")}, {e, s("31-12")}, {s("1000 Kas")}, {s("1100 Bank")}}), kNoHeader);
  // Two vjp columns: the left one counts.
  const auto two = detect_bridge_layout(
      grid_of({{s("Rek"), s("VJP"), s("VJP")}, {}, {s("1000 Kas"), f(1), f(2)}, {s("1100 Bank"), f(3), f(4)}}));
  EXPECT_EQ(two.columns.vjp_col, 1u);
  EXPECT_EQ(two.rows[0].vjp, "1.00");
  // The header must stand in the first 20 rows.
  // (Filler rows keep the used area starting at the top.)
  std::vector<std::vector<Cell>> late(20, std::vector<Cell>{s("-")});
  late.push_back({s("Rek"), s("Correctie beginbalans")});
  late.push_back({});
  late.push_back({s("1000 Kas"), f(1)});
  late.push_back({s("1100 Bank"), f(1)});
  EXPECT_EQ(layout_error(late), kNoHeader);
  // With 20 filler rows the header is the 21st row and is missed; dropping one filler makes it the
  // 20th, the last row searched.
  late.erase(late.begin());
  EXPECT_EQ(layout_error(late), "");
  // A single-line header: the row right below it is never data.
  const auto single = detect_bridge_layout(grid_of(
      {{s("Rek"), s("Correctie beginbalans")}, {s("1000 Kas"), f(1)}, {s("1100 Bank"), f(2)}, {s("1200 Debiteuren"), f(3)}}));
  // "1000 Kas" sits right below the header and is taken as its second line, so two of the three
  // accounts remain and the first of them is on row 3.
  ASSERT_EQ(single.rows.size(), 2u);
  EXPECT_EQ(single.rows[0].account_id, "1100");
  EXPECT_EQ(single.rows[0].source_row, 3u);
  // A title holding both words is a candidate and, with nothing earlier, the header row.
  const auto title = detect_bridge_layout(
      grid_of({{s("Correctie beginbalans 2024")}, {}, {s("1000 Kas"), f(1)}, {s("1100 Bank"), f(2)}}));
  EXPECT_EQ(title.columns.header_row, 0u);
  EXPECT_EQ(title.columns.correctie_begin_col, 0u);
  EXPECT_EQ(title.fiscal_year, 2024);
  // A row whose own cells name no kind is no candidate, even when its next row would complete a header.
  EXPECT_EQ(layout_error({{s("Rek"), s("Correctie")}, {e, s("beginbalans")}, {s("1000 Kas")}, {s("1100 Bank")}}),
            kNoHeader);
}

TEST(BridgeSheet, AccountColumnAndRows) {
  // One account cell is not enough to choose a column, since "Totaal" does not count as one. That
  // is why the small grids in these tests carry at least two accounts.
  EXPECT_EQ(layout_error({{s("Rek"), s("VJP")}, {}, {s("1000 Kas"), f(1)}, {s("Totaal"), f(1)}}), kNoAccounts);
  EXPECT_EQ(layout_error({{s("Rek"), s("VJP")}, {}}), kNoAccounts);
  // The column with the most account cells wins; rows without an account there are skipped.
  const auto sheet = detect_bridge_layout(grid_of({
      {s("Omschrijving"), s("Rekening"), s("VJP")},
      {},
      {s("1 kas"), s("1000 Kas"), f(1)},
      {e, s("Totaal"), f(2)},
      {e, e, f(3)},
      {e, s("1100 Bank"), s("abc")},
  }));
  // "1 kas" has too short a number to count, so the first column scores none and the second scores
  // two.
  EXPECT_EQ(sheet.columns.account_col, 1u);
  ASSERT_EQ(sheet.rows.size(), 2u);
  EXPECT_EQ(sheet.rows[0].source_row, 3u);
  EXPECT_EQ(sheet.rows[1].source_row, 6u);
  // A text that is no amount leaves the value out but keeps the row.
  EXPECT_EQ(sheet.rows[1].vjp, std::nullopt);
}

TEST(BridgeSheet, FiscalYear) {
  auto year_of = [](const std::vector<std::vector<Cell>>& title_rows) {
    auto rows = title_rows;
    rows.push_back({s("Rek"), s("VJP")});
    // This blank row fills the place below the header that is never read as data; without it "1000
    // Kas" would be lost there.
    rows.push_back({});
    rows.push_back({s("1000 Kas")});
    rows.push_back({s("1100 Bank")});
    return detect_bridge_layout(grid_of(rows)).fiscal_year;
  };
  EXPECT_EQ(year_of({{s("Brugstaat boekjaar 2023")}}), 2023);
  EXPECT_EQ(year_of({{s("Jaar (2023)")}}), 2023);
  // A year joined to other digits by hyphens is not taken, though brackets around it do no harm.
  EXPECT_EQ(year_of({{s("per 2023-12-31")}}), std::nullopt);
  EXPECT_EQ(year_of({{s("1989 en 2101")}}), std::nullopt);
  // A number outside the accepted range is skipped and the search goes on to the next one.
  EXPECT_EQ(year_of({{s("1989 of 2022")}}), 2022);
  EXPECT_EQ(year_of({{e, f(2023)}}), 2023);
  // The literal is split in two because the digits of the year would otherwise be read as part of
  // the hex escape before them.
  EXPECT_EQ(year_of({{s("Brugstaat\xC2\xA0" "2021")}}), 2021);
  // Eight fillers put the year on the ninth row, where it is not seen; with seven it is on the
  // eighth and is found.
  std::vector<std::vector<Cell>> late(8, std::vector<Cell>{s("-")});
  late.push_back({s("2023")});
  EXPECT_EQ(year_of(late), std::nullopt);
  late.erase(late.begin());
  EXPECT_EQ(year_of(late), 2023);
}

TEST(BridgeSheet, RowsWithoutAmountsAreKept) {
  const auto sheet = detect_bridge_layout(grid_of({{s("Rek"), s("VJP")}, {}, {s("1000 Kas")}, {s("1100 Bank")}}));
  ASSERT_EQ(sheet.rows.size(), 2u);
  // The two values are missing for different reasons: the vjp column exists but its cells are
  // empty, while the sheet has no interne column at all.
  EXPECT_EQ(sheet.rows[0].vjp, std::nullopt);
  EXPECT_EQ(sheet.rows[0].interne, std::nullopt);
  EXPECT_TRUE(sheet.warnings.empty());
}

TEST(BridgeSheet, WholeWorkbook) {
  const auto bytes = morvinta::fixture::make_workbook({{"Brugstaat", morvinta::fixture::sample_bridge_rows()}});
  const auto sheet = parse_bridge_sheet(bytes);
  EXPECT_EQ(sheet.fiscal_year, 2023);
  EXPECT_EQ(sheet.columns.correctie_begin_col, 2u);
  ASSERT_EQ(sheet.rows.size(), 3u);
  EXPECT_EQ(sheet.rows[0].interne, "1500.00");
  EXPECT_EQ(sheet.rows[1].interne, "2000.50");
  EXPECT_EQ(sheet.rows[1].correctie_begin, "-40.00");
  EXPECT_EQ(sheet.rows[2].account_id, "1600");
  EXPECT_EQ(sheet.rows[2].description, "Crediteuren");
}

TEST(BridgeSheet, WorkbookFailures) {
  auto error_of = [](const std::string& bytes) {
    try {
      parse_bridge_sheet(bytes);
    } catch (const BridgeSheetError& err) {
      return std::string(err.what());
    }
    return std::string();
  };
  // rfind with position 0 tests for a prefix. Only the start of the message is fixed here, not the
  // cause that follows it.
  EXPECT_EQ(error_of("plain text").rfind("kan xlsx niet openen: ", 0), 0u);
  EXPECT_EQ(error_of(morvinta::fixture::make_workbook({})), "geen sheets in xlsx");
  // Only the first sheet is read.
  const auto second = morvinta::fixture::make_workbook(
      {{"Voorblad", {{C::s("Toelichting")}}}, {"Brugstaat", morvinta::fixture::sample_bridge_rows()}});
  // The second sheet holds the sample rows, so this error shows that the reader does not go on to
  // look there.
  EXPECT_EQ(error_of(second), kNoHeader);
  const auto bad_sheet = morvinta::fixture::make_workbook({{"Blad1", {{C::raw(" t=\"s\"><v>99</v>")}}}});
  EXPECT_EQ(error_of(bad_sheet), "kan sheet niet lezen: cell A1: shared string 99 does not exist");
  auto bomb = morvinta::fixture::workbook_entries({{"Brugstaat", morvinta::fixture::sample_bridge_rows()}});
  // The picture is no part of the sheet, yet its 3 MiB count towards the limit of 1 MiB (1048576
  // bytes) set for the whole archive.
  bomb.push_back({"xl/media/image1.png", {}, 3ull * 1024 * 1024});
  XlsxLimits small;
  small.max_total_uncompressed = 1024 * 1024;
  try {
    parse_bridge_sheet(morvinta::fixture::make_zip(bomb), small);
    // Without this the test would pass silently if the read succeeded.
    FAIL();
  } catch (const BridgeSheetError& err) {
    EXPECT_STREQ(err.what(), "kan xlsx niet openen: the archive would unpack to more than 1048576 bytes");
  }
}
