#pragma once
// Named places in a request's work where a test may hold it, so that a
// race with another request (a purge between two transactions of a long
// write, say) happens for certain instead of now and then. Nothing is held
// unless a test asks: passing a point costs one atomic load then.
//
// A test in the same process holds a point through Hold; one that runs the
// server as a process runs the server built for the tests, which names a
// folder (watch_folder, from its MORVINTA_TEST_PAUSE_FOLDER; tests/support):
// while a file of the point's name lies there, the point holds, and a
// thread held writes "<name>.reached" beside it. The server itself names
// none.
// Shared between threads.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace morvinta::storage {

// Between two transactions of a request's long write, after the commit of
// the first.
inline constexpr std::string_view kLongWriteCommitted = "long-write-committed";
// Between two transactions of a purge that a request carries on to its end,
// after the commit of the first. A point of its own: a hold of a long write
// never holds a purge sent beside it.
inline constexpr std::string_view kPurgeCommitted = "purge-committed";
// An upload's file written under its temporary name, before it is renamed
// into place and its row stored.
inline constexpr std::string_view kDocumentFileWritten = "document-file-written";
// A row read by a request that only reads (GET, HEAD, OPTIONS), its
// statement still open: a long read in flight, which keeps the log from
// starting again. Passed only on a pool whose settings ask for it
// (PoolSettings::rows_pass_pause_point).
inline constexpr std::string_view kRequestReadRow = "request-read-row";

class PausePoints {
 public:
  // Holds the threads that pass `name` until release() (or the end of the
  // hold). Not to be shared between threads.
  class Hold {
   public:
    Hold(PausePoints& points, std::string name);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // Whether a thread has come to the point, waiting up to `most`.
    bool wait_reached(std::chrono::milliseconds most);
    void release();

   private:
    PausePoints& points_;
    std::string name_;
    bool held_ = true;
  };

  // REQUIRES: no thread passes a point yet (at start-up).
  void watch_folder(std::filesystem::path folder);

  // Called by the work at the point: returns at once unless the point is
  // held, else once it is let go.
  void pass(std::string_view name);

 private:
  struct Point {
    int holds = 0;
    int reached = 0;
  };
  std::atomic<bool> any_{false};
  std::optional<std::filesystem::path> folder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Point, std::less<>> points_;
};

}  // namespace morvinta::storage
