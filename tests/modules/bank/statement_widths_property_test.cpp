// A seeded property of the MT940 reader: whatever a :86: field holds
// (names, IBANs, BICs, references, letters of two and three bytes) and
// however a bank wrote it (cut at 65 characters with the tag counted, as
// ABN AMRO does, or after it, as Rabobank and ING do; a blank after every
// line, as ING's own export; unwrapped, lines ended where the bank ended
// them; a line the bank left longer; one field in a file or many; exports
// of other widths joined in one file, in a SWIFT envelope or not), in UTF-8
// or Windows-1252, it reads back as written. The width rule of the earlier
// build (one width per file from a count of its lines) and widths counted
// in bytes must each fail it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/encoding.hpp"
#include "core/text.hpp"
#include "modules/bank/mt940_widths.hpp"
#include "modules/bank/readers.hpp"
#include "statement_files_shapes_test.hpp"

namespace morvinta::bank_test {
namespace {

using bank::Mt940Widths;

struct Written {
  std::string name, iban, bic, text, reference;
};

enum class WidthLayout { AbnAmroWithTag, RabobankAfterTag, IngWithBlanks, IngUnwrapped };

class Writer {
 public:
  explicit Writer(unsigned seed) : rng_(seed) {}

  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  std::string word() {
    static const char* const words[] = {
        "Jansen", "de", "Vries", "Bakkerij", "Caf\u00e9", "M\u00fcller", "Zo\u00eb", "Ren\u00e9", "O\u2019Brien",
        "Fran\u00e7ois", "Stra\u00dfe", "S\u00f8rensen", "Kinderopvang", "Installatie", "Noord", "BV", "V.O.F.",
        "Ke\u00efzer", "Bj\u00f6rk", "Jos\u00e9\u2013Maria", "Energie", "Certified", "Accountants", "en", "van",
        "Koffiebranderij", "Noorderland", "Verbouwing", "\u00e0", "Dorpsstraat",
    };
    return words[below(std::size(words))];
  }
  std::string words(std::size_t min, std::size_t max) {
    std::string out;
    const std::size_t n = min + below(max - min + 1);
    for (std::size_t i = 0; i < n; ++i) out += (i ? " " : "") + word();
    return out;
  }
  std::string digits(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>('0' + below(10)));
    return out;
  }
  std::string reference() {
    switch (below(3)) {
      case 0:
        return digits(6) + "-" + digits(9);
      case 1:
        return "E2E-2025" + digits(4) + "-" + digits(18);
      default:
        return "F2025-" + digits(3 + below(10));
    }
  }
  Written content() {
    static const char* const banks[] = {"ABNA", "RABO", "INGB", "TRIO", "KNAB", "SNSB"};
    const std::string bank = banks[below(std::size(banks))];
    Written w;
    w.name = words(1, 4);
    w.iban = "NL" + digits(2) + bank + digits(10);
    w.bic = bank + "NL2" + (bank == "RABO" ? "U" : "A");
    w.text = "Factuur " + digits(4);
    if (chance(0.8)) w.text += " " + words(1, 8);
    if (chance(0.3)) w.text += " \u20ac " + digits(2) + ",50";
    w.reference = reference();
    return w;
  }

  // The field's text as the layout's bank forms it.
  static std::string form(WidthLayout layout, const Written& w) {
    if (layout == WidthLayout::AbnAmroWithTag) {
      return "/TRTP/SEPA OVERBOEKING/IBAN/" + w.iban + "/BIC/" + w.bic + "/NAME/" + w.name + "/REMI/" + w.text +
             "/EREF/" + w.reference;
    }
    return "/EREF/" + w.reference + "//CNTP/" + w.iban + "/" + w.bic + "/" + w.name + "///REMI/USTD//" + w.text + "/";
  }

