# A newcomer needs only `make run` and `make test`; both install what is
# missing: `run` what the program needs, the other targets what the tests and
# checks need as well (scripts/install-deps names the sets).
BUILD ?= build
CMAKE_FLAGS ?=

# One compiler job takes up to about 450 MiB (a test file of this tree), so
# the jobs are as many as the processors and the available memory both
# allow, at least one: a 4-core board of 1 GB builds with two, not four.
JOB_MEMORY_KIB := 460800
MEMINFO ?= /proc/meminfo
ifeq ($(origin JOBS),undefined)
JOBS := $(shell awk -v cpus="$$(nproc)" -v per=$(JOB_MEMORY_KIB) \
  '/^MemAvailable:/ { n = int($$2 / per) } \
   END { if (n == "" || n > cpus) n = cpus; if (n < 1) n = 1; print n }' $(MEMINFO))
endif

.PHONY: all deps deps-test configure configure-tests build run test bench asan tsan \
        test-armhf fuzz clean format format-check

all: build

deps:
	@scripts/install-deps

deps-test:
	@scripts/install-deps test

# A build folder remembers the flags it was configured with; other flags
# start its configuration afresh (a cache keeps options that are no longer
# given), while the compiled objects stay for whatever did not change.
configure: deps
	@mkdir -p $(BUILD)
	@if [ ! -f $(BUILD)/CMakeCache.txt ] || \
	    [ "$$(cat $(BUILD)/.cmake-flags 2>/dev/null)" != '$(CMAKE_FLAGS)' ]; then \
	  rm -f $(BUILD)/CMakeCache.txt; \
	  cmake -S . -B $(BUILD) $(CMAKE_FLAGS) && printf '%s' '$(CMAKE_FLAGS)' > $(BUILD)/.cmake-flags; \
	fi

# The tests are asked for, not left to be found: without GoogleTest the
# configuration fails instead of building no tests. A folder that `make run`
# configured gets them added to its cache.
configure-tests: deps-test configure
	@grep -qx 'CODESCREEN_TESTS:[A-Z]*=ON' $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) -DCODESCREEN_TESTS=ON $(CMAKE_FLAGS)

build: configure-tests
	cmake --build $(BUILD) -j $(JOBS)

# The program's target brings its data folder (the font, the captures' home).
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target codescreen
	cd $(BUILD)/display && ./codescreen

# In a network namespace of its own (scripts/private-network), so that the
# suites' fixed ports never reach a codescreen showing on this machine.
test: build
	cd $(BUILD) && $(CURDIR)/scripts/private-network ctest --output-on-failure --no-tests=error -j $(JOBS)

bench: build
	scripts/run-benchmarks $(BUILD)

# Sanitizer settings, inherited by every test and the programs they start.
# The suppressions name system libraries only (scripts/sanitizers/).
SANITIZERS := $(CURDIR)/scripts/sanitizers
asan: export ASAN_OPTIONS = detect_leaks=1:strict_string_checks=1:check_initialization_order=1
asan: export LSAN_OPTIONS = suppressions=$(SANITIZERS)/lsan.supp:print_suppressions=0
asan: export UBSAN_OPTIONS = print_stacktrace=1:halt_on_error=1
tsan: export TSAN_OPTIONS = second_deadlock_stack=1
# Mesa's llvmpipe rasterises on threads of its own whose locking ThreadSanitizer
# cannot see (the driver is not instrumented); on the main thread alone it
# reports no false races.
tsan: export LP_NUM_THREADS = 0

asan:
	$(MAKE) build BUILD=build-asan CMAKE_FLAGS="-DCODESCREEN_ASAN=ON -DCODESCREEN_BENCH=OFF"
	scripts/private-network scripts/ctest-sanitized build-asan -j $(JOBS)

tsan:
	$(MAKE) test BUILD=build-tsan CMAKE_FLAGS="-DCODESCREEN_TSAN=ON -DCODESCREEN_BENCH=OFF"

# Cross-built for 32-bit ARM, tests run under qemu-arm. A subset:
# make test-armhf ARMHF_CTEST_ARGS='-R kit\.'
test-armhf:
	@scripts/install-deps test armhf
	BUILD=build-armhf JOBS=$(JOBS) scripts/test-armhf $(ARMHF_CTEST_ARGS)

# One minute of libFuzzer over the OSC decoder (FUZZ_SECONDS to change it).
fuzz: deps-test
	scripts/run-fuzz

CLANG_FORMAT ?= clang-format
format: deps-test
	$(CLANG_FORMAT) -i $$(git ls-files '*.cpp' '*.h')

# Fails, naming the files, when any tracked source is not formatted.
format-check: deps-test
	$(CLANG_FORMAT) --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-tsan build-armhf build-fuzz
