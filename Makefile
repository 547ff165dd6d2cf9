# Entry points: `make test` and `make demo` work on a fresh Debian 12 machine
# (they install what they need first); `make bench` measures against peers.
BUILD ?= build
BENCH_BUILD ?= build-bench
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test demo screenshots bench clean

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
	rm -rf $(BUILD) $(BENCH_BUILD)
