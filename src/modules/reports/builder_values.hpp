#pragma once
// The report builder's values as its readings meet them: a line's year,
// period and date compared with a bound value exactly as SQLite compares
// them (so a test made here instead of in SQL gives SQL's answer), and sums
// of integer cents that fail as SQLite's SUM fails.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

namespace morvinta::reports {

// A text column's bytes; any other value reads as "".
inline std::string_view text_of(const SQLite::Column& c) {
  if (!c.isText()) return {};
  const char* bytes = c.getText(nullptr);
  return bytes == nullptr ? std::string_view() : std::string_view(bytes, static_cast<std::size_t>(c.getBytes()));
}

// `sum += cents`, failing as SQLite's SUM fails beyond 64 bits.
inline void add_cents(std::int64_t& sum, std::int64_t cents) {
  if (__builtin_add_overflow(sum, cents, &sum)) throw SQLite::Exception("integer overflow", SQLITE_ERROR);
}

// A value of an integer column (a booking's year or period) compared with
// an integer as SQLite compares them: a real by its value, text or a blob
// above every number, NULL in no comparison.
class SqlNumber {
 public:
  static SqlNumber of(const SQLite::Column& c) {
    SqlNumber n;
    n.type_ = c.getType();
    if (n.type_ == SQLITE_INTEGER) n.integer_ = c.getInt64();
    else if (n.type_ == SQLITE_FLOAT) n.real_ = c.getDouble();
    return n;
  }
  bool lt(std::int64_t v) const { return known() && order(v) < 0; }
  bool le(std::int64_t v) const { return known() && order(v) <= 0; }
  bool ge(std::int64_t v) const { return known() && order(v) >= 0; }
  bool eq(std::int64_t v) const { return known() && order(v) == 0; }
  bool ne(std::int64_t v) const { return known() && order(v) != 0; }

 private:
  bool known() const { return type_ != SQLITE_NULL; }
  int order(std::int64_t v) const {
    if (type_ == SQLITE_INTEGER) return integer_ < v ? -1 : integer_ > v ? 1 : 0;
    if (type_ == SQLITE_FLOAT) {
      const auto w = static_cast<double>(v);
      return real_ < w ? -1 : real_ > w ? 1 : 0;
    }
    return 1;
  }
  int type_ = SQLITE_NULL;
  std::int64_t integer_ = 0;
  double real_ = 0;
};

// A booking's date compared with a day ("%Y-%m-%d") as SQLite compares a
// text column with text: bytes in order for text, a blob above all text, a
// number below it, NULL in no comparison.
struct SqlDate {
  int type = SQLITE_NULL;
  std::string_view text;  // for text

  static SqlDate of(const SQLite::Column& c) {
    SqlDate d;
    d.type = c.getType();
    if (d.type == SQLITE_TEXT) d.text = text_of(c);
    return d;
  }
  bool is_text() const { return type == SQLITE_TEXT; }
  bool lt(std::string_view day) const { return type != SQLITE_NULL && order(day) < 0; }
  bool le(std::string_view day) const { return type != SQLITE_NULL && order(day) <= 0; }
  bool ge(std::string_view day) const { return type != SQLITE_NULL && order(day) >= 0; }

 private:
  int order(std::string_view day) const {
    if (type == SQLITE_TEXT) return text.compare(day);
    return type == SQLITE_BLOB ? 1 : -1;
  }
};

// The sums of integer cents per group (row code, row label, bucket) of the
// lines one statement reads, added up as the lines come: grouping in SQL
// would sort every line first and hold them all. A statement's columns are
// the row code, its label, the bucket (NULL for none), `masks` columns that
// say which of the sums the line counts in (bit b of mask m: sum m x
// kMaskBits + b), then the line's cents. Each sum is SQL's SUM over its
// group: a NULL adds nothing, a sum beyond 64 bits fails the read as
// SQLite's does. (One mask rather than a value per sum: each value read
// from a row costs a call into SQLite, on every line.)
class CentSums {
 public:
  static constexpr std::size_t kMaskBits = 62;

  struct Key {
    std::string code;
    std::string label;
    std::optional<std::int64_t> bucket;
  };
  struct Sums {
    std::vector<std::int64_t> cents;
    std::vector<bool> counted;  // a value that is not NULL was added
  };

  explicit CentSums(std::size_t width) : width_(width), masks_((width + kMaskBits - 1) / kMaskBits) {}

  // Steps through the statement, adding every line.
  void add_all(SQLite::Statement& q);

  // The groups in the order "GROUP BY code, label, bucket" gives them.
  template <class Each>
  void each(const Each& f) const {
    for (const auto& [key, sums] : groups_) f(key, sums);
  }

 private:
  struct KeyView {
    std::string_view code;
    std::string_view label;
    std::optional<std::int64_t> bucket;
  };
  struct Before {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      const std::string_view ac(a.code), bc(b.code);
      if (ac != bc) return ac < bc;
      const std::string_view al(a.label), bl(b.label);
      if (al != bl) return al < bl;
      return a.bucket < b.bucket;
    }
  };

  std::size_t width_;
  std::size_t masks_;
  std::map<Key, Sums, Before> groups_;
};

}  // namespace morvinta::reports
