// SWIFT MT940 statements: a tolerant line scanner that reads the tags it
// needs (:25:, :60x:, :61:, :62x:, :86: and the continuation lines) and
// passes over every other tag.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/iso_codes.hpp"
#include "core/text.hpp"
#include "modules/bank/mt940_fields.hpp"
#include "modules/bank/readers.hpp"

namespace morvinta::bank {

namespace {

using core::ApiError;
using mt940::InformationText;
using mt940::leading_account;
using mt940::read_counterparty_reference;

std::string with_points(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == ',') c = '.';
  }
  return out;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }


// A line of the text and where the next one begins. CR LF, LF and CR alone
// end a line alike: banks and the programs that save their files write
// each.
struct TextLine {
  std::string_view text;
  std::size_t next = 0;
};

TextLine line_at(std::string_view text, std::size_t start) {
  std::size_t end = start;
  while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
  std::size_t next = end;
  if (end < text.size()) next += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
  return {text.substr(start, end - start), next};
}

// The same for a text whose lines end in LF or CR LF, found at the speed of
// memchr (the reader's passes over a whole file).
TextLine lf_line_at(std::string_view text, std::size_t start) {
  const auto* lf = static_cast<const char*>(std::memchr(text.data() + start, '\n', text.size() - start));
  const std::size_t end = lf == nullptr ? text.size() : static_cast<std::size_t>(lf - text.data());
  std::string_view line = text.substr(start, end - start);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return {line, lf == nullptr ? end : end + 1};
}

// A file whose lines end in CR alone, or mixes it in, with LF for each.
std::optional<std::string> with_lf_line_ends(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool lone = false;
  for (const char* cr = text.data(); !lone;) {
    const std::size_t from = static_cast<std::size_t>(cr - text.data());
    cr = static_cast<const char*>(std::memchr(cr, '\r', text.size() - from));
    if (cr == nullptr) break;
    lone = cr + 1 == text.data() + text.size() || cr[1] != '\n';
    ++cr;
  }
  if (!lone) return std::nullopt;
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r' && (i + 1 == out.size() || out[i + 1] != '\n')) out[i] = '\n';
  }
  return out;
}

bool at_line_start(std::string_view text, std::size_t at) {
  return at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
}

// The line, counted from 1, that the byte at `at` stands on.
std::size_t line_number(std::string_view text, std::size_t at) {
  std::size_t line = 1;
  for (std::size_t start = 0; start < text.size(); ++line) {
    const std::size_t next = line_at(text, start).next;
    if (at < next) break;
    start = next;
  }
  return line;
}

// A balance: mark, YYMMDD, currency, amount. A "D" mark is a debit balance
// and so a negative amount. The currency is the statement's: three capital
// letters of ISO 4217, or the file is refused.
core::Decimal read_balance(std::string_view text, BankStatement& s) {
  if (text.size() < 10) throw ApiError::import_error(fmt::format("MT940 balance too short: {}", core::excerpt(text)));
  const std::string_view currency = text.substr(7, 3);
  if (!core::is_currency_code(currency)) {
    throw ApiError::import_error(fmt::format("Invalid currency '{}' in the balance {}: not an ISO 4217 currency code",
                                             core::excerpt(currency), core::excerpt(text)));
  }
  s.currency = std::string(currency);
  s.currency_given = true;
  const std::string amount_text = with_points(text.substr(10));
  core::Decimal amount;
  try {
    amount = core::Decimal::parse(amount_text);
  } catch (const std::exception& e) {
    throw ApiError::import_error(fmt::format("Invalid balance '{}': {}", core::excerpt(amount_text), e.what()));
  }
  return text.front() == 'D' || text.front() == 'd' ? -amount : amount;
}

