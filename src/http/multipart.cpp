/*
 * Splits a multipart/form-data body into parts, either from memory or from a file. Both readers
 * take the boundary from the request's Content-Type, go from delimiter to delimiter and share the
 * head parsing, so the same rules hold for both. The in-memory reader is a state machine that
 * looks for the end of a part only when content() or the following next_part() needs it; the
 * spooled one locates the end before it returns the part, as a file range. A body past the limit
 * is cut there, and fails only once reading needs bytes beyond the cut.
 */
#include "http/multipart.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "http/records/rejection.hpp"
#include "core/text.hpp"
#include "core/encoding.hpp"
#include "core/file_range.hpp"
#include "core/files.hpp"
#include "core/temp_file.hpp"

namespace morvinta::http {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_token_char(char c) {
  // The range test refuses control characters, the space, DEL and every non-ASCII byte; the list
  // then refuses the separators.
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

struct Param {
  std::string name;  // lower case
  std::string value;
};

// "type/subtype; a=b; c=\"d;e\"": the lower-cased first item and the
// parameters; quoted values lose their quotes and backslash escapes.
std::pair<std::string, std::vector<Param>> split_header_value(std::string_view value) {
  std::vector<std::string> items;
  std::string current;
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // Escapes are copied whole, backslash included, so that an escaped quote does not end the
    // quoted stretch. They are resolved further down, once the items are split: `form-data;
    // name="a\"b;c"` gives two items, and the name becomes a"b;c.
    if (quoted && c == '\\' && i + 1 < value.size()) {
      current.push_back(c);
      current.push_back(value[++i]);
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      items.push_back(std::move(current));
      current.clear();
      continue;
    }
    current.push_back(c);
  }
  // The last item has no ';' after it. Pushing it unconditionally also means that items.front()
  // exists for an empty value.
  items.push_back(std::move(current));
  std::pair<std::string, std::vector<Param>> out;
  out.first = core::ascii_lower(trim_blanks(items.front()));
  for (std::size_t i = 1; i < items.size(); ++i) {
    const std::string_view item = trim_blanks(items[i]);
    if (item.empty()) continue;
    // Splits at the first '=', so the value may contain more of them; an item without one is
    // dropped, not refused.
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    Param p{core::ascii_lower(trim_blanks(item.substr(0, eq))), {}};
    std::string_view v = trim_blanks(item.substr(eq + 1));
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
      v = v.substr(1, v.size() - 2);
      for (std::size_t k = 0; k < v.size(); ++k) {
        // A backslash with nothing after it stays as an ordinary character.
        if (v[k] == '\\' && k + 1 < v.size()) ++k;
        p.value.push_back(v[k]);
      }
    } else {
      p.value = std::string(v);
    }
    out.second.push_back(std::move(p));
  }
  return out;
}

// The first of several parameters with the same name wins. `name` must be lower case, and the
// pointer is valid only as long as `params` is; a parameter with an empty value is found, not
// null.
const std::string* find_param(const std::vector<Param>& params, std::string_view name) {
  for (const auto& p : params) {
    if (p.name == name) return &p.value;
  }
  return nullptr;
}

