// What watching a reply as the client takes it costs the HTTP server: small
// replies over kept-alive connections (one client, and eight at once) and
// large replies taken as fast as the client can, a string of 16 MiB and a
// file of 64 MiB, all on 127.0.0.1 against the server in this process with
// its default options.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "http/http_server.hpp"
#include "raw_http.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

constexpr std::size_t kStringReply = 16u << 20;
constexpr std::size_t kFileReply = 64u << 20;

struct Served {
  Served() {
    dir = fs::temp_directory_path() / ("reply-pace-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    file = dir / "big.bin";
    std::ofstream(file, std::ios::binary) << std::string(kFileReply, 'f');
    http::HttpServer::Options options;
    options.io_threads = 4;
    server = std::make_unique<http::HttpServer>(
        [this](http::Request& request) {
          if (request.path == "/string") {
            http::Response r;
            r.body = text;
            return r;
          }
          if (request.path == "/file") {
            http::Response r;
            r.file = file;
            r.file_size = kFileReply;
            return r;
          }
          return http::Response::text(200, "ok");
        },
        options);
    server->bind("127.0.0.1", 0);
    thread = std::thread([this] { server->run(); });
  }
  ~Served() {
    server->stop();
    thread.join();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  fs::path dir;
  fs::path file;
  const std::string text = std::string(kStringReply, 's');
  std::unique_ptr<http::HttpServer> server;
  std::thread thread;
};

Served& served() {
  static Served instance;
  return instance;
}

void exchange(benchmark::State& state, const std::string& path, std::size_t bytes) {
  bench::RawClient client(served().server->port());
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
  for (auto _ : state) {
    if (!client.send(request) || client.read_reply() != bench::Outcome::Answered) {
      state.SkipWithError("no answer");
      break;
    }
  }
  if (bytes > 0) state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_SmallReplies(benchmark::State& state) { exchange(state, "/small", 0); }
BENCHMARK(BM_SmallReplies)->Threads(1)->Threads(8)->UseRealTime();

void BM_LargeStringReply(benchmark::State& state) { exchange(state, "/string", kStringReply); }
BENCHMARK(BM_LargeStringReply)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LargeFileReply(benchmark::State& state) { exchange(state, "/file", kFileReply); }
BENCHMARK(BM_LargeFileReply)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
