#include "modules/mailbox/imap_client.hpp"

#include <openssl/ssl.h>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include "core/work_share.hpp"

namespace morvinta::mailbox {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

std::string MailboxError::display() const {
  switch (kind) {
    case MailboxErrorKind::Connection: return "IMAP connection failed: " + detail;
    case MailboxErrorKind::Login: return "IMAP login failed: " + detail;
    case MailboxErrorKind::FolderSelect: return "IMAP folder select failed: " + detail;
    case MailboxErrorKind::Search: return "IMAP search failed: " + detail;
    case MailboxErrorKind::Fetch: return "IMAP fetch failed: " + detail;
  }
  return detail;
}

std::string uid_set(const std::vector<std::uint32_t>& uids) {
  std::string out;
  for (auto u : uids) {
    if (!out.empty()) out += ',';
    out += std::to_string(u);
  }
  return out;
}

std::string imap_quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '\r' || c == '\n') {
      throw ImapFailure{std::string("validate: invalid character in input: '") + c + "'"};
    }
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

namespace {

// One server answer: its text, and the literals it carried, each with the
// position in the text just after its "{n}" marker.
struct Answer {
  std::string text;
  std::vector<std::pair<std::size_t, std::string>> literals;
};

class Tokens {
 public:
  explicit Tokens(const Answer& a) : a_(a) {}
  void skip_spaces() {
    while (p_ < a_.text.size() && a_.text[p_] == ' ') ++p_;
  }
  bool at(char c) {
    skip_spaces();
    return p_ < a_.text.size() && a_.text[p_] == c;
  }
  bool done() {
    skip_spaces();
    return p_ >= a_.text.size();
  }
  void take(char c) {
    if (!at(c)) throw ImapFailure{std::string("parse: expected '") + c + "'"};
    ++p_;
  }
  std::string atom() {
    skip_spaces();
    const auto start = p_;
    while (p_ < a_.text.size() && a_.text[p_] != ' ' && a_.text[p_] != '(' && a_.text[p_] != ')') {
      if (a_.text[p_] == '[') {
        const auto close = a_.text.find(']', p_);
        p_ = close == std::string::npos ? a_.text.size() : close + 1;
      } else {
        ++p_;
      }
    }
    return a_.text.substr(start, p_ - start);
  }
  // A string value: a literal, a quoted string or NIL (none).
  std::optional<std::string> string_value() {
    skip_spaces();
    if (p_ >= a_.text.size()) throw ImapFailure{"parse: value missing"};
    if (a_.text[p_] == '{') {
      const auto close = a_.text.find('}', p_);
      if (close == std::string::npos) throw ImapFailure{"parse: bad literal"};
      p_ = close + 1;
      for (const auto& [pos, bytes] : a_.literals) {
        if (pos == p_) return bytes;
      }
      throw ImapFailure{"parse: literal without data"};
    }
    if (a_.text[p_] == '"') {
      std::string out;
      ++p_;
      while (p_ < a_.text.size() && a_.text[p_] != '"') {
        if (a_.text[p_] == '\\' && p_ + 1 < a_.text.size()) ++p_;
        out += a_.text[p_++];
      }
      ++p_;
      return out;
    }
    const std::string word = atom();
    if (word == "NIL") return std::nullopt;
    return word;
  }
  void skip_value() {
    if (at('(')) {
      take('(');
      while (!at(')')) {
        if (done()) throw ImapFailure{"parse: unclosed list"};
        skip_value();
      }
      take(')');
      return;
    }
    string_value();
  }

 private:
  const Answer& a_;
  std::size_t p_ = 0;
};

std::uint64_t number(const std::string& text) {
  if (text.empty() || text.size() > 19) throw ImapFailure{"parse: bad number " + text};
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw ImapFailure{"parse: bad number " + text};
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

}  // namespace

struct ImapSession::Impl {
  asio::io_context io;
  ssl::context tls{ssl::context::tls_client};
  ssl::stream<tcp::socket> stream{io, tls};
  asio::streambuf buffer;
  ImapTimeouts timeouts;
  int tag = 0;

