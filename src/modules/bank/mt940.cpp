// SWIFT MT940 statements: a tolerant line scanner that reads the tags it
// needs (:25:, :60x:, :61:, :62x:, :86: and the continuation lines) and
// passes over every other tag.
#include <algorithm>
#include <cctype>
#include <vector>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "modules/bank/readers.hpp"

namespace morvinta::bank {

namespace {

using core::ApiError;

std::string with_points(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == ',') c = '.';
  }
  return out;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }

// A balance: mark, YYMMDD, currency, amount. A "D" mark is a debit balance
// and so a negative amount. The currency is the statement's.
core::Decimal read_balance(std::string_view text, BankStatement& s) {
  if (text.size() < 10) throw ApiError::import_error(fmt::format("MT940 balance too short: {}", text));
  const std::string_view currency = text.substr(7, 3);
  if (std::all_of(currency.begin(), currency.end(), is_upper_letter)) {
    s.currency = std::string(currency);
    s.currency_given = true;
  }
  const std::string amount_text = with_points(text.substr(10));
  core::Decimal amount;
  try {
    amount = core::Decimal::parse(amount_text);
  } catch (const std::exception& e) {
    throw ApiError::import_error(fmt::format("Invalid balance '{}': {}", amount_text, e.what()));
  }
  return text.front() == 'D' || text.front() == 'd' ? -amount : amount;
}

void read_counterparty_reference(BankEntry& e, std::string_view reference);

BankEntry read_statement_line(std::string_view text) {
  if (text.size() <= 15) throw ApiError::import_error(fmt::format("MT940 :61: line too short: {}", text));
  // The value date: three two-digit pairs, nothing else.
  const std::string_view date_text = text.substr(0, 6);
  std::optional<core::Date> date;
  if (std::all_of(date_text.begin(), date_text.end(), is_digit)) {
    const int yy = (date_text[0] - '0') * 10 + (date_text[1] - '0');
    const unsigned mm = static_cast<unsigned>((date_text[2] - '0') * 10 + (date_text[3] - '0'));
    const unsigned dd = static_cast<unsigned>((date_text[4] - '0') * 10 + (date_text[5] - '0'));
    date = core::Date::from_ymd(2000 + yy, mm, dd);
  }
  if (!date) throw ApiError::import_error(fmt::format("Invalid date in :61:: {}", date_text));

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
    throw ApiError::import_error(fmt::format("No C/D indicator in :61:: {}", text));
  }
  std::size_t end = pos;
  while (end < rest.size() && !is_ascii_letter(rest[end])) ++end;
  const std::string amount_text = with_points(rest.substr(pos, end - pos));
  try {
    e.amount = core::Decimal::parse(amount_text);
  } catch (const std::exception& ex) {
    throw ApiError::import_error(fmt::format("Invalid amount '{}': {}", amount_text, ex.what()));
  }
  const std::string_view tail = rest.substr(end);
  if (const auto slash = tail.find("//"); slash != std::string_view::npos) {
    const std::string_view after = tail.substr(slash + 2);
    e.reference = std::string(after.substr(0, after.find("//")));
  } else if (tail.size() > 4) {
    read_counterparty_reference(e, tail.substr(4));
  }
  return e;
}

std::optional<std::string> non_empty(std::string_view text) {
  std::string trimmed = core::trim_ascii(text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool all_digits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_digit); }

bool is_iban(std::string_view token) {
  return token.size() >= 15 && token.size() <= 34 && is_upper_letter(token[0]) && is_upper_letter(token[1]) &&
         is_digit(token[2]) && is_digit(token[3]) &&
         std::all_of(token.begin(), token.end(), [](char c) { return is_digit(c) || is_upper_letter(c); });
}

// A BIC that belongs with the IBAN before it: the bank code or the country
// of the two agree (a word of eight capitals would otherwise pass for one).
bool is_bic_of(std::string_view token, std::string_view iban) {
  const bool shaped = (token.size() == 8 || token.size() == 11) &&
                      std::all_of(token.begin(), token.begin() + 6, is_upper_letter) &&
                      std::all_of(token.begin() + 6, token.end(), [](char c) { return is_digit(c) || is_upper_letter(c); });
  return shaped && (token.substr(4, 2) == iban.substr(0, 2) || iban.substr(4, 4) == token.substr(0, 4));
}

