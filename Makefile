# The two set-up commands: `make run` and `make test`. Both install the
# dependencies, configure and build on their own.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench clean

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

clean:
	@rm -rf $(BUILD_DIR)
