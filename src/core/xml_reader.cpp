/*
 * Turns an in-memory XML document into a stream of events without copying names or raw attributes
 * out of it. scan() cuts the next token at pos_, peek() and take() queue tokens in pending_ for
 * lookahead, and next() turns them into events. Start and end tags also maintain open_, the stack
 * of element names, and bindings_, the namespace declarations in scope. Attributes are parsed
 * strictly only when a caller asks for them, from the raw text kept in the start event. Helpers
 * that know no line or column throw XmlError with zeros there, and Reader rethrows through fail(),
 * which works them out from the byte offset.
 */
#include "core/xml_reader.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "core/encoding.hpp"
#include "core/text.hpp"

namespace morvinta::core::xml {

namespace {

// Both URIs are reserved by the XML namespaces standard: bind_namespaces() rejects declarations
// that misuse them, and namespace_uri() answers with them without any declaration.
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// Exactly the four white space characters of XML. Unlike std::isspace this does not depend on the
// locale and does not accept form feed or vertical tab.
bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_start(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) noexcept {
  std::size_t n = s.size();
  while (n > 0 && is_space(s[n - 1])) --n;
  return s.substr(0, n);
}


// The code point of a character reference's text after "&#"; the failure
// texts are those that users of the statement readers already know.
std::uint32_t char_ref_value(std::string_view digits, std::size_t offset) {
  auto fail = [&](const std::string& why) -> std::uint32_t {
    throw XmlError("invalid character reference: " + why, offset, 0, 0);
  };
  unsigned radix = 10;
  // Only a lowercase x selects hexadecimal: "x41" gives 4 * 16 + 1 = 65, the letter A, while "41"
  // is read as decimal 41.
  if (!digits.empty() && digits.front() == 'x') {
    radix = 16;
    digits.remove_prefix(1);
  }
  // Tested before the digit loop so that a sign gets its own message instead of the one for an
  // invalid digit.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) fail("unexpected number sign");
  if (digits.empty()) fail("cannot parse integer from empty string");
  std::uint64_t value = 0;
  for (const char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      // radix is one more than the largest valid digit, so the check below rejects this character.
      // A letter a to f in a decimal reference ends up here too.
      d = radix;
    }
    if (d >= radix) fail("invalid digit found in string");
    value = value * radix + d;
    // Checked after every digit, so value is below 2^32 before each multiplication and the 64-bit
    // arithmetic cannot wrap, however many digits are written.
    if (value > 0xFFFFFFFFu) fail("number too large to fit in target type");
  }
  if (value == 0) fail("0x0 character is not permitted in XML");
  // Surrogates (0xD800 to 0xDFFF) and values above 0x10FFFF are not characters and have no valid
  // UTF-8 form. 1114112, one past the end, fails here, while 4294967296 already failed in the
  // loop.
  if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
    fail(fmt::format("`{}` is not a valid codepoint", value));
  }
  return static_cast<std::uint32_t>(value);
}

// The views point into the tag text. position includes the length of the element name and serves
// messages; value_index excludes it and lets attributes() compute where a value lies in the
// document.
struct RawAttribute {
  std::string_view name;
  std::string_view value;   // as written, between the quotes
  std::size_t position;     // from the element name
  std::size_t value_index;  // index of the value within the attribute text
};