BankEntry read_statement_line(std::string_view text, const OwnAccount& own) {
  if (text.size() <= 15) throw ApiError::import_error(fmt::format("MT940 :61: line too short: {}", core::excerpt(text)));
  // The value date: three two-digit pairs, nothing else.
  const std::string_view date_text = text.substr(0, 6);
  std::optional<core::Date> date;
  if (std::all_of(date_text.begin(), date_text.end(), is_digit)) {
    const int yy = (date_text[0] - '0') * 10 + (date_text[1] - '0');
    const unsigned mm = static_cast<unsigned>((date_text[2] - '0') * 10 + (date_text[3] - '0'));
    const unsigned dd = static_cast<unsigned>((date_text[4] - '0') * 10 + (date_text[5] - '0'));
    date = core::Date::from_ymd(2000 + yy, mm, dd);
  }
  if (!date) throw ApiError::import_error(fmt::format("Invalid date in :61:: {}", core::excerpt(date_text)));

  const std::string_view rest = text.substr(6);
  // Some banks (ABN AMRO among them) write the mark in lower case.
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  auto mark_at = [&](std::size_t pos) { return pos < rest.size() && (upper(rest[pos]) == 'C' || upper(rest[pos]) == 'D'); };
  std::size_t pos = 0;
  if (mark_at(4)) {
    pos = 4;
  } else if (mark_at(6)) {
    pos = 6;
  }
  BankEntry e;
  e.date = *date;
  std::string mark(rest.substr(pos, 2));
  for (char& c : mark) c = upper(c);
  // SWIFT reversal marks: RC reverses a credit (money goes out), RD a debit.
  if (mark.starts_with("RC")) {
    e.credit_debit = CreditDebit::Debit;
    pos += 2;
  } else if (mark.starts_with("RD")) {
    e.credit_debit = CreditDebit::Credit;
    pos += 2;
  } else if (mark.starts_with("C")) {
    e.credit_debit = CreditDebit::Credit;
    pos += 1;
  } else if (mark.starts_with("D")) {
    e.credit_debit = CreditDebit::Debit;
    pos += 1;
  } else {
    throw ApiError::import_error(fmt::format("No C/D indicator in :61:: {}", core::excerpt(text)));
  }
  std::size_t end = pos;
  while (end < rest.size() && !is_ascii_letter(rest[end])) ++end;
  const std::string amount_text = with_points(rest.substr(pos, end - pos));
  try {
    e.amount = core::Decimal::parse(amount_text);
  } catch (const std::exception& ex) {
    throw ApiError::import_error(fmt::format("Invalid amount '{}': {}", core::excerpt(amount_text), ex.what()));
  }
  const std::string_view tail = rest.substr(end);
  if (const auto slash = tail.find("//"); slash != std::string_view::npos) {
    const std::string_view after = tail.substr(slash + 2);
    e.reference = std::string(after.substr(0, after.find("//")));
  } else if (tail.size() > 4) {
    read_counterparty_reference(e, tail.substr(4), own);
  }
  return e;
}