  // The :86: field as the layout writes it.
  std::string field(WidthLayout layout, const std::string& text) {
    switch (layout) {
      case WidthLayout::AbnAmroWithTag:
        return wrapped(text, 61, "");
      case WidthLayout::RabobankAfterTag:
        return wrapped(text, 65, "");
      case WidthLayout::IngWithBlanks:
        return wrapped(text, 65, " ");
      case WidthLayout::IngUnwrapped:
        break;
    }
    // Lines ended at a blank of the remittance text (which the line end
    // takes), the first longer than SWIFT's 65 characters.
    std::vector<std::string> lines;
    std::size_t begin = 0;
    std::size_t least = 66;
    for (const std::size_t blank : blanks_after(text, text.find("/REMI/"))) {
      if (core::utf8_length(std::string_view(text).substr(begin, blank - begin)) < least || chance(0.5)) continue;
      lines.push_back(text.substr(begin, blank - begin));
      begin = blank + 1;
      least = 10;
    }
    lines.push_back(text.substr(begin));
    return field86(lines);
  }

 private:
  static std::vector<std::size_t> blanks_after(const std::string& text, std::size_t from) {
    std::vector<std::size_t> out;
    for (std::size_t at = text.find(' ', from); at != std::string::npos; at = text.find(' ', at + 1)) {
      if (at + 1 < text.size()) out.push_back(at);
    }
    return out;
  }

  // Cut at `first` characters of text, then 65; now and then a line the
  // bank left longer (66 to 72 characters), ended at a blank of the
  // remittance text (Rabobank's line of 68).
  std::string wrapped(const std::string& text, std::size_t first, const std::string& after_each) {
    std::vector<std::string> lines = cut_characters(text, first, 65);
    if (lines.size() > 2 && chance(0.3)) {
      const std::size_t begin = lines[0].size();
      for (const std::size_t blank : blanks_after(text, std::max(begin, text.find("/REMI/")))) {
        const std::size_t length = core::utf8_length(std::string_view(text).substr(begin, blank - begin));
        if (length < 66 || length > 72) continue;
        std::vector<std::string> out{lines[0], text.substr(begin, blank - begin)};
        for (auto& l : cut_characters(text.substr(blank + 1), 65, 65)) out.push_back(l);
        lines = std::move(out);
        break;
      }
    }
    return field86(lines, after_each);
  }