  // Runs one asynchronous step to its end or its time limit; a step that
  // runs out of time closes the connection.
  template <class Start>
  boost::system::error_code run(std::chrono::seconds limit, Start start) {
    const core::OutsideWait waiting;  // a slow mail server holds nothing the request's person shares
    boost::system::error_code result = asio::error::would_block;
    start(result);
    io.restart();
    io.run_for(limit);
    if (result == asio::error::would_block) {
      boost::system::error_code ignored;
      stream.lowest_layer().close(ignored);
      io.restart();
      io.run();
      return asio::error::timed_out;
    }
    return result;
  }

  [[noreturn]] void fail_io(const boost::system::error_code& ec) {
    if (ec == asio::error::eof || ec == ssl::error::stream_truncated || ec == asio::error::connection_reset) {
      throw ImapFailure{"connection lost"};
    }
    throw ImapFailure{"io: " + ec.message()};
  }

  void write(const std::string& line) {
    const auto ec = run(timeouts.io, [&](boost::system::error_code& out) {
      asio::async_write(stream, asio::buffer(line), [&out](auto e, std::size_t) { out = e; });
    });
    if (ec) fail_io(ec);
  }

  std::string read_line() {
    std::size_t n = 0;
    const auto ec = run(timeouts.io, [&](boost::system::error_code& out) {
      asio::async_read_until(stream, buffer, "\r\n", [&out, &n](auto e, std::size_t got) {
        out = e;
        n = got;
      });
    });
    if (ec) fail_io(ec);
    std::string line(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + n - 2);
    buffer.consume(n);
    return line;
  }

  std::string read_exact(std::size_t n) {
    if (buffer.size() < n) {
      const auto ec = run(timeouts.io, [&](boost::system::error_code& out) {
        asio::async_read(stream, buffer, asio::transfer_exactly(n - buffer.size()),
                         [&out](auto e, std::size_t) { out = e; });
      });
      if (ec) fail_io(ec);
    }
    std::string bytes(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + n);
    buffer.consume(n);
    return bytes;
  }

  Answer read_answer() {
    Answer a;
    for (;;) {
      std::string line = read_line();
      a.text += line;
      if (line.size() < 3 || line.back() != '}') return a;
      const auto open = line.rfind('{');
      if (open == std::string::npos) return a;
      std::string digits = line.substr(open + 1, line.size() - open - 2);
      if (!digits.empty() && digits.back() == '+') digits.pop_back();
      const auto n = number(digits);
      a.literals.emplace_back(a.text.size(), read_exact(n));
    }
  }

