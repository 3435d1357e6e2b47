#pragma once
// An audit file's bookings read on a thread of their own and handed out one
// at a time to whoever asks, so that a long write can take them as it goes
// (the file's reader hands bookings on as it meets them and cannot pause).
// The reader stays at most a few hundred bookings ahead.
//
//   BookingFeed feed(file);
//   while (auto next = feed.next()) write(next->first, std::move(next->second));
//
// next() is for one thread at a time.
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/file_range.hpp"
#include "modules/xaf/audit_file.hpp"

namespace morvinta::xaf {

class BookingFeed {
 public:
  explicit BookingFeed(const core::FileRange& file);
  // Stops the reader where it is and waits for it.
  ~BookingFeed();
  BookingFeed(const BookingFeed&) = delete;
  BookingFeed& operator=(const BookingFeed&) = delete;

  // The next booking with its journal, none after the last; the reader's
  // failure is thrown here.
  std::optional<std::pair<ParsedJournal, ParsedTransaction>> next();

 private:
  void read(core::FileRange file);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<ParsedJournal, ParsedTransaction>> ready_;
  bool done_ = false;
  bool stop_ = false;
  std::exception_ptr failure_;
  std::thread reader_;  // last: started when the rest is in place
};

}  // namespace morvinta::xaf