  std::mt19937 rng_;
};

struct Export {
  WidthLayout layout;
  std::string text;
  std::vector<std::vector<Written>> statements;
};

// One bank's export: one or two statements of one to four lines.
Export write_export(Writer& w, WidthLayout layout, std::size_t number) {
  static const char* const banks[] = {"ABNA", "RABO", "INGB", "INGB"};
  const std::string bank = banks[static_cast<int>(layout)];
  const std::string account =
      "NL" + std::to_string(10 + number % 90) + bank + std::to_string(1000000000 + number * 7919 % 1000000000);
  Export out{layout, "", {}};
  if (layout == WidthLayout::AbnAmroWithTag) out.text += "ABNANL2A\r\n940\r\nABNANL2A\r\n";
  if (layout == WidthLayout::IngWithBlanks || layout == WidthLayout::IngUnwrapped) out.text += "0000 01INGBNL2AXXXX00001\r\n940 00\r\n";
  const std::size_t statements = 1 + w.below(2);
  for (std::size_t s = 0; s < statements; ++s) {
    out.text += ":20:" + std::to_string(number) + "-" + std::to_string(s) + "\r\n:25:" + account +
                "\r\n:28C:1\r\n:60F:C250301EUR1000,00\r\n";
    std::vector<Written> lines;
    const std::size_t n = 1 + w.below(4);
    for (std::size_t i = 0; i < n; ++i) {
      const Written content = w.content();
      out.text += ":61:25030" + std::to_string(1 + i) + "D10,00NTRFNONREF\r\n" +
                  w.field(layout, Writer::form(layout, content));
      lines.push_back(content);
    }
    out.text += ":62F:C250331EUR1000,00\r\n-\r\n";
    out.statements.push_back(std::move(lines));
  }
  return out;
}

struct File {
  std::string utf8;
  std::vector<std::vector<Written>> statements;
};

File write_file(unsigned seed) {
  Writer w(seed);
  File file;
  const std::size_t exports = 1 + w.below(3);
  for (std::size_t i = 0; i < exports; ++i) {
    Export e = write_export(w, static_cast<WidthLayout>(w.below(4)), seed * 10 + i);
    // Now and then in a SWIFT envelope, joined with the others as it is.
    if (w.chance(0.3)) {
      e.text = "{1:F01" + std::string(e.layout == WidthLayout::AbnAmroWithTag ? "ABNANL2A" : "INGBNL2A") +
               "XXXX0000000000}{2:O940}{4:\r\n" + e.text.substr(e.text.find(":20:")) + "}{5:}" +
               (w.chance(0.5) ? "\r\n" : "");
      e.text.replace(e.text.rfind("-\r\n}"), 4, "-}");
    }
    file.utf8 += e.text;
    for (auto& s : e.statements) file.statements.push_back(std::move(s));
  }
  return file;
}

// The file in Windows-1252 (its line ends kept).
std::string in_windows_1252(const std::string& utf8) {
  std::string out;
  std::size_t begin = 0;
  for (std::size_t at = utf8.find_first_of("\r\n"); at != std::string::npos; at = utf8.find_first_of("\r\n", begin)) {
    out += core::utf8_to_cp1252(utf8.substr(begin, at - begin)) + utf8[at];
    begin = at + 1;
  }
  return out + core::utf8_to_cp1252(utf8.substr(begin));
}

// The upload's reading of a file's bytes: UTF-8, or Windows-1252.
std::string as_uploaded(const std::string& bytes) {
  std::string decoded;
  return std::string(bank::statement_file_text(bytes, decoded));
}

// What differs between the file as written and as read; empty when nothing.
std::string difference(const File& file, const std::string& bytes, const Mt940Widths& rule) {
  bank::BankStatementFile read;
  try {
    read = bank::parse_mt940_statement(as_uploaded(bytes), rule);
  } catch (const std::exception& e) {
    return std::string("refused: ") + e.what();
  }
  if (read.statements.size() != file.statements.size()) {
    return "statements " + std::to_string(read.statements.size()) + " of " + std::to_string(file.statements.size());
  }
  for (std::size_t s = 0; s < file.statements.size(); ++s) {
    const auto& entries = read.statements[s].entries;
    if (entries.size() != file.statements[s].size()) return "lines of statement " + std::to_string(s);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Written& x = file.statements[s][i];
      const auto& e = entries[i];
      const auto shown = [](const std::optional<std::string>& v) { return v.value_or("(none)"); };
      if (shown(e.counterparty_name) != x.name || shown(e.counterparty_iban) != x.iban ||
          shown(e.counterparty_bic) != x.bic || e.description != x.text || shown(e.reference) != x.reference) {
        return "statement " + std::to_string(s) + " line " + std::to_string(i) + ": read '" +
               shown(e.counterparty_name) + "' " + shown(e.counterparty_iban) + " " + shown(e.counterparty_bic) +
               " '" + e.description + "' " + shown(e.reference) + "; written '" + x.name + "' " + x.iban + " " + x.bic +
               " '" + x.text + "' " + x.reference;
      }
    }
  }
  return {};
}

constexpr unsigned kSeeds = 300;

// The seeds whose file does not read back as written, in UTF-8 and in
// Windows-1252; the first difference of each kind shown.
std::size_t failing_seeds(const Mt940Widths& rule, std::string& first) {
  std::size_t failing = 0;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    const File file = write_file(seed);
    for (const std::string& bytes : {file.utf8, in_windows_1252(file.utf8)}) {
      const std::string d = difference(file, bytes, rule);
      if (d.empty()) continue;
      ++failing;
      if (first.empty()) first = "seed " + std::to_string(seed) + ": " + d;
      break;
    }
  }
  return failing;
}

