// A full waiting room sheds among equals, through the real server behind a
// local proxy: when every source of a flood holds one waiter, the one shed
// is drawn among them all (a newcomer of the flood's block counted among
// them), never a real user from another block; a newcomer whose request is
// still on its way keeps its connection while a waiter can be shed instead;
// and nothing in a chunked body's trailer decides anything, while a chunked
// sign-in body past its limit is refused saying why.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/password.hpp"
#include "support/api_harness.hpp"
#include "support/held_gate.hpp"
#include "support/raw_connection.hpp"
#include "support/waits.hpp"

namespace morvinta {
namespace {

using harness::ApiHarness;
using harness::ApiHarnessOptions;
using harness::HeldGate;
using harness::login_request;
using harness::RawConnection;

// A flood address: its own /64 and /48, all in 2001:db8::/32.
std::string flood_address(std::size_t i) {
  char address[64];
  std::snprintf(address, sizeof address, "2001:db8:%zx::1", i + 1);
  return address;
}

// The draws the gate asks for, and the one it is given next.
struct Draws {
  std::mutex mutex;
  std::vector<std::size_t> offered;
  std::size_t next = 0;

  void use_at(core::PasswordGate& gate) {
    gate.draw_with([this](std::size_t count) {
      std::lock_guard lock(mutex);
      offered.push_back(count);
      return next;
    });
  }
  void draw_next(std::size_t index) {
    std::lock_guard lock(mutex);
    next = index;
  }
  std::vector<std::size_t> seen() {
    std::lock_guard lock(mutex);
    return offered;
  }
};

void expect_shed(RawConnection& connection, const std::string& what) {
  const auto reply = connection.read_reply();
  EXPECT_EQ(reply.status, 503) << what << ": " << reply.body;
  EXPECT_EQ(reply.header("Retry-After"), "1") << what;
  EXPECT_EQ(nlohmann::json::parse(reply.body).value("error_key", ""), "error.busy") << what;
}

constexpr std::size_t kRoom = 24;

TEST(RoomAmongEquals, AtATieTheOneShedIsDrawnAmongTheFloodsEqualsAndARealUserIsNotAmongThem) {
  ApiHarnessOptions options;
  options.gate = core::PasswordGate::Limits{core::PasswordGate::default_slots(), 32, kRoom, 64};
  ApiHarness api(std::move(options));
  auto& gate = *api.state().passwords;
  Draws draws;
  draws.use_at(gate);
  const auto owner = api.add_user("owner", {{"default", "Admin"}});
  api.set_password(owner, "right-password");

  // The room filled by wrong sign-ins each from its own /48 of one /32,
  // every check held: every source holds one waiter.
  HeldGate held_gate(gate);
  std::vector<std::unique_ptr<RawConnection>> flood;
  for (std::size_t i = 0; i < kRoom; ++i) {
    flood.push_back(std::make_unique<RawConnection>(api.port(), false, "127.0.11.1"));
    flood.back()->send(login_request("guess" + std::to_string(i), "wrong-password",
                                     "X-Forwarded-For: " + flood_address(i) + "\r\n"));
    // In the order sent: the draws below name waiters by it.
    ASSERT_TRUE(harness::eventually([&] { return gate.waiting() >= i + 1; })) << i;
  }

  // A real user's right sign-in from another network: the draw is among the
  // flood's waiters alone, and names the sixth to come.
  draws.draw_next(5);
  RawConnection user(api.port(), false, "127.0.12.1");
  user.send(login_request("owner", "right-password", "X-Forwarded-For: 198.51.100.4\r\n"));
  expect_shed(*flood[5], "the sixth");
  EXPECT_EQ(draws.seen(), (std::vector<std::size_t>{kRoom}));

  // The flood's next sign-in, from a new /48 of its /32: it is one of the
  // flood's equals, counted last, with the same chance as each of them.
  // Drawn itself, it is turned away as a shed waiter is.
  draws.draw_next(kRoom - 1);
  RawConnection late(api.port(), false, "127.0.11.2");
  late.send(login_request("guess-late", "wrong-password", "X-Forwarded-For: " + flood_address(100) + "\r\n"));
  expect_shed(late, "the newcomer drawn");
  EXPECT_EQ(draws.seen(), (std::vector<std::size_t>{kRoom, kRoom}));
  // Drawn the first of them, the oldest waiter goes and the newcomer waits.
  draws.draw_next(0);
  RawConnection later(api.port(), false, "127.0.11.2");
  later.send(login_request("guess-later", "wrong-password", "X-Forwarded-For: " + flood_address(101) + "\r\n"));
  expect_shed(*flood[0], "the first");
  EXPECT_EQ(draws.seen(), (std::vector<std::size_t>{kRoom, kRoom, kRoom}));
  EXPECT_EQ(gate.waiting(), kRoom);

  // The checks go on: the user signs in, each other sign-in is refused.
  held_gate.release();
  const auto signed_in = user.read_reply();
  EXPECT_EQ(signed_in.status, 200) << signed_in.body;
  for (std::size_t i = 1; i < kRoom; ++i) {
    if (i == 5) continue;
    EXPECT_EQ(flood[i]->read_reply().status, 401) << i;
  }
  EXPECT_EQ(later.read_reply().status, 401);
}

TEST(RoomAmongEquals, ANewcomerWhoseRequestIsOnItsWayKeepsItsPlaceWhileAWaiterCanBeShed) {
  // Every connection place held by sign-ins waiting at the gate.
  constexpr std::size_t kPlaces = 32;
  ApiHarnessOptions options;
  options.places = std::array<std::size_t, 3>{kPlaces, 8, 64};
  ApiHarness api(std::move(options));
  auto& gate = *api.state().passwords;
  Draws draws;
  draws.use_at(gate);
  HeldGate held_gate(gate);
  std::vector<std::unique_ptr<RawConnection>> flood;
  for (std::size_t i = 0; i < kPlaces; ++i) {
    flood.push_back(std::make_unique<RawConnection>(api.port(), false, "127.0.13.1"));
    flood.back()->send(login_request("guess" + std::to_string(i), "wrong-password",
                                     "X-Forwarded-For: " + flood_address(i) + "\r\n"));
    ASSERT_TRUE(harness::eventually([&] { return gate.waiting() >= i + 1; })) << i;
  }

  // A newcomer that has not sent its request yet takes the place of a
  // waiter, the third to come, answered at once.
  draws.draw_next(2);
  RawConnection quiet(api.port(), false, "127.0.14.1");
  expect_shed(*flood[2], "the third");
  // The next newcomer does not close it: another waiter, the first to come,
  // gives up its place, and the newcomer is answered.
  draws.draw_next(0);
  RawConnection next(api.port(), false, "127.0.14.2");
  next.send("GET /api/v1/auth/mode HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(next.read_reply().status, 200);
  expect_shed(*flood[0], "the first");
  // The quiet one's request, sent now, is answered as well.
  quiet.send("GET /api/v1/auth/mode HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(quiet.read_reply().status, 200);
  EXPECT_EQ(draws.seen().size(), 2u);

  held_gate.release();
  for (std::size_t i = 0; i < kPlaces; ++i) {
    if (i == 0 || i == 2) continue;
    EXPECT_EQ(flood[i]->read_reply().status, 401) << i;
  }
}

TEST(RoomAmongEquals, AChunkedBodysTrailerClosesNothingAndOnePastItsLimitIsRefusedSayingWhy) {
  ApiHarness api;
  const auto body = nlohmann::json{{"username", "nobody"}, {"password", "wrong"}}.dump();
  char size[16];
  std::snprintf(size, sizeof size, "%zx", body.size());
  // A kept-alive sign-in whose trailer says to close, and a request behind it.
  RawConnection connection(api.port());
  connection.send("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                  "Transfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + body +
                  "\r\n0\r\nConnection: close\r\n\r\n"
                  "GET /api/v1/auth/mode HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const auto first = connection.read_reply();
  EXPECT_EQ(first.status, 401) << first.body;
  EXPECT_NE(first.header("Connection"), "close");
  EXPECT_EQ(connection.read_reply().status, 200);

  // A chunked sign-in past 8 KiB says why, as one announcing its length does.
  const auto padded = nlohmann::json{{"username", "someone"}, {"password", std::string(9 * 1024, 'x')}}.dump();
  std::snprintf(size, sizeof size, "%zx", padded.size());
  RawConnection chunked(api.port());
  chunked.send("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json\r\n"
               "Transfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + padded + "\r\n0\r\n\r\n");
  const auto by_chunks = chunked.read_reply();
  RawConnection announced(api.port());
  announced.send("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json"
                 "\r\nContent-Length: " + std::to_string(padded.size()) + "\r\n\r\n" + padded);
  const auto by_length = announced.read_reply();
  EXPECT_EQ(by_length.status, 413);
  EXPECT_FALSE(by_length.body.empty());
  EXPECT_EQ(by_chunks.status, 413);
  EXPECT_EQ(by_chunks.body, by_length.body);
}

}  // namespace
}  // namespace morvinta
