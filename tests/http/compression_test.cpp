/*
 * Checks how a reply's content coding is negotiated, applied and reflected in its headers, for
 * bodies held in memory and bodies read from files. The tests build a request and a response with
 * small helpers, run the compression over them, then look at the headers and decode the result.
 * Decoding calls zlib, brotli and zstd directly, so a round trip does not rest on the code under
 * test to undo its own work. Sample data comes from fixed seeds and so repeats from run to run.
 * Two parameterized tables cover the choice of coding and the content types that qualify, and the
 * layer tests wrap an inner handler in the same way a server would.
 */
#include "http/compression.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

namespace morvinta::http {
namespace {

namespace fs = std::filesystem;

// Decodes one complete stream into a string. Truncated data cannot loop forever: once the input is
// used up, inflate makes no progress and returns Z_BUF_ERROR, which is neither accepted code and
// so throws.
std::string inflate_all(std::string_view data, bool gzip) {
  z_stream z{};
  // 15 is the largest window, enough for any stream. Adding 16 makes zlib expect a gzip wrapper
  // instead of a zlib header, so data in the wrong framing is rejected.
  if (inflateInit2(&z, gzip ? 15 + 16 : 15) != Z_OK) throw std::runtime_error("inflateInit2");
  // zlib's field is not const by default, but inflate only reads through it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[16384];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      // z_stream has no destructor, so its state is released by hand before the exception leaves.
      inflateEnd(&z);
      throw std::runtime_error("inflate failed");
    }
    // avail_out is what was left unused. For 300000 bytes, eighteen full buffers of 16384 give
    // 294912 and a last one adds 5088.
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc != Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// Takes the coding by its header token, so tests can pass the content-encoding they expect. Broken
// or incomplete data throws, and so does a name without a decoder, including "identity"; a test
// then fails instead of comparing undecoded bytes.
std::string decompress(std::string_view data, std::string_view encoding) {
  if (encoding == "gzip") return inflate_all(data, true);
  if (encoding == "deflate") return inflate_all(data, false);
  if (encoding == "br") {
    auto* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    std::size_t avail_in = data.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(data.data());
    std::string out;
    BrotliDecoderResult rc;
    do {
      // With no output buffer offered, the decoder keeps its output inside, to be fetched by
      // BrotliDecoderTakeOutput below.
      std::size_t avail_out = 0;
      rc = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, nullptr, nullptr);
      // Reset in each round: on entry it caps how much may be taken, with 0 for no cap, and on
      // return it holds the length of the chunk.
      std::size_t size = 0;
      const auto* chunk = BrotliDecoderTakeOutput(state, &size);
      out.append(reinterpret_cast<const char*>(chunk), size);
    } while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    // The loop also ends when the decoder wants more input. All input was given at the start, so
    // that means truncated data and counts as a failure.
    if (rc != BROTLI_DECODER_RESULT_SUCCESS) throw std::runtime_error("brotli decode failed");
    return out;
  }
  if (encoding == "zstd") {
    auto* ctx = ZSTD_createDCtx();
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    std::string out;
    char buf[16384];
    // Nonzero means a frame is still open. Starting that way makes empty input enter the loop and
    // end as an incomplete frame, not as a valid empty text.
    std::size_t rc = 1;
    // Zero is returned once a frame is fully decoded and flushed. Input remaining after that keeps
    // the loop going, so frames written one after another are joined.
    while (in.pos < in.size || rc != 0) {
      ZSTD_outBuffer o{buf, sizeof buf, 0};
      rc = ZSTD_decompressStream(ctx, &o, &in);
      if (ZSTD_isError(rc)) {
        ZSTD_freeDCtx(ctx);
        throw std::runtime_error("zstd decode failed");
      }
      out.append(buf, o.pos);
      // Nothing written, nothing left to read and the frame still open: another round could not
      // help, so the check after the loop reports it.
      if (o.pos == 0 && in.pos == in.size && rc != 0) break;
    }
    ZSTD_freeDCtx(ctx);
    if (rc != 0) throw std::runtime_error("zstd frame incomplete");
    return out;
  }
  throw std::invalid_argument("unknown encoding");
}

// Gives exactly the requested number of bytes, cutting the last word if need be. The seed is
// fixed, so a shorter sample is a prefix of a longer one, and the few repeated words make the text
// compress well.
std::string sample_text(std::size_t size) {
  std::string out;
  std::mt19937 rng(7);
  // The modulus below must equal the number of words here, seven.
  static const char* words[] = {"debit ", "credit ", "journal ", "ledger ", "balance ", "VAT ", "2026-01-31 "};
  while (out.size() < size) out += words[rng() % 7];
  out.resize(size);
  return out;
}

struct EncodingCase {
  const char* accept;
  const char* chosen;
};

class ChooseEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(ChooseEncoding, FromAcceptEncoding) {
  EXPECT_EQ(encoding_name(choose_encoding(GetParam().accept)), GetParam().chosen) << GetParam().accept;
}

// In "br;q=0, *" the star covers zstd, gzip and deflate at q 1 while br stays refused, so zstd is
// first in the tie order. In "br;q=0.12345" the q has more than three decimals, which voids br and
// leaves identity. In "identity, gzip" both have q 1, and a tie goes to the coding.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooseEncoding,
    ::testing::Values(
        EncodingCase{"", "identity"},
        EncodingCase{"gzip", "gzip"},
        EncodingCase{"deflate", "deflate"},
        EncodingCase{"br", "br"},
        EncodingCase{"zstd", "zstd"},
        EncodingCase{"GZIP", "gzip"},
        EncodingCase{"x-gzip", "gzip"},
        EncodingCase{"compress", "identity"},
        EncodingCase{"identity", "identity"},
        // Ties go to br, zstd, gzip, deflate.
        EncodingCase{"gzip, deflate, br", "br"},
        EncodingCase{"gzip, deflate, br, zstd", "br"},
        EncodingCase{"deflate, gzip", "gzip"},
        EncodingCase{"deflate, zstd, gzip", "zstd"},
        // The highest q wins.
        EncodingCase{"br;q=0.5, gzip", "gzip"},
        EncodingCase{"br;q=0.9, gzip;q=0.8, zstd;q=0.95", "zstd"},
        EncodingCase{"gzip;q=0.001, deflate;q=0.002", "deflate"},
        EncodingCase{"br ; q=0.5 , gzip ; Q=0.6", "gzip"},
        EncodingCase{"gzip;q=1.0, br;q=1", "br"},
        // q=0 refuses.
        EncodingCase{"br;q=0, gzip", "gzip"},
        EncodingCase{"gzip;q=0", "identity"},
        EncodingCase{"gzip;q=0.000", "identity"},
        EncodingCase{"br;q=0, zstd;q=0, gzip;q=0, deflate;q=0", "identity"},
        // A malformed q voids its element only.
        EncodingCase{"br;q=2, gzip", "gzip"},
        EncodingCase{"br;q=abc, gzip;q=0.1", "gzip"},
        EncodingCase{"br;q=0.12345", "identity"},
        EncodingCase{"br;q=", "identity"},
        // Other parameters are ignored.
        EncodingCase{"gzip;level=9", "gzip"},
        // "*" covers every coding not named.
        EncodingCase{"*", "br"},
        EncodingCase{"*;q=0.5, gzip", "gzip"},
        EncodingCase{"br;q=0, *", "zstd"},
        EncodingCase{"*;q=0", "identity"},
        EncodingCase{"*;q=0, gzip;q=0.1", "gzip"},
        // identity wins only with a q above every coding's.
        EncodingCase{"identity, gzip", "gzip"},
        EncodingCase{"identity;q=1, gzip;q=0.5", "identity"},
        EncodingCase{"identity;q=0.5, gzip;q=0.5", "gzip"},
        // Repeated names keep their best q; empty elements are skipped.
        EncodingCase{"gzip;q=0.1, gzip;q=0.9, br;q=0.5", "gzip"},
        EncodingCase{",, ,gzip,", "gzip"}));

