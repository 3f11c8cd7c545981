# A newcomer needs only `make run` and `make test`; both install what is missing.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench asan tsan test-armhf fuzz clean format format-check

all: build

deps:
	@scripts/install-deps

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

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: configure
	cmake --build $(BUILD) -j $(JOBS) --target codescreen
	cd $(BUILD)/display && ./codescreen

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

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
	scripts/ctest-sanitized build-asan -j $(JOBS)

tsan:
	$(MAKE) test BUILD=build-tsan CMAKE_FLAGS="-DCODESCREEN_TSAN=ON -DCODESCREEN_BENCH=OFF"

# Cross-built for 32-bit ARM, tests run under qemu-arm. A subset:
# make test-armhf ARMHF_CTEST_ARGS='-R kit\.'
test-armhf:
	@scripts/install-deps armhf
	BUILD=build-armhf JOBS=$(JOBS) scripts/test-armhf $(ARMHF_CTEST_ARGS)

# One minute of libFuzzer over the OSC decoder (FUZZ_SECONDS to change it).
fuzz: deps
	scripts/run-fuzz

CLANG_FORMAT ?= clang-format
format: deps
	$(CLANG_FORMAT) -i $$(git ls-files '*.cpp' '*.h')

# Fails, naming the files, when any tracked source is not formatted.
format-check: deps
	$(CLANG_FORMAT) --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-tsan build-armhf build-fuzz
