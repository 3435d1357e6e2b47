// The multipart/form-data reader: boundaries, part heads, contents, text
// decoding, and its refusals of malformed and over-limit bodies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_range.hpp"
#include "core/files.hpp"
#include "core/temp_file.hpp"
#include "http/multipart.hpp"
#include "http/records/body.hpp"

using namespace morvinta::http;

namespace {

// Runs one body through two readers, one over memory and one over a file, and expects the same
// parts or the same refusal from both. ReadPart is the common form they are compared in. Bodies
// that should read go through read_all, which returns the parts for closer checks; bodies that
// should fail go through error_of, which returns the message. Tests that care about the order of
// calls, or about where a range lies in the file, drive a reader directly.
struct ReadPart {
  std::optional<std::string> name, filename, content_type;
  std::string content;
};

// Lives in the same unnamed namespace as ReadPart, so the comparison of two vectors in read_all
// finds it by argument-dependent lookup. The optionals keep an absent field apart from an empty
// one: no name is not equal to the name "".
bool operator==(const ReadPart& a, const ReadPart& b) {
  return a.name == b.name && a.filename == b.filename && a.content_type == b.content_type && a.content == b.content;
}

// The spooled reader over the same body (copied into a temporary file):
// its parts, or its refusal.
struct SpooledRead {
  // Parts read before a refusal stay here, so a filled list does not mean that the body was
  // accepted; look at the error first.
  std::vector<ReadPart> parts;
  // Empty when the reader came to the end of the body without a MultipartError.
  std::string error;
};
// Puts the boundary in quotes in the header, so that one with a space or a colon would still parse
// as a single parameter. Only MultipartError becomes a result; a Rejection, as for an unusable
// content type, leaves the function and fails the calling test.
SpooledRead read_spooled(std::string_view body, const std::string& boundary, std::size_t limit) {
  Request request;
  request.headers.set("content-type", "multipart/form-data; boundary=\"" + boundary + "\"");
  request.body = std::string(body);
  SpooledRead out;
  try {
    SpooledMultipartReader reader(request, limit);
    while (auto part = reader.next_part()) {
      // The spooled part carries a range of a file, not bytes, so the content is loaded here to be
      // comparable with the in-memory reader's.
      out.parts.push_back({part->head.name, part->head.filename, part->head.content_type,
                           morvinta::core::read_range(part->content)});
    }
  } catch (const MultipartError& e) {
    out.error = e.what();
  }
  return out;
}

// For bodies that must read: a refusal by the spooled reader is a failed expectation, and one by
// the in-memory reader escapes as an exception. The parts returned are the in-memory reader's.
std::vector<ReadPart> read_all(std::string_view body, std::string boundary = "XyZ",
                               std::size_t limit = kMultipartLimit) {
  const auto spooled = read_spooled(body, boundary, limit);
  // The boundary is moved from here, so the spooled read, which needs it too, has to come first.
  MultipartReader reader(body, std::move(boundary), limit);
  std::vector<ReadPart> out;
  while (auto head = reader.next_part()) {
    out.push_back({head->name, head->filename, head->content_type, std::string(reader.content())});
  }
  EXPECT_EQ(spooled.error, "");
  EXPECT_TRUE(spooled.parts == out) << "the spooled reader reads the body alike";
  return out;
}

// Returns the refusal's message, or an empty string when the body reads to its end. The boundary
// is fixed at "XyZ", so bodies passed in have to use that one.
std::string error_of(std::string_view body, std::size_t limit = kMultipartLimit, bool read_contents = true) {
  std::string error;
  try {
    MultipartReader reader(body, "XyZ", limit);
    while (reader.next_part()) {
      if (read_contents) reader.content();
    }
  } catch (const MultipartError& e) {
    error = e.what();
  }
  // The spooled reader locates every content, so it compares only then.
  if (read_contents) {
    EXPECT_EQ(read_spooled(body, "XyZ", limit).error, error) << "the spooled reader refuses alike";
  }
  return error;
}

}  // namespace

