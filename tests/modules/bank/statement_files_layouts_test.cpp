// The statement files of the table that every bank's layout is read from
// in each form a file arrives in: each CSV profile and MT940 with CR LF, LF
// and CR alone ending its lines; a quote left open; a currency that is no
// ISO 4217 code; exports joined, each after its own byte-order mark.
#include <map>
#include <optional>

#include "bank_world_test.hpp"
#include "statement_files_test.hpp"

namespace morvinta::bank_test {

namespace {

// A record of `width` fields with the values given by column.
// `quoted`: every field between double quotes, as Rabobank and ING write them.
std::string record(char delimiter, bool quoted, std::size_t width, const std::map<std::size_t, std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < width; ++i) {
    if (i > 0) out.push_back(delimiter);
    const auto found = values.find(i);
    const std::string value = found == values.end() ? "" : found->second;
    out += quoted ? "\"" + value + "\"" : value;
  }
  return out;
}

// A bank's export: its profile's columns, its header, and two lines: a
// payment of 12.50 to a shop and 1,250.00 received from a customer.
struct Layout {
  std::string profile;
  char delimiter;
  bool quoted;
  std::size_t width;
  std::string header;  // empty: the export has none
  std::size_t date, amount, description;
  std::optional<std::size_t> name, iban, indicator;
  std::string debit_date, credit_date;
  std::string debit_amount, credit_amount;
  std::string debit_mark, credit_mark;  // of the indicator column
};

std::string export_of(const Layout& l) {
  const auto line = [&](const std::string& date, const std::string& amount, const std::string& mark,
                        const std::string& name, const std::string& iban, const std::string& description) {
    std::map<std::size_t, std::string> values{{l.date, date}, {l.amount, amount}, {l.description, description}};
    if (l.name) values[*l.name] = name;
    if (l.iban) values[*l.iban] = iban;
    if (l.indicator) values[*l.indicator] = mark;
    return record(l.delimiter, l.quoted, l.width, values) + "\n";
  };
  return (l.header.empty() ? "" : l.header + "\n") +
         line(l.debit_date, l.debit_amount, l.debit_mark, "Koffiebar Noord", "NL42RABO0114164838", "Koffie maart") +
         line(l.credit_date, l.credit_amount, l.credit_mark, "Jansen Installatie", kR1Iban, "Factuur F-2025-1");
}

std::vector<Layout> layouts() {
  const std::string iso_debit = "2025-03-05", iso_credit = "2025-03-06";
  const std::string dutch_debit = "05-03-2025", dutch_credit = "06-03-2025";
  const std::string compact_debit = "20250305", compact_credit = "20250306";
  return {
      {"csv", ',', false, 5, "datum,bedrag,omschrijving,naam,iban", 0, 1, 2, 3, 4, std::nullopt, iso_debit, iso_credit,
       "-12.50", "1250.00", "", ""},
      {"ing", ';', true, 9,
       "\"Datum\";\"Naam / Omschrijving\";\"Rekening\";\"Tegenrekening\";\"Code\";\"Af Bij\";\"Bedrag (EUR)\";"
       "\"Mutatiesoort\";\"Mededelingen\"",
       0, 6, 8, 1, 3, 5, compact_debit, compact_credit, "12,50", "1.250,00", "Af", "Bij"},
      {"rabo", ',', true, 19, "", 4, 6, 18, 9, 8, std::nullopt, iso_debit, iso_credit, "-12,50", "+1.250,00", "", ""},
      {"abn", '\t', false, 8,
       "Transactiedatum\tTegenrekening\tMuntsoort\tRentedatum\tBeginsaldo\tEindsaldo\tTransactiebedrag\tOmschrijving",
       0, 6, 7, std::nullopt, 1, std::nullopt, compact_debit, compact_credit, "-12,50", "1250,00", "", ""},
      {"knab", ';', false, 16,
       "Rekeningnummer;Transactiedatum;Valutacode;CreditDebet;Bedrag;Tegenrekeningnummer;Tegenrekeninghouder;"
       "Valutadatum;Betaalwijze;Omschrijving;Type betaling;Machtigingsnummer;Incassant ID;Adres;Referentie;Boekdatum",
       1, 4, 9, 6, 5, 3, dutch_debit, dutch_credit, "12,50", "1250,00", "D", "C"},
      {"sns", ',', false, 19, "", 0, 6, 15, 3, 2, std::nullopt, dutch_debit, dutch_credit, "-12.50", "1250.00", "", ""},
      {"asn", ',', false, 19, "", 0, 6, 15, 3, 2, std::nullopt, dutch_debit, dutch_credit, "-12.50", "1250.00", "", ""},
      {"regiobank", ',', false, 19, "", 0, 6, 15, 3, 2, std::nullopt, dutch_debit, dutch_credit, "-12.50", "1250.00", "", ""},
      {"triodos", ',', false, 8, "Datum,Rekening,Bedrag,Debet/Credit,Naam,Tegenrekening,Code,Omschrijving", 0, 2, 7, 4, 5,
       3, dutch_debit, dutch_credit, "12.50", "1250.00", "Debet", "Credit"},
      {"bunq", ',', false, 6, "Datum,Omschrijving,Rentedatum,Naam,Tegenrekening,Bedrag", 0, 5, 1, 3, std::nullopt,
       std::nullopt, iso_debit, iso_credit, "-12.50", "1250.00", "", ""},
  };
}

// ING's MT940 with its header lines, the same two payments.
const std::string kIngMt940 =
    "0000 01INGBNL2AXXXX00001\n940 00\n:20:INGEB\n:25:NL20INGB0001234567EUR\n:28C:00001\n:60F:C250304EUR100,00\n"
    ":61:250305D12,50NTRFNONREF\n:86:/CNTP/NL42RABO0114164838/RABONL2U/Koffiebar Noord///REMI/USTD//Koffie maart/\n"
    ":61:250306C1250,00NTRFNONREF\n"
    ":86:/CNTP/NL91ABNA0417164300/ABNANL2A/Jansen Installatie///REMI/USTD//Factuur F-2025-1/\n"
    ":62F:C250306EUR1337,50\n-\n";

std::string with_line_ends(const std::string& lf_text, const std::string& end) {
  std::string out;
  for (const char c : lf_text) {
    if (c == '\n') {
      out += end;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Triodos lines whose quote is left open at the end of line 2: it would
// take line 3 (1,250.00 received) into line 2's description, up to the end
// of the file or up to a quote of line 3.
void add_open_quotes(std::vector<StatementFile>& out) {
  const std::string header = "Datum,Rekening,Bedrag,Debet/Credit,Naam,Tegenrekening,Code,Omschrijving\r\n";
  const std::string open_line = "05-03-2025,NL12TRIO0123456789,87.66,Debet,Koffiebar Noord,NL42RABO0114164838,BA,"
                                "\"Koffie maart\r\n";
  out.push_back({"refused: open quote: Triodos to the end of the file", "?format=triodos", "export.csv",
                 header + open_line +
                     "06-03-2025,NL12TRIO0123456789,1250.00,Credit,Jansen Installatie,NL91ABNA0417164300,BA,"
                     "Factuur F-2025-1\r\n"});
  out.push_back({"refused: open quote: Triodos up to a quote of the next line", "?format=triodos", "export.csv",
                 header + open_line +
                     "06-03-2025,NL12TRIO0123456789,1250.00,Credit,Jansen Installatie,NL91ABNA0417164300,BA,"
                     "\"Factuur F-2025-1\"\r\n"});
  // A quote closed inside its field: by the next field's opening quote
  // ("Factuur 77;"100,00"), or a field's closing quote left out, so that
  // the next field's quote closes it. The record's fields no longer match
  // its header's.
  const std::string ing_header =
      "\"Datum\";\"Naam / Omschrijving\";\"Rekening\";\"Tegenrekening\";\"Code\";\"Af Bij\";\"Bedrag (EUR)\";"
      "\"Mutatiesoort\";\"Mededelingen\"\r\n";
  const std::string ing_start = "\"20250303\";\"Jansen Installatie\";\"NL20INGB0001234567\";\"NL91ABNA0417164300\";"
                                "\"GT\";\"Bij\";\"121,00\";";
  out.push_back({"refused: quote closed: ING by the next field", "?format=ing", "ing.csv",
                 ing_header + ing_start + "\"Overschrijving\";\"Factuur 77;\"100,00\";\"\"\r\n"});
  out.push_back({"refused: quote closed: ING Mutatiesoort left open", "?format=ing", "ing.csv",
                 ing_header + ing_start + "\"Overschrijving;\"Factuur F-2025-1\"\r\n"});
  out.push_back({"refused: quote closed: Triodos by the next field", "?format=triodos", "export.csv",
                 header + "05-03-2025,NL12TRIO0123456789,87.66,Debet,\"Koffiebar, Noord,\"NL42RABO0114164838\",BA,"
                          "Koffie maart\r\n"});
  out.push_back({"refused: quote closed: ING record of a field more", "?format=ing", "ing.csv",
                 ing_header + ing_start + "\"Overschrijving\";\"Factuur 77\";\"100,00\"\r\n"});
  // A letter cut in two in a file of UTF-8 text (its letters clearly
  // outnumber the bad byte); one letter beside it decides nothing.
  out.push_back({"refused: csv: a letter cut in two", "", "export.csv",
                 "datum,bedrag,omschrijving\n2025-03-01,-12.50,Caf\u00e9 Zo\u00eb Ren\u00e9\n"
                 "2025-03-02,-5.00,Belgi\xC3 retour\n"});
  out.push_back({"refused: csv: one UTF-8 letter beside a bad byte", "", "export.csv",
                 "datum,bedrag,omschrijving\n2025-03-01,-12.50,Caf\u00e9\n2025-03-02,-5.00,Belgi\xC3 retour\n"});
  // Closed on a later line, the quote holds a line break of the text.
  out.push_back({"open quote: Triodos text over two lines", "?format=triodos", "export.csv",
                 header +
                     "05-03-2025,NL12TRIO0123456789,87.66,Debet,Koffiebar Noord,NL42RABO0114164838,BA,"
                     "\"Koffie maart\r\nen april\"\r\n"});
}

// A currency where each reader takes one that is no ISO 4217 code: too
// long, in lower case, no currency at all.
void add_currencies(std::vector<StatementFile>& out) {
  const std::string entry = "<Ntry><Amt Ccy=\"EUR\">12.50</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2025-03-06</Dt>"
                            "</BookgDt><AddtlNtryInf>Bankkosten maart</AddtlNtryInf></Ntry>";
  const auto with = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  out.push_back({"refused: currency: CAMT entry of 100 KB", "", "afschrift.xml",
                 camt(with(entry, "Ccy=\"EUR\"", "Ccy=\"" + std::string(100000, 'E') + "\""))});
  out.push_back({"refused: currency: CAMT account", "", "afschrift.xml",
                 with(camt(entry), "<Ccy>EUR</Ccy>", "<Ccy>EURO</Ccy>")});
  out.push_back({"refused: currency: CAMT balance", "", "afschrift.xml",
                 camt(entry, "<Bal><Tp><CdOrPrtry><Cd>OPBD</Cd></CdOrPrtry></Tp><Amt Ccy=\"eur\">10.00</Amt>"
                             "<CdtDbtInd>CRDT</CdtDbtInd></Bal>")});
  out.push_back({"refused: currency: MT940 balance", "", "afschrift.sta",
                 ":20:STMT\r\n:25:NL02RABO0123456789EUR\r\n:60F:C250301XYZ100,00\r\n"
                 ":61:2503050305C50,00NTRFNONREF\r\n:86:Huur maart\r\n:62F:C250305EUR150,00\r\n"});
}

// Two exports of one account joined into one file, the second after its
// own byte-order mark (as a download of several, or an upload of two
// parts, gives them): a statement each. A mark where no file begins is
// refused.
void add_joined(std::vector<StatementFile>& out) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string ing_head = "0000 01INGBNL2AXXXX00001\r\n940 00\r\n:20:INGEB\r\n:25:NL20INGB0001234567EUR\r\n";
  const std::string ing_first =
      ing_head + ":28C:00001\r\n:60F:C250304EUR100,00\r\n:61:250305D12,50NTRFNONREF\r\n"
                 ":86:/CNTP/NL42RABO0114164838/RABONL2U/Koffiebar Noord///REMI/USTD//Koffie maart/\r\n"
                 ":62F:C250305EUR87,50\r\n-";
  const std::string ing_second =
      ing_head + ":28C:00002\r\n:60F:C250305EUR87,50\r\n:61:250306C1250,00NTRFNONREF\r\n"
                 ":86:/CNTP/NL91ABNA0417164300/ABNANL2A/Jansen Installatie///REMI/USTD//Factuur F-2025-1/\r\n"
                 ":62F:C250306EUR1337,50\r\n-\r\n";
  out.push_back({"joined: ING MT940 exports", "", "afschrift.sta", bom + ing_first + "\r\n" + bom + ing_second});
  out.push_back({"joined: ING MT940 exports without a line end between", "", "afschrift.sta",
                 ing_first + bom + ing_second});
  const std::string rabobank = ":20:940S250305\r\n:25:NL02RABO0123456789EUR\r\n";
  out.push_back({"joined: Rabobank MT940 exports", "", "afschrift.sta",
                 rabobank + ":60F:C250304EUR100,00\r\n:61:250305D12,50NTRFNONREF\r\n:86:Koffie maart\r\n"
                            ":62F:C250305EUR87,50\r\n" +
                     bom + rabobank +
                     ":60F:C250305EUR87,50\r\n:61:250306C1250,00NTRFNONREF\r\n"
                     "/IBAN/NL91ABNA0417164300\r\n:86:Factuur F-2025-1\r\n:62F:C250306EUR1337,50\r\n"});
  std::string hidden = ing_first;
  hidden.insert(hidden.find(":61:"), bom);
  out.push_back({"refused: joined: a mark before :61:", "", "afschrift.sta", hidden});

  const std::string knab_header =
      "Rekeningnummer;Transactiedatum;Valutacode;CreditDebet;Bedrag;Tegenrekeningnummer;Tegenrekeninghouder;"
      "Valutadatum;Betaalwijze;Omschrijving;Type betaling;Machtigingsnummer;Incassant ID;Adres;Referentie;"
      "Boekdatum\r\n";
  out.push_back({"joined: Knab exports", "?format=knab", "knab.csv",
                 bom + knab_header +
                     "NL65KNAB0123456789;05-03-2025;EUR;D;12,50;NL42RABO0114164838;Koffiebar Noord;05-03-2025;"
                     "Overboeking;Koffie maart;;;;;;05-03-2025\r\n" +
                     bom + knab_header +
                     "NL65KNAB0123456789;06-03-2025;EUR;C;1250,00;NL91ABNA0417164300;Jansen Installatie;06-03-2025;"
                     "Overboeking;Factuur F-2025-1;;;;;;06-03-2025\r\n"});
  // SNS writes no header: the second export begins with its first line.
  std::map<std::size_t, std::string> debit{{0, "05-03-2025"}, {2, "NL42RABO0114164838"}, {3, "Koffiebar Noord"},
                                           {6, "-12.50"},     {15, "Koffie maart"}};
  std::map<std::size_t, std::string> credit{{0, "06-03-2025"}, {2, kR1Iban}, {3, "Jansen Installatie"},
                                            {6, "1250.00"},    {15, "Factuur F-2025-1"}};
  out.push_back({"joined: SNS exports", "?format=sns", "sns.csv",
                 record(',', false, 19, debit) + "\n" + bom + record(',', false, 19, credit) + "\n"});
  out.push_back({"refused: joined: a mark inside a CSV line", "?format=sns", "sns.csv",
                 record(',', false, 19, debit) + bom + record(',', false, 19, credit) + "\n"});
}

// Each profile's export as banks and spreadsheets save it: the header
// ending in its delimiter over records that do not, a record leaving out
// its empty last field, in Windows-1252 (a name "M\u00fcller"), and without
// the header its profile expects.
void add_csv_shapes(std::vector<StatementFile>& out) {
  for (const auto& layout : layouts()) {
    const std::string query = layout.profile == "csv" ? "" : "?format=" + layout.profile;
    const std::string plain = export_of(layout);
    const std::string windows_1252 = [&] {
      // (The description where the layout has no name column.)
      std::string text = plain;
      if (const auto at = text.find("Koffiebar Noord"); at != std::string::npos) {
        text.replace(at, 15, "Caf\xE9 M\xFCller");
      } else {
        text.replace(text.find("Factuur F-2025-1"), 16, "Factuur M\xFCller");
      }
      return text;
    }();
    out.push_back({"csv shape: " + layout.profile + " in Windows-1252", query, "export.csv", windows_1252});
    if (layout.header.empty()) continue;
    const std::string records = plain.substr(layout.header.size() + 1);
    out.push_back({"csv shape: " + layout.profile + " header ending in its delimiter", query, "export.csv",
                   layout.header + layout.delimiter + "\n" + records});
    const std::string extra = layout.quoted ? "\"Notitie\"" : "Notitie";
    out.push_back({"csv shape: " + layout.profile + " records leaving out an empty last field", query, "export.csv",
                   layout.header + layout.delimiter + extra + "\n" + records});
    // (Without the header the file's own account column is not known: the
    // upload names the account.)
    out.push_back({"csv shape: " + layout.profile + " without its header",
                   (query.empty() ? "?" : query + "&") + "account_iban=NL20INGB0001234567", "export.csv", records});
  }
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& line_ends() {
  static const std::vector<std::pair<std::string, std::string>> ends = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"CR", "\r"}};
  return ends;
}

void add_line_ends(std::vector<StatementFile>& out) {
  for (const auto& [end_name, end] : line_ends()) {
    for (const auto& layout : layouts()) {
      out.push_back({"line ends: " + layout.profile + " " + end_name,
                     layout.profile == "csv" ? "" : "?format=" + layout.profile, "export.csv",
                     with_line_ends(export_of(layout), end)});
    }
    out.push_back({"line ends: mt940 " + end_name, "", "afschrift.txt", with_line_ends(kIngMt940, end)});
  }
  add_open_quotes(out);
  add_currencies(out);
  add_joined(out);
  add_csv_shapes(out);
}

std::vector<std::string> line_end_profiles() {
  std::vector<std::string> out;
  for (const auto& layout : layouts()) out.push_back(layout.profile);
  out.push_back("mt940");
  return out;
}

}  // namespace morvinta::bank_test
