#pragma once
// A client that asks for one reply and takes it at a pace of its own: slowly
// but steadily, or not at all after the head. For tests of what the server
// does with clients that read their replies slowly or stop reading them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace morvinta::harness {

struct PacedReply {
  int status = 0;
  std::uint64_t length = 0;  // as the head announces it
  std::string body;          // as far as it came
  // The server closed or reset the connection before the body was whole.
  bool cut = false;
  std::chrono::steady_clock::duration took{};  // from the request to the end
  bool whole() const { return !cut && body.size() == length; }
};

struct Pace {
  std::size_t step = 0;  // bytes taken each time; 0: nothing after the head
  std::chrono::milliseconds every{100};
};

class PacedReader {
 public:
  // Connects to 127.0.0.1:`port` and sends `request` whole.
  PacedReader(std::uint16_t port, const std::string& request);
  ~PacedReader();
  PacedReader(const PacedReader&) = delete;
  PacedReader& operator=(const PacedReader&) = delete;

  // Reads the head, then the body at `pace` until it is whole or cut, or
  // until `give_up` has passed since the request. A reader that takes
  // nothing after the head notices the server closing only by a reset.
  PacedReply read(Pace pace, std::chrono::seconds give_up);
  // Reads only the head (and whatever of the body came with it), for at most
  // `give_up` since the request; whether it came.
  bool read_head(std::chrono::seconds give_up);
  // Whether the server has reset or closed the connection, seen at once
  // and without reading.
  bool cut_off() const;

 private:
  int fd_ = -1;
  std::chrono::steady_clock::time_point sent_;
  PacedReply reply_;
  bool head_read_ = false;
};

// The same, in one call.
PacedReply read_paced(std::uint16_t port, const std::string& request, Pace pace, std::chrono::seconds give_up);

}  // namespace morvinta::harness