TEST(Compression, EachEncodingRoundTrips) {
  const std::string data = sample_text(300000);
  for (auto e : {ContentEncoding::Gzip, ContentEncoding::Deflate, ContentEncoding::Brotli, ContentEncoding::Zstd}) {
    // The name also selects the decoder, so a wrong token from encoding_name fails here too.
    const auto name = std::string(encoding_name(e));
    const auto packed = compress(data, e);
    EXPECT_LT(packed.size(), data.size() / 2) << name;
    EXPECT_EQ(decompress(packed, name), data) << name;
  }
  // The two zlib framings: gzip starts with its magic, deflate with a zlib header.
  EXPECT_EQ(compress("x", ContentEncoding::Gzip).substr(0, 2), "\x1f\x8b");
  // The low four bits of a zlib header's first byte name the method, 8 for deflate: 0x78 & 0x0f is
  // 8.
  EXPECT_EQ(static_cast<unsigned char>(compress("x", ContentEncoding::Deflate)[0]) & 0x0f, 8);
  // Even an empty body must become a complete frame, since decompress throws on zero bytes.
  EXPECT_EQ(decompress(compress("", ContentEncoding::Zstd), "zstd"), "");
}

// An empty accept leaves the header out altogether, so "" stands for a client that sends none.
Request request_accepting(const std::string& accept, const std::string& method = "GET") {
  Request r;
  r.method = method;
  r.path = "/";
  if (!accept.empty()) r.headers.add("Accept-Encoding", accept);
  return r;
}

