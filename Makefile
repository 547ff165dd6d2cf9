# Entry points: `make test` and `make demo` work on a fresh Debian 12 machine
# (they install what they need first); `make bench` measures against peers.
BUILD ?= build
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# Seconds each fuzz target runs; FUZZ_TARGETS= picks some (default: all).
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test test-sanitize fuzz demo screenshots bench clean

all: build

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# ctest prints the output of every failing test and a closing summary.
test: build
	cd $(BUILD) && ctest -j$(JOBS) --output-on-failure --timeout 900

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer; the
# threaded libraries' suites (event loop, core, platform, network) under
# ThreadSanitizer (the suites not built there show in ctest as placeholders
# named *_NOT_BUILT). Each in its own build folder.
TSAN_SUITES = base_tests core_tests platform_tests net_tests
# AddressSanitizer reserves terabytes of address space at start: a test that
# runs a program under an address-space limit cannot hold there.
ASAN_SKIPPED = ArchiveCommandsTest.ADecoderOutOfMemoryIsStatus2|ChecksumCommandsTest.LargeFilesWhenNoThreadCanStart
# The window's toolkit keeps caches until the process ends.
test-sanitize: export LSAN_OPTIONS = suppressions=$(CURDIR)/tests/sanitizers/leaks.supp:print_suppressions=0
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMORAN_SANITIZE=address,undefined
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ctest -j$(JOBS) --output-on-failure --timeout 900 -E '^($(ASAN_SKIPPED))$$'
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMORAN_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target $(TSAN_SUITES)
	cd $(TSAN_BUILD) && ctest -j$(JOBS) --output-on-failure --timeout 900 -E '_NOT_BUILT$$'

# libFuzzer targets built with clang, each run FUZZ_SECONDS; crashes are kept
# in $(FUZZ_BUILD)/crashes/<target>/.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUILLMORAN_TESTS=OFF -DQUILLMORAN_FUZZ=ON -DQUILLMORAN_SANITIZE=address,undefined
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_targets quillmoran-tool
	bash fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The launcher updates a demo game from a local site and starts it: the
# window with a display, the text interface without.
demo: configure
	bash scripts/demo $(BUILD)

# PNGs of the window's states in English and French under build/screenshots/.
screenshots: build
	bash scripts/screenshots $(BUILD)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUILLMORAN_TESTS=OFF -DQUILLMORAN_BENCH=ON
	cmake --build $(BENCH_BUILD) -j$(JOBS)
	bash bench/run $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
