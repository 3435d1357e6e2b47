#pragma once
// A real Dovecot IMAP server for one test: its own configuration in a
// temporary folder, implicit TLS on a free port of 127.0.0.1 with a test CA
// and a localhost certificate, one user with a Maildir the test fills. Run
// as an unprivileged user; no system service is touched.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace morvinta::mailbox_test {

// A test CA ("ca.pem"), a second unrelated CA ("other-ca.pem") and a
// certificate for localhost and 127.0.0.1 ("server.pem", "server.key")
// signed by the first, written into `dir` with the openssl program.
void make_test_certificates(const std::filesystem::path& dir);

// scripted_imap.py on a free port of 127.0.0.1 with the certificates of
// `dir`, playing `scenario`.
class ScriptedImap {
 public:
  ScriptedImap(const std::filesystem::path& dir, const std::string& scenario);
  ~ScriptedImap();
  int port() const { return port_; }

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

class DovecotServer {
 public:
  static bool available();
  // User "jan" with `password`.
  explicit DovecotServer(const std::string& password);
  ~DovecotServer();
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  int port() const { return port_; }
  std::filesystem::path ca_file() const { return dir_.path() / "ca.pem"; }
  std::filesystem::path other_ca_file() const { return dir_.path() / "other-ca.pem"; }
  // Puts a raw mail into the Maildir as unseen.
  void deliver(const std::string& name, const std::string& raw);
  // Takes the \Seen flag off every mail whose text holds `needle`.
  void mark_unseen(const std::string& needle);
  // The names of the mails flagged \Seen (by their file's base name).
  std::vector<std::string> seen() const;

 private:
  harness::TempDir dir_;
  std::filesystem::path maildir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace morvinta::mailbox_test