Response text_response(const std::string& type, std::size_t size) {
  Response r = Response::text(200, sample_text(size), type);
  // Set here so that tests can see whether the length is removed with compression or kept without
  // it.
  r.headers.set("content-length", std::to_string(size));
  return r;
}

TEST(Compression, CompressesAndMarksTheResponse) {
  for (const char* encoding : {"gzip", "deflate", "br", "zstd"}) {
    auto response = text_response("text/javascript", 5000);
    response.headers.set("accept-ranges", "bytes");
    // Copied first, because compress_response replaces the body in place.
    const auto original = response.body;
    compress_response(request_accepting(encoding), response);
    EXPECT_EQ(response.headers.get("content-encoding"), encoding);
    // Comparing the whole list also catches a vary entry added twice.
    EXPECT_EQ(response.headers.get_all("vary"), std::vector<std::string>{"accept-encoding"});
    EXPECT_FALSE(response.headers.has("content-length"));
    // Byte offsets into the plain body would not fit the compressed one.
    EXPECT_FALSE(response.headers.has("accept-ranges"));
    EXPECT_EQ(decompress(response.body, encoding), original) << encoding;
  }
}

TEST(Compression, JoinsSeveralAcceptEncodingLines) {
  auto response = text_response("text/html", 1000);
  Request request = request_accepting("gzip;q=0.5");
  // Without a q this counts as 1 and beats gzip's 0.5. Reading only the first line would choose
  // gzip.
  request.headers.add("accept-encoding", "zstd");
  compress_response(request, response);
  EXPECT_EQ(response.headers.get("content-encoding"), "zstd");
}

TEST(Compression, LeavesVaryEntriesAlone) {
  auto response = text_response("text/html", 1000);
  response.headers.add("vary", "origin");
  compress_response(request_accepting("gzip"), response);
  EXPECT_EQ(response.headers.get_all("vary"), (std::vector<std::string>{"origin", "accept-encoding"}));

  auto twice = text_response("text/html", 1000);
  // The name is already there, inside a comma list and in other letter case, so nothing may be
  // added.
  twice.headers.add("vary", "Origin, Accept-Encoding");
  compress_response(request_accepting("gzip"), twice);
  EXPECT_EQ(twice.headers.get_all("vary"), std::vector<std::string>{"Origin, Accept-Encoding"});
}

TEST(Compression, ThresholdIs32Bytes) {
  auto small = text_response("text/plain", 31);
  compress_response(request_accepting("gzip"), small);
  EXPECT_FALSE(small.headers.has("content-encoding"));
  // Below the threshold the reply is the same for all clients, so it does not vary either.
  EXPECT_FALSE(small.headers.has("vary"));
  EXPECT_EQ(small.body.size(), 31u);

  // The bound is inclusive. Only the header is checked, as gzip's own 18 bytes of framing may eat
  // up the gain at this size.
  auto enough = text_response("text/plain", 32);
  compress_response(request_accepting("gzip"), enough);
  EXPECT_EQ(enough.headers.get("content-encoding"), "gzip");
}