// An account as the older free forms write it first: an IBAN,
// "12.34.56.789", a 9- or 10-digit number, "P1234567" or "GIRO 1234567".
// Gives the account (without points) and the length it takes.
std::optional<std::pair<std::string, std::size_t>> leading_account(std::string_view line) {
  if (line.starts_with("GIRO")) {
    std::size_t at = 4;
    while (at < line.size() && line[at] == ' ') ++at;
    std::size_t end = at;
    while (end < line.size() && is_digit(line[end])) ++end;
    if (at == 4 || end == at) return std::nullopt;
    return std::pair{std::string(line.substr(at, end - at)), end};
  }
  const std::size_t end = std::min(line.find(' '), line.size());
  const std::string_view token = line.substr(0, end);
  if (is_iban(token)) return std::pair{std::string(token), end};
  std::string digits;
  std::size_t points = 0;
  for (const char c : token) {
    if (c == '.') {
      ++points;
    } else if (is_digit(c)) {
      digits += c;
    } else {
      digits.clear();
      break;
    }
  }
  if ((points == 0 || points >= 2) && (digits.size() == 9 || digits.size() == 10) && !token.ends_with('.')) {
    return std::pair{digits, end};
  }
  if (token.size() >= 2 && token.size() <= 10 && token[0] == 'P' && all_digits(token.substr(1))) {
    return std::pair{std::string(token), end};
  }
  return std::nullopt;
}

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// The counterparty at the start of a free text: its account, in the SEPA
// years often the old number followed by the IBAN and the BIC, then its
// name up to a wider gap (after which the payment's own text follows).
// Fills only what the entry has not got yet.
void read_leading_counterparty(BankEntry& e, std::string_view text) {
  const auto account = leading_account(text);
  if (!account) return;
  std::string number = account->first;
  std::string_view rest = skip_blanks(text.substr(account->second));
  const std::string_view next = rest.substr(0, rest.find(' '));
  if (!is_iban(number) && is_iban(next)) {
    number = std::string(next);
    rest = skip_blanks(rest.substr(next.size()));
  }
  if (is_iban(number)) {
    const std::string_view bic = rest.substr(0, rest.find(' '));
    if (is_bic_of(bic, number)) {
      if (!e.counterparty_bic) e.counterparty_bic = std::string(bic);
      rest = skip_blanks(rest.substr(bic.size()));
    }
  }
  if (!e.counterparty_iban) e.counterparty_iban = std::move(number);
  rest = rest.substr(0, rest.find("  "));
  if (!e.counterparty_name && std::any_of(rest.begin(), rest.end(), is_ascii_letter)) {
    e.counterparty_name = non_empty(rest);
  }
}

// The owner's reference of a :61: line without a bank reference: older
// statements (Rabobank before SEPA) put the counterparty's account and
// name there.
void read_counterparty_reference(BankEntry& e, std::string_view reference) {
  // A bare number is more often the owner's own reference: only an IBAN, or
  // an account with a name after it, is taken for the counterparty.
  const auto account = leading_account(reference);
  if (!account) return;
  const std::string_view rest = reference.substr(account->second);
  if (is_iban(account->first) || std::any_of(rest.begin(), rest.end(), is_ascii_letter)) {
    read_leading_counterparty(e, reference);
  }
}

// A line after :61: that is no tag.
void continuation(BankEntry& e, std::string_view line) {
  if (line.starts_with("/NAME/")) {
    e.counterparty_name = std::string(line.substr(6));
  } else if (line.starts_with("/IBAN/")) {
    e.counterparty_iban = std::string(line.substr(6));
  } else if (line.starts_with("/REMI/")) {
    e.description = std::string(line.substr(6));
  } else if (const auto name = line.find("/NAME/"); name != std::string_view::npos) {
    e.counterparty_name = std::string(line.substr(name + 6));
  } else if (const auto iban = line.find("/IBAN/"); iban != std::string_view::npos) {
    const std::string_view after = line.substr(iban + 6);
    e.counterparty_iban = std::string(after.substr(0, after.find('/')));
  } else if (const auto account = leading_account(line); account && account->second == line.size()) {
    // The counterparty's account alone (the SWIFT supplementary details, as
    // Rabobank writes them).
    if (!e.counterparty_iban) e.counterparty_iban = account->first;
  } else if (!e.counterparty_name && !line.starts_with("/")) {
    e.counterparty_name = std::string(line);
  }
}

// The :86: information field, structured (SEPA era: "/CNTP/iban/bic/name/
// city//REMI/USTD//text/", "/IBAN/../NAME/../REMI/../EREF/..") or free text
// whose first line may begin with the counterparty's account and name.
constexpr std::string_view kSubfieldCodes[] = {
    "CNTP", "IBAN", "BIC",  "NAME", "REMI", "EREF", "TRTP", "MARF", "CSID", "ORDP", "BENM", "ULTC", "ULTD",
    "ULTB", "PURP", "RTRN", "PREF", "ISDT", "SVCL", "IREF", "ADDR", "OCMT", "EXCH", "CHGS", "BUSP"};

