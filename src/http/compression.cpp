/*
 * Picks a coding from the request's Accept-Encoding and rewrites a finished response in it. Both
 * middleware layers run the handler first and then hand its response to compress_response, which
 * settles whether it qualifies, adds Vary, chooses the coding and encodes either the body in
 * memory or a file by way of a spool. All encoding goes through one Encoder per response, fed by
 * write and ended by a single finish. Content-Encoding is set only after the encoding has
 * succeeded, so a file that cannot be read keeps its plain form.
 */
#include "http/compression.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include "core/spool.hpp"
#include "core/text.hpp"

namespace morvinta::http {

namespace {

constexpr std::uint64_t kMinimumSize = 32;
// Serves as the file read size, as the output buffer of the zlib and zstd encoders, and as the
// amount of output compress_file gathers before handing it to the spool.
constexpr std::size_t kChunkSize = 64 * 1024;
// Brotli's own default (11) is its slowest setting; 4 is the usual choice for
// compressing on every request.
constexpr int kBrotliQuality = 4;

// A q-value in thousandths: "1", "1.000", "0", "0.5", "0.123". Anything else
// makes the whole element void.
std::optional<int> parse_qvalue(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return std::nullopt;
  int value = (text[0] - '0') * 1000;
  if (text.size() == 1) return value;
  // Five characters leave room for three decimals at most. A bare "1." or "0." passes, and the
  // loop below then adds nothing.
  if (text[1] != '.' || text.size() > 5) return std::nullopt;
  int scale = 100;
  for (std::size_t i = 2; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // Each digit is worth a tenth of the one before: "0.25" gives 0 + 2*100 + 5*10 = 250.
    value += (text[i] - '0') * scale;
    scale /= 10;
  }
  // A leading 1 allows only zeros after it: "1.001" adds up to 1001 and is void.
  return value <= 1000 ? std::optional<int>(value) : std::nullopt;
}

// Streaming encoder over one of the libraries; `write` appends whatever output
// is ready, `finish` the rest.
class Encoder {
 public:
  // Encoders are deleted through a pointer to this base, so the destructor must be virtual for the
  // library state of the derived class to be freed.
  virtual ~Encoder() = default;
  virtual void write(std::string_view in, std::string& out) = 0;
  virtual void finish(std::string& out) = 0;
};

class ZlibEncoder final : public Encoder {
 public:
  explicit ZlibEncoder(bool gzip) {
    // 15 window bits give the zlib format, +16 the gzip wrapper.
    if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2 failed");
    }
  }
  ~ZlibEncoder() override { deflateEnd(&z_); }
  void write(std::string_view in, std::string& out) override { run(in, Z_NO_FLUSH, out); }
  void finish(std::string& out) override { run({}, Z_FINISH, out); }

 private:
  void run(std::string_view in, int flush, std::string& out) {
    // The zlib field takes a non-const pointer, but deflate only reads the input.
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    std::array<char, kChunkSize> buf;
    for (;;) {
      z_.next_out = reinterpret_cast<Bytef*>(buf.data());
      z_.avail_out = static_cast<uInt>(buf.size());
      const int rc = deflate(&z_, flush);
      // Z_BUF_ERROR is let through on purpose: it only says that this round could make no
      // progress, as when the round before filled the buffer exactly. Nothing is appended then,
      // and the test below ends the loop.
      if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
      out.append(buf.data(), buf.size() - z_.avail_out);
      // While writing, a completely full buffer may mean more output is waiting, so the loop goes
      // round again until some room is left. When finishing, only Z_STREAM_END shows that the
      // trailer is out.
      if (flush == Z_FINISH ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) break;
    }
  }
  z_stream z_{};
};

class BrotliEncoder final : public Encoder {
 public:
  BrotliEncoder() : state_(BrotliEncoderCreateInstance(nullptr, nullptr, nullptr)) {
    if (state_ == nullptr) throw std::runtime_error("BrotliEncoderCreateInstance failed");
    BrotliEncoderSetParameter(state_, BROTLI_PARAM_QUALITY, kBrotliQuality);
    BrotliEncoderSetParameter(state_, BROTLI_PARAM_LGWIN, BROTLI_DEFAULT_WINDOW);
  }
  ~BrotliEncoder() override { BrotliEncoderDestroyInstance(state_); }
  void write(std::string_view in, std::string& out) override { run(in, BROTLI_OPERATION_PROCESS, out); }
  void finish(std::string& out) override { run({}, BROTLI_OPERATION_FINISH, out); }

