# Thin wrapper around CMake; see CMakeLists.txt for the build itself.

BUILD_DIR := build
ASAN_DIR  := build-asan
JOBS      := 2
SCRIPT    ?= examples/tour.qvs
PREFIX    ?= /usr/local

CTEST_FLAGS := --output-on-failure -j$(JOBS) --no-tests=ignore

.PHONY: all configure build run test test-asan bench clean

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

.PHONY: install
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

bench:
	scripts/bootstrap --bench
	$(MAKE) --no-print-directory build
	bench/run.sh $(BUILD_DIR)/quorvin $(BENCH)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)
