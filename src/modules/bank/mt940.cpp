// SWIFT MT940 statements: a tolerant line scanner that reads the tags it
// needs (:25:, :60x:, :61:, :62x:, :86: and the continuation lines) and
// passes over every other tag.
#include <algorithm>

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

// A balance: mark, YYMMDD, currency, amount. A "D" mark is a debit balance
// and so a negative amount.
core::Decimal read_balance(std::string_view text) {
  if (text.size() < 10) throw ApiError::import_error(fmt::format("MT940 balance too short: {}", text));
  const std::string amount_text = with_points(text.substr(10));
  core::Decimal amount;
  try {
    amount = core::Decimal::parse(amount_text);
  } catch (const std::exception& e) {
    throw ApiError::import_error(fmt::format("Invalid balance '{}': {}", amount_text, e.what()));
  }
  return text.front() == 'D' ? -amount : amount;
}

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
  auto mark_at = [&](std::size_t pos) { return pos < rest.size() && (rest[pos] == 'C' || rest[pos] == 'D'); };
  std::size_t pos = 0;
  if (mark_at(4)) {
    pos = 4;
  } else if (mark_at(6)) {
    pos = 6;
  }
  BankEntry e;
  e.date = *date;
  const std::string_view mark = rest.substr(pos);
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
  }
  return e;
}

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
  } else if (!e.counterparty_name && !line.starts_with("/")) {
    e.counterparty_name = std::string(line);
  }
}

std::optional<BankStatement> read_block(std::string_view block) {
  BankStatement s;
  std::optional<BankEntry> pending;
  std::size_t start = 0;
  while (start <= block.size()) {
    std::size_t nl = block.find('\n', start);
    if (nl == std::string_view::npos) nl = block.size();
    const std::string line = core::trim_ascii(block.substr(start, nl - start));
    start = nl + 1;
    // Empty lines and the envelope's closing "-}" carry nothing.
    if (line.empty()) continue;
    // The end of the text block; a trailer ({5:...}) may follow on the line.
    if (line.starts_with("-}")) break;
    const std::string_view l = line;
    if (l.starts_with(":25:")) {
      const std::string_view value = l.substr(4);
      const auto eur = value.find("EUR");
      s.account_iban = core::trim_ascii(eur == std::string_view::npos ? value : value.substr(0, eur));
    } else if (l.starts_with(":60F:") || l.starts_with(":60M:")) {
      s.opening_balance = read_balance(l.substr(5));
    } else if (l.starts_with(":62F:") || l.starts_with(":62M:")) {
      s.closing_balance = read_balance(l.substr(5));
    } else if (l.starts_with(":61:")) {
      if (pending) s.entries.push_back(std::move(*pending));
      pending = read_statement_line(l.substr(4));
    } else if (l.starts_with(":86:")) {
      if (pending) pending->description = std::string(l.substr(4));
    } else if (l.starts_with(":") || !pending) {
      continue;
    } else {
      continuation(*pending, l);
    }
  }
  if (pending) s.entries.push_back(std::move(*pending));
  if (s.account_iban.empty() && s.entries.empty()) return std::nullopt;
  if (!s.entries.empty()) {
    s.from_date = s.entries.front().date;
    s.to_date = s.entries.back().date;
  }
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

BankStatementFile parse_mt940_statement(std::string_view text) {
  BankStatementFile out;
  out.source_format = SourceFormat::Mt940;
  for (const auto block : split_blocks(text)) {
    if (auto s = read_block(block)) out.statements.push_back(std::move(*s));
  }
  return out;
}

}  // namespace morvinta::bank