 private:
  void run(std::string_view in, BrotliEncoderOperation op, std::string& out) {
    std::size_t avail_in = in.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    for (;;) {
      // No output space is offered, so the encoder keeps its output in its own memory, from which
      // BrotliEncoderTakeOutput hands it over below.
      std::size_t avail_out = 0;
      if (!BrotliEncoderCompressStream(state_, op, &avail_in, &next_in, &avail_out, nullptr, nullptr)) {
        throw std::runtime_error("BrotliEncoderCompressStream failed");
      }
      // A size of zero on entry asks for all the output that is ready.
      std::size_t size = 0;
      const auto* data = BrotliEncoderTakeOutput(state_, &size);
      // Copied at once, since the pointer is good only until the next call on the encoder.
      out.append(reinterpret_cast<const char*>(data), size);
      const bool done = op == BROTLI_OPERATION_FINISH ? BrotliEncoderIsFinished(state_) != 0 : avail_in == 0;
      if (done && !BrotliEncoderHasMoreOutput(state_)) break;
    }
  }
  BrotliEncoderState* state_;
};

class ZstdEncoder final : public Encoder {
 public:
  ZstdEncoder() : ctx_(ZSTD_createCCtx()) {
    if (ctx_ == nullptr) throw std::runtime_error("ZSTD_createCCtx failed");
    ZSTD_CCtx_setParameter(ctx_, ZSTD_c_compressionLevel, ZSTD_CLEVEL_DEFAULT);
    // Ends the frame with a checksum of the content, by which a decoder can detect damage.
    ZSTD_CCtx_setParameter(ctx_, ZSTD_c_checksumFlag, 1);
  }
  ~ZstdEncoder() override { ZSTD_freeCCtx(ctx_); }
  void write(std::string_view in, std::string& out) override { run(in, ZSTD_e_continue, out); }
  void finish(std::string& out) override { run({}, ZSTD_e_end, out); }

 private:
  void run(std::string_view in, ZSTD_EndDirective mode, std::string& out) {
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    std::array<char, kChunkSize> buf;
    for (;;) {
      ZSTD_outBuffer output{buf.data(), buf.size(), 0};
      const std::size_t remaining = ZSTD_compressStream2(ctx_, &output, &input, mode);
      if (ZSTD_isError(remaining)) throw std::runtime_error(ZSTD_getErrorName(remaining));
      out.append(buf.data(), output.pos);
      // For ZSTD_e_end the returned value is what is still to be flushed, and 0 means the frame is
      // complete. For ZSTD_e_continue it is only a hint, so the loop ends once the input is used
      // up; what the context still holds comes out in a later call.
      if (mode == ZSTD_e_end ? remaining == 0 : input.pos == input.size) break;
    }
  }
  ZSTD_CCtx* ctx_;
};

// Null stands for Identity. compress answers it with a plain copy; compress_file uses the encoder
// unchecked, so its caller must have ruled Identity out.
std::unique_ptr<Encoder> make_encoder(ContentEncoding encoding) {
  switch (encoding) {
    case ContentEncoding::Gzip: return std::make_unique<ZlibEncoder>(true);
    case ContentEncoding::Deflate: return std::make_unique<ZlibEncoder>(false);
    case ContentEncoding::Brotli: return std::make_unique<BrotliEncoder>();
    case ContentEncoding::Zstd: return std::make_unique<ZstdEncoder>();
    case ContentEncoding::Identity: break;
  }
  return nullptr;
}

// Reads and compresses a file chunk by chunk into `out`, which keeps a large
// result in a file of its own; false when the file cannot be read.
bool compress_file(const std::filesystem::path& path, ContentEncoding encoding, core::Spool& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Closes the descriptor on every way out, also when an encoder throws.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  auto encoder = make_encoder(encoding);
  std::string piece;
  std::vector<char> buf(kChunkSize);
  for (;;) {
    const ssize_t got = ::read(fd, buf.data(), buf.size());
    if (got < 0 && errno == EINTR) continue;
    // Output from earlier chunks may already be in `out`, so the caller must discard it on false.
    if (got < 0) return false;
    if (got == 0) break;
    encoder->write(std::string_view(buf.data(), static_cast<std::size_t>(got)), piece);
    if (piece.size() >= kChunkSize) {
      out.append(piece);
      piece.clear();
    }
  }
  encoder->finish(piece);
  out.append(piece);
  return true;
}

// Text that compresses well: JSON, XML, CSV and other text. Archives,
// images, PDFs and other downloads are left as they are.
bool is_text_type(const Response& response) {
  const auto type = core::ascii_lower(trim_blanks(response.headers.get("content-type")));
  // Drops parameters: "application/json; charset=utf-8" becomes "application/json". Without a ';'
  // the whole value is kept.
  const auto essence = std::string_view(type).substr(0, type.find(';'));
  auto ends_with = [&](std::string_view suffix) {
    return essence.size() >= suffix.size() && essence.substr(essence.size() - suffix.size()) == suffix;
  };
  return essence.rfind("text/", 0) == 0 || essence == "application/json" || essence == "application/xml" ||
         ends_with("+json") || ends_with("+xml");
}

bool vary_lists(const Response& response, std::string_view token) {
  for (const auto& value : response.headers.get_all("vary")) {
    if (lists_token(value, token) || lists_token(value, "*")) return true;
  }
  return false;
}

}  // namespace

