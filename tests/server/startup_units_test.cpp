// The start-up helpers that need no process of their own.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "support/captured_log.hpp"
#include "support/process.hpp"
#include "server/background.hpp"
#include "server/config_env.hpp"
#include "server/http_app.hpp"

using namespace morvinta;
using namespace std::chrono_literals;

TEST(ConfigEnv, LinesBecomeSettings) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string text;
    // A vector, not a map, so the comparison also covers order and repeated keys: "A=1\nA=2" must
    // give both pairs, first 1, then 2.
    Pairs expected;
  };
  // A line splits at its first '=', so "A=b=c" gives A and "b=c". Quotes and a '#' after the value
  // stay part of it. A line with no '=' or an empty key is skipped and the lines after it still
  // count, whereas one byte that is not UTF-8 empties the whole result.
  const std::vector<Case> cases{
      {"  KEY  =  value  ", {{"KEY", "value"}}},
      {"A=b=c", {{"A", "b=c"}}},
      {"EMPTY=", {{"EMPTY", ""}}},
      {"PORT=8081 # remark", {{"PORT", "8081 # remark"}}},
      {"Q=\"quoted\"", {{"Q", "\"quoted\""}}},
      {"A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"A=1\nB=2", {{"A", "1"}, {"B", "2"}}},
      {"# comment\n   # indented comment\n\n   \nNOEQUALS\nX=1", {{"X", "1"}}},
      {"\xc2\xa0K\xe2\x80\x83=\tv\xc2\xa0", {{"K", "v"}}},  // Unicode white space trimmed
      {"\xef\xbb\xbfK=v", {{"\xef\xbb\xbfK", "v"}}},        // a byte order mark is no white space
      {"K=caf\xe9", {}},                                     // not UTF-8: nothing at all
      {"=value\nK=v", {{"K", "v"}}},
      {"A=1\nA=2", {{"A", "1"}, {"A", "2"}}},  // applied in order, so the last wins
  };
  for (const auto& c : cases) EXPECT_EQ(server::parse_config_env(c.text), c.expected) << c.text;
}

TEST(ListenAddress, PortText) {
  // Unset or unusable text falls back to 8080. One leading '+' and leading zeros are accepted, but
  // white space on either side is not trimmed. 65535 is the largest value a uint16_t holds, so
  // 65536 falls back instead of wrapping to 0, while a written "0" is kept.
  const std::vector<std::pair<std::optional<std::string>, std::uint16_t>> cases{
      {std::nullopt, 8080}, {"8081", 8081}, {"+8081", 8081}, {"8081 ", 8080}, {" 8081", 8080}, {"-1", 8080},
      {"65536", 8080},      {"65535", 65535}, {"0", 0},      {"abc", 8080},   {"", 8080},      {"008081", 8081},
      {"++1", 8080},        {"99999999999999999999", 8080}};
  for (const auto& [text, port] : cases) EXPECT_EQ(server::parse_port(text), port) << text.value_or("<unset>");
}

TEST(ProxyHeaderSetting, NamesOneHeaderOrEither) {
  using http::ForwardedBy;
  // Blank text selects Either; nullopt marks text that names neither header exactly, including a
  // list of both.
  const std::vector<std::pair<std::string, std::optional<ForwardedBy>>> cases{
      {"", ForwardedBy::Either},
      {"  ", ForwardedBy::Either},
      {"X-Forwarded-For", ForwardedBy::XForwardedFor},
      {"x-forwarded-for", ForwardedBy::XForwardedFor},
      {" X-Real-IP ", ForwardedBy::XRealIp},
      {"x-real-ip", ForwardedBy::XRealIp},
      {"Forwarded", std::nullopt},
      {"X-Forwarded-For, X-Real-IP", std::nullopt},
      {"X-Real-IP:", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(server::parse_proxy_header(text), expected) << text;
}

TEST(ListenAddress, LoopbackAndDisplay) {
  struct Case {
    server::ListenAddress a;
    bool loopback;
    std::string display;
  };
  const std::vector<Case> cases{
      {{"127.0.0.1", 8080, false}, true, "127.0.0.1:8080"},
      {{"127.0.0.2", 80, false}, true, "127.0.0.2:80"},
      {{"0.0.0.0", 8080, false}, false, "0.0.0.0:8080"},
      {{"::1", 8080, true}, true, "[::1]:8080"},
      {{"::", 8080, true}, false, "[::]:8080"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.is_loopback(), c.loopback) << c.display;
    EXPECT_EQ(c.a.display(), c.display);
  }
}

using harness::CapturedLog;

TEST(Supervisor, RestartsABodyThatThrowsOrReturns) {
  CapturedLog log;
  // Declared outside the block below so that it outlives the thread that increments it.
  std::atomic<int> runs{0};
  {
    // The jthread's destructor requests a stop and joins at the end of the block.
    std::jthread supervisor([&](std::stop_token stop) {
      server::supervise_background_task(
          "mailbox_loop",
          [&](std::stop_token) {
            // Run 1 throws, later runs return; a third run shows that both endings led to a
            // restart.
            const int n = ++runs;
            if (n == 1) throw std::runtime_error("mailbox unreachable");
          },
          stop, 5ms);
    });
    while (runs < 3) std::this_thread::sleep_for(1ms);
  }
  // Read after the join, when the supervisor can log nothing more.
  const std::string text = log.text();
  EXPECT_NE(text.find("ERROR morvinta::jobs: background-task 'mailbox_loop' panicked: mailbox unreachable — restart in 60s"),
            std::string::npos)
      << text;
  // The leading space pads INFO to the width of ERROR.
  EXPECT_NE(text.find(" INFO morvinta::jobs: background-task 'mailbox_loop' returned normally — restart in 60s"),
            std::string::npos);
}

TEST(Supervisor, StopEndsAWaitAtOnce) {
  std::jthread t([](std::stop_token stop) { server::sleep_for(stop, std::chrono::hours(1)); });
  // The stop may arrive before the wait begins or during it; both must end it.
  t.request_stop();
  t.join();  // would hang for an hour if the wait ignored the stop
  SUCCEED();
}