struct TypeCase {
  const char* content_type;
  bool compressed;
};

class ContentTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ContentTypes, DecideCompression) {
  // 4096 bytes is far above the 32-byte threshold, so the type alone decides.
  auto response = text_response(GetParam().content_type, 4096);
  compress_response(request_accepting("br"), response);
  EXPECT_EQ(response.headers.has("content-encoding"), GetParam().compressed) << GetParam().content_type;
}

// Types are refused by exception: an unknown or empty one is compressed. Images are refused in any
// letter case, but SVG is text and passes. Parameters after the semicolon do not change the
// outcome.
INSTANTIATE_TEST_SUITE_P(Table, ContentTypes,
                         ::testing::Values(TypeCase{"text/html; charset=utf-8", true},
                                           TypeCase{"application/json", true},
                                           TypeCase{"text/javascript", true},
                                           TypeCase{"image/svg+xml", true},
                                           TypeCase{"application/octet-stream", true},
                                           TypeCase{"", true},
                                           TypeCase{"image/png", false},
                                           TypeCase{"image/jpeg", false},
                                           TypeCase{"IMAGE/WEBP", false},
                                           TypeCase{"application/grpc", false},
                                           TypeCase{"application/grpc+proto", false},
                                           TypeCase{"text/event-stream", false},
                                           TypeCase{"text/event-stream; charset=utf-8", false}));

TEST(Compression, LeavesAnEncodedResponseAlone) {
  auto response = text_response("text/plain", 1000);
  // The body is really plain text; the header alone must stop a second coding.
  response.headers.set("content-encoding", "gzip");
  const auto before = response.body;
  compress_response(request_accepting("br"), response);
  EXPECT_EQ(response.headers.get("content-encoding"), "gzip");
  EXPECT_EQ(response.body, before);
  EXPECT_FALSE(response.headers.has("vary"));
}

TEST(Compression, WithoutAnAcceptedCodingOnlyVaryIsAdded) {
  for (const char* accept : {"", "identity", "gzip;q=0", "compress"}) {
    auto response = text_response("text/plain", 1000);
    const auto before = response.body;
    compress_response(request_accepting(accept), response);
    EXPECT_FALSE(response.headers.has("content-encoding")) << accept;
    // The reply still depends on Accept-Encoding, since another client could get a compressed one,
    // and a cache has to know that.
    EXPECT_EQ(response.headers.get("vary"), "accept-encoding") << accept;
    EXPECT_EQ(response.headers.get("content-length"), "1000") << accept;
    EXPECT_EQ(response.body, before) << accept;
  }
}

