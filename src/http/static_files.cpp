/*
 * Answers GET and HEAD with files below a root directory. static_file_service returns a handler
 * that splits the path into checked segments, joins them to the root, stats the result and replies
 * with the file's path and size, not its bytes. A directory leads to a redirect or its index.html,
 * an unchanged file to a 304, and a path that cannot be served to a 404. The date helpers form a
 * pair: http_date writes the form that parse_http_date reads back.
 */
#include "http/static_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <utility>

#include "core/text.hpp"

namespace morvinta::http {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kContentTypes{{
    {"html", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain; charset=utf-8"},
    {"md", "text/markdown; charset=utf-8"},
    {"pdf", "application/pdf"},
    {"wasm", "application/wasm"},
}};

constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The fixed date form browsers send back ("Sun, 06 Nov 1994 08:49:37 GMT");
// other forms are ignored, which only costs a full answer.
std::optional<std::time_t> parse_http_date(std::string_view text) {
  // The length check comes first so that the fixed offsets below stay in range: day at 5, month at
  // 8, year at 12, time from 17. The weekday is not compared with the date.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") return std::nullopt;
  auto number = [&](std::size_t pos, std::size_t len) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  std::tm tm{};
  const auto day = number(5, 2), year = number(12, 4), hour = number(17, 2), minute = number(20, 2),
             second = number(23, 2);
  if (!day || !year || !hour || !minute || !second || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
      text[19] != ':' || text[22] != ':') {
    return std::nullopt;
  }
  int month = -1;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (text.substr(8, 3) == kMonths[i]) month = static_cast<int>(i);
  }
  if (month < 0) return std::nullopt;
  tm.tm_year = *year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  // timegm reads the fields as UTC; mktime would shift them by the server's time zone.
  return timegm(&tm);
}

bool is_readable_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Location for the trailing-slash redirect. Leading slashes collapse to one so
// that "//host/dir" can never turn into a link to another site.
std::string directory_location(const Request& request) {
  // Built from request.path, not ctx.path, so the prefix of a nest is kept: "/docs" seen under a
  // "/static" mount redirects to "/static/docs/".
  std::string_view path = request.path;
  while (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
  std::string location = "/" + std::string(path) + "/";
  if (!request.query.empty()) location += "?" + request.query;
  return location;
}

Response not_found() { return Response::empty(404); }

}  // namespace

std::string http_date(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  // The names come from the tables above, not strftime, so the process locale cannot change them.
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string content_type_for(const std::filesystem::path& file) {
  auto ext = file.extension().string();
  // extension() keeps the dot: "a.tar.GZ" gives ".GZ", then "gz"; a name without an extension, or
  // with an unlisted one, ends at the octet-stream default.
  if (!ext.empty()) ext.erase(0, 1);
  ext = core::ascii_lower(ext);
  for (const auto& [extension, type] : kContentTypes) {
    if (ext == extension) return std::string(type);
  }
  return "application/octet-stream";
}

// Decoding comes before splitting, so an encoded ".." or slash is judged like a plain one.
// "/a//./b" gives {"a", "b"}, "/" gives an empty list meaning the root, and a ".." segment
// anywhere gives nullopt.
std::optional<std::vector<std::string>> safe_segments(std::string_view raw_path) {
  const std::string decoded = core::percent_decode(raw_path);
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= decoded.size()) {
    auto end = decoded.find_first_of("/\\", start);
    if (end == std::string::npos) end = decoded.size();
    std::string segment = decoded.substr(start, end - start);
    start = end + 1;
    // System calls read a C string and would stop at the NUL, naming another file than the
    // segments say.
    if (segment.find('\0') != std::string::npos) return std::nullopt;
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") segments.push_back(std::move(segment));
  }
  return segments;
}

Handler static_file_service(std::filesystem::path root) {
  return [root = std::move(root)](RequestContext& ctx) -> Response {
    const Request& request = ctx.request;
    if (request.method != "GET" && request.method != "HEAD") {
      Response r = Response::empty(405);
      r.headers.set("allow", "GET,HEAD");
      return r;
    }
    const auto segments = safe_segments(ctx.path);
    if (!segments) return not_found();

    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return not_found();

    std::filesystem::path target = root;
    for (const auto& s : *segments) target /= s;
    if (::stat(target.c_str(), &st) != 0) return not_found();

    const std::string decoded = core::percent_decode(ctx.path);
    // safe_segments drops empty segments, so a final slash has to be read from the decoded path
    // again.
    const bool trailing_slash = decoded.empty() || decoded.back() == '/' || decoded.back() == '\\';
    if (S_ISDIR(st.st_mode)) {
      // Without the slash, relative links in index.html would resolve against the parent
      // directory.
      if (!trailing_slash) {
        Response r = Response::empty(307);
        r.headers.set("location", directory_location(request));
        return r;
      }
      target /= "index.html";
      // Overwrites st, so the date and size sent below are those of index.html.
      if (::stat(target.c_str(), &st) != 0) return not_found();
    } else if (trailing_slash) {
      return not_found();  // "file.txt/" names no file
    }
    // The type test comes first: opening a FIFO for reading could block.
    if (!S_ISREG(st.st_mode) || !is_readable_file(target)) return not_found();

    const std::string last_modified = http_date(st.st_mtim.tv_sec);
    // if-none-match takes precedence; no entity tags are sent, so it never matches.
    if (!request.headers.has("if-none-match")) {
      // Both sides are whole seconds, the most the header can carry; equal counts as unchanged.
      if (const auto since = parse_http_date(request.headers.get("if-modified-since"));
          since && st.st_mtim.tv_sec <= *since) {
        Response r = Response::empty(304);
        r.headers.set("last-modified", last_modified);
        return r;
      }
    }

    Response r;
    r.status = 200;
    r.headers.set("content-type", content_type_for(target));
    r.headers.set("last-modified", last_modified);
    r.file = target;
    r.file_size = static_cast<std::uint64_t>(st.st_size);
    return r;
  };
}

}  // namespace morvinta::http
