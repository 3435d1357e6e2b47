// The server's bounds never cost a real user an answer: a signed-in user is
// served while many sign-ins wait at the password gate and newcomers sweep
// it; with every connection place held by waiting sign-ins, each newcomer's
// sign-in is answered and a waiter shed for it; two uploads that together
// pass what bodies may hold in memory are both taken whole; many uploads at
// once, whose read room together passes what unfinished requests may hold,
// are each answered by their handler; and a head past the server's limit is
// refused saying why. (Floods of unfinished heads:
// unfinished_heads_test.cpp.)
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <barrier>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/password.hpp"
#include "http/http_server.hpp"
#include "running_server.hpp"
#include "support/api_harness.hpp"
#include "support/held_gate.hpp"
#include "support/multipart_form.hpp"
#include "support/raw_connection.hpp"
#include "support/sanitizer.hpp"
#include "support/waits.hpp"

namespace morvinta {
namespace {

using namespace std::chrono_literals;
using harness::ApiHarness;
using harness::ApiHarnessOptions;
using harness::HeldGate;
using harness::login_request;
using harness::RawConnection;
using Clock = std::chrono::steady_clock;

// An answer a flood's request may get: its own, or one that says when to
// come back.
bool answered_or_told_when(const RawConnection::Reply& reply, int own) {
  if (reply.status == own) return true;
  return (reply.status == 503 || reply.status == 429) && !reply.header("Retry-After").empty();
}

TEST(BoundsAnswered, ASignedInUserIsServedWhileManyWaitAtTheGateAndNewcomersSweepIt) {
  ApiHarnessOptions options;
  options.gate = core::PasswordGate::Limits{core::PasswordGate::default_slots(), 32, 256, 64};
  ApiHarness api(std::move(options));
  const auto user = api.add_user("reader");
  const auto session = api.session_headers(user);
  ASSERT_EQ(api.client().get("/api/v1/auth/me", session).status, 200);
  auto& gate = *api.state().passwords;
  HeldGate held_gate(gate);

  // The waiting room full: 256 wrong sign-ins of as many sites of one block.
  constexpr std::size_t kRoom = 256;
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (std::size_t i = 0; i < kRoom; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(api.port(), false, "127.0.31." + std::to_string(1 + i % 8)));
    waiting.back()->send(login_request("visitor" + std::to_string(i), "wrong-password",
                                       "X-Forwarded-For: 10.9." + std::to_string(i) + ".1\r\n"));
  }
  ASSERT_TRUE(harness::eventually([&] { return gate.waiting() >= kRoom; }));

  // Newcomers of the block keep coming, each sweeping the room for clients
  // gone and shedding a waiter; meanwhile a signed-in user asks again and
  // again, and is served at once each time.
  std::atomic<bool> flooding = true;
  std::vector<std::unique_ptr<RawConnection>> newcomers;
  std::thread flood([&] {
    for (std::size_t i = 0; i < 120 && flooding; ++i) {
      newcomers.push_back(
          std::make_unique<RawConnection>(api.port(), false, "127.0.32." + std::to_string(1 + i % 8)));
      newcomers.back()->send(login_request("newcomer" + std::to_string(i), "wrong-password",
                                           "X-Forwarded-For: 10.8." + std::to_string(i) + ".1\r\n"));
    }
  });
  Clock::duration longest{};
  for (int i = 0; i < 20; ++i) {
    const auto start = Clock::now();
    EXPECT_EQ(api.client().get("/api/v1/auth/me", session).status, 200) << i;
    longest = std::max(longest, Clock::now() - start);
  }
  flooding = false;
  flood.join();
  EXPECT_LT(longest, 5s * harness::kSanitizerSlowdown)
      << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
  EXPECT_LE(gate.waiting(), kRoom);