// Owns a file in the temporary directory for the length of a test. The random number in the name
// keeps tests running side by side apart.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("morvinta-compress-" + std::to_string(rd()) + ".js");
    // The unnamed stream is closed at the end of this statement, so the content is on disk before
    // a test uses the path.
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() {
    // The overload with an error code does not throw, so a failed removal cannot escape the
    // destructor.
    std::error_code ec;
    fs::remove(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(Compression, ReadsAndCompressesAFileResponse) {
  const std::string content = sample_text(200000);
  TempFile file(content);
  Response response;
  response.headers.set("content-type", "text/javascript");
  response.file = file.path();
  response.file_size = content.size();
  compress_response(request_accepting("zstd"), response);
  // This result is small enough to be held in the body, so the response no longer refers to a
  // file.
  EXPECT_FALSE(response.file.has_value());
  EXPECT_EQ(response.headers.get("content-encoding"), "zstd");
  EXPECT_EQ(decompress(response.body, "zstd"), content);
}

TEST(Compression, ALargeResultGoesToAFileOfItsOwn) {
  // Random letters: the compressed reply stays well above what is held in memory.
  std::string content(3 << 20, ' ');
  std::mt19937 random(7);
  // With 67 symbols each letter carries about 6.07 bits of its 8, so 3145728 bytes cannot shrink
  // much below 2.38 million.
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789{}\":,";
  for (auto& c : content) c = letters[random() % letters.size()];
  TempFile file(content);
  Response response;
  response.headers.set("content-type", "application/json");
  response.file = file.path();
  response.file_size = content.size();
  compress_response(request_accepting("gzip"), response);
  // Fatal on failure, because the lines below dereference the file.
  ASSERT_TRUE(response.file.has_value());
  // The source must not be overwritten: it belongs to whoever supplied it, here TempFile.
  EXPECT_NE(*response.file, file.path());
  EXPECT_TRUE(response.body.empty());
  EXPECT_EQ(response.file_size, fs::file_size(*response.file));
  std::ifstream in(*response.file, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string compressed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(decompress(compressed, "gzip"), content);
  // The path is copied out because the assignment below discards the response that holds it.
  const auto written = *response.file;
  response = Response{};
  EXPECT_FALSE(fs::exists(written)) << "the compressed file goes with the response";
}

TEST(Compression, TheApiCompressesTextRepliesOfAKilobyteOrMore) {
  struct Case {
    const char* type;
    std::size_t size;
    bool compressed;
  };
  // This layer is stricter than compress_response alone: it has a higher minimum size, tested on
  // both sides of the bound, and it leaves application/octet-stream as it is.
  const auto layer = api_compression_layer();
  for (const auto& c : {Case{"application/json", kApiCompressionMinimum, true},
                        Case{"application/json", kApiCompressionMinimum - 1, false},
                        Case{"application/json; charset=utf-8", 100000, true},
                        Case{"application/problem+json", 100000, true},
                        Case{"application/xml", 100000, true},
                        Case{"text/csv; charset=utf-8", 100000, true},
                        Case{"application/zip", 100000, false},
                        Case{"application/pdf", 100000, false},
                        Case{"application/octet-stream", 100000, false},
                        Case{"image/svg+xml", 100000, true}}) {
    Request request = request_accepting("gzip");
    RequestContext ctx{request, nullptr, {}, "/"};
    const std::string text = sample_text(c.size);
    Response response = layer(ctx, [&](RequestContext&) { return Response::text(200, text, c.type); });
    EXPECT_EQ(response.headers.get("content-encoding") == "gzip", c.compressed) << c.type << " " << c.size;
    // Replies that are not compressed must come through byte for byte.
    EXPECT_EQ(c.compressed ? decompress(response.body, "gzip") : response.body, text) << c.type;
  }
}

TEST(Compression, SmallOrImageFilesStayStreamed) {
  TempFile file(sample_text(1000));
  Response image;
  image.headers.set("content-type", "image/png");
  image.file = file.path();
  image.file_size = 1000;
  compress_response(request_accepting("gzip"), image);
  EXPECT_TRUE(image.file.has_value());
  EXPECT_FALSE(image.headers.has("content-encoding"));

  Response tiny;
  tiny.headers.set("content-type", "text/css");
  tiny.file = file.path();
  // The file on disk holds 1000 bytes, so it is the size stated in the response that falls under
  // the threshold.
  tiny.file_size = 10;
  compress_response(request_accepting("gzip"), tiny);
  EXPECT_TRUE(tiny.file.has_value());
}

TEST(Compression, HeadGetsTheHeadersWithoutTheWork) {
  TempFile file(sample_text(5000));
  Response response;
  response.headers.set("content-type", "text/javascript");
  response.headers.set("content-length", "5000");
  response.file = file.path();
  response.file_size = 5000;
  compress_response(request_accepting("gzip", "HEAD"), response);
  EXPECT_EQ(response.headers.get("content-encoding"), "gzip");
  // The plain length would be wrong for the compressed reply, and the right one is not known
  // without compressing.
  EXPECT_FALSE(response.headers.has("content-length"));
  EXPECT_FALSE(response.file.has_value());
  EXPECT_TRUE(response.body.empty());
}

TEST(Compression, LayerCompressesWhatTheInnerHandlerReturns) {
  const auto layer = compression_layer();
  Request request = request_accepting("deflate");
  RequestContext ctx{request, nullptr, {}, "/"};
  const std::string text = sample_text(2000);
  // No type is passed here, so the default of Response::text must qualify for compression as well.
  Response response = layer(ctx, [&](RequestContext&) { return Response::text(200, text); });
  EXPECT_EQ(response.headers.get("content-encoding"), "deflate");
  EXPECT_EQ(decompress(response.body, "deflate"), text);
}

}  // namespace
}  // namespace morvinta::http
