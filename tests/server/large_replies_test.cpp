// A JSON reply of the real server travels compressed when the client accepts
// it; small replies go as they are.
#include <zlib.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "http/compression.hpp"
#include "support/raw_connection.hpp"
#include "support/single_user.hpp"

using namespace morvinta::harness;
using PlainJson = nlohmann::json;

namespace {

// Inflates a whole gzip reply in chunks of up to 64 KiB and throws on bad data, which fails the
// calling test.
std::string gunzip(const std::string& data) {
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib accept only a gzip wrapper, so a bare zlib
  // or deflate stream throws below.
  if (inflateInit2(&z, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[65536];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // Input cut short ends here too: with nothing left to read, inflate returns Z_BUF_ERROR, so
    // the loop cannot spin forever.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      throw std::runtime_error("not a gzip stream");
    }
    // avail_out is the space left over: with 65036 of 65536 bytes free, 500 are appended.
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return out;
}

// An empty `accept_encoding` leaves the header out altogether, which is not the same as sending it
// empty.
RawConnection::Reply fetch(std::uint16_t port, const std::string& path, const std::string& session,
                           const std::string& accept_encoding) {
  RawConnection conn(port);
  std::string head = "GET " + path + " HTTP/1.1\r\nHost: x\r\nx-session-id: " + session + "\r\n";
  if (!accept_encoding.empty()) head += "Accept-Encoding: " + accept_encoding + "\r\n";
  conn.send(head + "\r\n");
  return conn.read_reply();
}

}  // namespace

TEST(LargeReplies, AJsonListIsGzippedWhenAccepted) {
  TestServer server(single_user_options());
  const std::string session = single_user_session(server.client());

  // The chart-of-accounts template: a long JSON list.
  const std::string large = "/api/v1/coa-templates/algemeen";
  const auto plain = fetch(server.port(), large, session, "");
  ASSERT_EQ(plain.status, 200);
  ASSERT_GE(plain.body.size(), morvinta::http::kApiCompressionMinimum) << "the test needs a reply worth compressing";
  EXPECT_FALSE(plain.has("Content-Encoding"));

  const auto gzipped = fetch(server.port(), large, session, "gzip");
  ASSERT_EQ(gzipped.status, 200);
  EXPECT_EQ(gzipped.header("Content-Encoding"), "gzip");
  bool varies = false;
  // Vary may come as several header lines, so each is searched; the match is on lower case.
  for (auto [it, end] = gzipped.headers.equal_range("Vary"); it != end; ++it) {
    varies = varies || it->second.find("accept-encoding") != std::string::npos;
  }
  EXPECT_TRUE(varies);
  EXPECT_LT(gzipped.body.size(), plain.body.size() / 2);
  // Holds only while both requests yield the same JSON, byte for byte.
  EXPECT_EQ(gunzip(gzipped.body), plain.body);
  EXPECT_FALSE(PlainJson::parse(gunzip(gzipped.body)).is_null());

  // A small reply goes as it is.
  const auto small = fetch(server.port(), "/api/v1/auth/me", session, "gzip");
  ASSERT_EQ(small.status, 200);
  // This request accepted gzip as well, so a missing header is not down to the client.
  EXPECT_FALSE(small.has("Content-Encoding"));
  EXPECT_TRUE(PlainJson::parse(small.body).is_object());
}