// A subfield's value in a line: up to the next subfield ("/NAME/Shop
// BV/REMI/..").
std::optional<std::string> subfield_value(std::string_view line, std::size_t at) {
  std::string_view value = line.substr(at);
  value = value.substr(0, value.find('/'));
  std::string trimmed = core::trim_ascii(value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// A line after :61: that is no tag.
void continuation(BankEntry& e, std::string_view line, const OwnAccount& own) {
  if (line.starts_with("/NAME/")) {
    e.counterparty_name = subfield_value(line, 6);
  } else if (line.starts_with("/IBAN/")) {
    e.counterparty_iban = subfield_value(line, 6);
  } else if (line.starts_with("/REMI/")) {
    e.description = std::string(line.substr(6));
  } else if (const auto name = line.find("/NAME/"); name != std::string_view::npos) {
    e.counterparty_name = subfield_value(line, name + 6);
  } else if (const auto iban = line.find("/IBAN/"); iban != std::string_view::npos) {
    const std::string_view after = line.substr(iban + 6);
    e.counterparty_iban = std::string(after.substr(0, after.find('/')));
  } else if (const auto account = leading_account(line); account && account->second == line.size()) {
    // The counterparty's account alone (the SWIFT supplementary details, as
    // Rabobank writes them).
    if (!e.counterparty_iban) e.counterparty_iban = account->first;
  } else if (!e.counterparty_name && !line.starts_with("/") && !mt940::is_label(line, own)) {
    // (A label or the kind of payment, "Europese Incasso doorlopend", is
    // no name.)
    e.counterparty_name = std::string(line);
  }
}

// SWIFT writes a field in lines of at most 65 characters and cuts a long
// text wherever the line is full: such a line goes on in the next one
// without a break. A shorter line was ended on purpose: a space joins. Banks
// differ in whether the tag counts in the first line's 65 (ABN AMRO's SEPA
// export: 61 characters of text after ":86:") or not (Rabobank, ING), and
// some write their lines unwrapped, longer than SWIFT's (Triodos, ING's SEPA
// export): each file is read at the width its own lines show.
constexpr std::size_t kSwiftLineWidth = 65;
constexpr std::size_t kTagWidth = 4;  // ":86:"

// Characters, not bytes: a letter written in two bytes of UTF-8 fills one
// place of a line.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// How a file fills its :86: lines, read from the lines themselves.
struct LineWidths {
  std::size_t first = kSwiftLineWidth;  // characters of text after the tag that fill a tagged line
  std::size_t next = kSwiftLineWidth;   // characters that fill a line without a tag
  bool wrapped = true;                  // false: no line was cut, each ends where the bank ended it
};

// The ways of joining a field's lines: at the file's own widths, and as the
// two earlier versions of this reader did (whose staged lines must be known
// again): 65 bytes of text after the tag, and 65 bytes with the tag.
enum class Reading { FileWidths, BytesAfterTag, BytesWithTag };

bool begins_numbered_subfield(std::string_view line) {
  return line.size() >= 3 && (line[0] == '>' || line[0] == '?') && is_digit(line[1]) && is_digit(line[2]);
}

// The lines of a :86: field joined as they come.
struct InformationJoin {
  InformationText field;
  bool last_line_full = false;

  // The text after the tag of the field's first line.
  void begin(std::string_view value, bool full) {
    field = {};
    last_line_full = full;
    field.text = full ? std::string(value) : core::trim_ascii(value);
    field.unbroken = std::string(value);
    if (std::string line = core::trim_ascii(value); !line.empty()) field.lines.push_back(std::move(line));
  }
  // A line that goes on with the field; `full` whether it fills its line.
  void add(std::string_view raw_line, bool full) {
    std::string line = core::trim_ascii(raw_line);
    if (last_line_full) {
      field.text.append(raw_line);
    } else if (!line.empty()) {
      if (!field.text.empty()) {
        field.breaks.push_back(field.text.size());
        field.text.push_back(' ');
      }
      field.text.append(line);
    }
    // Numbered subfields mark where each begins: a line break before a
    // mark, or in a full line, is no space in the text.
    std::string_view rest = raw_line;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (begins_numbered_subfield(rest)) {
      field.unbroken.append(rest);
    } else if (last_line_full) {
      field.unbroken.append(raw_line);
    } else if (!line.empty()) {
      field.unbroken.push_back(' ');
      field.unbroken.append(line);
    }
    if (!line.empty()) field.lines.push_back(std::move(line));
    last_line_full = full;
  }
};

// The lines of a :86: field, read as one when the next tag ends it. The
// lines are views of the file's text.
struct InformationField {
  struct Line {
    std::string_view text;  // of a tagged line, the text after its tag
    bool tagged = false;
  };
  std::vector<Line> lines;
  bool open = false;
  bool of_statement = false;  // after the closing balance: not about the last line

  // `tagged_line` begins with the ":86:" tag.
  void begin(std::string_view tagged_line) {
    open = true;
    lines.clear();
    lines.push_back({tagged_line.substr(kTagWidth), true});
  }
  // A further ":86:" tag of the same line (Rabobank wrote one per line).
  void add_tagged(std::string_view tagged_line) { lines.push_back({tagged_line.substr(kTagWidth), true}); }
  void add(std::string_view raw_line) { lines.push_back({raw_line, false}); }

  static bool is_full(const Line& line, const LineWidths& widths, Reading reading) {
    switch (reading) {
      case Reading::FileWidths: {
        // (A line of fewer bytes than the width has fewer characters too.)
        const std::size_t width = line.tagged ? widths.first : widths.next;
        return widths.wrapped && line.text.size() >= width && characters(line.text) == width;
      }
      case Reading::BytesAfterTag:
        return line.text.size() == kSwiftLineWidth;
      case Reading::BytesWithTag:
        return line.text.size() + (line.tagged ? kTagWidth : 0) == kSwiftLineWidth;
    }
    return false;
  }

  InformationText joined(const LineWidths& widths, Reading reading) const {
    InformationJoin join;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const bool full = is_full(lines[i], widths, reading);
      if (i == 0) {
        join.begin(lines[i].text, full);
        continue;
      }
      if (lines[i].tagged) join.last_line_full = false;
      join.add(lines[i].text, full);
    }
    return std::move(join.field);
  }

  // Whether a line of the field has a length at which the readings can
  // differ (61 or 65 characters or bytes).
  bool read_otherwise() const {
    return std::any_of(lines.begin(), lines.end(), [](const Line& l) {
      const std::size_t bytes = l.text.size();
      if (bytes < kSwiftLineWidth - kTagWidth) return false;
      const std::size_t chars = characters(l.text);
      for (const std::size_t n : {bytes, chars}) {
        if (n == kSwiftLineWidth || n + kTagWidth == kSwiftLineWidth) return true;
      }
      return false;
    });
  }

  // Fills the counterparty, the description and the reference of `e` from
  // the field. Where an earlier version of this reader read the field
  // otherwise, the description and the reference it gave are kept as former
  // ones, so that a line it staged is known again.
  void read_into(BankEntry& e, const OwnAccount& own, const LineWidths& widths) const {
    const InformationText now = joined(widths, Reading::FileWidths);
    if (!read_otherwise()) {
      mt940::read_information(e, now, own);
      return;
    }
    const BankEntry start = e;
    mt940::read_information(e, now, own);
    for (const Reading reading : {Reading::BytesAfterTag, Reading::BytesWithTag}) {
      const InformationText then = joined(widths, reading);
      if (then.text == now.text && then.unbroken == now.unbroken) continue;
      BankEntry before = start;
      mt940::read_information(before, then, own);
      for (auto& description : before.former_descriptions) remember(e.former_descriptions, std::move(description));
      if (before.description != e.description) remember(e.former_descriptions, std::move(before.description));
      if (before.reference != e.reference) remember(e.former_references, std::move(before.reference));
    }
  }

  template <class T>
  static void remember(std::vector<T>& formers, T value) {
    if (std::find(formers.begin(), formers.end(), value) == formers.end()) formers.push_back(std::move(value));
  }
};

bool is_tag86(std::string_view l) { return l.size() >= 4 && l[0] == ':' && l[1] == '8' && l[2] == '6' && l[3] == ':'; }

// The widths a file's :86: lines show. A tagged line longer than SWIFT's
// 65 characters of text, or a longer line that the field goes on after,
// means the file does not wrap its lines. A tagged line of 62 to 65
// characters of text means the tag is not counted; tagged lines of exactly
// 61 that go on in a next line, more than one and none longer, mean it is
// (61 and the tag make 65). Otherwise the tag is not counted, as most banks
// write.
LineWidths measure_widths(std::string_view file) {
  LineWidths widths;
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
      if (previous_tagged && previous == kSwiftLineWidth - kTagWidth) ++tagged_61_going_on;
    }
    in_field = true;
    previous_tagged = tagged;
    const std::string_view text = tagged ? l.substr(kTagWidth) : raw;
    previous = text.size() < kSwiftLineWidth - kTagWidth ? text.size() : characters(text);
    if (tagged && previous > kSwiftLineWidth) widths.wrapped = false;
    if (tagged && previous > kSwiftLineWidth - kTagWidth && previous <= kSwiftLineWidth) tagged_longer = true;
  }
  if (!tagged_longer && tagged_61_going_on >= 2) widths.first = kSwiftLineWidth - kTagWidth;
  return widths;
}

