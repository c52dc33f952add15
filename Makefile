# The two everyday commands: `make demo` and `make test`. Both install what is
# missing, configure with Ninja and build on every core first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= 0
FUZZ_JOBS ?= 4

.PHONY: all deps configure build test demo bench bench-smoke layers fuzz check-kill clean check-clang check-tsan check-asan

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Only the program the demo runs is built (not the tests and benchmarks).
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target tarn
	@$(BUILD)/src/tarn/tarn run

# Prints the layer order and checks every #include under src/ against it.
layers:
	@bash scripts/check-layers.sh

# Every benchmark program (or those BENCH names, e.g. BENCH="lua_binding
# http_request") with repetitions, each figure beside its baseline, then one
# table of the pairs they declare (bench/BenchPairs.h): printed, and written
# with a bar chart to $(BUILD)/bench-results/ beside each program's output.
# Empty BENCH means every bench_* program the build made. `make bench-smoke`
# runs each benchmark once on its smallest fixture (CI's check that they
# all still run; no targets).
BENCH ?=
BENCH_RESULTS = $(BUILD)/bench-results
BENCH_FLAGS ?= --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
               --benchmark_enable_random_interleaving=true

bench: build
	@mkdir -p $(BENCH_RESULTS)
	@rm -f $(BENCH_RESULTS)/*.json
	@set -e; if [ -n "$(BENCH)" ]; then programs=""; for name in $(BENCH); do \
	    programs="$$programs $(BUILD)/bench/bench_$$name"; done; \
	  else programs=$$(ls -d $(BUILD)/bench/bench_* 2>/dev/null || true); fi; \
	  [ -n "$$programs" ] || { echo "bench: no benchmark program in $(BUILD)/bench"; exit 1; }; \
	  for b in $$programs; do \
	    [ -f "$$b" ] && [ -x "$$b" ] || { echo "bench: $$b is not a benchmark program"; exit 1; }; \
	    n=$$(basename $$b); echo "bench: $$n"; \
	    $$b $(BENCH_FLAGS) --benchmark_out=$(BENCH_RESULTS)/$$n.json --benchmark_out_format=json \
	      > $(BENCH_RESULTS)/$$n.txt 2>&1 || { cat $(BENCH_RESULTS)/$$n.txt; exit 1; }; \
	  done
	@python3 scripts/bench-table.py --markdown $(BENCH_RESULTS)/table.md --svg $(BENCH_RESULTS)/chart.svg \
	  $(BENCH_RESULTS)/*.json

bench-smoke: build
	@python3 scripts/bench-smoke.py $(BUILD)/bench scripts/bench-table.py

# Checks outside the everyday build and CI, each in a build folder of its own:
# the tests built with clang, and the whole suite under ThreadSanitizer and
# under AddressSanitizer with UndefinedBehaviorSanitizer.
# $(call check,folder,cmake flags,environment of the test run)
define check
	@cmake -S . -B $(1) -G Ninja -DTARN_BUILD_BENCH=OFF $(2) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(1) -j $(JOBS)
	@$(3) ctest --test-dir $(1) --output-on-failure -j $(JOBS)
endef

check-clang:
	@bash scripts/install-deps.sh clang
	$(call check,build-clang,-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++,)

TSAN = -fsanitize=thread
ASAN = -fsanitize=address,undefined -fno-omit-frame-pointer
sanitize = -DCMAKE_C_FLAGS="$(1)" -DCMAKE_CXX_FLAGS="$(1)" -DCMAKE_EXE_LINKER_FLAGS="$(1)" \
           -DCMAKE_SHARED_LINKER_FLAGS="$(1)"

check-tsan: deps
	$(call check,build-tsan,$(call sanitize,$(TSAN)),TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan.supp")

# The one suppression (scripts/ubsan.supp): the system RapidJSON header adds
# an offset to a null pointer in its stack and document code.
check-asan: deps
	$(call check,build-asan,$(call sanitize,$(ASAN)),ASAN_OPTIONS="detect_stack_use_after_return=1" \
	  UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 suppressions=$(CURDIR)/scripts/ubsan.supp")

# Every fuzz target of fuzz/ for FUZZ_SECONDS seconds (or FUZZ_RUNS
# executions), FUZZ_JOBS at a time, in its own clang build; prints
# executions and findings per target and fails on any finding.
fuzz:
	@bash scripts/install-deps.sh clang libclang-rt-14-dev
	@bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_RUNS) $(FUZZ_JOBS)

# The demo's update from version 1 to 2 on a real client, the rollback of
# a version 3 whose launch fails, and a patched update with large files,
# killed with SIGKILL at KILLS random points (a third in each) and checked
# after each (not in CI: about a minute); SEED repeats a run.
KILLS ?= 300
SEED ?=
check-kill: build
	@$(BUILD)/tests/check_kill $(BUILD)/src/tarn/tarn examples/demo $(KILLS) $(SEED)

clean:
	rm -rf $(BUILD)
