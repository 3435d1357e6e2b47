// The TOTP second factor through a real server: enrolment with its QR
// picture, the second sign-in step, one use per code, guess limits per
// session and per user, and the secret sealed at rest.
#include <gtest/gtest.h>

#include <png.h>

#include "core/codec.hpp"
#include "core/dates.hpp"
#include "core/totp.hpp"
#include "support/auth_world.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using nlohmann::json;

namespace {

// The code of the step `offset` steps away from the current one.
std::string code_for(const std::string& secret, int offset = 0) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(core::now().time_since_epoch()).count();
  return core::hotp_code(*core::base32_decode(secret), static_cast<std::uint64_t>(core::totp_step(seconds) + offset));
}

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> gray;
  int at(int x, int y) const { return gray[static_cast<std::size_t>(y * width + x)]; }
};

std::optional<Picture> decode_png(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  if (image.format != PNG_FORMAT_GRAY) return std::nullopt;  // stored as 8-bit grayscale
  Picture p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.gray.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.gray.data(), 0, nullptr)) return std::nullopt;
  return p;
}

struct Enrolled {
  std::string user_id;
  std::string secret;
};

// A user "name" with a verified factor; the step after the current one is
// left unused for the sign-in.
Enrolled enrol(AuthWorld& w, const std::string& name) {
  const auto id = w.add_user(name, "pw-" + name);
  const auto session = w.session_of(id);
  const auto setup = w.post("/totp/setup", json::object(), session);
  EXPECT_EQ(setup.status, 200) << setup.body;
  const std::string secret = setup.json()["secret"];
  EXPECT_EQ(w.post("/totp/verify", {{"code", code_for(secret)}}, session).status, 200);
  return {id, secret};
}

std::string pending_session(AuthWorld& w, const std::string& name) {
  const auto reply = w.login(name, "pw-" + name);
  EXPECT_EQ(reply["status"], "requires_2fa");
  return reply["session_id"];
}

}  // namespace

TEST(AuthTotp, EnrolmentThenSignInInTwoSteps) {
  AuthWorld w;
  const auto anna = w.add_user("anna", "pw-anna", {{"default", "Boekhouder"}});
  const auto session = w.session_of(anna);
  EXPECT_EQ(error_key(w.post("/totp/verify", {{"code", "123456"}}, session)), "error.auth.totp_not_configured");

  // No body at all is fine for the set-up.
  const auto setup = w.client().request("POST", "/api/v1/auth/totp/setup", "", session);
  ASSERT_EQ(setup.status, 200) << setup.body;
  const auto reply = setup.json();
  const std::string secret = reply["secret"];
  ASSERT_EQ(secret.size(), 32u);
  EXPECT_EQ(secret.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
  EXPECT_EQ(reply["qr_uri"], "otpauth://totp/Morvinta:anna?secret=" + secret + "&issuer=Morvinta");
  EXPECT_EQ(reply["message"], "Scan the QR code with your authenticator app and enter the code to activate 2FA.");

  const std::string image = reply["qr_image"];
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(image.rfind(prefix, 0), 0u);
  const auto png_bytes = core::base64_decode(image.substr(prefix.size()));
  const auto picture = decode_png(std::string(png_bytes.begin(), png_bytes.end()));
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, picture->height);
  const int modules = (picture->width - 64) / 8;
  EXPECT_EQ((picture->width - 64) % 8, 0);
  EXPECT_EQ((modules - 17) % 4, 0);  // a QR version's side
  EXPECT_EQ(picture->at(0, 0), 255);    // the white margin
  EXPECT_EQ(picture->at(31, 31), 255);
  EXPECT_EQ(picture->at(32, 32), 0);    // the finder pattern's corner
  EXPECT_EQ(picture->at(39, 39), 0);

  // At rest the secret is sealed, not written out.
  const std::string stored = w.text("SELECT totp_secret FROM users WHERE id = ?1", {anna});
  EXPECT_EQ(stored.rfind("gcm1:", 0), 0u);
  EXPECT_EQ(stored.find(secret), std::string::npos);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE details LIKE ?1", {"%" + secret + "%"}), 0);

  for (const std::string& wrong : std::vector<std::string>{"000000x", " " + code_for(secret), code_for(secret, -2), "12345"}) {
    EXPECT_EQ(error_key(w.post("/totp/verify", {{"code", wrong}}, session)), "error.auth.invalid_totp") << wrong;
  }
  EXPECT_EQ(w.post("/totp/verify", {{"code", json(123456)}}, session).status, 422);
  // Taken once: a second reading of the clock may fall in the next step.
  const std::string enabling = code_for(secret);
  ASSERT_EQ(w.post("/totp/verify", {{"code", enabling}}, session).status, 200);
  EXPECT_EQ(w.count("SELECT totp_enabled FROM users WHERE id = ?1", {anna}), 1);

  // The password alone opens a session that waits for the code.
  const auto first = w.post("/login", {{"username", "anna"}, {"password", "pw-anna"}});
  EXPECT_EQ(first.body.find("\"user\""), std::string::npos);
  const std::string pending = first.json()["session_id"];
  EXPECT_EQ(first.json()["status"], "requires_2fa");
  EXPECT_EQ(first.json()["message"], "TOTP verification required");
  EXPECT_EQ(w.get("/check", {{"x-session-id", pending}}).status, 401);

  // The code that switched the factor on cannot sign in as well.
  auto step = w.post("/totp/login", {{"session_id", pending}, {"code", enabling}});
  EXPECT_EQ(step.status, 401);
  EXPECT_EQ(error_key(step), "error.auth.invalid_totp");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM audit_log WHERE action = 'totp_login_failed' AND details = "
                    "'code already used'"),
            1);

  // Read once as well: under load the clock may step on between the uses.
  const std::string next = code_for(secret, 1);
  step = w.post("/totp/login", {{"session_id", pending}, {"code", next}});
  ASSERT_EQ(step.status, 200) << step.body;
  EXPECT_EQ(step.json(), json::parse(R"({"status":"ok","session_id":")" + pending +
                                     R"(","user":{"id":"user-anna","username":"anna","display_name":"anna",
                                     "groups":["Boekhouder"],"companies":[]}})"));
  EXPECT_EQ(w.get("/check", {{"x-session-id", pending}}).status, 200);
  EXPECT_EQ(error_key(w.post("/totp/login", {{"session_id", pending}, {"code", next}})),
            "error.auth.session_already_verified");

  // Another sign-in cannot reuse the code (or an older one).
  const std::string again = pending_session(w, "anna");
  EXPECT_EQ(error_key(w.post("/totp/login", {{"session_id", again}, {"code", next}})), "error.auth.invalid_totp");
  EXPECT_EQ(error_key(w.post("/totp/login", {{"session_id", again}, {"code", enabling}})), "error.auth.invalid_totp");
  EXPECT_EQ(w.count("SELECT verified FROM sessions WHERE id = ?1", {again}), 0);
}

