/*
 * Checks which level and target pairs a parsed filter text lets through, which texts give no
 * filter at all, and the exact bytes of a formatted line. The time is passed in, so the expected
 * lines are fixed text.
 */
#include <gtest/gtest.h>

#include "core/log.hpp"

using namespace morvinta::core::log;

TEST(LogFilter, DirectivesDecideByLongestTarget) {
  struct Case {
    std::string filter;
    Level level;
    std::string target;
    bool enabled;
  };
  // With "warn,morvinta=debug", morvinta_storage_sqlite falls under the morvinta directive by
  // prefix and logs Debug, while hyper has only the bare warn, so Info is off and Warn is on.
  const std::vector<Case> cases{
      {"info", Level::Info, "morvinta", true},
      {"info", Level::Debug, "morvinta", false},
      {"warn,morvinta=debug", Level::Debug, "morvinta", true},
      {"warn,morvinta=debug", Level::Debug, "morvinta_storage_sqlite", true},
      {"warn,morvinta=debug", Level::Info, "hyper", false},
      {"warn,morvinta=debug", Level::Warn, "hyper", true},
      {"morvinta=debug", Level::Error, "other", false},  // no directive applies
      {"debug,morvinta_storage_sqlite=error", Level::Warn, "morvinta_storage_sqlite", false},
      {"debug,morvinta_storage_sqlite=error", Level::Warn, "morvinta", true},
      {"off", Level::Error, "morvinta", false},
      {"TRACE", Level::Trace, "x", true},
      {" info , morvinta = trace ", Level::Trace, "morvinta", true},
  };
  for (const auto& c : cases) {
    const auto f = Filter::parse(c.filter);
    // Ends the test on a failed parse, since the next line dereferences f.
    ASSERT_TRUE(f) << c.filter;
    EXPECT_EQ(f->enabled(c.level, c.target), c.enabled) << c.filter << " / " << c.target;
  }
}

TEST(LogFilter, TextThatDoesNotParseAsAWholeIsRefused) {
  // A bare word is read as a level, so "morvinta" alone fails; one bad directive refuses the whole
  // text, even after a valid "info".
  for (const char* text : {"", "verbose", "info,morvinta=loud", "=debug", "morvinta", ","}) {
    EXPECT_FALSE(Filter::parse(text)) << text;
  }
}

TEST(LogLine, Format) {
  using namespace std::chrono;
  const auto when = sys_days{year{2026} / 1 / 2} + hours{3} + minutes{4} + seconds{5} + microseconds{123456};
  EXPECT_EQ(format_line(when, Level::Info, "morvinta", "Morvinta v0.95.38 starting..."),
            "2026-01-02T03:04:05.123456Z  INFO morvinta: Morvinta v0.95.38 starting...\n");
  EXPECT_EQ(format_line(when, Level::Error, "t", "m", {{"a", "1"}, {"b", "x y"}}),
            "2026-01-02T03:04:05.123456Z ERROR t: m a=1 b=x y\n");
  // The timestamp fills 0 to 26 and a space 27, so the level starts at 28, padded on the left to
  // five characters.
  EXPECT_EQ(format_line(when, Level::Warn, "t", "m").substr(28, 5), " WARN");
}