TEST(StatementWidthsProperty, EveryFieldReadsBackAsWritten) {
  std::string first;
  EXPECT_EQ(failing_seeds(Mt940Widths{}, first), 0u) << first;
}

// ING's field of subfields cut at a width of its own (50 to 80 characters,
// the tag counted or not), standing whole in two or three statements of
// one export beside fields of one line within the width, as ING's
// messages repeat a standing order: it reads back as written wherever
// each cut falls inside a value, no blank or slash beside it.
TEST(StatementWidthsProperty, AFieldOfSubfieldsRepeatedInStatementsReadsBackAtItsWidth) {
  std::size_t tried = 0;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    Writer w(seed);
    const std::size_t width = 50 + w.below(31);
    const bool tag_counted = w.chance(0.5);
    Written repeated = w.content();
    const std::string text = Writer::form(WidthLayout::IngWithBlanks, repeated);
    const std::vector<std::string> lines = cut_characters(text, tag_counted ? width - 4 : width, width);
    const bool inside_values = std::all_of(lines.begin(), lines.end() - 1, [](const std::string& l) {
      return !l.ends_with('/') && !l.ends_with(' ');
    }) && std::all_of(lines.begin() + 1, lines.end(), [](const std::string& l) {
      return !l.starts_with('/') && !l.starts_with(' ');
    });
    if (lines.size() < 2 || !inside_values) continue;
    ++tried;
    File file;
    const std::size_t statements = 2 + w.below(2);
    for (std::size_t s = 0; s < statements; ++s) {
      const std::string n = std::to_string(s + 1);
      file.utf8 += "{1:F01INGBNL2AXXXX0000000000}{2:O9401200250305INGBNL2AXXXX00000000002503051200N}{4:\r\n:20:P" + n +
                   "\r\n:25:NL20INGB0001234567EUR\r\n:28C:0000" + n + "\r\n:60F:C25030" + n + "EUR1000,00\r\n";
      std::vector<Written> entries;
      for (std::size_t i = w.below(3); i > 0; --i) {
        Written one{w.word(), "NL" + w.digits(2) + "RABO" + w.digits(10), "RABONL2U", "Factuur " + w.digits(4),
                    "F" + w.digits(4)};
        const std::string field = Writer::form(WidthLayout::IngWithBlanks, one);
        if (core::utf8_length(field) + (tag_counted ? 4 : 0) > width) continue;
        file.utf8 += ":61:25030" + n + "D10,00NTRFNONREF\r\n" + field86({field});
        entries.push_back(one);
      }
      file.utf8 += ":61:25030" + n + "D10,00NTRFNONREF\r\n" + field86(lines) + ":62F:C25030" + n + "EUR1000,00\r\n-}\r\n";
      entries.push_back(repeated);
      file.statements.push_back(std::move(entries));
    }
    EXPECT_EQ(difference(file, file.utf8, Mt940Widths{}), "")
        << "seed " << seed << ", width " << width << (tag_counted ? " with the tag" : "") << "\n" << file.utf8;
  }
  EXPECT_GT(tried, kSeeds / 4);
}

// The controls: one width for the whole file from a count of its lines,
// and widths in bytes, each read some files otherwise than written.
TEST(StatementWidthsProperty, TheEarlierRuleAndByteWidthsFailIt) {
  std::string first;
  EXPECT_GT(failing_seeds(Mt940Widths{Mt940Widths::Rule::PerFileByCount, false}, first), kSeeds / 20) << first;
  first.clear();
  EXPECT_GT(failing_seeds(Mt940Widths{Mt940Widths::Rule::PerField, true}, first), kSeeds / 20) << first;
}

}  // namespace
}  // namespace morvinta::bank_test