  // Every sign-in is answered: checked in its turn, or shed saying when to
  // come back.
  held_gate.release();
  std::size_t shed = 0;
  for (auto* group : {&waiting, &newcomers}) {
    for (auto& connection : *group) {
      const auto reply = connection->read_reply();
      EXPECT_TRUE(answered_or_told_when(reply, 401)) << reply.status << " " << reply.body;
      shed += reply.status == 503;
    }
  }
  EXPECT_GE(shed, newcomers.size());
}

TEST(BoundsAnswered, WithEveryPlaceHeldEachNewcomersSignInIsAnsweredAndAWaiterShed) {
  // Every connection place held by wrong sign-ins waiting at the gate, all
  // from the networks of one /24 behind the local proxy.
  constexpr std::size_t kPlaces = 32;
  ApiHarnessOptions options;
  options.places = std::array<std::size_t, 3>{kPlaces, 8, 64};
  ApiHarness api(std::move(options));
  const auto admin = api.add_user("admin", {{"default", "Admin"}});
  api.set_password(admin, "right-password");
  auto& gate = *api.state().passwords;
  // The one shed is drawn among the flood's waiters: here its newest.
  gate.draw_with([](std::size_t count) { return count - 1; });
  HeldGate held_gate(gate);
  std::vector<std::unique_ptr<RawConnection>> flood;
  for (std::size_t i = 0; i < kPlaces; ++i) {
    flood.push_back(std::make_unique<RawConnection>(api.port(), false, "127.0.33.1"));
    flood.back()->send(login_request("guess" + std::to_string(i), "wrong-password",
                                     "X-Forwarded-For: 10.60.0." + std::to_string(i + 1) + "\r\n"));
    ASSERT_TRUE(harness::eventually([&] { return gate.waiting() >= i + 1; })) << i;
  }

  // Newcomers sign in rightly through the same proxy, each from a network of
  // its own, one right after another: each takes the place of a waiter,
  // which is answered at once, and none is closed for the next one's room
  // while its sign-in is read and admitted.
  constexpr std::size_t kNewcomers = 12;
  std::vector<std::unique_ptr<RawConnection>> newcomers;
  for (std::size_t i = 0; i < kNewcomers; ++i) {
    newcomers.push_back(std::make_unique<RawConnection>(api.port(), false, "127.0.33.1"));
    newcomers.back()->send(login_request("admin", "right-password",
                                         "X-Forwarded-For: 10.70." + std::to_string(i + 1) + ".1\r\n"));
    const auto shed = flood[kPlaces - 1 - i]->read_reply();
    EXPECT_EQ(shed.status, 503) << i << ": " << shed.body;
    EXPECT_EQ(shed.header("Retry-After"), "1");
  }
  // Every newcomer's sign-in waits its turn with the rest.
  ASSERT_TRUE(harness::eventually([&] { return gate.waiting() >= kPlaces; }));
  held_gate.release();
  for (std::size_t i = 0; i < kNewcomers; ++i) {
    const auto reply = newcomers[i]->read_reply();
    EXPECT_EQ(reply.status, 200) << i << ": " << reply.body;
  }
  for (std::size_t i = 0; i + kNewcomers < kPlaces; ++i) {
    const auto reply = flood[i]->read_reply();
    EXPECT_EQ(reply.status, 401) << i << ": " << reply.body;
  }
}

TEST(BoundsAnswered, TwoUploadsPastTheMemoryForBodiesAreBothAnsweredWhole) {
  constexpr std::uint64_t kLimit = 8ull * 1024 * 1024;
  constexpr std::size_t kBody = 6 * 1024 * 1024;
  auto options = http::RunningServer::small_options();
  options.admit = [](const http::Request&) {
    http::HttpServer::Admission admission;
    admission.body_limit = kLimit;
    return admission;
  };
  // Memory for one of them at a time: the other goes to a file meanwhile.
  options.body_memory = kLimit;
  http::RunningServer server(
      [](http::Request& request) {
        std::uint64_t sum = 0;
        for (const unsigned char c : request.body) sum += c;
        const bool in_memory = request.body_file == nullptr;
        return http::Response::text(200, std::to_string(request.body.size()) + " " + std::to_string(sum) + " " +
                                             (in_memory ? "in memory" : "as a file"));
      },
      options);

  std::string body(kBody, '\0');
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    body[i] = static_cast<char>('a' + i % 26);
    sum += static_cast<unsigned char>(body[i]);
  }
  const std::string head = "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: application/octet-stream\r\n"
                           "Content-Length: " + std::to_string(kBody) + "\r\n\r\n";
  // Both begin, each a part of its body, before either ends.
  RawConnection first(server.port());
  RawConnection second(server.port());
  first.send(head + body.substr(0, kBody / 4));
  second.send(head + body.substr(0, kBody / 4));
  std::thread rest([&] { first.send(std::string_view(body).substr(kBody / 4)); });
  second.send(std::string_view(body).substr(kBody / 4));
  rest.join();
  const std::string expected = std::to_string(kBody) + " " + std::to_string(sum) + " in memory";
  for (auto* connection : {&first, &second}) {
    const auto reply = connection->read_reply();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, expected);
  }
}