struct BlockHead {
  std::string account;
};

// The account of a block: its last ":25:" line, read ahead so that every
// line is handed on with it.
BlockHead block_head(std::string_view block) {
  BlockHead head;
  for (std::size_t start = 0; start < block.size();) {
    const TextLine at = lf_line_at(block, start);
    const std::string line = core::trim_ascii(at.text);
    start = at.next;
    if (line.starts_with("-}")) break;
    if (line.starts_with(":25:")) {
      const std::string_view value = std::string_view(line).substr(4);
      const auto eur = value.find("EUR");
      head.account = core::trim_ascii(eur == std::string_view::npos ? value : value.substr(0, eur));
    }
  }
  return head;
}

// Whether a line begins with a tag: the test of every line of a block, kept
// inline (starts_with with a C string is a call of strlen and memcmp where
// the compiler does not inline it).
template <std::size_t N>
[[gnu::always_inline]] inline bool begins_with(std::string_view text, const char (&tag)[N]) {
  return text.size() >= N - 1 && std::char_traits<char>::compare(text.data(), tag, N - 1) == 0;
}

std::optional<BankStatement> read_block(std::string_view block, const std::optional<std::string>& bank,
                                       const LineWidths& widths, std::size_t run, StatementSink& sink) {
  const BlockHead head = block_head(block);
  BankStatement s;
  s.account_iban = head.account;
  const OwnAccount own(head.account, bank);
  std::optional<BankEntry> pending;
  InformationField information;
  std::size_t lines = 0;
  bool closed = false;  // the closing balance was read
  const auto close_information = [&] {
    if (!information.open) return;
    information.open = false;
    if (pending && !information.of_statement) {
      information.read_into(*pending, own, widths);
    }
  };
  const auto hand_on = [&] {
    close_information();
    if (!pending) return;
    // Whatever form named it, the statement's own account is no
    // counterparty (nor is the bank's code beside it).
    if (pending->counterparty_iban && own.names(*pending->counterparty_iban)) {
      pending->counterparty_iban.reset();
      pending->counterparty_bic.reset();
    }
    if (lines == 0) s.from_date = pending->date;
    s.to_date = pending->date;
    ++lines;
    sink.line(run, own, std::move(*pending));
    pending.reset();
  };
  for (std::size_t start = 0; start < block.size();) {
    const TextLine at = lf_line_at(block, start);
    const std::string_view raw = at.text;
    const std::string line = core::trim_ascii(raw);
    start = at.next;
    // Empty lines and the envelope's closing "-}" carry nothing.
    if (line.empty()) continue;
    // The end of the text block; a trailer ({5:...}) may follow on the line.
    if (begins_with(line, "-}")) break;
    const std::string_view l = line;
    // Every line up to the next tag belongs to the :86: field, and so does
    // a :86: tag that follows it directly.
    if (information.open && !begins_with(l, ":")) {
      information.add(raw);
      continue;
    }
    if (information.open && begins_with(l, ":86:")) {
      information.add_tagged(raw.substr(raw.find(":86:")));
      continue;
    }
    close_information();
    if (begins_with(l, ":25:")) {
      continue;  // read ahead by block_head
    } else if (begins_with(l, ":60F:") || begins_with(l, ":60M:")) {
      s.opening_balance = read_balance(l.substr(5), s);
      s.opening_balance_given = true;
    } else if (begins_with(l, ":62F:") || begins_with(l, ":62M:")) {
      s.closing_balance = read_balance(l.substr(5), s);
      s.closing_balance_given = true;
      closed = true;
    } else if (begins_with(l, ":61:")) {
      hand_on();
      pending = read_statement_line(l.substr(4), own);
      closed = false;
    } else if (begins_with(l, ":86:")) {
      // A :86: after the closing balance tells about the statement (a bank's
      // totals, "/SUM/..."), not about its last line.
      if (pending) {
        information.begin(raw.substr(raw.find(":86:")));
        information.of_statement = closed;
      }
    } else if (begins_with(l, ":") || !pending || closed) {
      // After the closing balance a line is about no statement line (an
      // envelope's "-", the next message's bank header).
      continue;
    } else {
      continuation(*pending, l, own);
    }
  }
  hand_on();
  if (head.account.empty() && lines == 0) return std::nullopt;
  return s;
}

