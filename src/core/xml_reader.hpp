#pragma once
// A forward-only XML pull reader over a document held in memory.
//
//   core::xml::Reader reader(text);
//   for (auto ev = reader.next(); ev.kind != core::xml::EventKind::Eof; ev = reader.next()) {
//     if (ev.kind == EventKind::Start && local_name(ev.name) == "c") {
//       auto type = reader.attribute(ev, "t");   // strict attribute syntax, references decoded
//       ...
//     }
//   }
//
// Events: start element (an empty-element tag gives a start with
// `self_closing` set, then its end), end element, text and CDATA. The XML
// declaration, processing instructions, comments and the document type
// declaration are passed over; entities declared in a document type are not
// used. Names stay as written, prefix included: `local_name` and `prefix_of`
// split them, and `namespace_uri` answers the declarations in scope.
//
// Failures throw XmlError. Its message() is the bare message (the texts
// below are fixed because callers show them); what() adds line and column.
//   "syntax error: tag not closed: `>` not found before end of input"
//   "syntax error: comment not closed: `-->` not found before end of input"
//   "syntax error: CDATA not closed: `]]>` not found before end of input"
//   "syntax error: DOCTYPE not closed: `>` not found before end of input"
//   "syntax error: processing instruction or xml declaration not closed: `?>` not found before end of input"
//   "syntax error: unknown or missed symbol in markup"
//   "ill-formed document: expected `</a>`, but `</b>` was found"
//   "ill-formed document: close tag `</a>` does not match any open tag"
//   "ill-formed document: start tag not closed: `</a>` not found before end of input"
//   "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type"
//   "error while parsing attribute: position N: ..." (N counted from the element name)
//   "at S..E: unrecognized entity `x`", "Error while escaping character at range S..E: Cannot find ';' after '&'",
//   "invalid character reference: ..." (S, E: byte offsets within the text run or value)
//   "the namespace prefix '...' cannot be bound to '...'"
//   "nesting deeper than N elements" (only with Options::max_depth)
//   "text longer than N bytes" (only with Options::max_text_bytes)
#include <cstddef>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvinta::core::xml {

class XmlError : public std::runtime_error {
 public:
  XmlError(std::string message, std::size_t offset, std::size_t line, std::size_t column);
  const std::string& message() const noexcept { return message_; }
  std::size_t offset() const noexcept { return offset_; }  // bytes from the document start
  std::size_t line() const noexcept { return line_; }      // 1-based
  std::size_t column() const noexcept { return column_; }  // 1-based, in characters

 private:
  std::string message_;
  std::size_t offset_, line_, column_;
};

enum class EventKind { Start, End, Text, CData, Eof };

struct Event {
  EventKind kind = EventKind::Eof;
  std::string_view name;     // Start and End: the name as written
  std::string text;          // Text: references decoded; CData: the content as written
  bool self_closing = false;  // a Start (and its End) from an empty-element tag
  std::size_t offset = 0;     // where the markup or text begins
  std::string_view raw;       // Start: the tag's content after the name (its attributes)
};

struct Attribute {
  std::string_view name;  // as written, prefix included
  std::string value;      // references decoded
  std::size_t position;   // counted from the first character of the element name
};

struct Options {
  // White space (space, tab, CR, LF) at the ends of a text run goes where
  // the run touches a tag, the document type or either end of the document;
  // it stays where the run touches a CDATA section or other text. Comments
  // and processing instructions are transparent. Runs that end up empty are
  // dropped. Trimming happens before references are decoded.
  bool trim_text = false;
  // Text runs and CDATA sections with only comments and processing
  // instructions between them come as one Text event.
  bool merge_text = false;
  // More open elements than this fail the read; 0 means no limit.
  std::size_t max_depth = 0;
  // A text event whose text as written (before references are decoded)
  // would be longer than this fails the read before it is held; 0 means no
  // limit.
  std::size_t max_text_bytes = 0;
};

// "x:Stmt" -> "Stmt"; a name without ":" is its own local name.
std::string_view local_name(std::string_view name) noexcept;
// "x:Stmt" -> "x"; "" without a prefix.
std::string_view prefix_of(std::string_view name) noexcept;

// Decodes the five predefined entities and character references. Failures
// are thrown as XmlError with the offset of the failing reference plus
// `base_offset`; line and column stay 0 (Reader fills them in).
std::string decode_references(std::string_view raw, std::size_t base_offset = 0);

class Reader {
 public:
  explicit Reader(std::string_view document, Options options = {});

  Event next();

  // The attributes of a start event, in document order: each must read
  // name="value" or name='value' and no name may occur twice.
  std::vector<Attribute> attributes(const Event& start) const;
  // The decoded value of one attribute (strict syntax as above).
  std::optional<std::string> attribute(const Event& start, std::string_view name) const;

  // After a Start: passes over its content and its end tag. Tags must still
  // be complete and nested; references and attributes are not examined.
  void skip_element(const Event& start);

  // Open elements.
  std::size_t depth() const noexcept { return open_.size(); }
  // How far the document has been scanned: bytes before this offset are
  // looked at again only through names of open elements and pending events.
  std::size_t offset() const noexcept { return pos_; }
  // The namespace bound to a prefix ("" for the default namespace) by the
  // declarations in scope; none when nothing binds it.
  std::optional<std::string_view> namespace_uri(std::string_view prefix) const;

  // 1-based line and column (in characters) of a byte offset.
  std::pair<std::size_t, std::size_t> line_column(std::size_t offset) const;

 private:
  enum class TokenKind { StartTag, EmptyTag, EndTag, Text, CData, Comment, PI, Doctype, Eof };
  struct Token {
    TokenKind kind = TokenKind::Eof;
    std::size_t offset = 0;   // where the token begins ("<" or the first text byte)
    std::string_view body;    // tag content / text / CDATA content
  };
  struct Binding {
    std::size_t depth;
    std::string_view prefix;
    std::string value;
  };

  [[noreturn]] void fail(std::string message, std::size_t offset) const;
  Token scan();
  Token& peek(std::size_t index);
  Token take();
  static bool significant(TokenKind kind) noexcept {
    return kind != TokenKind::Comment && kind != TokenKind::PI;
  }
  // The first token after the pending ones (from `index`) that is not a
  // comment or processing instruction.
  TokenKind next_significant_kind(std::size_t index);
  std::optional<std::string> text_piece(const Token& token, TokenKind before, TokenKind after);
  Event start_event(const Token& token);
  Event end_event(const Token& token);
  void open_element(std::string_view name, std::string_view raw, std::size_t offset);
  void close_element(std::string_view name, std::size_t offset);
  void bind_namespaces(std::string_view raw, std::size_t name_offset);

  std::string_view doc_;
  Options options_;
  std::size_t pos_ = 0;
  std::deque<Token> pending_;
  TokenKind last_significant_ = TokenKind::Eof;  // Eof stands for "start of document"
  std::vector<std::string_view> open_;
  std::vector<Binding> bindings_;
  std::optional<Event> synthetic_end_;
};

}  // namespace morvinta::core::xml
