/*
 * Runs IMAP servers as child processes for the mailbox tests. DovecotServer writes its own
 * certificates, configuration and Maildir before it starts, while ScriptedImap expects the
 * certificate files to be in the given folder already. Both constructors return only once the port
 * is usable or known, and both destructors end the child and wait for it. While Dovecot runs, the
 * tests add mails and read or change flags directly through the Maildir's files and their names.
 */
#include "dovecot_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace morvinta::mailbox_test {

namespace fs = std::filesystem;

namespace {

// Finds the program on the PATH, waits for it and returns its exit code, or -1 if it could not be
// started or was ended by a signal. The pointer array borrows the strings of argv and needs the
// closing null that marks its end.
int run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binding with port 0 makes the kernel choose a free port, which getsockname then reads back. The
// socket is closed before returning so that the server can bind the same port.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Tests only whether a TCP connection is accepted; no TLS handshake or IMAP greeting is awaited.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The recursive iterator does not visit the root itself, so that is changed separately first.
void own_all(const fs::path& root, uid_t uid, gid_t gid) {
  ::chown(root.c_str(), uid, gid);
  for (const auto& e : fs::recursive_directory_iterator(root)) ::chown(e.path().c_str(), uid, gid);
}

}  // namespace

void make_test_certificates(const fs::path& d) {
  const auto s = [&](const char* name) { return (d / name).string(); };
  // The first CA has to exist before the signing step at the end, which reads its key and
  // certificate. The second CA signs nothing here, so a client that trusts only that one must
  // reject the server.
  run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", s("ca.key"), "-out", s("ca.pem"), "-days",
       "2", "-subj", "/CN=Morvinta Test CA"});
  run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", s("other-ca.key"), "-out",
       s("other-ca.pem"), "-days", "2", "-subj", "/CN=Other CA"});
  run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", s("server.key"), "-out", s("server.csr"), "-subj",
       "/CN=localhost"});
  // The signing step takes the alternative names from this file, so the certificate matches
  // whether a client connects to localhost or to 127.0.0.1.
  harness::write_file(d / "ext.cnf", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
  run({"openssl", "x509", "-req", "-in", s("server.csr"), "-CA", s("ca.pem"), "-CAkey", s("ca.key"), "-CAcreateserial",
       "-out", s("server.pem"), "-days", "2", "-extfile", s("ext.cnf")});
}

ScriptedImap::ScriptedImap(const fs::path& dir, const std::string& scenario) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe, through which the script
  // reports its port.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // __FILE__ is relative to the build folder; tests run in one below it.
  fs::path script_path = fs::path(__FILE__).parent_path() / "scripted_imap.py";
  if (!fs::exists(script_path) && fs::exists(".." / script_path)) script_path = ".." / script_path;
  const std::string script = script_path.string();
  const std::string cert = (dir / "server.pem").string();
  const std::string key = (dir / "server.key").string();
  std::vector<std::string> argv = {"python3", script, cert, key, scenario};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, args.data(), environ);
  // The parent's own write end is closed next. While it stayed open, a script that died without
  // printing would leave the read below waiting forever instead of reaching end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) throw std::runtime_error("spawn python3");
  // The first line printed is the port number, and reading it blocks until the script has got that
  // far. An empty or non-numeric line makes stoi throw.
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  port_ = std::stoi(line);
}

ScriptedImap::~ScriptedImap() {
  // kill() with -1 would signal every process the user may reach, so the initial value of pid_
  // must not get through. The wait afterwards collects the child and leaves no zombie.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
  }
}

bool DovecotServer::available() { return fs::exists("/usr/sbin/dovecot"); }

