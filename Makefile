# Thin wrapper around CMake; see CMakeLists.txt for the build itself.

BUILD_DIR := build
ASAN_DIR  := build-asan
JOBS      := 2
SCRIPT    ?= examples/tour.qvs
PREFIX    ?= /usr/local
FUZZ_DIR  := build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_JOBS    ?= 1

CTEST_FLAGS := --output-on-failure -j$(JOBS) --no-tests=ignore

.PHONY: all configure build run test test-asan test-valgrind fuzz install bench clean

all: build

configure:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

# The interpreter alone: what make run needs on a fresh machine.
build: configure
	cmake --build $(BUILD_DIR) --target quorvin -j$(JOBS)

run:
	scripts/bootstrap --interpreter
	$(MAKE) --no-print-directory build
	$(BUILD_DIR)/quorvin $(SCRIPT)

# Everything: the interpreter, the unit tests, and then every test.
test:
	scripts/bootstrap
	$(MAKE) --no-print-directory configure
	cmake --build $(BUILD_DIR) -j$(JOBS)
	ctest --test-dir $(BUILD_DIR) $(CTEST_FLAGS)

test-asan:
	scripts/bootstrap
	cmake -S . -B $(ASAN_DIR) -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(ASAN_DIR) -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(ASAN_DIR) $(CTEST_FLAGS)

# The golden scripts under valgrind memcheck: any memory error or definitely
# lost block fails the case.
test-valgrind: build
	scripts/bootstrap valgrind
	tests/run_valgrind_suite.sh $(BUILD_DIR)/quorvin $(JOBS)

# libFuzzer (clang) on the whole front end and a bounded run, for
# FUZZ_SECONDS on FUZZ_JOBS processes; the corpus grows in $(FUZZ_DIR)/fuzz.
fuzz:
	scripts/bootstrap fuzz
	cmake -S . -B $(FUZZ_DIR) -DQV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=clang++-14
	cmake --build $(FUZZ_DIR) -j$(JOBS) --target quorvin_fuzz
	tests/fuzz/run.sh $(FUZZ_DIR)/quorvin_fuzz $(FUZZ_DIR)/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

bench:
	scripts/bootstrap --bench
	$(MAKE) --no-print-directory build
	bench/run.sh $(BUILD_DIR)/quorvin $(BENCH)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
