// Requests per second of a caller signing in with an API key, through the
// whole API router (authentication, audit, the ledger list handler) on a
// temporary database: once with every request verifying the key's Argon2id
// hash, once with recently verified keys remembered by their digest. The
// first is the baseline of the second, measured in the same run.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <SQLiteCpp/Statement.h>

#include "core/password.hpp"
#include "http/api_router.hpp"
#include "server/route_modules.hpp"
#include "server/startup.hpp"

namespace {

using namespace morvinta;
namespace fs = std::filesystem;

constexpr const char* kKey = "bench-key-0123456789abcdef0123456789abcdef-0123456789abcdef0123456789ab";

// A prepared database with one user in the Api group of "default" and a key
// of theirs, and the API router over it.
class ApiWorld {
 public:
  explicit ApiWorld(bool remember_keys) {
    std::string pattern = (fs::temp_directory_path() / "morvinta-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    const std::string url = "sqlite:" + (dir_ / "bench.db").string();
    pool_ = storage::Pool::connect(url);
    server::prepare_database(*pool_, url);
    {
      auto conn = pool_->acquire();
      conn->exec("INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('robot', 'robot', 'x', "
                 "'R', 'Api')");
      conn->exec("INSERT INTO user_groups (company_id, user_id, group_id) SELECT 'default', 'robot', id FROM groups "
                 "WHERE company_id = 'default' AND name = 'Api'");
      SQLite::Statement key(conn.db(),
                            "INSERT INTO api_keys (id, name, key_hash, user_id, company_id, active, key_prefix) "
                            "VALUES ('k1', 'bench', ?1, 'robot', 'default', 1, ?2)");
      key.bind(1, core::hash_password(kKey));
      key.bind(2, std::string(kKey).substr(0, 8));
      key.exec();
    }
    http::AppState state;
    state.pool = pool_;
    state.login_limiter = std::make_shared<http::RateLimiter>(5, 15);
    state.action_limiter = std::make_shared<http::RateLimiter>(20, 5);
    state.audit = std::make_shared<http::AuditQueue>(state.pool);
    if (!remember_keys) state.api_keys.reset();
    app_ = http::build_api_router(std::move(state), server::route_modules());
  }
  ~ApiWorld() {
    pool_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  int request() const {
    http::Request request;
    request.method = "GET";
    request.target = "/api/v1/ledger?company_id=default";
    request.path = "/api/v1/ledger";
    request.query = "company_id=default";
    request.peer_ip = "127.0.0.1";
    request.headers.add("authorization", std::string("Bearer ") + kKey);
    http::RequestContext ctx{request, nullptr, {}, request.path};
    return app_.handle(ctx).status;
  }

 private:
  fs::path dir_;
  storage::PoolPtr pool_;
  http::Router app_;
};

void run(benchmark::State& state, bool remember_keys) {
  const ApiWorld world(remember_keys);
  if (world.request() != 200) {
    state.SkipWithError("the key was not admitted");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(world.request());
  state.SetItemsProcessed(state.iterations());
}

void BM_ApiKeyRequest_VerifyHashEveryTime(benchmark::State& state) { run(state, false); }
void BM_ApiKeyRequest_RememberedKey(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_ApiKeyRequest_VerifyHashEveryTime)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApiKeyRequest_RememberedKey)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