// RFC 5987 "charset'language'percent-encoded".
std::optional<std::string> extended_value(std::string_view value) {
  const auto first = value.find('\'');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = value.find('\'', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // The language between the two quotes is ignored: "utf-8'en'a%20b" gives "a b".
  const std::string charset = core::ascii_lower(value.substr(0, first));
  const std::string bytes = core::percent_decode(value.substr(second + 1));
  if (charset == "utf-8") return core::utf8_lossy(bytes);
  if (charset == "iso-8859-1") return core::cp1252_to_utf8(bytes);
  // With none for another charset, parse_part_head falls back to the plain filename parameter.
  return std::nullopt;
}

// The header lines of a part (the block before its empty line) read into
// its head; both readers share it.
PartHead parse_part_head(std::string_view block) {
  PartHead head;
  while (!block.empty()) {
    const auto eol = block.find("\r\n");
    // The last line has no line end in the block: eol is npos then, and substr takes all that is
    // left.
    const std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view{} : block.substr(eol + 2);
    const auto colon = line.find(':');
    // A continuation line (one that starts with a blank) is not joined to the line before it: it
    // fails here when it has no colon, or else at the name check, since a blank is no token
    // character.
    if (colon == std::string_view::npos || colon == 0) throw MultipartError("malformed header line in a part");
    const std::string_view name = line.substr(0, colon);
    for (const char c : name) {
      if (!is_token_char(c)) throw MultipartError("malformed header name in a part");
    }
    head.headers.add(core::ascii_lower(name), core::utf8_lossy(trim_blanks(line.substr(colon + 1))));
  }
  // A part without this header is accepted, with neither name nor filename.
  if (const std::string* disposition = head.headers.find("content-disposition")) {
    const auto [type, params] = split_header_value(*disposition);
    if (type != "form-data") {
      throw MultipartError("the Content-Disposition of a part is \"" + type + "\", not form-data");
    }
    if (const std::string* name = find_param(params, "name")) head.name = *name;
    if (const std::string* ext = find_param(params, "filename*")) head.filename = extended_value(*ext);
    // Reached also when filename* was present but could not be decoded, so the plain form still
    // serves.
    if (!head.filename) {
      if (const std::string* filename = find_param(params, "filename")) head.filename = *filename;
    }
  }
  // What a part declares is stored and sent back out as it was read: a type
  // that is no media type (a control character in it, say) is no
  // declaration at all.
  if (const std::string* type = head.headers.find("content-type")) {
    // Only content_type stays empty for a refused type; the header itself remains in head.headers.
    if (is_media_type(*type)) head.content_type = *type;
  }
  return head;
}

// Both offsets count from the start of the searched bytes, so callers add the position of the
// head. For "A: b\r\n\r\nxyz" size is 4 and next is 8.
struct HeadBlock {
  std::size_t size;  // the header lines, without the empty line
  std::size_t next;  // where the content begins
};

// Where the head of a part ends in `rest` (the bytes after its delimiter
// line). `incomplete` is called (and must throw) when the bytes end first.
template <class Incomplete>
HeadBlock find_part_head(std::string_view rest, Incomplete&& incomplete) {
  // A part without headers starts with its empty line. Without this case the search below would
  // run on into the content for an empty line there.
  if (rest.substr(0, 2) == "\r\n") return {0, 2};
  const auto end = rest.find("\r\n\r\n");
  if (end == std::string_view::npos || end > kMaxPartHeadBytes) {
    // Only a remainder that could still be a head within the limit counts as cut short; with more
    // bytes than that and no end in sight, the head is too large however it goes on.
    if (end == std::string_view::npos && rest.size() <= kMaxPartHeadBytes) {
      incomplete("the body ends inside the headers of a part");
    }
    throw MultipartError(fmt::format("the headers of a part are larger than {} bytes", kMaxPartHeadBytes));
  }
  return {end, end + 4};
}

}  // namespace

// type "/" subtype *( OWS ";" OWS [ token "=" ( token / quoted-string ) ] ),
// as RFC 9110 writes it, with empty parameters let through as browsers
// send them.
bool is_media_type(std::string_view value) {
  // The one cursor that all the lambdas below advance; each leaves it after what it has accepted.
  std::size_t i = 0;
  const auto token = [&] {
    const std::size_t start = i;
    while (i < value.size() && is_token_char(value[i])) ++i;
    return i > start;
  };
  const auto skip_blanks = [&] {
    while (i < value.size() && is_blank(value[i])) ++i;
  };
  // Visible ASCII, a blank or any byte of a non-ASCII character.
  const auto quotable = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '\t' || (u >= 0x20 && u != 0x7F);
  };
  const auto quoted_string = [&] {
    if (i >= value.size() || value[i] != '"') return false;
    for (++i; i < value.size(); ++i) {
      const char c = value[i];
      if (c == '"') {
        ++i;
        return true;
      }
      // Steps onto the escaped character, so an escaped quote does not close the string, but the
      // character must still pass quotable.
      if (c == '\\' && ++i >= value.size()) return false;
      if (!quotable(value[i])) return false;
    }
    return false;
  };
  if (!token() || i >= value.size() || value[i++] != '/' || !token()) return false;
  for (;;) {
    skip_blanks();
    if (i == value.size()) return true;
    if (value[i++] != ';') return false;
    skip_blanks();
    // An empty parameter: the ';' is left for the next round to consume. "text/plain;
    // charset=utf-8;" ends here with i at the end, and the next round returns true.
    if (i == value.size() || value[i] == ';') continue;
    if (!token() || i >= value.size() || value[i++] != '=') return false;
    // A failed token() consumes nothing, so quoted_string() starts at the same character. An empty
    // unquoted value fails both.
    if (!token() && !quoted_string()) return false;
  }
}

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  const auto [type, params] = split_header_value(content_type);
  if (type != "multipart/form-data") return std::nullopt;
  const std::string* boundary = find_param(params, "boundary");
  if (boundary == nullptr || boundary->empty() || boundary->size() > 70) return std::nullopt;
  // The boundary keeps its case, as delimiters are compared byte by byte. Spaces pass; control
  // characters and non-ASCII bytes do not.
  for (const char c : *boundary) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) return std::nullopt;
  }
  return *boundary;
}