TEST(AuthTotp, GuessesAreLimitedPerSessionAndPerUser) {
  AuthWorld w;
  const auto bob = enrol(w, "bob");
  const std::string first = pending_session(w, "bob");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(error_key(w.post("/totp/login", {{"session_id", first}, {"code", "000000"}})),
              "error.auth.invalid_totp");
  }
  auto r = w.post("/totp/login", {{"session_id", first}, {"code", code_for(bob.secret, 1)}});
  EXPECT_EQ(r.status, 429);
  // A new password sign-in brings no new guesses, not even a right one.
  const std::string second = pending_session(w, "bob");
  r = w.post("/totp/login", {{"session_id", second}, {"code", code_for(bob.secret, 1)}});
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(w.count("SELECT verified FROM sessions WHERE id = ?1", {second}), 0);
  // Once the window has passed, the right code is taken.
  w.api().state().login_limiter->reset("totp-user:" + bob.user_id);
  EXPECT_EQ(w.post("/totp/login", {{"session_id", second}, {"code", code_for(bob.secret, 1)}}).status, 200);

  EXPECT_EQ(error_key(w.post("/totp/login", {{"session_id", "no-such-session"}, {"code", "000000"}})),
            "error.auth.invalid_session");
  const auto plain = w.add_user("plain", "pw");
  const std::string ordinary = w.login("plain", "pw")["session_id"];
  EXPECT_EQ(error_key(w.post("/totp/login", {{"session_id", ordinary}, {"code", "000000"}})),
            "error.auth.session_already_verified");
  (void)plain;
}

TEST(AuthTotp, DisableNeedsThePassword) {
  AuthWorld w;
  const auto carl = enrol(w, "carl");
  const auto session = w.session_of(carl.user_id);
  const std::string before = w.text("SELECT totp_secret FROM users WHERE id = ?1", {carl.user_id});
  auto r = w.post("/totp/disable", {{"password", "wrong"}}, session);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(error_key(r), "error.auth.wrong_password");
  EXPECT_EQ(w.text("SELECT totp_enabled || '|' || totp_secret FROM users WHERE id = ?1", {carl.user_id}),
            "1|" + before);
  r = w.post("/totp/disable", {{"password", "pw-carl"}}, session);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"ok","message":"Two-factor authentication has been disabled."})");
  EXPECT_EQ(w.text("SELECT totp_enabled || '|' || IFNULL(totp_secret, '-') FROM users WHERE id = ?1",
                   {carl.user_id}),
            "0|-");
  EXPECT_EQ(w.login("carl", "pw-carl")["status"], "ok");
}

TEST(AuthTotp, AccountNamesInTheKeyUri) {
  AuthWorld w;
  w.add_user("an na\u00e9", "pw");
  const std::string session = w.login("an na\u00e9", "pw")["session_id"];
  const auto r = w.post("/totp/setup", json::object(), {{"x-session-id", session}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["qr_uri"].get<std::string>().rfind("otpauth://totp/Morvinta:an%20na%C3%A9?secret=", 0), 0u);

  const auto colon = w.add_user("a:b", "pw");
  const std::string colon_session = w.login("a:b", "pw")["session_id"];
  EXPECT_EQ(w.post("/totp/setup", json::object(), {{"x-session-id", colon_session}}).status, 500);
  EXPECT_EQ(w.text("SELECT IFNULL(totp_secret, '-') FROM users WHERE id = ?1", {colon}), "-");

  // An API key reaches the routes but is no session.
  const auto key = w.api().add_api_key(w.admin(), "default");
  EXPECT_EQ(error_key(w.post("/totp/setup", json::object(), {{"authorization", "Bearer " + key}})),
            "error.auth.invalid_session");
}