// The bank whose statement it is, as the header before a message names it:
// the SWIFT envelope's sender ("{1:F01ABNANL2AXXXX..."), ING's
// "0000 01INGBNL2AXXXX00001", or a line holding the bank's BIC before "940"
// or ":20:" (ABN AMRO). Read once over the file, up to each block in turn.
struct HeaderBank {
  std::optional<std::string> code;
  std::size_t done = 0;
  std::string previous_bic;  // a BIC line waiting for what follows it

  void read_up_to(std::string_view text, std::size_t end) {
    const std::string_view before = text.substr(0, std::min(end, text.size()));
    while (done < before.size()) {
      const TextLine at = lf_line_at(before, done);
      done = at.next;
      line_read(core::trim_ascii(at.text));
    }
  }

  void line_read(std::string_view line) {
    if (line.empty()) return;
    if (!previous_bic.empty() && (line == "940" || line == ":940:" || line.starts_with(":20:") ||
                                  line.starts_with("940 ") || bank_of_bic(line))) {
      code = bank_of_bic(previous_bic);
    }
    previous_bic.clear();
    if (const auto at = line.find("{1:F01"); at != std::string_view::npos) {
      if (auto bank = bank_of_bic(line.substr(at + 6, std::min<std::size_t>(8, line.size() - at - 6)))) code = bank;
    } else if (line.starts_with("0000 01") && line.size() >= 15) {
      if (auto bank = bank_of_bic(line.substr(7, 8))) code = bank;
    } else if (bank_of_bic(line)) {
      previous_bic = std::string(line);
    }
  }
};

