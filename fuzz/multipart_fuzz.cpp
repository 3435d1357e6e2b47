// The multipart/form-data reader over any body. The first byte gives the
// boundary's length (1 to 70), the second picks the limit (the default, or
// a small one so that reading crosses it), then come the boundary's bytes
// and the body. The body is read part by part with every content and its
// text, by the in-memory reader and by the spooled one, whose parts must
// be the same; the boundary also goes through the content type's reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_range.hpp"
#include "http/multipart.hpp"
#include "http/records/rejection.hpp"

namespace {

using namespace morvinta::http;

struct Read {
  std::vector<std::optional<std::string>> names;
  std::vector<std::string> contents;
  bool failed = false;
};

Read read_in_memory(std::string_view body, const std::string& boundary, std::size_t limit) {
  Read out;
  try {
    MultipartReader reader(body, boundary, limit);
    while (auto head = reader.next_part()) {
      (void)is_media_type(head->content_type.value_or(""));
      out.names.push_back(head->name);
      out.contents.emplace_back(reader.content());
      (void)reader.text();
    }
  } catch (const MultipartError&) {
    out.failed = true;
  }
  return out;
}

Read read_spooled(const Request& request, std::size_t limit) {
  Read out;
  try {
    SpooledMultipartReader reader(request, limit);
    while (auto part = reader.next_part()) {
      out.names.push_back(part->head.name);
      out.contents.push_back(morvinta::core::read_range(part->content));
      (void)SpooledMultipartReader::text(*part);
    }
  } catch (const MultipartError&) {
    out.failed = true;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t length = 1 + data[0] % 70;
  const std::size_t limit = (data[1] & 1) ? kMultipartLimit : 16 + data[1];
  if (size < 2 + length) return 0;
  const std::string boundary(reinterpret_cast<const char*>(data) + 2, length);
  const std::string_view body(reinterpret_cast<const char*>(data) + 2 + length, size - 2 - length);

  const std::string content_type = "multipart/form-data; boundary=\"" + boundary + "\"";
  const auto parsed = multipart_boundary(content_type);
  (void)multipart_boundary("multipart/form-data; boundary=" + boundary);

  const Read memory = read_in_memory(body, boundary, limit);
  if (!parsed || *parsed != boundary) return 0;

  Request request;
  request.headers.set("content-type", content_type);
  request.body = std::string(body);
  try {
    const Read spooled = read_spooled(request, limit);
    // Where the in-memory reader read the whole body, the spooled one reads
    // the same parts.
    if (!memory.failed && (spooled.failed || spooled.names != memory.names || spooled.contents != memory.contents)) {
      std::abort();
    }
  } catch (const records::Rejection&) {
  }
  return 0;
}