// Splits the attribute text of a start tag. `base` is the length of the
// element name, so positions count from the name's first character. With
// `lenient` a fault ends the list instead of failing.
std::vector<RawAttribute> split_attributes(std::string_view raw, std::size_t base, bool lenient,
                                           std::size_t error_offset) {
  std::vector<RawAttribute> out;
  auto fail = [&](const std::string& why) {
    // In lenient mode this returns normally, so each call has to be followed by a return. The
    // attributes collected before the fault are kept.
    if (lenient) return;
    throw XmlError("error while parsing attribute: " + why, error_offset, 0, 0);
  };
  const std::size_t n = raw.size();
  std::size_t i = 0;
  while (true) {
    while (i < n && is_space(raw[i])) ++i;
    if (i >= n) return out;
    const std::size_t key_start = i;
    while (i < n && raw[i] != '=' && !is_space(raw[i])) ++i;
    // The text ended inside a key, as in a tag with a bare attribute name and nothing after it.
    if (i >= n) {
      fail(fmt::format("position {}: attribute key must be directly followed by `=` or space", base + n));
      return out;
    }
    const std::string_view key = raw.substr(key_start, i - key_start);
    // Names are compared as written, prefix included, and before the value is looked at. In a tag
    // r holding a="1" a="2" the keys sit at positions 2 and 8, and the message gives both.
    for (const auto& earlier : out) {
      if (earlier.name == key) {
        fail(fmt::format("position {}: duplicated attribute, previous declaration at position {}", base + key_start,
                         earlier.position));
        return out;
      }
    }
    while (i < n && is_space(raw[i])) ++i;
    if (i >= n || raw[i] != '=') {
      fail(fmt::format("position {}: attribute key must be directly followed by `=` or space", base + std::min(i, n)));
      return out;
    }
    ++i;
    while (i < n && is_space(raw[i])) ++i;
    if (i >= n) {
      fail(fmt::format("position {}: `=` must be followed by an attribute value", base + n));
      return out;
    }
    const char quote = raw[i];
    if (quote != '"' && quote != '\'') {
      fail(fmt::format("position {}: attribute value must be enclosed in `\"` or `'`", base + i));
      return out;
    }
    // Only the same quote character closes the value, so the other kind may appear inside it.
    const std::size_t close = raw.find(quote, i + 1);
    if (close == std::string_view::npos) {
      fail(fmt::format("position {}: missing closing quote `{}` in attribute value", base + n, quote));
      return out;
    }
    out.push_back({key, raw.substr(i + 1, close - i - 1), base + key_start, i + 1});
    i = close + 1;
  }
}

}  // namespace

XmlError::XmlError(std::string message, std::size_t offset, std::size_t line, std::size_t column)
    : std::runtime_error(line == 0 ? message : fmt::format("{} (line {}, column {})", message, line, column)),
      message_(std::move(message)),
      offset_(offset),
      line_(line),
      column_(column) {}

