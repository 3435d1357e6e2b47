// A line staged by a build that read the same bytes otherwise is known by
// its row whatever the reading: UTF-8 a build before read as Windows-1252
// (and the other way round), a CAMT.053 whose declaration a build before
// did not follow, a field whose line ends it joined otherwise. The rows are
// staged as those builds staged them: the description as they read it and
// the identity they gave the line. A row this build stages says which
// encoding its text was read from, so that a later build reading the bytes
// otherwise knows it too.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "bank_world_test.hpp"
#include "core/encoding.hpp"
#include "modules/bank/statement.hpp"

namespace morvinta::bank_test {
namespace {

std::string mt940_with(const std::vector<std::string>& fields) {
  std::string out = ":20:STMT\r\n:25:NL02RABO0123456789EUR\r\n:28C:00001\r\n:60F:C250301EUR1000,00\r\n";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out += ":61:250305D1,00NTRFREF" + std::to_string(i) + "\r\n:86:" + fields[i] + "\r\n";
  }
  return out + ":62F:C250331EUR" + std::to_string(1000 - fields.size()) + ",00\r\n";
}

// Every line on one day, of one amount: alike but for their text.
std::string bunq_with(const std::vector<std::string>& descriptions) {
  std::string out = "Datum,Omschrijving,Rentedatum,Naam,Tegenrekening,Bedrag,Balance\r\n";
  for (const auto& d : descriptions) out += "2025-03-05," + d + ",2025-03-05,Winkel,NL42RABO0114164838,-1.00,99.00\r\n";
  return out;
}

struct Upload {
  std::string query, filename, content;
};

// A line as this build reads it, with what its identity holds.
struct ReadLine {
  std::string date, amount, side, description, own, reference;
};

std::vector<ReadLine> read_lines(const Upload& u) {
  BankWorld scratch;
  const auto r = scratch.upload(u.query, u.filename, u.content);
  EXPECT_EQ(r.status, 200) << r.body.substr(0, 300);
  std::vector<ReadLine> out;
  if (r.status != 200) return out;
  const Json read = Json::parse(r.body);
  for (const auto& s : read["statements"]) {
    for (const auto& e : s["entries"]) {
      ReadLine line{e["date"], e["amount"], e["credit_debit"], e["description"], s["account_iban"], ""};
      if (e.contains("entry_id") && e["entry_id"].is_string()) {
        line.reference = e["entry_id"];
      } else if (e.contains("reference") && e["reference"].is_string()) {
        line.reference = e["reference"];
      }
      out.push_back(line);
    }
  }
  return out;
}

// The text of UTF-8 bytes read as Windows-1252, and of Windows-1252 bytes
// read as UTF-8 (valid UTF-8 as they stand).
std::string read_as_windows_1252(const std::string& utf8) { return core::cp1252_to_utf8(utf8); }
std::string read_as_utf8(const std::string& windows_1252_read) { return core::utf8_to_cp1252(windows_1252_read); }

std::string without_first_blank(std::string text) {
  if (const auto at = text.find(' '); at != std::string::npos) text.erase(at, 1);
  return text;
}

struct Case {
  const char* what;
  Upload upload;
  // The description the earlier build gave a line this build reads as given.
  std::function<std::string(const std::string&)> read_before;
  // The encoding the earlier build says it read it from (none: it did not say).
  std::optional<std::string> said;
  bool known;
  // The place among identical lines the earlier build gave each line.
  std::size_t occurrence = 0;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    const Upload utf8_csv{"?format=bunq", "bunq.csv",
                          bunq_with({"H\u00f4TEL DE LA PLACE", "Project \u0394 Bouw", "MAR\u00edA GARC\u00edA"})};
    const Upload utf8_mt940{"", "afschrift.sta", mt940_with({"H\u00f4TEL DE LA PLACE", "Project \u0394 Bouw"})};
    // Windows-1252 whose every byte pair happens to form UTF-8.
    const Upload pairs_csv{"?format=bunq", "bunq.csv",
                           bunq_with({core::utf8_to_cp1252("Lunch MEN\u00dc\u2019S"), core::utf8_to_cp1252("D\u00d6\u2013BV")})};
    const Upload latin_camt{"", "afschrift.xml", camt_declaring("ISO-8859-1", "Caf\u00e9")};
    // A character ISO-8859-1 lacks, written as a reference to it.
    const Upload referring_camt{"", "afschrift.xml", camt_declaring("ISO-8859-1", "Project &#916; Bouw")};
    // A quoted field keeps a tab, which is the same byte in either encoding.
    const Upload tab_csv{"?format=bunq", "bunq.csv", bunq_with({"\"H\u00f4TEL\tDE LA PLACE\""})};
    const auto same = [](const std::string& d) { return d; };
    return std::vector<Case>{
        {"UTF-8 CSV read as Windows-1252", utf8_csv, read_as_windows_1252, std::nullopt, true},
        {"UTF-8 MT940 read as Windows-1252", utf8_mt940, read_as_windows_1252, std::nullopt, true},
        {"UTF-8 CSV with a tab read as Windows-1252", tab_csv, read_as_windows_1252, std::nullopt, true},
        {"UTF-8 CSV with a tab read as Windows-1252, said so", tab_csv, read_as_windows_1252,
         std::string("windows-1252"), true},
        {"UTF-8 MT940 read as Windows-1252 and joined otherwise", utf8_mt940,
         [](const std::string& d) { return without_first_blank(read_as_windows_1252(d)); }, std::nullopt, true},
        {"Windows-1252 CSV read as such", pairs_csv, read_as_windows_1252, std::nullopt, true},
        {"CAMT.053 declared ISO-8859-1 read as UTF-8", latin_camt, read_as_utf8, std::nullopt, true},
        {"CAMT.053 with a character its encoding lacks, at another place", referring_camt, same,
         std::string("windows-1252"), true, 1},
        {"MT940 joined otherwise", utf8_mt940, without_first_blank, std::nullopt, true},
        {"as this build reads it", utf8_csv, same, std::string("UTF-8"), true},
        // A row that says what it read: its bytes are those of its text in
        // that encoding, not the other.
        {"read as Windows-1252, said so", pairs_csv, read_as_windows_1252, std::string("windows-1252"), true},
        {"read as Windows-1252, said UTF-8", pairs_csv, read_as_windows_1252, std::string("UTF-8"), false},
        {"UTF-8 read as Windows-1252, said so", utf8_mt940, read_as_windows_1252, std::string("windows-1252"), true},
        // Another line's text in the other encoding is that line's.
        {"a letter otherwise", utf8_mt940,
         [](const std::string& d) { return read_as_windows_1252(d) + "S"; }, std::nullopt, false},
    };
  }();
  return all;
}

