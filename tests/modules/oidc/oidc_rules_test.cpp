// The sign-on's rules without a server: the URL reader, the issuer check,
// peer addresses, the pending store, PKCE and the metadata reader.
#include <gtest/gtest.h>

#include <thread>

#include <httplib.h>

#include "core/api_error.hpp"
#include "core/codec.hpp"
#include "core/digest.hpp"
#include "core/outbound_http.hpp"
#include "core/url.hpp"
#include "http/guarded_fetch.hpp"
#include "modules/companies/handlers.hpp"
#include "modules/oidc/discovery.hpp"
#include "modules/oidc/issuer.hpp"
#include "modules/oidc/pending.hpp"
#include "modules/oidc/sign_in.hpp"

using namespace morvinta;

namespace {

// One row is one expected outcome: either serialised or error is set and the other is null. The
// loop branches on serialised, so a row with both set would have its error ignored.
struct UrlCase {
  const char* input;
  const char* serialised;  // nullptr: refused
  const char* error;
};

TEST(OidcUrl, ReadsAndNormalisesAbsoluteUrls) {
  // Normal form means a lower-case scheme and host, no default port (443 goes, 8080 stays) and
  // resolved dot segments: /a/./b/../c becomes /a/c. Short and hexadecimal IPv4 hosts are written
  // out, 0x7f.1 as 127.0.0.1. Spaces around the text are trimmed, while one inside the path
  // becomes %20 and one inside the host is an error.
  const UrlCase cases[] = {
      {"HTTPS://Example.COM", "https://example.com/", nullptr},
      {"https://example.com:443/a/./b/../c", "https://example.com/a/c", nullptr},
      {"http://example.com:8080?x=1#f", "http://example.com:8080/?x=1#f", nullptr},
      {"https://user:pw@idp.example/realm", "https://user:pw@idp.example/realm", nullptr},
      {"https://0x7f.1/", "https://127.0.0.1/", nullptr},
      {"https://[0:0::1]:8443/", "https://[::1]:8443/", nullptr},
      {"https://bücher.example/", "https://xn--bcher-kva.example/", nullptr},
      {"https://a b/", nullptr, "invalid domain character"},
      {"  https://example.com/a b  ", "https://example.com/a%20b", nullptr},
      {"mailto:ann@example.com", "mailto:ann@example.com", nullptr},
      {"/api/v1/oauth/callback", nullptr, "relative URL without a base"},
      {"", nullptr, "relative URL without a base"},
      {"https://", nullptr, "empty host"},
      {"https://example.com:99999/", nullptr, "invalid port number"},
      {"https://example.com:8a/", nullptr, "invalid port number"},
      {"https://1.2.3.256/", nullptr, "invalid IPv4 address"},
      {"https://[::1/", nullptr, "invalid IPv6 address"},
      {"https://[1::2::3]/", nullptr, "invalid IPv6 address"},
      {"https://xn--a.example/", nullptr, "invalid international domain name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    if (c.serialised != nullptr) {
      EXPECT_EQ(core::parse_url(c.input).serialize(), c.serialised);
    } else {
      try {
        core::parse_url(c.input);
        // Reached only if nothing was thrown. An exception of another type is not caught here, so
        // it fails the test as well.
        ADD_FAILURE() << "accepted";
      } catch (const core::UrlError& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
  }
}

TEST(OidcUrl, FormEncodingAndCredentialsDropped) {
  // Form encoding is not plain percent-encoding: a space becomes a plus sign, the star stays, and
  // the tilde is encoded.
  EXPECT_EQ(core::form_urlencode("acme|1 a*b-c._~/"), "acme%7C1+a*b-c._%7E%2F");
  auto url = core::parse_url("https://idp.example/auth?x=1#frag");
  core::append_query_pairs(url, {{"a", "b c"}, {"s", "p|q"}});
  // New pairs go behind the existing query with an ampersand and in front of the fragment, so
  // parameters that a provider puts in its own address survive.
  EXPECT_EQ(url.serialize(), "https://idp.example/auth?x=1&a=b+c&s=p%7Cq#frag");
  EXPECT_EQ(core::url_without_credentials("https://u:p@idp.example/x"), "https://idp.example/x");
  // A host with a space is refused by the URL reader, so here the credentials have to be cut from
  // the raw text and the rest returned unchanged. That keeps a password out even when the address
  // is malformed.
  EXPECT_EQ(core::url_without_credentials("https://u:p@exa mple/x"), "https://exa mple/x");
}

TEST(OidcDiscovery, WellKnownAddressFollowsTheIssuerPath) {
  // Only the lone slash of the root is merged with the added part. A slash at the end of a longer
  // path is kept, which gives the double slash in the fourth row.
  const std::pair<const char*, const char*> cases[] = {
      {"https://idp.example", "https://idp.example/.well-known/openid-configuration"},
      {"https://idp.example/", "https://idp.example/.well-known/openid-configuration"},
      {"https://idp.example/realms/acme", "https://idp.example/realms/acme/.well-known/openid-configuration"},
      {"https://idp.example/realms/acme/", "https://idp.example/realms/acme//.well-known/openid-configuration"},
      {"https://idp.example/tenant?x=1", "https://idp.example/tenant/.well-known/openid-configuration?x=1"},
  };
  for (const auto& [issuer, address] : cases) EXPECT_EQ(oidc::discovery_address(issuer), address) << issuer;
  try {
    // A mailto address parses, but it has no path to extend. The failure arrives as a discovery
    // error with the URL problem in its text, so callers need not catch a URL error too.
    oidc::discovery_address("mailto:idp@example.com");
    ADD_FAILURE();
  } catch (const oidc::DiscoveryError& e) {
    EXPECT_STREQ(e.what(), "OIDC discovery error: Url: Path segments is cannot-be-a-base");
  }
}

TEST(OidcDiscovery, MetadataDocumentIsReadStrictly) {
  // Also shows what is tolerated: a member the reader does not know, and an optional endpoint
  // given as null.
  const std::string good =
      R"({"issuer":"https://i","authorization_endpoint":"https://i/a","token_endpoint":"https://i/t",)"
      R"("jwks_uri":"https://i/k","response_types_supported":["code"],"unknown":5,"userinfo_endpoint":null})";
  // White space after the document is accepted, other trailing text is not, as the first bad row
  // shows.
  EXPECT_EQ(oidc::read_provider_metadata(good + " \n\t").token_endpoint, "https://i/t");
  // One fault per row: text after the document, no jwks_uri, a relative endpoint, a string where a
  // list belongs, an optional member of the wrong type, and an array as the whole document.
  const std::string bad[] = {
      good + " x",
      R"({"issuer":"https://i","authorization_endpoint":"https://i/a","token_endpoint":"https://i/t","response_types_supported":[]})",
      R"({"issuer":"https://i","authorization_endpoint":"/a","token_endpoint":"https://i/t","jwks_uri":"https://i/k","response_types_supported":[]})",
      R"({"issuer":"https://i","authorization_endpoint":"https://i/a","token_endpoint":"https://i/t","jwks_uri":"https://i/k","response_types_supported":"code"})",
      R"({"issuer":"https://i","authorization_endpoint":"https://i/a","token_endpoint":"https://i/t","jwks_uri":"https://i/k","response_types_supported":[],"claims_parameter_supported":"yes"})",
      "[]",
  };
  for (const auto& body : bad) {
    try {
      oidc::read_provider_metadata(body);
      ADD_FAILURE() << body;
    } catch (const http::FetchError& e) {
      // All the faults give the same text, so the message does not tell which member was wrong.
      EXPECT_STREQ(e.what(), "error decoding response body");
    }
  }
}

TEST(OidcDiscovery, PkceChallengeIsTheVerifiersDigest) {
  const auto a = oidc::make_pkce_pair();
  const auto b = oidc::make_pkce_pair();
  // 43 characters is the length of 32 bytes in unpadded base64url: 256 bits at 6 per character,
  // rounded up. The challenge has the same length because a SHA-256 digest is also 32 bytes.
  EXPECT_EQ(a.verifier.size(), 43u);
  EXPECT_EQ(a.challenge.size(), 43u);
  // The digest is taken over the verifier's characters as they are sent, not over the bytes they
  // encode. The provider repeats this sum on the text it receives, so hashing the decoded bytes
  // would make the exchange fail.
  EXPECT_EQ(a.challenge, core::base64url_encode(core::sha256_raw(a.verifier)));
  // Two calls in a row must differ, since a repeated verifier would tie separate sign-ons
  // together.
  EXPECT_NE(a.verifier, b.verifier);
  EXPECT_NE(a.challenge, b.challenge);
  // These characters need no escaping in a URL or a form, so the verifier arrives exactly as it
  // was hashed.
  EXPECT_EQ(a.verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
}

TEST(OidcIssuer, TextualCheckOfTheIssuerAddress) {
  // The private range 172.16 to 172.31 is tested from both sides: 172.15 and 172.32 pass, and
  // 172.abc.example passes because its second label is no number. 172.016 and 172.+20 are refused,
  // as they read as 16 and 20. The scheme has to be in lower case, while the host is compared
  // without regard to case.
  const std::pair<const char*, bool> cases[] = {
      {"https://idp.example.com", true},     {"https://a", true},
      {"https://172.15.0.1", true},          {"https://172.32.0.1", true},
      {"https://172.abc.example", true},     {"https://[2606:4700::1111]/x", true},
      {"http://idp.example.com", false},     {"HTTPS://idp.example.com", false},
      {"https:/", false},                    {"https://", false},
      {"https://localhost", false},          {"https://LocalHost:8443/x", false},
      {"https://a.localhost", false},        {"https://printer.local", false},
      {"https://svc.internal", false},       {"https://.internal", false},
      {"https://127.0.0.1", false},          {"https://10.1.2.3", false},
      {"https://192.168.0.10", false},       {"https://169.254.169.254", false},
      {"https://0.0.0.0", false},            {"https://[::1]", false},
      {"https://[::1]:8443/", false},        {"https://172.16.0.1", false},
      {"https://172.016.0.1", false},        {"https://172.31.255.255", false},
      {"https://172.+20.0.1", false},
  };
  for (const auto& [issuer, accepted] : cases) {
    bool ok = true;
    try {
      oidc::validate_issuer_url(issuer, false);
    } catch (const core::ApiError& e) {
      ok = false;
      EXPECT_EQ(e.text(), "error.oauth.invalid_issuer_url");
    }
    // Compared outside the catch, so a wrongly accepted address and a wrongly refused one both
    // fail with the issuer named.
    EXPECT_EQ(ok, accepted) << issuer;
  }
  // The test option lets plain http and the test provider's 127.0.0.1 through, nothing else.
  EXPECT_NO_THROW(oidc::validate_issuer_url("http://127.0.0.1:9000/realms/acme", true));
  EXPECT_THROW(oidc::validate_issuer_url("https://localhost", true), core::ApiError);
  EXPECT_THROW(oidc::validate_issuer_url("http://10.1.2.3", true), core::ApiError);
  // The option adds plain http to https and no other scheme.
  EXPECT_THROW(oidc::validate_issuer_url("ftp://idp.example", true), core::ApiError);
}

TEST(OidcPeers, AddressScopes) {
  using core::AddressScope;
  const std::pair<const char*, AddressScope> cases[] = {
      {"93.184.216.34", AddressScope::public_unicast}, {"2606:4700::1111", AddressScope::public_unicast},
      {"172.32.0.1", AddressScope::public_unicast},    {"127.0.0.1", AddressScope::loopback},
      {"127.9.9.9", AddressScope::loopback},           {"::1", AddressScope::loopback},
      {"10.0.0.1", AddressScope::restricted},          {"172.16.0.1", AddressScope::restricted},
      {"192.168.1.1", AddressScope::restricted},       {"169.254.169.254", AddressScope::restricted},
      {"100.64.0.1", AddressScope::restricted},        {"100.127.255.255", AddressScope::restricted},
      {"0.0.0.0", AddressScope::restricted},           {"224.0.0.1", AddressScope::restricted},
      {"::", AddressScope::restricted},                {"fe80::1", AddressScope::restricted},
      {"fd00::1", AddressScope::restricted},           {"ff02::1", AddressScope::restricted},
      {"::ffff:8.8.8.8", AddressScope::restricted},    {"not an address", AddressScope::restricted},
      {"::10.0.0.1", AddressScope::restricted},        {"64:ff9b::a00:1", AddressScope::restricted},
      {"2002:a00:1::1", AddressScope::restricted},     {"fec0::1", AddressScope::restricted},
      {"198.18.0.1", AddressScope::restricted},        {"192.0.0.8", AddressScope::restricted},
      {"198.20.0.1", AddressScope::public_unicast},    {"2001:db9::1", AddressScope::public_unicast},
  };
  for (const auto& [ip, scope] : cases) EXPECT_EQ(core::address_scope(ip), scope) << ip;
}

TEST(OidcPeers, PeerIsCheckedWhenConnecting) {
  httplib::Server server;
  int hits = 0;
  server.Get("/doc", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("{}", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/doc";
  // The same address is asked with and without the option, so the answers can differ only through
  // it.
  const auto fetch = [&](bool allow_loopback) {
    core::OutboundRequest request;
    request.url = url;
    return http::guarded_fetch(request, {allow_loopback});
  };
  try {
    fetch(false);
    ADD_FAILURE();
  } catch (const http::FetchError& e) {
    // The plain http address is turned down while the request is still being prepared, before a
    // connection is opened.
    EXPECT_EQ(std::string(e.what()), "builder error for url (" + url + ")");
  }
  // An https address that leads to this machine is refused at connect time.
  core::OutboundRequest request;
  // The server speaks no TLS, so a check made after the handshake would report a TLS failure. The
  // expected text about the address proves that the peer is judged first.
  request.url = "https://127.0.0.1:" + std::to_string(port) + "/doc";
  // This calls the sender directly, without the guarded fetch, so the policy has to be set by
  // hand.
  request.peers = core::PeerPolicy::public_only;
  try {
    core::send_outbound(request);
    ADD_FAILURE();
  } catch (const core::OutboundError& e) {
    // The refusal is reported as a failure to send, the same kind as other trouble while
    // connecting, so only the text tells them apart.
    EXPECT_EQ(e.kind, core::OutboundFailure::send);
    EXPECT_STREQ(e.what(), "connection to a local or private address refused");
  }
  // Read after both refusals: neither request reached the handler.
  EXPECT_EQ(hits, 0);
  // With the option on, the same address answers, so the zero above was not due to a dead server.
  EXPECT_EQ(fetch(true).status, 200);
  EXPECT_EQ(hits, 1);
  server.stop();
  thread.join();
}

TEST(OidcPeers, ReservedCompanyIds) {
  // The whole id is compared without regard to case and without trimming, so a space on either
  // side or one more letter makes it a different, unreserved id.
  const std::pair<const char*, bool> cases[] = {{"system", true},   {"SYSTEM", true},  {"SyStEm", true},
                                                {"", false},        {" system", false}, {"system ", false},
                                                {"system1", false}, {"systems", false}};
  for (const auto& [id, reserved] : cases) EXPECT_EQ(companies::is_reserved_company_id(id), reserved) << id;
}

TEST(OidcPending, EachStateIsTakenOnceWhileYoung) {
  using Clock = oidc::PendingSignOnStore::Clock;
  // Room for three entries, so the fourth put below has to push one out.
  oidc::PendingSignOnStore store(3);
  const auto t0 = Clock::now();
  // The start time is a parameter, and put and take are told the current time, so the test moves
  // through minutes without waiting.
  const auto entry = [&](const std::string& state, Clock::time_point at) {
    return oidc::PendingSignOn{state, "acme", "v", "r", "n", "d", at};
  };
  store.put(entry("a", t0), t0);
  ASSERT_TRUE(store.take("a", t0 + std::chrono::minutes(9)).has_value());
  // Asked with an earlier time than the successful take, so age cannot be the reason: the first
  // take removed the entry, and a replayed state finds nothing.
  EXPECT_FALSE(store.take("a", t0).has_value());
  store.put(entry("old", t0), t0);
  // Exactly ten minutes is already too old; the limit itself is excluded.
  EXPECT_FALSE(store.take("old", t0 + std::chrono::minutes(10)).has_value());
  // Expired entries go at the next put; past the cap the oldest goes.
  store.put(entry("x", t0), t0);
  store.put(entry("y", t0 + std::chrono::seconds(1)), t0 + std::chrono::seconds(1));
  store.put(entry("z", t0 + std::chrono::seconds(2)), t0 + std::chrono::seconds(2));
  // The fourth entry exceeds the cap of three, and x, with the earliest start, makes way for it.
  store.put(entry("w", t0 + std::chrono::seconds(3)), t0 + std::chrono::seconds(3));
  EXPECT_EQ(store.size(), 3u);
  // x is only four seconds old here, so it is missing because of the cap and not because of its
  // age.
  EXPECT_FALSE(store.take("x", t0 + std::chrono::seconds(4)).has_value());
  EXPECT_TRUE(store.take("w", t0 + std::chrono::seconds(4)).has_value());
  store.put(entry("q", t0 + std::chrono::minutes(11)), t0 + std::chrono::minutes(11));
  // At eleven minutes y and z are 10:59 and 10:58 old and are cleared by the put, and w was taken
  // before, which leaves q alone.
  EXPECT_EQ(store.size(), 1u);
}

TEST(OidcPage, ScriptStringEscapes) {
  // The quote and the backslash would end or alter the string itself. The less-than sign is
  // written as a unicode escape because an HTML parser looks for the closing script tag without
  // regard to string quotes.
  EXPECT_EQ(oidc::escape_for_script_string(R"(A'B<C\D)"), R"(A\'B\u003cC\\D)");
}

}  // namespace