// Splits at the first colon only: "a:b:c" gives "b:c" here and "a" from prefix_of().
std::string_view local_name(std::string_view name) noexcept {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view prefix_of(std::string_view name) noexcept {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view{} : name.substr(0, colon);
}

// Copies the stretches between references and replaces each reference. For "a&lt;b", amp is 1, end
// is 4 and last becomes 5, giving "a<b". Decoded output is not scanned again, so "&amp;lt;"
// becomes the text "&lt;" and not "<".
std::string decode_references(std::string_view raw, std::size_t base_offset) {
  std::string out;
  // A reference is longer than the character it stands for, so the input size is enough for the
  // result.
  out.reserve(raw.size());
  std::size_t last = 0;
  while (true) {
    const std::size_t amp = raw.find('&', last);
    if (amp == std::string_view::npos) break;
    out.append(raw.substr(last, amp - last));
    // Stopping at another '&' as well keeps a stray ampersand from pairing with the ';' of a later
    // reference: in "a & b &lt;" the search from the first '&' meets the second one and fails.
    const std::size_t end = raw.find_first_of("&;", amp + 1);
    if (end == std::string_view::npos || raw[end] != ';') {
      // The range in the text counts within raw, while the exception's offset adds base_offset to
      // give a document position.
      throw XmlError(fmt::format("Error while escaping character at range {}..{}: Cannot find ';' after '&'", amp,
                                 raw.size()),
                     base_offset + amp, 0, 0);
    }
    const std::string_view name = raw.substr(amp + 1, end - amp - 1);
    if (!name.empty() && name.front() == '#') {
      core::append_utf8(out, char_ref_value(name.substr(1), base_offset + amp));
    } else if (name == "lt") {
      out.push_back('<');
    } else if (name == "gt") {
      out.push_back('>');
    } else if (name == "amp") {
      out.push_back('&');
    } else if (name == "apos") {
      out.push_back('\'');
    } else if (name == "quot") {
      out.push_back('"');
    } else {
      throw XmlError(fmt::format("at {}..{}: unrecognized entity `{}`", amp + 1, end, name), base_offset + amp, 0, 0);
    }
    last = end + 1;
  }
  out.append(raw.substr(last));
  return out;
}

// The document is held as a view, and the names and raw text in events point into it, so its
// buffer must outlive the reader and those events.
Reader::Reader(std::string_view document, Options options) : doc_(document), options_(options) {
  // Steps over a UTF-8 byte order mark, which would otherwise be read as text. Offsets still count
  // from the first byte of the document.
  if (doc_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

// Scans from the start of the document on each call, so the cost grows with the offset; the reader
// itself calls it only when failing.
std::pair<std::size_t, std::size_t> Reader::line_column(std::size_t offset) const {
  offset = std::min(offset, doc_.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (doc_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = line_start; i < offset; ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte letter
    // moves the column by one.
    if ((static_cast<unsigned char>(doc_[i]) & 0xC0) != 0x80) ++column;
  }
  return {line, column};
}

void Reader::fail(std::string message, std::size_t offset) const {
  const auto [line, column] = line_column(offset);
  throw XmlError(std::move(message), offset, line, column);
}

// Reads one token at pos_ and moves pos_ past it only once the token is known to be complete.
// Token bodies exclude the delimiters; their offset is that of the "<" or the first text byte.
Reader::Token Reader::scan() {
  const std::size_t n = doc_.size();
  // pos_ stays at the end, so further calls keep giving Eof.
  if (pos_ >= n) return {TokenKind::Eof, n, {}};
  const std::size_t at = pos_;
  if (doc_[at] != '<') {
    std::size_t lt = doc_.find('<', at);
    if (lt == std::string_view::npos) lt = n;
    pos_ = lt;
    return {TokenKind::Text, at, doc_.substr(at, lt - at)};
  }
  // fail() throws, so the code after an unclosed() call can rely on the delimiter having been
  // found.
  auto unclosed = [&](std::string_view what) { fail(std::string("syntax error: ") + std::string(what), at); };
  if (at + 1 >= n) unclosed("tag not closed: `>` not found before end of input");
  const char kind = doc_[at + 1];
  if (kind == '/') {
    const std::size_t gt = doc_.find('>', at + 2);
    if (gt == std::string_view::npos) unclosed("tag not closed: `>` not found before end of input");
    pos_ = gt + 1;
    return {TokenKind::EndTag, at, doc_.substr(at + 2, gt - at - 2)};
  }
  if (kind == '?') {
    const std::size_t close = doc_.find("?>", at + 2);
    if (close == std::string_view::npos) {
      unclosed("processing instruction or xml declaration not closed: `?>` not found before end of input");
    }
    pos_ = close + 2;
    return {TokenKind::PI, at, doc_.substr(at + 2, close - at - 2)};
  }
  if (kind == '!') {
    const char type = at + 2 < n ? doc_[at + 2] : '\0';
    const std::string_view rest = doc_.substr(at + 1);
    if (type == '-') {
      const bool proper = rest.substr(0, 3) == "!--";
      // A proper comment is searched from behind its "<!--", so that "<!-->" does not count as
      // closed by its own dashes. With a malformed opening, a missing "-->" is still reported
      // ahead of the bad markup.
      const std::size_t close = doc_.find("-->", at + (proper ? 4 : 2));
      if (close == std::string_view::npos) unclosed("comment not closed: `-->` not found before end of input");
      if (!proper) fail("syntax error: unknown or missed symbol in markup", at);
      pos_ = close + 3;
      return {TokenKind::Comment, at, doc_.substr(at + 4, close - at - 4)};
    }
    if (type == '[') {
      const std::size_t close = doc_.find("]]>", at + 3);
      // A missing terminator takes precedence over a wrong keyword. The keyword is matched without
      // regard to case.
      if (close == std::string_view::npos) unclosed("CDATA not closed: `]]>` not found before end of input");
      if (rest.size() < 8 || !iequals_ascii(rest.substr(0, 8), "![CDATA[") || close < at + 9) {
        fail("syntax error: unknown or missed symbol in markup", at);
      }
      pos_ = close + 3;
      return {TokenKind::CData, at, doc_.substr(at + 9, close - at - 9)};
    }
    if (type == 'D' || type == 'd') {
      // The internal subset may hold declarations with their own "<...>".
      std::size_t depth = 1, i = at + 1;
      // depth starts at 1 for the opening "<". In <!DOCTYPE a [<!ELEMENT a ANY>]> the inner
      // declaration raises it to 2 and back to 1, and the last ">" brings it to 0.
      for (; i < n; ++i) {
        if (doc_[i] == '<') {
          ++depth;
        } else if (doc_[i] == '>' && --depth == 0) {
          break;
        }
      }
      if (i >= n) unclosed("DOCTYPE not closed: `>` not found before end of input");
      if (rest.size() < 8 || !iequals_ascii(rest.substr(0, 8), "!DOCTYPE")) {
        fail("syntax error: unknown or missed symbol in markup", at);
      }
      const std::string_view body = doc_.substr(at + 9, i - at - 9);
      if (trim_start(body).empty()) {
        fail("ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type", at);
      }
      pos_ = i + 1;
      return {TokenKind::Doctype, at, body};
    }
    fail("syntax error: unknown or missed symbol in markup", at);
  }
  // A start tag: ">" inside a quoted attribute value does not end it.
  char quote = '\0';
  std::size_t i = at + 1;
  for (; i < n; ++i) {
    const char c = doc_[i];
    if (quote != '\0') {
      if (c == quote) quote = '\0';
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  if (i >= n) unclosed("tag not closed: `>` not found before end of input");
  pos_ = i + 1;
  std::string_view body = doc_.substr(at + 1, i - at - 1);
  // Looks at the last character only, so <a/> is an empty tag, while <a b="/"> is not because its
  // body ends with the quote.
  if (!body.empty() && body.back() == '/') {
    body.remove_suffix(1);
    return {TokenKind::EmptyTag, at, body};
  }
  return {TokenKind::StartTag, at, body};
}

// Scans ahead until the queue holds index + 1 tokens. std::deque keeps references to its elements
// valid across push_back, so a returned token survives further lookahead, but not being taken off
// the queue.
Reader::Token& Reader::peek(std::size_t index) {
  while (pending_.size() <= index) {
    // Nothing is queued behind Eof: any larger index yields the Eof token itself.
    if (!pending_.empty() && pending_.back().kind == TokenKind::Eof) return pending_.back();
    pending_.push_back(scan());
  }
  return pending_[index];
}

Reader::Token Reader::take() {
  Token token = peek(0);
  // Eof stays in the queue, so calling next() after the end returns the Eof event again.
  if (token.kind != TokenKind::Eof) pending_.pop_front();
  return token;
}

Reader::TokenKind Reader::next_significant_kind(std::size_t index) {
  // Ends in every case because Eof counts as significant and peek() repeats it for indexes past
  // the end.
  for (;; ++index) {
    const Token& token = peek(index);
    if (significant(token.kind)) return token.kind;
  }
}

// Trims and decodes one text token, given its neighbours with comments and processing instructions
// ignored. With trimming, <r> a <!--c--> b </r> gives "a " and " b": the inner ends touch other
// text and keep their spaces.
std::optional<std::string> Reader::text_piece(const Token& token, TokenKind before, TokenKind after) {
  std::string_view raw = token.body;
  std::size_t offset = token.offset;
  if (options_.trim_text) {
    // At the start of the document before is Eof, which counts as a boundary and trims.
    if (before != TokenKind::Text && before != TokenKind::CData) {
      const std::string_view trimmed = trim_start(raw);
      // Moves the offset along with the trimmed text, so that a bad reference is still reported at
      // its real place.
      offset += raw.size() - trimmed.size();
      raw = trimmed;
    }
    if (after == TokenKind::StartTag || after == TokenKind::EmptyTag || after == TokenKind::EndTag ||
        after == TokenKind::Eof) {
      raw = trim_end(raw);
    }
    // Tested before decoding: a run consisting of "&#32;" is not empty here and survives as a
    // single space.
    if (raw.empty()) return std::nullopt;
  }
  // The offset in the exception already counts from the document start; fail() adds the line and
  // column.
  try {
    return decode_references(raw, offset);
  } catch (const XmlError& e) {
    fail(e.message(), e.offset());
  }
}

Event Reader::next() {
  // The end event prepared for an empty-element tag comes before any further token. The element
  // stays open until now, so depth() and namespace_uri() work between its start and end as for any
  // other element.
  if (synthetic_end_) {
    Event end = std::move(*synthetic_end_);
    synthetic_end_.reset();
    close_element(end.name, end.offset);
    return end;
  }
  while (true) {
    Token token = take();
    switch (token.kind) {
      case TokenKind::Comment:
      // last_significant_ is left alone here, which is what makes text on both sides of a comment
      // count as adjacent.
      case TokenKind::PI:
        continue;
      case TokenKind::Doctype:
        last_significant_ = TokenKind::Doctype;
        continue;
      case TokenKind::StartTag:
      case TokenKind::EmptyTag:
        last_significant_ = token.kind;
        return start_event(token);
      case TokenKind::EndTag:
        last_significant_ = TokenKind::EndTag;
        return end_event(token);
      case TokenKind::Eof:
        if (!open_.empty()) {
          fail(fmt::format("ill-formed document: start tag not closed: `</{}>` not found before end of input",
                           open_.back()),
               doc_.size());
        }
        return Event{EventKind::Eof, {}, {}, false, doc_.size(), {}};
      case TokenKind::Text:
      case TokenKind::CData: {
        Event event{token.kind == TokenKind::CData ? EventKind::CData : EventKind::Text, {}, {}, false, token.offset,
                    {}};
        bool have = false;
        std::size_t written = 0;
        auto absorb = [&](const Token& piece) {
          // Counts bytes as written, before trimming and decoding, and across all merged pieces:
          // with a limit of 10, runs of 6 and 5 bytes fail. The check precedes the append, so the
          // excess is never stored.
          written += piece.body.size();
          if (options_.max_text_bytes != 0 && written > options_.max_text_bytes) {
            fail(fmt::format("text longer than {} bytes", options_.max_text_bytes), token.offset);
          }
          if (piece.kind == TokenKind::CData) {
            // CDATA is neither trimmed nor decoded, and even an empty section produces an event.
            event.text.append(piece.body);
            // The piece has already been taken, so index 0 in the lookahead of the next branch is
            // the token that follows it.
            have = true;
          } else if (auto text = text_piece(piece, last_significant_, next_significant_kind(0))) {
            event.text.append(*text);
            have = true;
          }
          // Set even when the run was trimmed away, since the next piece still has this one as its
          // neighbour.
          last_significant_ = piece.kind;
        };
        absorb(token);
        if (options_.merge_text) {
          while (true) {
            const TokenKind kind = peek(0).kind;
            if (kind == TokenKind::Comment || kind == TokenKind::PI) {
              take();
            } else if (kind == TokenKind::Text || kind == TokenKind::CData) {
              absorb(take());
            } else {
              break;
            }
          }
          // Under merging even a lone CDATA section is reported as Text.
          if (have) event.kind = EventKind::Text;
        }
        // Everything was trimmed away, so the outer loop goes on to the next token.
        if (!have) continue;
        return event;
      }
    }
  }
}

Event Reader::start_event(const Token& token) {
  std::size_t name_end = 0;
  while (name_end < token.body.size() && !is_space(token.body[name_end])) ++name_end;
  Event event{EventKind::Start, token.body.substr(0, name_end), {}, token.kind == TokenKind::EmptyTag, token.offset,
              token.body.substr(name_end)};
  // Runs before the event is returned, so an element's own declarations already apply to its name
  // and attributes.
  open_element(event.name, event.raw, token.offset);
  if (event.self_closing) synthetic_end_ = Event{EventKind::End, event.name, {}, true, token.offset, {}};
  return event;
}

Event Reader::end_event(const Token& token) {
  // White space is allowed after the name, as in "</a >", but not before it. The element and its
  // namespace bindings are gone by the time the caller sees this event.
  const std::string_view name = trim_end(token.body);
  close_element(name, token.offset);
  return Event{EventKind::End, name, {}, false, token.offset, {}};
}

void Reader::open_element(std::string_view name, std::string_view raw, std::size_t offset) {
  // Tested before the push: with a limit of 2, the third nested element fails.
  if (options_.max_depth != 0 && open_.size() >= options_.max_depth) {
    fail(fmt::format("nesting deeper than {} elements", options_.max_depth), offset);
  }
  // Must precede bind_namespaces(), which takes the name from open_.back() and the binding depth
  // from open_.size().
  open_.push_back(name);
  bind_namespaces(raw, offset);
}

void Reader::close_element(std::string_view name, std::size_t offset) {
  // Has to come first, because back() on an empty vector is undefined.
  if (open_.empty()) {
    fail(fmt::format("ill-formed document: close tag `</{}>` does not match any open tag", name), offset);
  }
  if (open_.back() != name) {
    fail(fmt::format("ill-formed document: expected `</{}>`, but `</{}>` was found", open_.back(), name), offset);
  }
  // The pop comes before the bindings are dropped: closing an element at depth 3 leaves 2 open, so
  // bindings of depth 3 go and those of its ancestors stay.
  open_.pop_back();
  while (!bindings_.empty() && bindings_.back().depth > open_.size()) bindings_.pop_back();
}

void Reader::bind_namespaces(std::string_view raw, std::size_t offset) {
  // Most tags declare nothing, and this search spares them the attribute parsing.
  if (raw.find("xmlns") == std::string_view::npos) return;
  const std::string_view name = open_.back();
  // Parsed leniently so that a malformed attribute does not fail the read here; a caller who asks
  // for the attributes gets the error from attributes().
  for (const auto& a : split_attributes(raw, name.size(), true, offset)) {
    std::string_view prefix;
    if (a.name == "xmlns") {
      prefix = {};
    } else if (a.name.substr(0, 6) == "xmlns:") {
      prefix = a.name.substr(6);
    } else {
      continue;
    }
    std::string value;
    try {
      value = decode_references(a.value);
    } catch (const XmlError&) {
      // An undecodable value is bound as written, again leaving the error to attributes().
      value = std::string(a.value);
    }
    // The prefix xml and its URI may be bound only to each other, and neither the prefix xmlns nor
    // its URI may be declared at all.
    if (prefix == "xml" && value != kXmlNamespace) {
      fail(fmt::format("the namespace prefix 'xml' cannot be bound to '{}'", value), offset);
    }
    if (prefix == "xmlns") fail(fmt::format("the namespace prefix 'xmlns' cannot be bound to '{}'", value), offset);
    if (prefix != "xml" && value == kXmlNamespace) {
      fail(fmt::format("the namespace prefix '{}' cannot be bound to '{}'", prefix, kXmlNamespace), offset);
    }
    if (value == kXmlnsNamespace) {
      fail(fmt::format("the namespace prefix '{}' cannot be bound to '{}'", prefix, kXmlnsNamespace), offset);
    }
    bindings_.push_back({open_.size(), prefix, std::move(value)});
  }
}

std::optional<std::string_view> Reader::namespace_uri(std::string_view prefix) const {
  if (prefix == "xml") return kXmlNamespace;
  if (prefix == "xmlns") return kXmlnsNamespace;
  // Searches from the newest binding, so an inner declaration hides outer ones for the same
  // prefix.
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (it->prefix == prefix) {
      // An empty value, as in xmlns="", cancels an outer declaration, so the search stops here
      // instead of going on outward.
      if (it->value.empty()) return std::nullopt;
      // The view points into bindings_; copy it if it is needed after the next call to next() or
      // skip_element(), which may change that vector.
      return std::string_view(it->value);
    }
  }
  return std::nullopt;
}

std::vector<Attribute> Reader::attributes(const Event& start) const {
  const std::size_t base = start.name.size();
  std::vector<Attribute> out;
  try {
    for (const auto& a : split_attributes(start.raw, base, false, start.offset)) {
      // The 1 stands for "<". For <a b="x"> at offset 10, base is 1 and value_index is 4, so the
      // value begins at 16.
      const std::size_t value_offset = start.offset + 1 + base + a.value_index;
      out.push_back({a.name, decode_references(a.value, value_offset), a.position});
    }
  } catch (const XmlError& e) {
    fail(e.message(), e.offset());
  }
  return out;
}

std::optional<std::string> Reader::attribute(const Event& start, std::string_view name) const {
  // All attributes are parsed and decoded first, so a fault in any of them fails the call even if
  // the wanted one is well formed. Each call repeats that work.
  for (auto& a : attributes(start)) {
    if (a.name == name) return std::move(a.value);
  }
  return std::nullopt;
}

// Must directly follow the start event it is given, since it consumes tokens up to the matching
// end tag. Inner names go on a local stack, leaving open_ and bindings_ untouched until the
// element itself closes.
void Reader::skip_element(const Event& start) {
  if (start.self_closing) {
    // If the end event was already delivered, the element is closed and there is nothing left to
    // do.
    if (synthetic_end_) {
      synthetic_end_.reset();
      close_element(start.name, start.offset);
    }
    return;
  }
  std::vector<std::string_view> inner;
  while (true) {
    const Token token = take();
    switch (token.kind) {
      case TokenKind::StartTag: {
        std::size_t name_end = 0;
        while (name_end < token.body.size() && !is_space(token.body[name_end])) ++name_end;
        // open_ already includes the skipped element. With a limit of 3, two open elements and one
        // inner, 2 + 1 reaches the limit and the next nested start tag fails.
        if (options_.max_depth != 0 && open_.size() + inner.size() >= options_.max_depth) {
          fail(fmt::format("nesting deeper than {} elements", options_.max_depth), token.offset);
        }
        inner.push_back(token.body.substr(0, name_end));
        break;
      }
      case TokenKind::EndTag: {
        const std::string_view name = trim_end(token.body);
        // With no inner element open, this end tag belongs to the skipped element; close_element()
        // checks its name and drops its bindings.
        if (inner.empty()) {
          close_element(name, token.offset);
          // Lets text after the skipped element be trimmed as text that follows a tag.
          last_significant_ = TokenKind::EndTag;
          return;
        }
        if (inner.back() != name) {
          fail(fmt::format("ill-formed document: expected `</{}>`, but `</{}>` was found", inner.back(), name),
               token.offset);
        }
        inner.pop_back();
        break;
      }
      case TokenKind::Eof:
        fail(fmt::format("ill-formed document: start tag not closed: `</{}>` not found before end of input",
                         inner.empty() ? open_.back() : inner.back()),
             doc_.size());
      default:
        break;
    }
  }
}

}  // namespace morvinta::core::xml