struct Subfield {
  std::string_view code;
  std::string_view value;
};

// The subfields in order; empty when the text names none.
std::vector<Subfield> split_subfields(std::string_view text) {
  struct Mark {
    std::size_t at;  // the "/" before the code
    std::string_view code;
  };
  std::vector<Mark> marks;
  for (std::size_t at = text.find('/'); at != std::string_view::npos; at = text.find('/', at + 1)) {
    for (const auto code : kSubfieldCodes) {
      const std::size_t end = at + 1 + code.size();
      if (end < text.size() && text[end] == '/' && text.substr(at + 1, code.size()) == code) {
        marks.push_back({at, code});
        break;
      }
    }
  }
  std::vector<Subfield> out;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const std::size_t begin = marks[i].at + marks[i].code.size() + 2;
    const std::size_t end = i + 1 < marks.size() ? marks[i + 1].at : text.size();
    if (begin > end) continue;  // overlapping marks ("/NAME/IBAN/"): the first wins
    std::string_view value = text.substr(begin, end - begin);
    if (value.ends_with('/')) value.remove_suffix(1);
    out.push_back({marks[i].code, value});
  }
  return out;
}

std::string_view piece(std::string_view text, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return {};
    text.remove_prefix(slash + 1);
  }
  return text.substr(0, text.find('/'));
}

// The German-style :86: field that Triodos writes: a three-digit code, then
// subfields ">20ALGEMENE BETALING>21..." (other banks use "?" for ">").
// Gives none when the field is not of that form.
struct NumberedSubfields {
  std::vector<std::pair<int, std::string_view>> fields;  // number and value, in order
};

std::optional<NumberedSubfields> split_numbered_subfields(std::string_view field) {
  if (field.size() < 6 || !all_digits(field.substr(0, 3)) || (field[3] != '>' && field[3] != '?') ||
      !is_digit(field[4]) || !is_digit(field[5])) {
    return std::nullopt;
  }
  const char mark = field[3];
  NumberedSubfields out;
  std::size_t at = 3;
  while (at < field.size()) {
    std::size_t next = at + 3;
    while (next < field.size() &&
           !(field[next] == mark && next + 2 < field.size() && is_digit(field[next + 1]) && is_digit(field[next + 2]))) {
      ++next;
    }
    const int number = (field[at + 1] - '0') * 10 + (field[at + 2] - '0');
    out.fields.emplace_back(number, field.substr(at + 3, std::min(next, field.size()) - at - 3));
    at = next;
  }
  return out;
}

// Purpose and name lines of 27 characters: a full line cut a word in two and
// goes on without a break, a shorter one ends with its words.
constexpr std::size_t kNumberedLineWidth = 27;

void append_numbered(std::string& text, std::string_view value, bool& last_full) {
  const std::string trimmed = core::trim_ascii(value);
  if (trimmed.empty()) return;
  if (!text.empty() && !last_full) text.push_back(' ');
  text.append(trimmed);
  last_full = value.size() == kNumberedLineWidth && value.back() != ' ';
}

void read_numbered_information(BankEntry& e, const NumberedSubfields& subfields, std::string_view field) {
  std::string purpose, name, booking_text;
  bool purpose_full = false, name_full = false, booking_full = false;
  std::optional<std::string> account, old_account;
  for (const auto& [number, value] : subfields.fields) {
    if ((number >= 20 && number <= 29) || (number >= 60 && number <= 63)) {
      append_numbered(purpose, value, purpose_full);
    } else if (number == 32 || number == 33) {
      append_numbered(name, value, name_full);
    } else if (number == 0) {
      append_numbered(booking_text, value, booking_full);
    } else if (number == 31) {
      account = non_empty(value);
    } else if (number == 30) {
      if (auto bic = non_empty(value); bic && !all_digits(*bic)) e.counterparty_bic = std::move(bic);
    } else if (number == 10) {
      // Triodos gives the counterparty's account here too.
      if (const auto found = leading_account(core::trim_ascii(value))) old_account = found->first;
    }
  }
  if (account || old_account) e.counterparty_iban = account ? *account : *old_account;
  if (!name.empty()) e.counterparty_name = name;
  if (!purpose.empty()) {
    e.description = purpose;
  } else if (!booking_text.empty()) {
    e.description = booking_text;
  } else {
    e.description = std::string(field);
  }
}

