#pragma once
// A directory of files served over GET and HEAD (the front end, the
// documentation).
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/router.hpp"

namespace morvinta::http {

// Serves the file at `ctx.path` below `root`, streamed (Response.file):
// - only GET and HEAD; any other method gets 405 with "allow: GET,HEAD";
// - the path is percent-decoded; "/" and "\" both separate segments; a ".."
//   segment, a NUL byte or a segment that is not a plain name answers 404, so
//   nothing outside `root` is ever reached;
// - a directory serves its index.html; a directory named without the trailing
//   slash is redirected (307) to the form with it, so relative links resolve;
// - a missing file, a missing or unreadable root: 404;
// - last-modified is sent, and if-modified-since is answered with 304.
// The root is read at every request, so files may change while serving.
Handler static_file_service(std::filesystem::path root);

// The content type sent for a file name, chosen by its extension (any letter
// case); "application/octet-stream" for unknown ones.
std::string content_type_for(const std::filesystem::path& file);

// The segments of a request path below the root, or nullopt when the path
// must not be served (see static_file_service). Empty and "." segments drop out.
std::optional<std::vector<std::string>> safe_segments(std::string_view raw_path);

// `t` as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), in UTC.
std::string http_date(std::time_t t);

}  // namespace morvinta::http