std::string decode_part_text(std::string_view bytes, const std::optional<std::string>& content_type) {
  // The marks are removed before decoding. On shorter input substr returns what there is, and the
  // comparison simply fails.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return core::utf8_lossy(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return core::utf16_to_utf8(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return core::utf16_to_utf8(bytes.substr(2), true);
  std::string charset;
  if (content_type) {
    const auto [type, params] = split_header_value(*content_type);
    if (const std::string* c = find_param(params, "charset")) charset = core::ascii_lower(*c);
  }
  if (charset == "utf-16le") return core::utf16_to_utf8(bytes, false);
  // Plain "utf-16" gets here only without a byte-order mark, and is then read as big-endian.
  if (charset == "utf-16be" || charset == "utf-16") return core::utf16_to_utf8(bytes, true);
  // The labels that browsers read as Windows-1252.
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" || charset == "ascii" ||
      charset == "windows-1252" || charset == "cp1252" || charset == "l1" || charset == "iso_8859-1") {
    return core::cp1252_to_utf8(bytes);
  }
  return core::utf8_lossy(bytes);
}

MultipartReader::MultipartReader(const Request& request, std::size_t limit) : limit_(limit) {
  const std::string* type = request.headers.find("content-type");
  std::optional<std::string> boundary;
  if (type != nullptr) boundary = multipart_boundary(*type);
  if (!boundary) throw records::Rejection(400, std::string(kInvalidBoundary));
  *this = MultipartReader(request.body, *boundary, limit);
}

// Keeps views into `body`, not a copy, so the bytes must outlive the reader and the content it
// returns. The limit covers the whole body, delimiters and heads included.
MultipartReader::MultipartReader(std::string_view body, std::string boundary, std::size_t limit)
    : body_(body.substr(0, std::min(body.size(), limit))),
      over_limit_(body.size() > limit),
      limit_(limit),
      delimiter_("\r\n--" + boundary) {}

// Called wherever the bytes run out. In a body that was cut at the limit the missing piece may lie
// beyond the cut, so the size is reported instead of `what`.
void MultipartReader::fail_incomplete(std::string_view what) const {
  if (over_limit_) {
    throw MultipartError(fmt::format("the request body is larger than the upload limit of {} bytes", limit_));
  }
  throw MultipartError(std::string(what));
}

void MultipartReader::find_first_delimiter() {
  // The first delimiter may open the body or follow a preamble.
  const std::string_view first = std::string_view(delimiter_).substr(2);
  // At the very start there is no line end before the boundary, so it is compared without the
  // leading "\r\n"; after a preamble the full delimiter is needed.
  if (body_.substr(0, first.size()) == first) {
    pos_ = first.size();
    return;
  }
  const auto at = body_.find(delimiter_);
  if (at == std::string_view::npos) fail_incomplete("no boundary found in the body");
  pos_ = at + delimiter_.size();
}

void MultipartReader::read_content_end() {
  const auto at = body_.find(delimiter_, content_start_);
  if (at == std::string_view::npos) fail_incomplete("the body ends inside a part: its closing boundary is missing");
  // The line end before the boundary belongs to the delimiter, not to the content: "abc\r\n--X"
  // yields "abc".
  content_ = body_.substr(content_start_, at - content_start_);
  pos_ = at + delimiter_.size();
  state_ = State::AfterContent;
}