TEST(BoundsAnswered, ManyUploadsAtOnceAreEachAnsweredByTheirHandler) {
  // Each upload in flight counts its connection (12 kB), its head and a
  // first read's room against what unfinished requests may hold, about
  // 17 kB: the bound holds all of them at once more than twice over, and
  // not half of them if each counted a 64 kB room beside. One I/O thread, as
  // on a server of one core: the others' bytes wait while it reads one.
  constexpr std::size_t kUploads = 64;
  ApiHarnessOptions options;
  options.io_threads = 1;
  options.unfinished_memory = 3ull * 1024 * 1024;
  options.places = std::array<std::size_t, 3>{1024, 128, 1024};
  ApiHarness api(std::move(options));
  const auto session = api.add_session(api.add_user("uploader", {{"default", "Admin"}}));

  std::vector<std::string> heads;
  std::vector<std::string> bodies;
  for (std::size_t i = 0; i < kUploads; ++i) {
    // 256 to 512 kB of a file no document may be: the handler's own 400.
    const std::string junk(256 * 1024 + i * 4096, static_cast<char>('a' + i % 26));
    bodies.push_back(harness::multipart_body({{"file", junk, "junk.bin", "application/octet-stream"}}));
    heads.push_back("POST /api/v1/documents/ HTTP/1.1\r\nHost: x\r\nX-Session-Id: " + session +
                    "\r\nContent-Type: " + harness::multipart_content_type() + "\r\nExpect: 100-continue" +
                    "\r\nContent-Length: " + std::to_string(bodies.back().size()) + "\r\n\r\n");
  }
  // Every head admitted (told to go on) before any body is sent, then every
  // body at once, each as fast as the server takes it.
  std::vector<std::unique_ptr<RawConnection>> uploads;
  for (std::size_t i = 0; i < kUploads; ++i) {
    uploads.push_back(std::make_unique<RawConnection>(api.port()));
    uploads.back()->send(heads[i]);
  }
  for (std::size_t i = 0; i < kUploads; ++i) ASSERT_EQ(uploads[i]->read_reply().status, 100) << i;
  std::barrier start(static_cast<std::ptrdiff_t>(kUploads));
  std::vector<RawConnection::Reply> replies(kUploads);
  std::vector<std::string> failures(kUploads);
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < kUploads; ++i) {
    senders.emplace_back([&, i] {
      start.arrive_and_wait();
      try {
        if (!uploads[i]->try_send(bodies[i])) failures[i] = "cut off while sending; ";
        replies[i] = uploads[i]->read_reply();
      } catch (const std::exception& e) {
        failures[i] += std::string("closed without an answer: ") + e.what();
      }
    });
  }
  for (auto& sender : senders) sender.join();
  for (std::size_t i = 0; i < kUploads; ++i) {
    EXPECT_EQ(failures[i], "") << i;
    EXPECT_EQ(replies[i].status, 400) << i << ": " << replies[i].body;
    EXPECT_NE(replies[i].body.find("error.upload.unsupported_format"), std::string::npos) << i << ": " << replies[i].body;
  }
  EXPECT_EQ(api.count("SELECT COUNT(*) FROM documents"), 0);
}

TEST(BoundsAnswered, AHeadPastTheServersLimitIsRefusedSayingWhy) {
  ApiHarness api;
  RawConnection connection(api.port());
  connection.send("GET /api/v1/auth/mode?q=" + std::string(70 * 1024, 'q') + " HTTP/1.1\r\nHost: x\r\n\r\n");
  const auto reply = connection.read_reply();
  EXPECT_EQ(reply.status, 431);
  EXPECT_NE(reply.body.find("Request header fields too large"), std::string::npos) << reply.body;
  EXPECT_NE(reply.body.find("65536 bytes"), std::string::npos) << reply.body;
}

}  // namespace
}  // namespace morvinta
