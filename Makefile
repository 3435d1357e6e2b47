# The two set-up commands: `make run` and `make test`. Both install the
# dependencies, configure and build on their own.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench sanitize fuzz clean

deps:
	@bash scripts/deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo; \
	fi

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The server reports only to its log, so say first where it listens.
run: build
	@mkdir -p data
	@$(BUILD_DIR)/src/server/morvinta_notice
	@$(BUILD_DIR)/src/server/morvinta

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Benchmarks, in a build of their own (never part of `make test`).
BENCH_DIR ?= $(BUILD_DIR)/benchmarks
bench:
	@bash scripts/deps --bench
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVINTA_BENCH=ON -DBUILD_TESTING=OFF
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BENCH_DIR)/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer, in a build
# of its own, with each connection's statement cache cut to two so that a
# statement freed or reset while in use shows at once. It takes about three
# times a normal build and run, so it is never part of `make test` or CI.
SANITIZE_DIR ?= build-sanitize
sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVINTA_SANITIZE=ON \
	  -DMORVINTA_STATEMENT_CACHE=2 -DMORVINTA_BENCH=OFF
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@cd $(SANITIZE_DIR) && ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# libFuzzer over every reader of outside input, in a clang build of its own
# with AddressSanitizer and UndefinedBehaviorSanitizer (fuzz/). Each target
# starts from its seeds (fuzz/seeds/<target>, the test fixtures) and runs for
# FUZZ_SECONDS; an input taking longer than FUZZ_TIMEOUT seconds is a hang.
# A crash, a hang or a sanitizer report fails the target and leaves the input
# under $(FUZZ_DIR)/artifacts/<target>/. Never part of `make test` or CI.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 180
FUZZ_TIMEOUT ?= 10
FUZZ_JOBS ?= 1
FUZZ_TARGETS ?= mt940 camt053 bank_csv ubl xaf3 clair xml_reader xlsx mime_mail json_body json_records multipart
fuzz:
	@bash scripts/deps --fuzz
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DMORVINTA_FUZZ=ON -DBUILD_TESTING=OFF -DMORVINTA_BENCH=OFF
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_TIMEOUT=$(FUZZ_TIMEOUT) FUZZ_JOBS=$(FUZZ_JOBS) \
	  bash scripts/fuzz $(FUZZ_DIR) $(FUZZ_TARGETS)

clean:
	@rm -rf $(BUILD_DIR)
