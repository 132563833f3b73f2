# The README's commands. `make test` is what CI runs.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
DEMO_DIR ?=
CTEST_FLAGS ?= --output-on-failure -j $(JOBS) --timeout 600

.PHONY: all deps build run demo test test-plain test-asan bench fuzz fuzz-smoke clean

all: build

deps:
	@bash scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Builds the programs (showing its progress; the build's output only when it fails) and starts
# zeltra in a scratch directory that holds the bundled sample run.
run: deps
	@bash scripts/run.sh $(BUILD) $(JOBS)

# Builds the programs and runs the demonstration session examples/demo.cmd in batch mode in a
# scratch directory (DEMO_DIR when given: new or empty), then lists the files it wrote there.
demo: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target zeltra pikgen
	@bash scripts/demo.sh $(BUILD) $(DEMO_DIR)

# The test builds treat compiler warnings as errors (a user's build only shows them).
test-plain: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELTRA_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest $(CTEST_FLAGS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZELTRA_SANITIZE=ON -DZELTRA_BENCH=OFF -DZELTRA_WERROR=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest $(CTEST_FLAGS)

# Every test, then the fuzz targets briefly on their seeds, then every test again under the
# sanitizers; CTest's summary line of the sanitizer run is the last line.
test: test-plain fuzz-smoke test-asan

bench: build
	@bash scripts/bench.sh $(BUILD)

# Builds the libFuzzer targets with clang; FUZZ_SECONDS per target (default 600).
fuzz: deps
	@bash scripts/fuzz.sh $(FUZZ_BUILD) build-and-run

fuzz-smoke: deps
	@bash scripts/fuzz.sh $(FUZZ_BUILD) smoke

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