std::string_view encoding_name(ContentEncoding encoding) {
  switch (encoding) {
    case ContentEncoding::Brotli: return "br";
    case ContentEncoding::Zstd: return "zstd";
    case ContentEncoding::Gzip: return "gzip";
    case ContentEncoding::Deflate: return "deflate";
    case ContentEncoding::Identity: break;
  }
  return "identity";
}

ContentEncoding choose_encoding(std::string_view accept_encoding) {
  // Tie order: br, zstd, gzip, deflate (the order of the enum after Identity).
  constexpr std::array<ContentEncoding, 4> kOrder{ContentEncoding::Brotli, ContentEncoding::Zstd,
                                                  ContentEncoding::Gzip, ContentEncoding::Deflate};
  // An empty entry means the coding was not named and falls back on "*"; an entry of 0 is a
  // refusal that "*" cannot lift.
  std::array<std::optional<int>, 4> named{};
  std::optional<int> star;
  std::optional<int> identity;

  std::size_t start = 0;
  // The end position itself still counts as a start, so an empty value gives one empty element,
  // which is skipped. After the last element `start` lies past the end and the loop stops.
  while (start <= accept_encoding.size()) {
    auto end = accept_encoding.find(',', start);
    if (end == std::string_view::npos) end = accept_encoding.size();
    const auto element = accept_encoding.substr(start, end - start);
    start = end + 1;

    const auto semi = element.find(';');
    const auto coding = core::ascii_lower(trim_blanks(element.substr(0, semi)));
    if (coding.empty()) continue;
    std::optional<int> q = 1000;
    if (semi != std::string_view::npos) {
      auto params = element.substr(semi + 1);
      while (!params.empty()) {
        const auto next = params.find(';');
        const auto param = trim_blanks(params.substr(0, next));
        params = next == std::string_view::npos ? std::string_view() : params.substr(next + 1);
        const auto eq = param.find('=');
        if (eq == std::string_view::npos) continue;
        const auto name = core::ascii_lower(trim_blanks(param.substr(0, eq)));
        if (name == "q") q = parse_qvalue(trim_blanks(param.substr(eq + 1)));
      }
    }
    if (!q) continue;

    if (coding == "*") {
      star = std::max(star.value_or(0), *q);
    } else if (coding == "identity") {
      identity = std::max(identity.value_or(0), *q);
    } else {
      for (std::size_t i = 0; i < kOrder.size(); ++i) {
        const bool match = coding == encoding_name(kOrder[i]) || (kOrder[i] == ContentEncoding::Gzip && coding == "x-gzip");
        // A coding named twice keeps its highest q: "gzip;q=0, gzip;q=0.5" ends at 500.
        if (match) named[i] = std::max(named[i].value_or(0), *q);
      }
    }
  }

  ContentEncoding best = ContentEncoding::Identity;
  int best_q = 0;
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    const int q = named[i].value_or(star.value_or(0));
    // Strictly greater, so the earlier coding keeps a tie. With "gzip;q=0, *;q=0.5" br takes 500
    // first, zstd and deflate only equal it, and gzip stays refused.
    if (q > best_q) {
      best = kOrder[i];
      best_q = q;
    }
  }
  if (best_q == 0) return ContentEncoding::Identity;
  // With "gzip;q=0.5, identity;q=0.8" the reply stays plain, 800 being above 500; at equal values
  // the coding is used.
  if (identity && *identity > best_q) return ContentEncoding::Identity;
  return best;
}

