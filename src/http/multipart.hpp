#pragma once
// The multipart/form-data reader of every upload route. The body is already
// buffered; the reader walks it part by part as a stream would, so a body
// past the upload limit fails at the point where reading crosses the limit.
//
//   MultipartReader form(ctx.request);          // 400 "Invalid `boundary` ..." when no multipart body
//   while (auto part = form.next_part()) {      // MultipartError: "multipart: " + what()
//     if (part->name == "file") file = std::string(form.content());   // MultipartError
//   }
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/file_range.hpp"
#include "http/http.hpp"

namespace morvinta::http {

// The most a multipart body may hold, unless a route admits larger files.
inline constexpr std::size_t kMultipartLimit = 2'097'152;
// What an upload route with the default limit reads of a request: a little
// more than the reader takes, so that a file past the limit is refused by
// the reader with its own message.
inline constexpr std::size_t kMultipartBodyLimit = kMultipartLimit + 64 * 1024;
inline constexpr std::size_t kMaxParts = 1000;
inline constexpr std::size_t kMaxPartHeadBytes = 8192;
inline constexpr std::string_view kInvalidBoundary = "Invalid `boundary` for `multipart/form-data` request";

struct MultipartError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PartHead {
  std::optional<std::string> name;          // from Content-Disposition
  std::optional<std::string> filename;      // filename*, else filename
  std::optional<std::string> content_type;  // as sent, when it is a media type (is_media_type); else none

  Headers headers;
};

// Reads `value` as "type/subtype" with parameters ("; name=value", the value
// a token or a quoted string)? No control character passes but a tab.
bool is_media_type(std::string_view value);

// The boundary of a "multipart/form-data" media type, or none when the type
// is another or the boundary is missing or not 1 to 70 valid characters.
std::optional<std::string> multipart_boundary(std::string_view content_type);

// Bytes of a text part as UTF-8: a byte-order mark (UTF-8, UTF-16LE/BE)
// decides first, then the charset of the part's content type; UTF-8 when
// neither names a known one. Malformed sequences become U+FFFD.
std::string decode_part_text(std::string_view bytes, const std::optional<std::string>& content_type);

class MultipartReader {
 public:
  // Throws records::Rejection 400 kInvalidBoundary when the request is no
  // multipart/form-data request with a usable boundary.
  explicit MultipartReader(const Request& request, std::size_t limit = kMultipartLimit);
  MultipartReader(std::string_view body, std::string boundary, std::size_t limit = kMultipartLimit);

  // The head of the next part, none after the closing delimiter. Throws
  // MultipartError for a malformed or over-limit body.
  std::optional<PartHead> next_part();
  // The bytes of the part that next_part() returned last (a view into the
  // request body). Throws MultipartError.
  std::string_view content();
  // content() decoded by decode_part_text with the part's content type.
  std::string text();

 private:
  enum class State { BeforeFirst, InContent, AfterContent, Done };

  [[noreturn]] void fail_incomplete(std::string_view what) const;
  void find_first_delimiter();
  void read_content_end();

  std::string_view body_;  // cut at the limit
  bool over_limit_ = false;
  std::size_t limit_;
  std::string delimiter_;  // "\r\n--" + boundary
  State state_ = State::BeforeFirst;
  std::size_t pos_ = 0;
  std::size_t content_start_ = 0;
  std::string_view content_;
  std::optional<std::string> content_type_;
  std::size_t parts_ = 0;
};

// One part of a spooled upload: its head and where its content lies in the
// body file.
struct SpooledPart {
  PartHead head;
  core::FileRange content;
};

// The multipart/form-data reader of a spooled upload (Request::body_file):
// the same rules and messages as MultipartReader, but the body file is read
// through a window of about a MiB and each part's content is handed on as a
// range of that file, never as a string. Not shared between threads.
//
//   SpooledMultipartReader form(ctx.request, limit);   // 400 kInvalidBoundary
//   while (auto part = form.next_part()) {             // MultipartError
//     core::MappedRange bytes(part->content);
//   }
class SpooledMultipartReader {
 public:
  // Throws records::Rejection 400 kInvalidBoundary as MultipartReader does.
  // A request that was not spooled is read from a copy of its body in a
  // temporary file.
  SpooledMultipartReader(const Request& request, std::uint64_t limit);
  ~SpooledMultipartReader();
  SpooledMultipartReader(const SpooledMultipartReader&) = delete;
  SpooledMultipartReader& operator=(const SpooledMultipartReader&) = delete;

  // The next part with its content located, none after the closing
  // delimiter. Throws MultipartError.
  std::optional<SpooledPart> next_part();
  // A part's content decoded as MultipartReader::text() does.
  static std::string text(const SpooledPart& part);

 private:
  class Window;
  [[noreturn]] void fail_incomplete(std::string_view what) const;

  std::shared_ptr<const core::TempFile> file_;
  std::unique_ptr<Window> window_;
  std::uint64_t size_ = 0;  // cut at the limit
  bool over_limit_ = false;
  std::uint64_t limit_;
  std::string delimiter_;
  bool started_ = false, done_ = false;
  std::uint64_t pos_ = 0;
  std::size_t parts_ = 0;
};

}  // namespace morvinta::http
