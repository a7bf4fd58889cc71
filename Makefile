# Thin wrapper around CMake; see CMakeLists.txt for the build itself.

BUILD_DIR := build
ASAN_DIR  := build-asan
JOBS      := 2
SCRIPT    ?= examples/tour.qvs

CTEST_FLAGS := --output-on-failure -j$(JOBS) --no-tests=ignore

.PHONY: all build run test test-asan bench clean

all: build

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	$(BUILD_DIR)/quorvin $(SCRIPT)

test:
	scripts/bootstrap
	$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD_DIR) $(CTEST_FLAGS)

test-asan:
	scripts/bootstrap
	cmake -S . -B $(ASAN_DIR) -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(ASAN_DIR) -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(ASAN_DIR) $(CTEST_FLAGS)

bench:
	scripts/bootstrap --bench
	$(MAKE) --no-print-directory build
	bench/run.sh $(BUILD_DIR)/quorvin $(BENCH)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)