DovecotServer::DovecotServer(const std::string& password) {
  const fs::path d = dir_.path();
  ::chmod(d.c_str(), 0755);
  const bool root = ::geteuid() == 0;
  // Root runs the server as "nobody", any other user as itself. The entry points to storage that
  // later lookups may overwrite, so the name and ids are copied out at once.
  const passwd* pw = root ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
  if (pw == nullptr) throw std::runtime_error("no user to run dovecot as");
  const std::string user = pw->pw_name;
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  // Has to agree with the configuration below, where the home is "home/%u" and the mail location
  // "~/Maildir": for user jan that is this folder.
  maildir_ = d / "home" / "jan" / "Maildir";
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(maildir_ / sub);
  fs::create_directories(d / "run");
  fs::create_directories(d / "state");

  const auto s = [&](const char* name) { return (d / name).string(); };
  make_test_certificates(d);
  // The fields of a passwd-file are separated by colons, so the password may not contain one.
  harness::write_file(d / "users", "jan:{PLAIN}" + password + "::::::\n");

  port_ = free_port();
  // The configuration wants a group name, but only the number is known. The third field of each
  // line is compared: in "users:x:100:" the colons at 5, 7 and 11 enclose "100", and the text
  // before the first gives "users". Without a match "nogroup" is used.
  const std::string group = [&] {
    std::ifstream g("/etc/group");
    std::string line;
    while (std::getline(g, line)) {
      const auto a = line.find(':');
      const auto b = line.find(':', a + 1);
      const auto c = line.find(':', b + 1);
      if (line.substr(b + 1, c - b - 1) == std::to_string(gid)) return line.substr(0, a);
    }
    return std::string("nogroup");
  }();
  // Port 0 switches the plain IMAP listener off, leaving only the TLS one on the chosen port. The
  // chroot settings are emptied because an unprivileged process may not call chroot.
  harness::write_file(d / "dovecot.conf",
                      "base_dir = " + s("run") + "\nstate_dir = " + s("state") + "\nlog_path = " + s("dovecot.log") +
                          "\nprotocols = imap\nlisten = 127.0.0.1\nssl = required\nssl_cert = <" + s("server.pem") +
                          "\nssl_key = <" + s("server.key") +
                          "\ndisable_plaintext_auth = no\nauth_mechanisms = plain login\n"
                          "default_internal_user = " + user + "\ndefault_internal_group = " + group +
                          "\ndefault_login_user = " + user +
                          "\npassdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + s("users") +
                          "\n}\nuserdb {\n  driver = static\n  args = uid=" + std::to_string(uid) + " gid=" +
                          std::to_string(gid) + " home=" + (d / "home").string() +
                          "/%u\n}\nmail_location = maildir:~/Maildir\n"
                          "service imap-login {\n  chroot =\n  inet_listener imap {\n    port = 0\n  }\n"
                          "  inet_listener imaps {\n    port = " + std::to_string(port_) +
                          "\n    ssl = yes\n  }\n}\nservice anvil {\n  chroot =\n}\n");
  // Comes after the last file is written and before the start, so the unprivileged server owns
  // everything it must read or write.
  if (root) own_all(d, uid, gid);

  std::vector<std::string> argv;
  // setpriv drops to the target ids and then replaces itself with dovecot, which -F keeps in the
  // foreground. pid_ is therefore the server's own process, the one the destructor signals.
  if (root) argv = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups"};
  for (const auto& a : {std::string("dovecot"), std::string("-F"), std::string("-c"), s("dovecot.conf")}) argv.push_back(a);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) throw std::runtime_error("spawn dovecot");
  // Tries up to 200 times with 50 ms between, about ten seconds in all, and goes on as soon as a
  // connection succeeds.
  for (int i = 0; i < 200 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!accepts(port_)) throw std::runtime_error("dovecot did not start: " + harness::read_file(d / "dovecot.log"));
}

DovecotServer::~DovecotServer() {
  // Waiting here also keeps the order right: dir_ is destroyed after this body, when the server no
  // longer uses the folder.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
  }
}

void DovecotServer::deliver(const std::string& name, const std::string& raw) {
  // Files in "new" carry no flags, which makes the mail unseen. seen() cuts names at the first
  // dot, so a name should not contain one: "a1" is stored as "a1.morvinta" and reported as "a1".
  const auto path = maildir_ / "new" / (name + ".morvinta");
  harness::write_file(path, raw);
  // The file takes the owner of the Maildir, so the server can handle it even when the test itself
  // runs as root.
  struct stat st{};
  ::stat(maildir_.c_str(), &st);
  ::chown(path.c_str(), st.st_uid, st.st_gid);
}

void DovecotServer::mark_unseen(const std::string& needle) {
  // Only "cur" is searched, since mails still in "new" have no \Seen flag to remove.
  for (const auto& e : fs::directory_iterator(maildir_ / "cur")) {
    if (harness::read_file(e.path()).find(needle) == std::string::npos) continue;
    std::string name = e.path().filename().string();
    const auto flags = name.find(":2,");
    if (flags == std::string::npos) continue;
    std::string kept;
    // The flags are the letters after ":2,", three characters on. Only S is dropped:
    // "a1.morvinta:2,FS" becomes "a1.morvinta:2,F".
    for (char c : name.substr(flags + 3)) {
      if (c != 'S') kept += c;
    }
    fs::rename(e.path(), e.path().parent_path() / (name.substr(0, flags + 3) + kept));
  }
}

std::vector<std::string> DovecotServer::seen() const {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(maildir_ / "cur")) {
    const std::string name = e.path().filename().string();
    const auto flags = name.find(":2,");
    // The search for S starts at the flags, so a capital S in the mail's own name does not count.
    if (flags != std::string::npos && name.find('S', flags) != std::string::npos) out.push_back(name.substr(0, name.find('.')));
  }
  // Directory order is unspecified; sorting lets a test compare the result with a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace morvinta::mailbox_test
