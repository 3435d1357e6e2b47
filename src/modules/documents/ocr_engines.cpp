/*
 * Turns an image into text, either by running a local program on files in a private temporary
 * folder or by posting the image to a web service. Both routes check their target first, the
 * program by its name and the service by its URL scheme, before any file is written or connection
 * opened. The single and batch service calls share one posting function, which reports transport
 * trouble only; judging the HTTP status and the JSON is left to each caller. The failures these
 * functions detect come back as an OcrError in the result, not as an exception. The one piece of
 * state shared between calls is libcurl's one-time set-up.
 */
#include "modules/documents/ocr_engines.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "core/outbound_http.hpp"
#include "core/child_process.hpp"
#include "core/encoding.hpp"
#include "core/temp_file.hpp"
#include "core/text.hpp"
#include "core/work_share.hpp"
#include "http/http.hpp"

namespace morvinta::documents {

namespace fs = std::filesystem;

namespace {

// The time-out message in run_tesseract_ocr spells out "120 s" by hand, so change both together.
constexpr std::chrono::seconds kTesseractLimit{120};
// Whole seconds, as CURLOPT_TIMEOUT expects. A batch gets one limit for all its images together,
// not one for each.
constexpr long kSingleTimeout = 60;
constexpr long kBatchTimeout = 120;

// Looks at the text of the name only: "/usr/bin/tesseract" passes, while "mytesseract" and
// "tesseract.exe" do not. The suffix includes the slash, so the last path element has to be the
// whole word.
bool allowed_program(std::string_view program) {
  return program == "tesseract" ||
         (program.size() > 10 && program.substr(program.size() - 10) == "/tesseract");
}

std::string refused_program(const std::string& program) {
  return "only a program named tesseract may run, not " + program;
}

// The extension of the upload's name, lower-cased, else "bin".
std::string upload_extension(std::string_view file_name) {
  // The folder part is cut off before the dot is sought, at either kind of slash, so the result
  // cannot hold a path separator and the input file stays inside its folder. "scans\Bon.JPG" gives
  // "jpg"; ".png", "scan." and "v1.2/scan" all give "bin".
  if (!core::is_valid_utf8(file_name)) return "bin";
  const auto slash = file_name.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "bin";
  const std::string ext = core::ascii_lower(last.substr(dot + 1));
  return ext.empty() ? "bin" : ext;
}

// A folder of our own (0700) that holds one run's files, removed with them.
struct PrivateDir {
  // Has to stay with one owner: a copy would delete the folder while the other still uses it.
  // run_tesseract_ocr therefore keeps it in a unique_ptr.
  fs::path path;
  PrivateDir() {
    // mkdtemp replaces the six X characters in place, so the string must be writable and the path
    // can be taken from it only afterwards.
    std::string tmpl = (fs::temp_directory_path() / (core::work_file_stem("ocr") + "XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error(std::strerror(errno));
    path = tmpl;
  }
  ~PrivateDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor, which would
    // end the process.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// ---- HTTP ------------------------------------------------------------------

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Status stays 0 until a transfer has succeeded, so read it only when post_images returned no
// failure.
struct Reply {
  long status = 0;
  std::string body;
};

// Callers append a path that starts with a slash; dropping all trailing ones here avoids a doubled
// slash in the URL.
std::string trimmed_base(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

bool http_url(std::string_view url) {
  const std::string lower = core::ascii_lower(url.substr(0, 8));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// Posts the images as parts named "image"; the failure text when the call
// itself fails (transport, time-out).
std::optional<std::string> post_images(const std::string& url, const std::vector<OcrBatchItem>& images, long timeout,
                                       Reply& reply) {
  // libcurl's global set-up has to be done before the first handle is made, and call_once keeps
  // requests on several threads from running it together.
  static std::once_flag ready;
  std::call_once(ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::string("http client builder: could not create a client");
  // The form must stay alive until the transfer is done, because the handle only refers to it.
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(curl.get()), curl_mime_free);
  for (const auto& item : images) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, "image");
    curl_mime_filename(part, item.file_name.c_str());
    curl_mime_type(part, "application/octet-stream");
    // The explicit length lets image bytes that contain zeros through whole. libcurl takes its own
    // copy of the data.
    curl_mime_data(part, item.bytes.data(), item.bytes.size());
  }
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, mime.get());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeout);
  // Keeps libcurl from using signals for its time-outs, which would be unsafe in a process with
  // several threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
  // A redirect is thus an ordinary reply with a 3xx status, which both callers report as a
  // failure.
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  CURLcode rc;
  {
    const core::OutsideWait waiting;  // a slow OCR service holds nothing the request's person shares
    rc = curl_easy_perform(curl.get());
  }
  // libcurl does not fill the buffer for every error, so the general text for the code stands in
  // when it is empty.
  if (rc != CURLE_OK) return error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(rc));
  // A 404 or 500 also ends up here as a completed call; only the status tells it from a success.
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  return std::nullopt;
}


// Anything that is not a whole number counts as 0: a missing key, a string, or 12.5.
std::int32_t box_value(const nlohmann::json& box, const char* key) {
  if (!box.is_object()) return 0;
  const auto it = box.find(key);
  if (it == box.end() || !it->is_number_integer()) return 0;
  std::int64_t v;
  if (it->is_number_unsigned()) {
    // Values above the signed 64-bit range are caught before the cast, which could otherwise turn
    // them negative.
    const auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    v = static_cast<std::int64_t>(u);
  } else {
    v = it->get<std::int64_t>();
  }
  return static_cast<std::int32_t>(v);  // narrowed as the service's boxes are
}

}  // namespace

// Only trims and fills in the default; whether the name is permitted is decided when it is run or
// probed.
std::string tesseract_program(std::string_view setting) {
  const std::string trimmed = core::trim_unicode(setting);
  return trimmed.empty() ? "tesseract" : trimmed;
}

OcrOutcome<std::string> run_tesseract_ocr(const std::string& program, std::string_view image,
                                          std::string_view file_name, std::string_view languages) {
  if (!allowed_program(program)) return OcrError{"tesseract failed to launch: " + refused_program(program)};
  // Declared outside the try so that the folder lasts until the function returns, after the output
  // has been read; each return path then removes it.
  std::unique_ptr<PrivateDir> dir;
  try {
    dir = std::make_unique<PrivateDir>();
  } catch (const std::exception& e) {
    return OcrError{std::string("cannot write temp file: ") + e.what()};
  }
  // Only the extension comes from the upload's name; the stem is fixed, so the client's name does
  // not reach the command line.
  const fs::path input = dir->path / ("input." + upload_extension(file_name));
  const fs::path output = dir->path / "out";
  {
    // The block closes the stream, which flushes the image to disk before the program opens it.
    std::ofstream f(input, std::ios::binary);
    f.write(image.data(), static_cast<std::streamsize>(image.size()));
    if (!f) return OcrError{"cannot write temp file: " + std::string(std::strerror(errno))};
  }
  std::string langs = core::trim_unicode(languages);
  // A blank setting falls back to "eng" here.
  if (langs.empty()) langs = "eng";
  core::ProgramResult run;
  try {
    // One thread: the program's own thread pool makes it many times slower
    // on a busy machine, and requests already run side by side.
    run = core::run_program({program, input.string(), output.string(), "-l", langs}, kTesseractLimit,
                            {{"OMP_THREAD_LIMIT", "1"}});
  } catch (const core::ProgramLaunchError& e) {
    return OcrError{std::string("tesseract failed to launch: ") + e.what()};
  }
  // Tested ahead of the exit code, so a run that was stopped is reported as a time-out and not as
  // an odd exit status.
  if (run.timed_out) return OcrError{"tesseract exited with timeout after 120 s: " + core::utf8_lossy(run.err)};
  if (run.exit_code != 0) {
    return OcrError{"tesseract exited with exit status: " + std::to_string(run.exit_code) + ": " + core::utf8_lossy(run.err)};
  }
  // Tesseract adds ".txt" itself to the output name it is given, so "out" becomes "out.txt".
  std::ifstream f(output.string() + ".txt", std::ios::binary);
  if (!f) return OcrError{"cannot read tesseract output: " + std::string(std::strerror(errno))};
  std::ostringstream text;
  text << f.rdbuf();
  return text.str();
}

OcrOutcome<std::string> probe_tesseract_version(const std::string& program) {
  if (!allowed_program(program)) return OcrError{"cannot run tesseract at " + program + ": " + refused_program(program)};
  core::ProgramResult run;
  try {
    run = core::run_program({program, "--version"}, std::chrono::seconds(30), {{"OMP_THREAD_LIMIT", "1"}});
  } catch (const core::ProgramLaunchError& e) {
    return OcrError{"cannot run tesseract at " + program + ": " + e.what()};
  }
  // The banner is accepted from either stream, with standard output first. A stream that is not
  // valid UTF-8 is left out as a whole, so the version is always text that can go into JSON.
  std::string joined = (core::is_valid_utf8(run.out) ? run.out : std::string()) +
                       (core::is_valid_utf8(run.err) ? run.err : std::string());
  // Without a line break find gives npos and substr takes everything, so a one-line banner works
  // too.
  const std::string first = core::trim_unicode(std::string_view(joined).substr(0, joined.find('\n')));
  if (first.empty()) return OcrError{"tesseract returned no version banner"};
  return first;
}

OcrOutcome<KestrumOcrResult> recognize_image_via_kestrum(std::string_view base_url, std::string_view image,
                                                          std::string_view file_name) {
  if (!http_url(base_url)) return OcrError{"kestrum call failed: only http and https service URLs are used"};
  Reply reply;
  if (auto failure = post_images(trimmed_base(base_url) + "/v1/ocr?profile=mobile",
                                 {{std::string(file_name), std::string(image)}}, kSingleTimeout, reply)) {
    return OcrError{"kestrum call failed: " + *failure};
  }
  if (reply.status < 200 || reply.status > 299) return OcrError{"kestrum returned " + core::status_text(reply.status) + ": " + reply.body};
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(reply.body);
  } catch (const std::exception& e) {
    return OcrError{std::string("kestrum json: ") + e.what()};
  }
  // The text is the one required field; a reply without it is a failure, whereas missing lines
  // merely leave the list empty.
  if (!doc.is_object() || !doc.contains("text") || !doc["text"].is_string()) {
    return OcrError{std::string("kestrum response missing 'text' field")};
  }
  KestrumOcrResult result;
  result.text = doc["text"].get<std::string>();
  const auto lines = doc.find("lines");
  if (lines != doc.end() && lines->is_array()) {
    for (const auto& el : *lines) {
      OcrLine line;
      if (el.is_object() && el.contains("text") && el["text"].is_string()) line.text = el["text"].get<std::string>();
      // A line without text is dropped, but one without a box is kept, with all four values 0.
      if (line.text.empty()) continue;
      const nlohmann::json box = el.is_object() && el.contains("bbox") ? el["bbox"] : nlohmann::json();
      line.x = box_value(box, "x");
      line.y = box_value(box, "y");
      line.width = box_value(box, "width");
      line.height = box_value(box, "height");
      result.lines.push_back(std::move(line));
    }
  }
  return result;
}

// Hands back the service's JSON as parsed, without checking its shape, so the caller must test for
// the fields it needs. An empty list is refused before anything is sent.
OcrOutcome<nlohmann::json> extract_text_via_kestrum(std::string_view base_url, const std::vector<OcrBatchItem>& images) {
  if (images.empty()) return OcrError{"kestrum batch: items leeg"};
  if (!http_url(base_url)) return OcrError{"kestrum batch call failed: only http and https service URLs are used"};
  Reply reply;
  if (auto failure = post_images(trimmed_base(base_url) + "/v1/ocr/batch?profile=mobile", images, kBatchTimeout, reply)) {
    return OcrError{"kestrum batch call failed: " + *failure};
  }
  if (reply.status < 200 || reply.status > 299) {
    return OcrError{"kestrum batch returned " + core::status_text(reply.status) + ": " + reply.body};
  }
  try {
    return nlohmann::json::parse(reply.body);
  } catch (const std::exception& e) {
    return OcrError{std::string("kestrum batch json: ") + e.what()};
  }
}

}  // namespace morvinta::documents
