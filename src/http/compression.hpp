#pragma once
// Response compression: gzip, deflate (zlib format), br and zstd, chosen from
// the request's Accept-Encoding.
#include <string>
#include <string_view>

#include "http/http.hpp"
#include "http/router.hpp"

namespace morvinta::http {

enum class ContentEncoding { Identity, Brotli, Zstd, Gzip, Deflate };

// The content-coding token ("br", "zstd", "gzip", "deflate", "identity").
std::string_view encoding_name(ContentEncoding encoding);

// The coding to use for an Accept-Encoding value (several header lines joined
// with ","): the highest q-value wins, q=0 refuses, ties go to br, zstd, gzip,
// deflate in that order; "*" stands for every coding not named; "identity"
// wins only with a q above every coding's. Identity when nothing else fits.
ContentEncoding choose_encoding(std::string_view accept_encoding);

// Whether a response may be compressed at all: not already encoded, not a
// byte range, at least 32 bytes, and not gRPC, an image other than SVG, or an
// event stream.
bool is_compressible(const Response& response);

// Compresses `data` at the coding's default level.
std::string compress(std::string_view data, ContentEncoding encoding);

// Compresses the response in place when the request accepts a coding and the
// response qualifies; a file response is read and compressed, into `body`
// when the result is small, else into a temporary file that becomes the
// response's file.
// Sets content-encoding, adds "vary: accept-encoding" to every response that
// qualifies, and drops content-length and accept-ranges. For HEAD only the
// headers change and the body is dropped, since none is sent.
void compress_response(const Request& request, Response& response);

// The layer form of compress_response.
Middleware compression_layer();

// The smallest reply api_compression_layer compresses: below it, a reply
// travels in a packet or two anyway.
inline constexpr std::uint64_t kApiCompressionMinimum = 1024;

// compress_response for text replies of the API (JSON, XML, CSV, other
// text) of at least kApiCompressionMinimum bytes: a long list travels a
// fraction of its size, while downloads (archives, PDFs, images) go as they
// are, byte for byte.
Middleware api_compression_layer();

}  // namespace morvinta::http