std::optional<PartHead> MultipartReader::next_part() {
  switch (state_) {
    case State::Done:
      return std::nullopt;
    case State::BeforeFirst:
      find_first_delimiter();
      break;
    case State::InContent:
      // The caller did not read this part; its end must still be found to reach the next head.
      read_content_end();
      break;
    case State::AfterContent:
      break;
  }
  // After a delimiter: "--" closes the body, else padding and a line end.
  if (body_.substr(pos_, 2) == "--") {
    // Whatever follows the closing delimiter is not looked at, so a body over the limit still
    // reads to its end when this delimiter lies before the cut.
    state_ = State::Done;
    return std::nullopt;
  }
  while (pos_ < body_.size() && is_blank(body_[pos_])) ++pos_;
  // Comes before the line end check so that a lone "-" or "\r" at the cut is reported as a body
  // that ends early.
  if (pos_ + 2 > body_.size()) fail_incomplete("the body ends after a boundary");
  if (body_.substr(pos_, 2) != "\r\n") throw MultipartError("a boundary is not followed by a line end");
  pos_ += 2;
  if (++parts_ > kMaxParts) throw MultipartError(fmt::format("more than {} parts", kMaxParts));

  const std::size_t head_start = pos_;
  const auto block = find_part_head(body_.substr(head_start), [&](std::string_view what) { fail_incomplete(what); });
  pos_ = head_start + block.next;
  PartHead head = parse_part_head(body_.substr(head_start, block.size));
  // Kept for text(), as the head itself goes to the caller.
  content_type_ = head.content_type;
  content_start_ = pos_;
  content_ = {};
  state_ = State::InContent;
  return head;
}

std::string_view MultipartReader::content() {
  // The search runs once per part; further calls return the same view. Before the first part and
  // after the last there is nothing to return, and the call throws.
  if (state_ == State::InContent) read_content_end();
  if (state_ != State::AfterContent) throw MultipartError("no part to read");
  return content_;
}

std::string MultipartReader::text() { return decode_part_text(content(), content_type_); }

}  // namespace morvinta::http

namespace morvinta::http {

// The body file seen through one buffer: `bytes` and `find` load the stretch
// they need, so at most about a window of the file is held at a time.
class SpooledMultipartReader::Window {
 public:
  static constexpr std::size_t kBytes = 1 << 20;

  Window(const std::filesystem::path& path, std::uint64_t size) : path_(path), size_(size) {}

  // Up to `n` bytes at `at` (fewer at the end).
  std::string_view bytes(std::uint64_t at, std::size_t n) {
    // The returned view points into buffer_, so a later bytes() or find() that loads another
    // stretch invalidates it.
    load(at, n);
    const auto from = static_cast<std::size_t>(at - start_);
    return std::string_view(buffer_).substr(from, n);
  }

  // The offset of the first `needle` at or after `from`.
  std::optional<std::uint64_t> find(std::string_view needle, std::uint64_t from) {
    while (from + needle.size() <= size_) {
      load(from, needle.size());
      const auto hit = std::string_view(buffer_).find(needle, static_cast<std::size_t>(from - start_));
      if (hit != std::string_view::npos) return start_ + hit;
      const std::uint64_t end = start_ + buffer_.size();
      if (end >= size_) break;
      // Steps back by one byte less than the needle, so that a match across two stretches is not
      // missed. With a 10-byte needle and a stretch ending at 100, the search goes on at 91: a
      // match at 90 would have fitted.
      from = end - needle.size() + 1;
    }
    return std::nullopt;
  }

