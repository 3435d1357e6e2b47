// SWIFT MT940 statements: a tolerant line scanner that reads the tags it
// needs (:25:, :60x:, :61:, :62x:, :86: and the continuation lines) and
// passes over every other tag.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/iso_codes.hpp"
#include "core/text.hpp"
#include "modules/bank/mt940_fields.hpp"
#include "modules/bank/mt940_information.hpp"
#include "modules/bank/mt940_widths.hpp"
#include "modules/bank/readers.hpp"

namespace morvinta::bank {

namespace {

using core::ApiError;
using mt940::InformationField;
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

// core::trim_ascii without the copy: the reader trims every line of a file.
std::string_view trimmed(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}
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

struct BlockHead {
  std::string account;
};

// The account of a block: its last ":25:" line, read ahead so that every
// line is handed on with it.
BlockHead block_head(std::string_view block) {
  BlockHead head;
  for (std::size_t start = 0; start < block.size();) {
    const TextLine at = lf_line_at(block, start);
    const std::string_view line = trimmed(at.text);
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

// REQUIRES: `head` is block_head(block).
std::optional<BankStatement> read_block(std::string_view block, const BlockHead& head,
                                       const std::optional<std::string>& bank, const mt940::FieldContext& widths,
                                       std::size_t run, StatementSink& sink) {
  BankStatement s;
  s.account_iban = head.account;
  const OwnAccount own(head.account, bank);
  std::optional<BankEntry> pending;
  InformationField information;
  std::size_t lines = 0;
  bool closed = false;  // the closing balance was read
  const auto close_information = [&] {
    if (!information.open()) return;
    information.close();
    if (pending && !information.of_statement()) {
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
    const std::string_view line = trimmed(raw);
    start = at.next;
    // Empty lines and the envelope's closing "-}" carry nothing.
    if (line.empty()) continue;
    // The end of the text block; a trailer ({5:...}) may follow on the line.
    if (begins_with(line, "-}")) break;
    const std::string_view l = line;
    // Every line up to the next tag belongs to the :86: field, and so does
    // a :86: tag that follows it directly.
    if (information.open() && !mt940::begins_with_tag(l)) {
      information.add(raw);
      continue;
    }
    if (information.open() && begins_with(l, ":86:")) {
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
      if (pending) information.begin(raw.substr(raw.find(":86:")), closed);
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

  // Another export begins at `at`: what the lines before said is not its.
  void restart_at(std::size_t at) {
    code.reset();
    previous_bic.clear();
    done = std::max(done, at);
  }

  void read_up_to(std::string_view text, std::size_t end) {
    const std::string_view before = text.substr(0, std::min(end, text.size()));
    while (done < before.size()) {
      const TextLine at = lf_line_at(before, done);
      done = at.next;
      line_read(trimmed(at.text));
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

bool has_line_starting(std::string_view content, std::string_view tag) {
  for (auto at = content.find(tag); at != std::string_view::npos; at = content.find(tag, at + 1)) {
    if (at_line_start(content, at)) return true;
  }
  return false;
}

// The messages of a text without envelopes: each begun by its ":20:"
// transaction reference, so that statements never merge (the text before
// the first is read as well).
void split_plain(std::string_view text, std::vector<std::string_view>& out) {
  std::size_t begin = 0;
  std::size_t search = 0;
  while (true) {
    std::size_t tag = text.find(":20:", search);
    // Only a ":20:" at the start of a line begins a message.
    while (tag != std::string_view::npos && !at_line_start(text, tag)) tag = text.find(":20:", tag + 1);
    if (tag == std::string_view::npos) break;
    if (tag > begin) out.push_back(text.substr(begin, tag - begin));
    begin = tag;
    search = tag + 4;
  }
  out.push_back(text.substr(begin));
}

// One message of a file, and the run of messages it belongs to: a file may
// join envelopes and plain messages, in either order, each run an export
// of its own.
struct Message {
  std::string_view text;
  std::size_t run_of_kind = 0;
  bool after_envelopes = false;  // the first of plain messages after envelopes
};

// Where the envelope's text block in `piece` (the text after its "{4:")
// ends: at the first line that begins with "-}"; none when it is not closed.
std::size_t envelope_end(std::string_view piece) {
  for (std::size_t start = 0; start < piece.size();) {
    const TextLine at = lf_line_at(piece, start);
    const std::size_t blanks = at.text.find_first_not_of(" \t");
    if (blanks != std::string_view::npos && at.text.substr(blanks).starts_with("-}")) return start + blanks;
    start = at.next;
  }
  return std::string_view::npos;
}

// Past the trailer blocks after an envelope's "-}" ("{5:{CHK:..}}"), and
// the line end after them.
std::size_t after_trailer(std::string_view piece, std::size_t at) {
  while (at < piece.size()) {
    if (piece[at] == ' ' || piece[at] == '\t') {
      ++at;
    } else if (piece[at] == '{') {
      std::size_t depth = 0;
      while (at < piece.size() && piece[at] != '\n') {
        if (piece[at] == '{') ++depth;
        if (piece[at] == '}' && --depth == 0) break;
        ++at;
      }
      if (at < piece.size() && piece[at] == '}') ++at;
    } else {
      break;
    }
  }
  if (at < piece.size() && piece[at] == '\r') ++at;
  if (at < piece.size() && piece[at] == '\n') ++at;
  return at;
}

// Where the line holding `at` begins, not before `floor`.
// (Looked for from `floor` on only: the pieces of a file are looked
// through once each.)
std::size_t line_begin(std::string_view text, std::size_t at, std::size_t floor) {
  if (at <= floor) return floor;
  const auto lf = text.substr(floor, at - floor).rfind('\n');
  return lf == std::string_view::npos ? floor : floor + lf + 1;
}

// The messages of a file: the text block of each SWIFT envelope ("{4:" up
// to its "-}"), and the plain messages before, between and after them (a
// statement joined on without an envelope). Text outside the envelopes
// without a ":20:" message is their headers and trailers.
std::vector<Message> split_messages(std::string_view text) {
  std::vector<Message> out;
  std::vector<std::string_view> pieces;
  std::size_t at = text.find("{4:");
  if (at == std::string_view::npos) {
    split_plain(text, pieces);
    for (const auto piece : pieces) out.push_back({piece, 0, false});
    return out;
  }
  std::size_t run = 0;
  std::optional<bool> last_envelope;
  const auto add = [&](std::string_view part, bool envelope) {
    pieces.clear();
    if (!envelope && !has_line_starting(part, ":20:")) return;
    if (last_envelope && *last_envelope != envelope) ++run;
    const bool after_envelopes = !envelope && last_envelope.value_or(false);
    last_envelope = envelope;
    split_plain(part, pieces);
    for (std::size_t i = 0; i < pieces.size(); ++i) out.push_back({pieces[i], run, after_envelopes && i == 0});
  };
  add(text.substr(0, line_begin(text, at, 0)), false);
  while (at != std::string_view::npos) {
    const std::size_t next = text.find("{4:", at + 3);
    const std::size_t begin = at + 3;
    const std::string_view piece = text.substr(begin, next == std::string_view::npos ? std::string_view::npos : next - begin);
    const std::size_t end = envelope_end(piece);
    std::string_view body = piece.substr(0, end);
    while (true) {
      const auto last = body.find_last_not_of(" \t\r\n");
      body = body.substr(0, last == std::string_view::npos ? 0 : last + 1);
      if (body.ends_with("-}")) {
        body.remove_suffix(2);
      } else if (body.ends_with("}")) {
        body.remove_suffix(1);
      } else {
        break;
      }
    }
    add(body, true);
    if (end != std::string_view::npos) {
      // After the envelope and its trailer blocks ("-}{5:{CHK:..}}"), up to
      // the next envelope's header line: a statement may follow on the
      // same line.
      const std::size_t after = after_trailer(piece, end + 2);
      const std::size_t stop = next == std::string_view::npos ? text.size() : line_begin(text, next, begin + after);
      add(text.substr(begin + after, stop - (begin + after)), false);
    }
    at = next;
  }
  return out;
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

// A statement ends with its closing balance: one without it (a download
// cut short, a message left unfinished) would be read with a closing
// balance of 0 or its last lines missing, and is refused naming it.
// A message of nothing but its reference is refused so only beside other
// statements (alone, the file holds no statement): `empty` keeps the first.
void refuse_unclosed(std::string_view text, std::string_view message, const std::optional<BankStatement>& s,
                     std::optional<std::string>& empty) {
  if (s && s->closing_balance_given) return;
  std::size_t reference = std::string_view::npos;
  for (std::size_t start = 0; start < message.size();) {
    const TextLine at = lf_line_at(message, start);
    const std::size_t blanks = std::min(at.text.find_first_not_of(" \t"), at.text.size());
    if (at.text.substr(blanks).starts_with(":20:")) {
      reference = start + blanks;
      break;
    }
    start = at.next;
  }
  const bool has_lines = s && s->from_date.has_value();
  if (reference == std::string_view::npos && !has_lines) return;
  const std::size_t at = reference != std::string_view::npos ? reference : 0;
  const std::size_t offset = static_cast<std::size_t>(message.data() - text.data()) + at;
  const std::string_view shown = lf_line_at(message, at).text;
  std::string refusal = fmt::format(
      "MT940 parse error: the statement beginning on line {} ends without its closing balance (:62F:), as a file "
      "cut short does: {}",
      line_number(text, offset), core::excerpt(core::trim_ascii(shown)));
  if (!s) {
    if (!empty) empty = std::move(refusal);
    return;
  }
  throw ApiError::import_error(refusal);
}

StatementHeads read_mt940(std::string_view text, StatementSink& sink, const Mt940Widths& rule) {
  const auto lf_text = with_lf_line_ends(text);
  if (lf_text) text = *lf_text;
  StatementHeads out;
  out.file.source_format = SourceFormat::Mt940;
  std::size_t run = 0;
  std::optional<std::string> unclosed;  // a message of its reference alone
  const std::vector<std::string_view> files = joined_files(text);
  // Each file's messages, their accounts and what their :86: fields show of
  // the widths, read ahead once.
  struct FileMessages {
    std::vector<Message> messages;
    std::vector<BlockHead> heads;
    std::vector<mt940::MessageWidths> widths;
  };
  std::vector<FileMessages> read_ahead(files.size());
  // What every export of the upload shows of its widths (a file joined of
  // exports of one field each still shows what they share), by account; a
  // message repeated whole is counted once.
  std::map<std::string, mt940::ExportWidths> upload_measure;
  std::map<std::string, std::unordered_set<std::size_t>> upload_seen;
  const auto first_time = [](std::unordered_set<std::size_t>& seen, std::size_t identity) {
    return seen.insert(identity).second;
  };
  for (std::size_t f = 0; f < files.size(); ++f) {
    FileMessages& ahead = read_ahead[f];
    ahead.messages = split_messages(files[f]);
    ahead.heads.reserve(ahead.messages.size());
    ahead.widths.reserve(ahead.messages.size());
    for (const Message& m : ahead.messages) {
      ahead.heads.push_back(block_head(m.text));
      ahead.widths.push_back(mt940::message_widths(m.text, rule));
      const std::string& account = ahead.heads.back().account;
      if (first_time(upload_seen[account], ahead.widths.back().identity)) {
        mt940::add_export_widths(ahead.widths.back().widths, upload_measure[account]);
      }
    }
  }
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string_view file = files[f];
    const mt940::FileWidthsOnDemand file_widths(file, rule.count_bytes);
    const FileMessages& ahead = read_ahead[f];
    const std::vector<Message>& messages = ahead.messages;
    const std::vector<BlockHead>& heads = ahead.heads;
    // What the fields of each export show of its widths: the messages of
    // one account in one run of envelopes or plain messages.
    std::map<std::pair<std::size_t, std::string>, mt940::ExportWidths> exports;
    std::map<std::pair<std::size_t, std::string>, std::unordered_set<std::size_t>> exports_seen;
    std::vector<mt940::ExportWidths*> widths_of;
    widths_of.reserve(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const std::pair<std::size_t, std::string> key{messages[i].run_of_kind, heads[i].account};
      auto& widths = exports[key];
      if (first_time(exports_seen[key], ahead.widths[i].identity)) {
        mt940::add_export_widths(ahead.widths[i].widths, widths);
      }
      widths_of.push_back(&widths);
    }
    HeaderBank bank;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const std::size_t offset = static_cast<std::size_t>(messages[i].text.data() - file.data());
      if (messages[i].after_envelopes) bank.restart_at(offset);
      bank.read_up_to(file, offset);
      const mt940::FieldContext context{widths_of[i], &upload_measure[heads[i].account], &file_widths, &rule, &bank.code,
                                        &sink};
      auto s = read_block(messages[i].text, heads[i], bank.code, context, run, sink);
      refuse_unclosed(text, messages[i].text, s, unclosed);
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
    // (A message of its reference alone names its line: a file cut short.)
    throw ApiError::import_error(
        std::string("MT940 parse error: the file holds no statement (no :25: account and no :61: line)") +
        (unclosed ? "; " + unclosed->substr(std::string_view("MT940 parse error: ").size()) : ""));
  }
  if (unclosed) throw ApiError::import_error(*unclosed);
  return out;
}

}  // namespace

StatementHeads read_mt940_statement(std::string_view text, StatementSink& sink) {
  return read_mt940(text, sink, Mt940Widths{});
}

BankStatementFile parse_mt940_statement(std::string_view text, const Mt940Widths& widths) {
  CollectingSink sink;
  auto heads = read_mt940(text, sink, widths);
  return sink.finish(std::move(heads));
}

BankStatementFile parse_mt940_statement(std::string_view text) {
  CollectingSink sink;
  auto heads = read_mt940_statement(text, sink);
  return sink.finish(std::move(heads));
}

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
