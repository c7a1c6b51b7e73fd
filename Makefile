# SPDX-License-Identifier: MIT
# The set-up commands: `make run`, `make test` and `make test-sanitize`. All install what is
# missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
# The everyday build trades -O2 and debug info for a build twice as quick; configure by hand
# (or set CMAKE_FLAGS) for another build type.
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" \
	"-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG"

.PHONY: all setup page page-once configure build test test-sanitize test-cpp test-fuzz run bench clean

all: build

setup:
	@scripts/setup

# The page is built before the program, which embeds it compressed.
page: setup
	@if [ -f ui/package.json ]; then scripts/ui-build; fi

configure: setup page
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja -DQO_BUILD_TESTS=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	@scripts/run-tests $(BUILD)

# The C++ tests under AddressSanitizer and UBSan, or SANITIZE=thread under ThreadSanitizer, in a
# build folder of their own (scripts/test-sanitize). The page built before is embedded as it is.
SANITIZE ?= address
test-sanitize: setup page-once
	@JOBS=$(JOBS) scripts/test-sanitize $(SANITIZE)

page-once: setup
	@if [ -f ui/package.json ] && [ ! -f ui/dist/index.html ]; then scripts/ui-build; fi

run: build
	$(BUILD)/app/korvatix-ridi

bench: setup page
	@test -f build-bench/build.ninja || cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQO_BUILD_TESTS=OFF -DQO_BUILD_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@scripts/run-bench build-bench

clean:
	rm -rf $(BUILD) build-bench build-fuzz build-asan build-tsan