 private:
  void load(std::uint64_t at, std::size_t n) {
    // Clipped to the end, so a request that reaches past it is met by a buffer that holds the last
    // bytes.
    const std::uint64_t want_end = std::min<std::uint64_t>(size_, at + n);
    if (at >= start_ && want_end <= start_ + buffer_.size()) return;
    // Reads at least kBytes ahead, but not past size_, which is already cut at the limit. With
    // size_ 1,500,000 and at 1,000,000, a request for 10 bytes loads 500,000. The inner min keeps
    // the unsigned subtraction from wrapping.
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, kBytes), size_ - std::min(at, size_)));
    buffer_ = core::read_range({path_, at, length});
    // Set after the read, so that start_ still matches buffer_ if read_range throws.
    start_ = at;
  }

  std::filesystem::path path_;
  std::uint64_t size_;
  std::uint64_t start_ = 0;
  std::string buffer_;
};

SpooledMultipartReader::SpooledMultipartReader(const Request& request, std::uint64_t limit) : limit_(limit) {
  const std::string* type = request.headers.find("content-type");
  std::optional<std::string> boundary;
  if (type != nullptr) boundary = multipart_boundary(*type);
  if (!boundary) throw records::Rejection(400, std::string(kInvalidBoundary));
  delimiter_ = "\r\n--" + *boundary;
  // Sharing ownership keeps the body file for as long as the reader exists; a copy made below is
  // owned by the reader alone.
  if (request.body_file) {
    file_ = request.body_file;
  } else {
    auto copy = std::make_shared<core::TempFile>("upload");
    core::write_whole_file(copy->path(), request.body);
    file_ = std::move(copy);
  }
  const auto whole = core::whole_file(file_->path()).length;
  size_ = std::min(whole, limit);
  over_limit_ = whole > limit;
  window_ = std::make_unique<Window>(file_->path(), size_);
}

// Defined here because unique_ptr needs the complete Window to destroy it, and the header only
// declares that class.
SpooledMultipartReader::~SpooledMultipartReader() = default;

void SpooledMultipartReader::fail_incomplete(std::string_view what) const {
  if (over_limit_) {
    throw MultipartError(fmt::format("the request body is larger than the upload limit of {} bytes", limit_));
  }
  throw MultipartError(std::string(what));
}

std::optional<SpooledPart> SpooledMultipartReader::next_part() {
  if (done_) return std::nullopt;
  if (!started_) {
    started_ = true;
    const std::string_view first = std::string_view(delimiter_).substr(2);
    if (window_->bytes(0, first.size()) == first) {
      pos_ = first.size();
    } else {
      const auto at = window_->find(delimiter_, 0);
      if (!at) fail_incomplete("no boundary found in the body");
      pos_ = *at + delimiter_.size();
    }
  }
  // After a delimiter: "--" closes the body, else padding and a line end.
  if (window_->bytes(pos_, 2) == "--") {
    done_ = true;
    return std::nullopt;
  }
  while (pos_ < size_ && is_blank(window_->bytes(pos_, 1)[0])) ++pos_;
  if (pos_ + 2 > size_) fail_incomplete("the body ends after a boundary");
  if (window_->bytes(pos_, 2) != "\r\n") throw MultipartError("a boundary is not followed by a line end");
  pos_ += 2;
  if (++parts_ > kMaxParts) throw MultipartError(fmt::format("more than {} parts", kMaxParts));

  // Four bytes more than the largest head, so that a head of exactly kMaxPartHeadBytes is still
  // seen with its closing "\r\n\r\n".
  const auto rest = window_->bytes(pos_, kMaxPartHeadBytes + 4);
  const auto block = find_part_head(rest, [&](std::string_view what) { fail_incomplete(what); });
  // The head must be parsed before the search below, which may reload the window under `rest`; the
  // parsed head holds its own strings. The length stays 0 until the end is known.
  SpooledPart part{parse_part_head(rest.substr(0, block.size)), {file_->path(), pos_ + block.next, 0}};
  const auto end = window_->find(delimiter_, part.content.offset);
  if (!end) fail_incomplete("the body ends inside a part: its closing boundary is missing");
  part.content.length = *end - part.content.offset;
  // Past the delimiter already, so the next call starts at the closing "--" or the line end,
  // whether or not the content was read.
  pos_ = *end + delimiter_.size();
  return part;
}

std::string SpooledMultipartReader::text(const SpooledPart& part) {
  // Loads the whole content into memory, unlike next_part(), so it suits text fields rather than
  // large files.
  return decode_part_text(core::read_range(part.content), part.head.content_type);
}

}  // namespace morvinta::http