// Blocks: the "{4:" envelopes when there are any, else each message begun
// by its ":20:" transaction reference, so that statements never merge.
std::vector<std::string_view> split_blocks(std::string_view text) {
  std::vector<std::string_view> blocks;
  if (text.find("{4:") != std::string_view::npos) {
    std::size_t at = text.find("{4:");
    while (at != std::string_view::npos) {
      const std::size_t next = text.find("{4:", at + 3);
      std::string_view piece = text.substr(at + 3, next == std::string_view::npos ? std::string_view::npos : next - at - 3);
      while (true) {
        const auto last = piece.find_last_not_of(" \t\r\n");
        // (An empty piece keeps its place in the text: the header before
        // it is read up to there.)
        piece = piece.substr(0, last == std::string_view::npos ? 0 : last + 1);
        if (piece.ends_with("-}")) {
          piece.remove_suffix(2);
        } else if (piece.ends_with("}")) {
          piece.remove_suffix(1);
        } else {
          break;
        }
      }
      blocks.push_back(piece);
      at = next;
    }
    return blocks;
  }
  std::size_t begin = 0;
  std::size_t search = 0;
  while (true) {
    std::size_t tag = text.find(":20:", search);
    // Only a ":20:" at the start of a line begins a message.
    while (tag != std::string_view::npos && !at_line_start(text, tag)) tag = text.find(":20:", tag + 1);
    if (tag == std::string_view::npos) break;
    if (tag > begin) blocks.push_back(text.substr(begin, tag - begin));
    begin = tag;
    search = tag + 4;
  }
  blocks.push_back(text.substr(begin));
  return blocks;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Whether a statement file begins here: blank lines and the bank's header
// lines ("0000 01INGBNL2AXXXX00001", "940", ":940:", its BIC), then a
// message (":20:") or a SWIFT envelope.
bool begins_statement_file(std::string_view text) {
  for (std::size_t start = 0, seen = 0; start < text.size() && seen < 8;) {
    const TextLine at = line_at(text, start);
    start = at.next;
    const std::string line = core::trim_ascii(at.text);
    if (line.empty()) continue;
    ++seen;
    if (line.starts_with("{1:") || line.starts_with("{4:") || line.starts_with(":20:")) return true;
    const bool header = line.starts_with("0000 ") || line == "940" || line.starts_with("940 ") || line == ":940:" ||
                        bank_of_bic(line).has_value();
    if (!header) return false;
  }
  return false;
}

// Where the next byte-order mark stands, from `from` on.
std::size_t find_mark(std::string_view text, std::size_t from) {
  // (memchr for its first byte: string_view::find compares byte by byte.)
  while (from < text.size()) {
    const auto* first =
        static_cast<const char*>(std::memchr(text.data() + from, kByteOrderMark.front(), text.size() - from));
    if (first == nullptr) break;
    const auto at = static_cast<std::size_t>(first - text.data());
    if (text.substr(at).starts_with(kByteOrderMark)) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

// The files a text holds: files joined one after the other (a download of
// several exports, the parts of an upload), each after its own byte-order
// mark, which ends the line before it. A mark where no file begins hides
// what its line is: the text is refused rather than that line read as some
// other or passed over.
std::vector<std::string_view> joined_files(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string_view> files;
  std::size_t begin = 0;
  for (auto at = find_mark(text, 0); at != std::string_view::npos; at = find_mark(text, begin)) {
    const std::string_view after = text.substr(at + kByteOrderMark.size());
    if (!begins_statement_file(after)) {
      const TextLine rest = line_at(after, 0);
      throw ApiError::import_error(
          fmt::format("MT940 parse error: a byte-order mark inside the file on line {}, where no statement file "
                      "begins: {}",
                      line_number(text, at), core::excerpt(rest.text)));
    }
    files.push_back(text.substr(begin, at - begin));
    begin = at + kByteOrderMark.size();
  }
  files.push_back(text.substr(begin));
  return files;
}

}  // namespace

StatementHeads read_mt940_statement(std::string_view text, StatementSink& sink) {
  const auto lf_text = with_lf_line_ends(text);
  if (lf_text) text = *lf_text;
  StatementHeads out;
  out.file.source_format = SourceFormat::Mt940;
  std::size_t run = 0;
  for (const auto file : joined_files(text)) {
    HeaderBank bank;
    const LineWidths widths = measure_widths(file);
    for (const auto block : split_blocks(file)) {
      bank.read_up_to(file, static_cast<std::size_t>(block.data() - file.data()));
      auto s = read_block(block, bank.code, widths, run, sink);
      if (!s) continue;
      const bool has_lines = s->from_date.has_value();
      out.file.statements.push_back(std::move(*s));
      out.runs.push_back(has_lines ? std::optional<std::size_t>(run) : std::nullopt);
      if (has_lines) ++run;
    }
  }
  // Text without an account or a statement line is no statement: refused
  // rather than read as an empty file that would look like a month
  // without payments.
  if (out.file.statements.empty()) {
    throw ApiError::import_error("MT940 parse error: the file holds no statement (no :25: account and no :61: line)");
  }
  return out;
}

BankStatementFile parse_mt940_statement(std::string_view text) {
  CollectingSink sink;
  auto heads = read_mt940_statement(text, sink);
  return sink.finish(std::move(heads));
}

namespace {

bool has_line_starting(std::string_view content, std::string_view tag) {
  for (auto at = content.find(tag); at != std::string_view::npos; at = content.find(tag, at + 1)) {
    if (at_line_start(content, at)) return true;
  }
  return false;
}

}  // namespace

bool looks_like_mt940(std::string_view content) {
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  // The first lines: blank ones and bank header lines may stand before the
  // first tag; a line that reads as CSV ends the search.
  std::size_t start = 0;
  for (int seen = 0; seen < 8 && start < content.size();) {
    const TextLine at = line_at(content, start);
    const std::string line = core::trim_ascii(at.text);
    start = at.next;
    if (line.empty()) continue;
    ++seen;
    if (line.starts_with("{1:") || line.starts_with("{4:") || line.starts_with(":20:")) return true;
    if (line.find_first_of(",;\t\"") != std::string::npos) break;
  }
  // Text before the statement (a bank's published example opens with its
  // change history): the tags of a statement, each at the start of a line,
  // which no CSV export has.
  return has_line_starting(content, ":20:") && has_line_starting(content, ":25:") &&
         (has_line_starting(content, ":60F:") || has_line_starting(content, ":60M:"));
}

}  // namespace morvinta::bank