TEST(Multipart, BoundaryFromContentType) {
  struct Case {
    std::string header;
    std::optional<std::string> boundary;
  };
  // The media type and the parameter name match in any case, and quotes are taken off the value.
  // An empty boundary counts as none, and the length stops at 70: 70 characters are accepted, 71
  // are not.
  const std::vector<Case> cases{
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data;boundary=\"a b:c\"", "a b:c"},
      {"multipart/form-data; charset=utf-8; BOUNDARY=x", "x"},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/mixed; boundary=abc", std::nullopt},
      {"application/json", std::nullopt},
      {"multipart/form-data; boundary=" + std::string(71, 'a'), std::nullopt},
      {"multipart/form-data; boundary=" + std::string(70, 'a'), std::string(70, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(multipart_boundary(c.header), c.boundary) << c.header;
}

// An unusable content type is refused when the reader is constructed, before any part is asked
// for, and as a Rejection with a status of 400 rather than as a MultipartError.
TEST(Multipart, RequestWithoutBoundaryIsRefused) {
  Request request;
  request.headers.set("content-type", "application/json");
  request.body = "{}";
  try {
    MultipartReader reader(request);
    FAIL();
  } catch (const morvinta::http::records::Rejection& r) {
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.text, "Invalid `boundary` for `multipart/form-data` request");
  }
  Request none;
  // The braces matter: with parentheses, the statement inside the macro would declare a variable
  // named none instead of constructing a reader from the request.
  EXPECT_THROW(MultipartReader{none}, morvinta::http::records::Rejection);
}

TEST(Multipart, PartsWithTheirHeads) {
  const std::string body =
      "preamble is ignored\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"brug staat.xlsx\"\r\n"
      "Content-Type: application/octet-stream\r\n"
      "\r\n"
      "PK\x03\x04\r\nbinary\r\n--XyZnot-a-boundary-line?"
      "\r\n--XyZ  \r\n"
      "content-disposition: form-data; name=config\r\n"
      "\r\n"
      "{\"fiscal_year\": 2024}"
      "\r\n--XyZ\r\n"
      "Content-Disposition: form-data; name=\"u\"; filename*=UTF-8''caf%C3%A9.txt; filename=\"cafe.txt\"\r\n"
      "\r\n"
      "\r\n--XyZ\r\n"
      "X-Other: 1\r\n"
      "\r\n"
      "nameless"
      "\r\n--XyZ--\r\nepilogue";
  // A delimiter line followed by other characters is not a delimiter only
  // when it is not followed by a line end; here it is refused.
  EXPECT_EQ(error_of(body), "a boundary is not followed by a line end");

  // The first content holds a line break and two dashes without the boundary after them, which
  // stay content. Spaces after a boundary are allowed, as is an unquoted name. The third part is
  // empty: its blank line is followed at once by the line break that belongs to the next
  // delimiter.
  const std::string good =
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"brug \\\"staat\\\".xlsx\"\r\n"
      "Content-Type: application/octet-stream\r\n"
      "\r\n"
      "PK\x03\x04\r\nbinary\r\n-- not a delimiter"
      "\r\n--XyZ  \r\n"
      "content-disposition: form-data; name=config\r\n"
      "\r\n"
      "{\"fiscal_year\": 2024}"
      "\r\n--XyZ\r\n"
      "Content-Disposition: form-data; name=\"u\"; filename*=UTF-8''caf%C3%A9.txt; filename=\"cafe.txt\"\r\n"
      "\r\n"
      "\r\n--XyZ\r\n"
      "X-Other: 1\r\n"
      "\r\n"
      "nameless"
      "\r\n--XyZ--\r\nepilogue";
  const auto parts = read_all(good);
  // Fatal on a mismatch, since the lines below index the parts.
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].name, "file");
  EXPECT_EQ(parts[0].filename, "brug \"staat\".xlsx");
  EXPECT_EQ(parts[0].content_type, "application/octet-stream");
  EXPECT_EQ(parts[0].content, std::string("PK\x03\x04\r\nbinary\r\n-- not a delimiter"));
  EXPECT_EQ(parts[1].name, "config");
  EXPECT_EQ(parts[1].filename, std::nullopt);
  EXPECT_EQ(parts[1].content, "{\"fiscal_year\": 2024}");
  // The encoded filename* wins over the plain filename beside it, and its %C3%A9 is decoded to the
  // two UTF-8 bytes of é.
  EXPECT_EQ(parts[2].filename, "caf\xC3\xA9.txt");
  EXPECT_EQ(parts[2].content, "");
  // A part without a Content-Disposition is not refused; it just has no name.
  EXPECT_EQ(parts[3].name, std::nullopt);
  EXPECT_EQ(parts[3].content, "nameless");
}