TEST(StatementRereadings, ALineStagedFromTheSameBytesReadOtherwiseIsNotStagedAgain) {
  for (const auto& c : cases()) {
    const auto lines = read_lines(c.upload);
    ASSERT_FALSE(lines.empty()) << c.what;
    BankWorld w;
    for (const auto& line : lines) {
      w.stage_as_read(line.date, line.amount, line.side, c.read_before(line.description), line.own, line.reference,
                      c.occurrence, c.said);
    }
    const auto n = static_cast<std::int64_t>(lines.size());
    ASSERT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), n) << c.what;
    for (int round = 0; round < 2; ++round) {
      const auto r = w.upload(c.upload.query, c.upload.filename, c.upload.content);
      ASSERT_EQ(r.status, 200) << c.what << ": " << r.body.substr(0, 300);
      EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), c.known ? n : 2 * n) << c.what << ", round " << round;
    }
  }
}

// A seeded property of the staging identity: lines of random texts (Latin-1
// letters, signs, Greek, blanks; some texts twice), in a file of random
// encoding, staged by a build that read the same bytes in the other
// encoding where that reading exists, some of its blanks placed otherwise,
// are all known on upload: nothing is staged twice. A row of a text no line
// holds stays another line's.
TEST(StatementRereadings, RandomTextsStagedFromTheSameBytesAreKnown) {
  const std::vector<std::string> pieces = {"Koffie", "HOTEL", "caf", "\u00e9", "\u00f4", "\u00ed", "\u00dc",
                                           "\u00c9", "\u2019", "\u2013", "\u20ac", "\u0394", "\u03bb", " ", " ",
                                           "12", "S", "\u00e0", "\u00f0", "\u00ab"};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    std::vector<std::string> texts;
    const std::size_t lines = 2 + below(5);
    for (std::size_t i = 0; i < lines; ++i) {
      if (i > 0 && below(4) == 0) {
        texts.push_back(texts[below(i)]);  // an identical line
        continue;
      }
      std::string t = "Betaling";
      for (std::size_t k = 0, n = 2 + below(6); k < n; ++k) t += pieces[below(pieces.size())];
      while (t.ends_with(" ")) t.pop_back();
      texts.push_back(t);
    }
    // In Windows-1252 where it holds every text, else UTF-8.
    const bool single = below(2) == 0 && std::all_of(texts.begin(), texts.end(), [](const std::string& t) {
      return core::cp1252_to_utf8(core::utf8_to_cp1252(t)) == t;
    });
    std::vector<std::string> written = texts;
    if (single) {
      for (auto& t : written) t = core::utf8_to_cp1252(t);
    }
    const bool csv = below(2) == 0;
    const Upload upload = csv ? Upload{"?format=bunq", "bunq.csv", bunq_with(written)}
                              : Upload{"", "afschrift.sta", mt940_with(written)};
    const auto read = read_lines(upload);
    ASSERT_EQ(read.size(), lines) << "seed " << seed;
    // A file this build reads as UTF-8 a build before may have read as
    // Windows-1252, where each of its bytes is one; one this build reads as
    // Windows-1252 no build read as UTF-8, which it is not.
    const bool read_as_utf8 = core::judge_text_encoding(upload.content).encoding == core::TextEncoding::Utf8;
    const bool other_reading = read_as_utf8 && core::cp1252_to_utf8(upload.content).find("\uFFFD") == std::string::npos;
    const bool joined_otherwise = below(3) == 0;
    BankWorld w;
    for (std::size_t i = 0; i < read.size(); ++i) {
      const auto& line = read[i];
      std::string before = other_reading ? core::cp1252_to_utf8(line.description) : line.description;
      if (joined_otherwise) {
        if (const auto at = before.find(' '); at != std::string::npos) before.erase(at, 1);
      }
      // Identical lines take their places in order.
      std::size_t occurrence = 0;
      for (std::size_t k = 0; k < i; ++k) {
        if (read[k].description == line.description && read[k].reference == line.reference) ++occurrence;
      }
      w.stage_as_read(line.date, line.amount, line.side, before, line.own, line.reference, occurrence);
    }
    const std::int64_t staged = w.count("SELECT COUNT(*) FROM bank_staging_lines");
    ASSERT_EQ(w.upload(upload.query, upload.filename, upload.content).status, 200) << "seed " << seed;
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), staged) << "seed " << seed << ": " << upload.content;
    // A line of a text no row holds is staged beside them.
    std::vector<std::string> more = written;
    more.push_back(single ? core::utf8_to_cp1252("Nieuw \u00e9\u00e9n") : "Nieuw \u00e9\u00e9n");
    const Upload longer = csv ? Upload{"?format=bunq", "bunq.csv", bunq_with(more)}
                              : Upload{"", "afschrift.sta", mt940_with(more)};
    ASSERT_EQ(w.upload(longer.query, longer.filename, longer.content).status, 200) << "seed " << seed;
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), staged + 1) << "seed " << seed;
  }
}