// A party subfield (/CNTP/, /BENM/, /ORDP/) written by position:
// account/BIC/name/city.
void read_party(BankEntry& e, std::string_view value) {
  if (auto iban = non_empty(piece(value, 0))) e.counterparty_iban = std::move(iban);
  if (auto bic = non_empty(piece(value, 1))) e.counterparty_bic = std::move(bic);
  if (auto name = non_empty(piece(value, 2))) e.counterparty_name = std::move(name);
}

// The :86: field of the pending line, all its lines joined.
void read_information(BankEntry& e, const std::string& field, std::size_t first_line_size) {
  if (const auto numbered = split_numbered_subfields(field)) {
    read_numbered_information(e, *numbered, field);
    return;
  }
  const auto subfields = split_subfields(field);
  if (subfields.empty()) {
    read_leading_counterparty(e, std::string_view(field).substr(0, first_line_size));
    e.description = field;
    return;
  }
  std::optional<std::string> remittance;
  for (const auto& [code, value] : subfields) {
    if (code == "CNTP") {
      read_party(e, value);
    } else if (code == "BENM" || code == "ORDP") {
      // "/BENM//NAME/..." names the party in the subfields that follow.
      if (!value.empty()) read_party(e, value);
    } else if (code == "IBAN") {
      if (auto iban = non_empty(value)) e.counterparty_iban = std::move(iban);
    } else if (code == "BIC") {
      if (auto bic = non_empty(value)) e.counterparty_bic = std::move(bic);
    } else if (code == "NAME") {
      // A party's name may carry its identification: "/NAME/J. Jansen/ID/NL..".
      std::string_view name = value;
      if (const auto id = name.find("/ID/"); id != std::string_view::npos) {
        if (const auto account = leading_account(core::trim_ascii(piece(name.substr(id + 4), 0)))) {
          e.counterparty_iban = account->first;
        }
        name = name.substr(0, id);
      }
      if (auto n = non_empty(name)) e.counterparty_name = std::move(n);
    } else if (code == "REMI") {
      // "USTD//text" (unstructured), "STRD/CUR/reference" (structured) or the
      // text itself, which some banks begin with slashes.
      std::string_view text = value;
      if (text.starts_with("USTD//")) {
        text.remove_prefix(6);
      } else if (text.starts_with("STRD/CUR/")) {
        text.remove_prefix(9);
      }
      while (text.starts_with('/')) text.remove_prefix(1);
      if (auto t = non_empty(text)) remittance = std::move(t);
    } else if (code == "EREF") {
      auto reference = non_empty(value);
      if (reference && *reference != "NOTPROVIDED" && !e.reference) e.reference = std::move(reference);
    }
  }
  e.description = remittance ? *remittance : field;
}

// SWIFT writes a field in lines of at most 65 characters and cuts a long
// text wherever the line is full: such a line goes on in the next one
// without a break. A shorter line was ended on purpose: a space joins.
constexpr std::size_t kSwiftLineWidth = 65;

struct InformationField {
  std::string text;
  std::size_t first_line_size = 0;
  bool open = false;
  bool last_line_full = false;
  bool of_statement = false;  // after the closing balance: not about the last line

  void begin(std::string_view raw_line) {
    open = true;
    last_line_full = raw_line.size() >= kSwiftLineWidth;
    std::string_view value = std::string_view(raw_line).substr(4);
    text = last_line_full ? std::string(value) : core::trim_ascii(value);
    first_line_size = text.size();
  }
  // A further ":86:" tag of the same line (Rabobank wrote one per line).
  void add_tagged(std::string_view raw_line) {
    last_line_full = false;
    add(raw_line.substr(4));
    last_line_full = raw_line.size() >= kSwiftLineWidth;
  }
  void add(std::string_view raw_line) {
    if (last_line_full) {
      text.append(raw_line);
    } else {
      const std::string line = core::trim_ascii(raw_line);
      if (line.empty()) return;
      if (!text.empty()) text.push_back(' ');
      text.append(line);
    }
    last_line_full = raw_line.size() >= kSwiftLineWidth;
  }
};

struct BlockHead {
  std::string account;
};

// The account of a block: its last ":25:" line, read ahead so that every
// line is handed on with it.
BlockHead block_head(std::string_view block) {
  BlockHead head;
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t nl = block.find('\n', start);
    if (nl == std::string_view::npos) nl = block.size();
    const std::string line = core::trim_ascii(block.substr(start, nl - start));
    start = nl + 1;
    if (line.starts_with("-}")) break;
    if (line.starts_with(":25:")) {
      const std::string_view value = std::string_view(line).substr(4);
      const auto eur = value.find("EUR");
      head.account = core::trim_ascii(eur == std::string_view::npos ? value : value.substr(0, eur));
    }
  }
  return head;
}