TEST(Multipart, ADeclaredTypeIsKeptOnlyWhenItIsAMediaType) {
  struct Case {
    std::string sent;
    bool kept;
  };
  // Bytes outside ASCII pass inside a quoted parameter value but not in the type itself; control
  // characters other than the tab fail in both. The cases with a NUL give their length, since a
  // plain literal would end there: "application/pdf" is 15 bytes, and the NUL and the x make 17.
  const std::vector<Case> cases{
      {"application/pdf", true},
      {"image/svg+xml", true},
      {"text/plain; charset=utf-8", true},
      {"text/plain;charset=\"utf-8\";format=flowed", true},
      {"application/pdf; name=\"a;b \\\"c\\\".pdf\"", true},
      {"image/jpeg;", true},
      {"text/plain; name=\"caf\xC3\xA9\"", true},
      {"text/plain;\tcharset=utf-8", true},
      {std::string("application/pdf\0x", 17), false},
      {"application/pdf\rx", false},
      {"application/pdf\nx", false},
      {"application/pdf\x1bx", false},
      {"application/pdf\x7fx", false},
      {"application/pdf; name=\"a\x01\"", false},
      {std::string("application/pdf; name=\"a\\\0\"", 27), false},
      {"image/jpeg\x1b[31m", false},
      {"pdf", false},
      {"application/", false},
      {"/pdf", false},
      {"application /pdf", false},
      {"application/pdf x", false},
      {"application/pdf; name", false},
      {"application/pdf; name=\"open", false},
      {"caf\xC3\xA9/pdf", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(is_media_type(c.sent), c.kept);
    const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\n"
                             "Content-Type: " + c.sent + "\r\n\r\n%PDF-1.4\r\n--XyZ--";
    // A bad type does not refuse the upload: the part still reads and only its declared type is
    // dropped. That holds for a lone CR or LF in the value too, which does not end the header
    // line.
    const auto parts = read_all(body);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].content_type, c.kept ? std::optional<std::string>(c.sent) : std::nullopt);
  }
}

// The first content is skipped without being asked for, and content() then belongs to the part
// that next_part() returned last.
TEST(Multipart, PartsNeedNotBeReadBeforeTheNext) {
  MultipartReader reader(
      "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nAAA\r\n--b\r\n"
      "Content-Disposition: form-data; name=\"b\"\r\n\r\nBBB\r\n--b--",
      "b");
  EXPECT_EQ(reader.next_part()->name, "a");
  const auto second = reader.next_part();
  EXPECT_EQ(second->name, "b");
  EXPECT_EQ(reader.content(), "BBB");
  EXPECT_EQ(reader.next_part(), std::nullopt);
  // Asking again after the end gives the same answer rather than an error.
  EXPECT_EQ(reader.next_part(), std::nullopt);
}

