# The two everyday commands: `make demo` and `make test`. Both install what is
# missing, configure with Ninja and build on every core first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= 0
FUZZ_JOBS ?= 4

.PHONY: all deps configure build test demo bench layers fuzz check-kill clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	@$(BUILD)/src/tarn/tarn run

# Prints the layer order and checks every #include under src/ against it.
layers:
	@bash scripts/check-layers.sh

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

# Every fuzz target of fuzz/ for FUZZ_SECONDS seconds (or FUZZ_RUNS
# executions), FUZZ_JOBS at a time, in its own clang build; prints
# executions and findings per target and fails on any finding.
fuzz: deps
	@bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_RUNS) $(FUZZ_JOBS)

# The demo's update from version 1 to 2 on a real client, killed with
# SIGKILL at KILLS random points and checked after each (not in CI: about a
# minute); SEED repeats a run.
KILLS ?= 200
SEED ?=
check-kill: build
	@$(BUILD)/tests/check_kill $(BUILD)/src/tarn/tarn examples/demo $(KILLS) $(SEED)

clean:
	rm -rf $(BUILD)