  // Sends a command and collects the untagged answers until its tagged
  // status; NO and BAD become failures with the server's text.
  std::vector<Answer> command(const std::string& cmd) {
    const std::string t = "A" + std::to_string(++tag);
    write(t + " " + cmd + "\r\n");
    std::vector<Answer> untagged;
    for (;;) {
      Answer a = read_answer();
      if (a.text.rfind(t + " ", 0) == 0) {
        const std::string rest = a.text.substr(t.size() + 1);
        if (rest.rfind("OK", 0) == 0) return untagged;
        const auto space = rest.find(' ');
        const std::string text = space == std::string::npos ? std::string() : rest.substr(space + 1);
        if (rest.rfind("NO", 0) == 0) throw ImapFailure{"no response: " + text};
        if (rest.rfind("BAD", 0) == 0) throw ImapFailure{"bad response: " + text};
        throw ImapFailure{"parse: unexpected status: " + rest};
      }
      if (a.text.rfind("* ", 0) == 0) untagged.push_back(std::move(a));
    }
  }
};

ImapSession::ImapSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ImapSession::ImapSession(ImapSession&&) noexcept = default;
ImapSession::~ImapSession() = default;

ImapSession ImapSession::connect(const ImapSettings& s, ImapTimeouts timeouts) {
  auto impl = std::make_unique<Impl>();
  impl->timeouts = timeouts;
  boost::system::error_code ec;
  tcp::resolver resolver(impl->io);
  const auto endpoints = [&] {
    const core::OutsideWait waiting;
    return resolver.resolve(s.host, std::to_string(s.port), ec);
  }();
  if (ec) throw MailboxError{MailboxErrorKind::Connection, "TCP: " + ec.message()};
  if (endpoints.empty()) throw MailboxError{MailboxErrorKind::Connection, "TCP: could not resolve to any address"};
  boost::system::error_code last;
  bool connected = false;
  for (const auto& ep : endpoints) {
    boost::system::error_code ignored;
    impl->stream.lowest_layer().close(ignored);
    last = impl->run(timeouts.connect, [&](boost::system::error_code& out) {
      impl->stream.lowest_layer().async_connect(ep.endpoint(), [&out](auto e) { out = e; });
    });
    if (!last) {
      connected = true;
      break;
    }
  }
  if (!connected) throw MailboxError{MailboxErrorKind::Connection, "TCP: " + last.message()};

  // The platform's trust store and host-name check; nothing relaxes them.
  impl->tls.set_default_verify_paths();
  impl->stream.set_verify_mode(ssl::verify_peer);
  impl->stream.set_verify_callback(ssl::host_name_verification(s.host));
  SSL_set_tlsext_host_name(impl->stream.native_handle(), s.host.c_str());
  ec = impl->run(timeouts.connect, [&](boost::system::error_code& out) {
    impl->stream.async_handshake(ssl::stream_base::client, [&out](auto e) { out = e; });
  });
  if (ec) throw MailboxError{MailboxErrorKind::Connection, "TLS: " + ec.message()};

  try {
    impl->command("LOGIN " + imap_quoted(s.username) + " " + imap_quoted(s.password));
  } catch (const ImapFailure& f) {
    throw MailboxError{MailboxErrorKind::Login, f.detail};
  }
  try {
    impl->command("SELECT " + imap_quoted(s.folder));
  } catch (const ImapFailure& f) {
    throw MailboxError{MailboxErrorKind::FolderSelect, f.detail};
  }
  return ImapSession(std::move(impl));
}

std::vector<std::uint32_t> ImapSession::uid_search_unseen() {
  std::vector<std::uint32_t> uids;
  for (const auto& a : impl_->command("UID SEARCH UNSEEN")) {
    if (a.text.rfind("* SEARCH", 0) != 0) continue;
    Tokens t(a);
    t.atom();  // *
    t.atom();  // SEARCH
    while (!t.done()) {
      const auto n = number(t.atom());
      if (n > UINT32_MAX) throw ImapFailure{"parse: UID out of range"};
      uids.push_back(static_cast<std::uint32_t>(n));
    }
  }
  return uids;
}

std::vector<FetchItem> ImapSession::uid_fetch(const std::vector<std::uint32_t>& uids, std::string_view items) {
  std::vector<FetchItem> out;
  for (const auto& a : impl_->command("UID FETCH " + uid_set(uids) + " " + std::string(items))) {
    Tokens t(a);
    t.atom();  // *
    t.atom();  // sequence number
    if (t.atom() != "FETCH") continue;
    FetchItem item;
    t.take('(');
    while (!t.at(')')) {
      if (t.done()) throw ImapFailure{"parse: unclosed FETCH answer"};
      const std::string name = t.atom();
      if (name == "UID") {
        const auto n = number(t.atom());
        if (n <= UINT32_MAX) item.uid = static_cast<std::uint32_t>(n);
      } else if (name == "RFC822.SIZE") {
        item.size = number(t.atom());
      } else if (name.rfind("BODY[]", 0) == 0) {
        item.body = t.string_value();
      } else {
        t.skip_value();
      }
    }
    out.push_back(std::move(item));
  }
  return out;
}

void ImapSession::uid_store_seen(const std::vector<std::uint32_t>& uids) {
  impl_->command("UID STORE " + uid_set(uids) + " +FLAGS (\\Seen)");
}

void ImapSession::logout() noexcept {
  try {
    impl_->command("LOGOUT");
  } catch (...) {
  }
}

}  // namespace morvinta::mailbox