TEST(Multipart, MalformedBodies) {
  struct Case {
    std::string body;
    std::string error;
  };
  // Each message names the stage at which reading stopped, from the search for the first boundary
  // to the closing one. Line ends must be CRLF: the body with bare LFs fails at its first
  // boundary.
  const std::vector<Case> cases{
      {"", "no boundary found in the body"},
      {"no delimiter at all", "no boundary found in the body"},
      {"--XyZ", "the body ends after a boundary"},
      {"--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n", "the body ends inside the headers of a part"},
      {"--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nabc", "the body ends inside a part: its closing boundary is missing"},
      {"--XyZ\r\nno colon here\r\n\r\nabc\r\n--XyZ--", "malformed header line in a part"},
      {"--XyZ\r\nBad Name: x\r\n\r\nabc\r\n--XyZ--", "malformed header name in a part"},
      {"--XyZ\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nabc\r\n--XyZ--",
       "the Content-Disposition of a part is \"attachment\", not form-data"},
      {"--XyZ\nContent-Disposition: form-data; name=\"a\"\n\nabc\n--XyZ--", "a boundary is not followed by a line end"},
      {"--XyZ\r\nX: " + std::string(9000, 'a') + "\r\n\r\nabc\r\n--XyZ--", "the headers of a part are larger than 8192 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.body), c.error) << c.body.substr(0, 60);

  std::string many;
  // The bound is inclusive, so this makes one part more than allowed: 1001 parts of 12 bytes. With
  // the end that is 12,019 bytes, far below the default upload limit, so the count is what refuses
  // it. The parts have no headers at all, which is allowed.
  for (std::size_t i = 0; i <= kMaxParts; ++i) many += "--XyZ\r\n\r\nx\r\n";
  many += "--XyZ--";
  EXPECT_EQ(error_of(many), "more than 1000 parts");
}

TEST(Multipart, TheUploadLimit) {
  const std::string head = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n";
  const std::string tail = "\r\n--XyZ--";
  // The head takes 54 bytes and the tail 9, which leaves 137 for a content that fills the limit
  // exactly.
  const std::size_t limit = 200;
  // Exactly at the limit reads.
  const std::string exact = head + std::string(limit - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(exact.size(), limit);
  EXPECT_EQ(read_all(exact, "XyZ", limit).size(), 1u);
  // A larger body fails where reading crosses the limit: in the file part.
  const std::string over = head + std::string(limit - head.size() - tail.size() + 10, 'x') + tail;
  // This body is 210 bytes. Its head ends at byte 54, so next_part() succeeds; the closing
  // delimiter starts at byte 201, past the limit, so content() is the call that throws.
  MultipartReader reader(over, "XyZ", limit);
  ASSERT_TRUE(reader.next_part());
  try {
    reader.content();
    FAIL();
  } catch (const MultipartError& e) {
    EXPECT_STREQ(e.what(), "the request body is larger than the upload limit of 200 bytes");
  }
  // Parts wholly before the limit still read; the failure comes with the one that crosses it.
  const std::string first = "--XyZ\r\nContent-Disposition: form-data; name=\"config\"\r\n\r\n{}\r\n";
  // The config part takes 60 bytes and the file's head ends at byte 114, both within 200; only the
  // 500 bytes of content cross the limit.
  const std::string later = first + head + std::string(500, 'y') + tail;
  MultipartReader two(later, "XyZ", limit);
  ASSERT_EQ(two.next_part()->name, "config");
  EXPECT_EQ(two.content(), "{}");
  ASSERT_EQ(two.next_part()->name, "file");
  EXPECT_THROW(two.content(), MultipartError);
  // Pins the default at 2 MiB, so that a change to it has to be made here as well.
  EXPECT_EQ(kMultipartLimit, 2'097'152u);
}

TEST(Multipart, TextPartsByCharset) {
  EXPECT_EQ(decode_part_text("caf\xC3\xA9", std::nullopt), "caf\xC3\xA9");
  // A leading byte order mark chooses the encoding and is not part of the text.
  EXPECT_EQ(decode_part_text("\xEF\xBB\xBF{}", std::nullopt), "{}");
  EXPECT_EQ(decode_part_text("caf\xE9", std::string("text/plain; charset=ISO-8859-1")), "caf\xC3\xA9");
  // Byte 0x80 is the euro sign in windows-1252, U+20AC, which is three bytes in UTF-8.
  EXPECT_EQ(decode_part_text("\x80", std::string("text/plain; charset=windows-1252")), "\xE2\x82\xAC");
  EXPECT_EQ(decode_part_text(std::string("\xFF\xFE{\0}\0", 6), std::nullopt), "{}");
  // The byte order mark outranks the declared charset: read as latin1, these six bytes would not
  // give "{}". The length is explicit because of the NULs.
  EXPECT_EQ(decode_part_text(std::string("\xFE\xFF\0{\0}", 6), std::string("text/plain; charset=latin1")), "{}");
  EXPECT_EQ(decode_part_text(std::string("{\0\xE9\0", 4), std::string("text/plain; charset=utf-16le")),
            "{\xC3\xA9");
  // Unknown charsets read as UTF-8; malformed bytes become U+FFFD.
  EXPECT_EQ(decode_part_text("a\xFF" "b", std::string("text/plain; charset=klingon")), "a\xEF\xBF\xBD" "b");
}

// Bodies much larger than the spooled reader's window, with delimiters and
// part heads falling across its edges, read as the in-memory reader does.
TEST(Multipart, TheSpooledReaderAcrossItsWindow) {
  const std::size_t window = 1 << 20;
  // The first content starts at byte 69, so its end lies at 69 plus the size. For window - 80 the
  // delimiter starts 11 bytes before the 1 MiB mark and the second part's head runs across it; for
  // window - 60 the mark falls inside the content, 9 bytes before its end.
  for (const std::size_t size : {window - 200, window - 80, window - 60, window - 7, window, window + 3,
                                 3 * window + 11}) {
    const std::string first(size, 'a');
    const std::string second = "second part";
    const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n\r\n" + first +
                             "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"g\"\r\n\r\n" + second +
                             "\r\n--XyZ--\r\n";
    // The limit is raised because the largest body, a little over 3 MiB, would be refused under
    // the default. The bytes themselves are compared inside read_all, so the size is enough below.
    const auto parts = read_all(body, "XyZ", 8 * window);
    ASSERT_EQ(parts.size(), 2u) << size;
    EXPECT_EQ(parts[0].content.size(), size);
    EXPECT_EQ(parts[1].content, second);
  }
}

TEST(Multipart, TheSpooledReaderTakesTheRequestsFile) {
  auto file = std::make_shared<morvinta::core::TempFile>("test");
  const std::string body = "--b\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\ngeheim\r\n--b\r\n"
                           "Content-Disposition: form-data; name=\"file\"\r\n\r\nDATA\r\n--b--";
  morvinta::core::write_whole_file(file->path(), body);
  Request request;
  request.headers.set("content-type", "multipart/form-data; boundary=b");
  // The body is given as a file and request.body stays empty, so whatever is read must come from
  // that file.
  request.body_file = file;
  SpooledMultipartReader reader(request, 1000);
  const auto password = reader.next_part();
  ASSERT_TRUE(password);
  EXPECT_EQ(SpooledMultipartReader::text(*password), "geheim");
  const auto data = reader.next_part();
  ASSERT_TRUE(data);
  // The range points into the request's own file, not into a copy, and its offset counts from the
  // start of the whole body. That is why the same numbers cut "DATA" out of the string.
  EXPECT_EQ(data->content.path, file->path());
  EXPECT_EQ(body.substr(data->content.offset, data->content.length), "DATA");
  EXPECT_FALSE(reader.next_part());
  Request none;
  EXPECT_THROW(SpooledMultipartReader(none, 1000), morvinta::http::records::Rejection);
}
