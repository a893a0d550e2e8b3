# make run   installs what is missing, builds, and starts Velumo
# make test  installs what is missing, builds, checks the habits (make lint), runs every test
# make lint  the checks that CI runs before the tests (scripts/lint says which)
# make torture  long runs of the concurrency, crash and power-cut tests (TORTURE_SECONDS,
#               CRASH_KILLS, POWER_CUTS) and of the differential test against python3-yaml and
#               python3-jsonschema (DIFFERENTIAL_CASES, DIFFERENTIAL_SEED)
# make bench    times the pages and exports on made-up collections of 100 to 5,000 lessons
# make sanitize  the unit tests under clang's ASan+UBSan with the strict warnings (every file
#                that build does not compile checked by make strict's syntax pass), then the
#                tests of threaded code under TSan
# make strict    lib/, app/, tests/ and bench/ through clang with -Werror -Wshadow
#                -Wthread-safety (syntax only)
# make fuzz      builds the fuzz targets with clang and runs each for FUZZ_SECONDS
# make package   builds the Debian package build/velumo_{version}_amd64.deb
# make package-check  installs that package in a throw-away Debian 12 root and tries it (root)
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run lint test strict torture bench sanitize fuzz package package-check clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/app/desktop/velumo

lint: deps
	@bash scripts/lint

test: build
	@bash scripts/lint
	@bash scripts/run-tests $(BUILD)

TORTURE_SECONDS ?= 600
CRASH_KILLS ?= 1000
POWER_CUTS ?= 1000
DIFFERENTIAL_CASES ?= 5000
DIFFERENTIAL_SEED ?= 18
torture: build
	@VELUMO_TORTURE_SECONDS=$(TORTURE_SECONDS) $(BUILD)/tests/reliability/reliability_torture_test
	@VELUMO_CRASH_KILLS=$(CRASH_KILLS) $(BUILD)/tests/reliability/reliability_crash_test
	@POWER_CUTS=$(POWER_CUTS) $(BUILD)/tests/reliability/reliability_power_cut_test
	@/usr/bin/python3 tests/differential/differential.py $(BUILD)/app/desktop/velumo \
	  --files $(DIFFERENTIAL_CASES) --mutations $(DIFFERENTIAL_CASES) --seed $(DIFFERENTIAL_SEED)

strict: deps
	@JOBS=$(JOBS) bash scripts/strict-check

sanitize: deps
	@JOBS=$(JOBS) bash scripts/run-sanitizers

FUZZ_SECONDS ?= 60
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash scripts/run-fuzz

BENCH_SIZES ?= 100,1000,5000
BENCH_RUNS ?= 7
bench: build
	@$(BUILD)/bench/velumo_bench --sizes $(BENCH_SIZES) --runs $(BENCH_RUNS) \
	  --out $(BUILD)/bench/resultats.json

package: build
	@cd $(BUILD) && cpack -G DEB

package-check: package
	@bash scripts/package-check $(BUILD)

clean:
	rm -rf $(BUILD)