std::optional<BankStatement> read_block(std::string_view block, std::size_t run, StatementSink& sink) {
  const BlockHead head = block_head(block);
  BankStatement s;
  s.account_iban = head.account;
  std::optional<BankEntry> pending;
  InformationField information;
  std::size_t lines = 0;
  bool closed = false;  // the closing balance was read
  const auto close_information = [&] {
    if (!information.open) return;
    information.open = false;
    if (pending && !information.of_statement) {
      read_information(*pending, information.text, information.first_line_size);
    }
  };
  const auto hand_on = [&] {
    close_information();
    if (!pending) return;
    if (lines == 0) s.from_date = pending->date;
    s.to_date = pending->date;
    ++lines;
    sink.line(run, s.account_iban, std::move(*pending));
    pending.reset();
  };
  std::size_t start = 0;
  while (start <= block.size()) {
    std::size_t nl = block.find('\n', start);
    if (nl == std::string_view::npos) nl = block.size();
    std::string_view raw = block.substr(start, nl - start);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    const std::string line = core::trim_ascii(raw);
    start = nl + 1;
    // Empty lines and the envelope's closing "-}" carry nothing.
    if (line.empty()) continue;
    // The end of the text block; a trailer ({5:...}) may follow on the line.
    if (line.starts_with("-}")) break;
    const std::string_view l = line;
    // Every line up to the next tag belongs to the :86: field, and so does
    // a :86: tag that follows it directly.
    if (information.open && !l.starts_with(":")) {
      information.add(raw);
      continue;
    }
    if (information.open && l.starts_with(":86:")) {
      information.add_tagged(raw.substr(raw.find(":86:")));
      continue;
    }
    close_information();
    if (l.starts_with(":25:")) {
      continue;  // read ahead by block_head
    } else if (l.starts_with(":60F:") || l.starts_with(":60M:")) {
      s.opening_balance = read_balance(l.substr(5), s);
      s.opening_balance_given = true;
    } else if (l.starts_with(":62F:") || l.starts_with(":62M:")) {
      s.closing_balance = read_balance(l.substr(5), s);
      s.closing_balance_given = true;
      closed = true;
    } else if (l.starts_with(":61:")) {
      hand_on();
      pending = read_statement_line(l.substr(4));
      closed = false;
    } else if (l.starts_with(":86:")) {
      // A :86: after the closing balance tells about the statement (a bank's
      // totals, "/SUM/..."), not about its last line.
      if (pending) {
        information.begin(raw.substr(raw.find(":86:")));
        information.of_statement = closed;
      }
    } else if (l.starts_with(":") || !pending || closed) {
      // After the closing balance a line is about no statement line (an
      // envelope's "-", the next message's bank header).
      continue;
    } else {
      continuation(*pending, l);
    }
  }
  hand_on();
  if (head.account.empty() && lines == 0) return std::nullopt;
  return s;
}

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
        piece = last == std::string_view::npos ? std::string_view{} : piece.substr(0, last + 1);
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
    while (tag != std::string_view::npos && tag != 0 && text[tag - 1] != '\n') tag = text.find(":20:", tag + 1);
    if (tag == std::string_view::npos) break;
    if (tag > begin) blocks.push_back(text.substr(begin, tag - begin));
    begin = tag;
    search = tag + 4;
  }
  blocks.push_back(text.substr(begin));
  return blocks;
}

}  // namespace

StatementHeads read_mt940_statement(std::string_view text, StatementSink& sink) {
  StatementHeads out;
  out.file.source_format = SourceFormat::Mt940;
  std::size_t run = 0;
  for (const auto block : split_blocks(text)) {
    auto s = read_block(block, run, sink);
    if (!s) continue;
    const bool has_lines = s->from_date.has_value();
    out.file.statements.push_back(std::move(*s));
    out.runs.push_back(has_lines ? std::optional<std::size_t>(run) : std::nullopt);
    if (has_lines) ++run;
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
  if (content.starts_with(tag)) return true;
  for (auto at = content.find(tag); at != std::string_view::npos; at = content.find(tag, at + 1)) {
    if (content[at - 1] == '\n') return true;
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
    std::size_t nl = content.find('\n', start);
    if (nl == std::string_view::npos) nl = content.size();
    const std::string line = core::trim_ascii(content.substr(start, nl - start));
    start = nl + 1;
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