// What this build stages says what its text was read from.
TEST(StatementRereadings, AStagedLineSaysWhatItsTextWasReadFrom) {
  struct Read {
    Upload upload;
    std::string encoding;
  };
  const Read reads[] = {
      {{"", "afschrift.sta", mt940_with({"H\u00f4TEL DE LA PLACE"})}, "UTF-8"},
      {{"", "afschrift.sta", mt940_with({core::utf8_to_cp1252("Caf\u00e9 M\u00fcller")})}, "windows-1252"},
      {{"?format=bunq", "bunq.csv", bunq_with({core::utf8_to_cp1252("Caf\u00e9 M\u00fcller")})}, "windows-1252"},
      {{"", "afschrift.xml", camt_declaring("ISO-8859-1", "Caf\xE9")}, "windows-1252"},
      {{"", "afschrift.xml", camt_declaring("UTF-8", "Caf\u00e9")}, "UTF-8"},
  };
  for (const auto& read : reads) {
    BankWorld w;
    ASSERT_EQ(w.upload(read.upload.query, read.upload.filename, read.upload.content).status, 200) << read.encoding;
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines"), 1) << read.upload.content;
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM bank_staging_lines WHERE text_encoding = '" + read.encoding + "'"), 1)
        << read.upload.content;
  }
}

}  // namespace
}  // namespace morvinta::bank_test