bool is_compressible(const Response& response) {
  // The offsets of a byte range count bytes of the form it was cut from, which encoding the part
  // would falsify.
  if (response.headers.has("content-encoding") || response.headers.has("content-range")) return false;
  const std::uint64_t size = response.file ? response.file_size : response.body.size();
  if (size < kMinimumSize) return false;
  const auto type = core::ascii_lower(trim_blanks(response.headers.get("content-type")));
  auto starts_with = [&](std::string_view prefix) { return type.compare(0, prefix.size(), prefix) == 0; };
  if (starts_with("application/grpc")) return false;
  if (starts_with("image/") && !starts_with("image/svg+xml")) return false;
  if (starts_with("text/event-stream")) return false;
  return true;
}

std::string compress(std::string_view data, ContentEncoding encoding) {
  auto encoder = make_encoder(encoding);
  if (!encoder) return std::string(data);
  std::string out;
  encoder->write(data, out);
  encoder->finish(out);
  return out;
}

void compress_response(const Request& request, Response& response) {
  if (!is_compressible(response)) return;
  // Added before the choice, because a reply left plain for this client also depends on
  // Accept-Encoding, and a shared cache must know that.
  if (!vary_lists(response, "accept-encoding")) response.headers.add("vary", "accept-encoding");

  std::string accepted;
  for (const auto& value : request.headers.get_all("accept-encoding")) {
    if (!accepted.empty()) accepted += ',';
    accepted += value;
  }
  const auto encoding = choose_encoding(accepted);
  if (encoding == ContentEncoding::Identity) return;

  const bool head = request.method == "HEAD";
  if (head) {
    response.body.clear();
    response.file.reset();
    response.file_size = 0;
  } else if (response.file) {
    core::Spool compressed;
    // Left as it is; the server reports a file it cannot open.
    if (!compress_file(*response.file, encoding, compressed)) return;
    response.file.reset();
    response.file_size = 0;
    if (compressed.in_file()) {
      // Size and path are taken before the file object moves into `owner`, which holds it for as
      // long as the response does.
      const std::uint64_t size = compressed.size();
      auto file = compressed.take_file();
      response.file = file->path();
      response.file_size = size;
      response.owner = std::move(file);
    } else {
      response.owner.reset();
      response.body = compressed.take_text();
    }
  } else {
    response.body = compress(response.body, encoding);
  }
  response.headers.set("content-encoding", std::string(encoding_name(encoding)));
  // The old length counted the plain bytes, and ranges were offered over those bytes, so neither
  // header fits the encoded reply.
  response.headers.remove("content-length");
  response.headers.remove("accept-ranges");
}

Middleware compression_layer() {
  return [](RequestContext& ctx, const Next& next) {
    Response response = next(ctx);
    compress_response(ctx.request, response);
    return response;
  };
}

Middleware api_compression_layer() {
  return [](RequestContext& ctx, const Next& next) {
    Response response = next(ctx);
    // Measured before compression. A reply that fails either test below skips compress_response
    // whole and gets no Vary from it.
    const std::uint64_t size = response.file ? response.file_size : response.body.size();
    if (size >= kApiCompressionMinimum && is_text_type(response)) compress_response(ctx.request, response);
    return response;
  };
}

}  // namespace morvinta::http
