# make run: build and start Quorvix.  make test: build and run every test, headless.
BUILD ?= build
SANITIZE_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# How long `make fuzz` runs each fuzz target, and `make test` its short runs.
FUZZ_SECONDS ?= 60
TEST_FUZZ_SECONDS ?= 3
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all deps configure build run test bench clean screenshots sanitize sanitize-build fuzz

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/quorvix

# The fuzz targets for a few seconds each, the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the suite itself, whose summary ends the output.
test: build sanitize-build
	FUZZ_SECONDS=$(TEST_FUZZ_SECONDS) ./fuzz/run-fuzzers.sh
	cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(SANITIZE_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(SANITIZE_BUILD) -DQUORVIX_SANITIZE=ON -DQUORVIX_BUILD_BENCH=OFF $(CMAKE_FLAGS)

sanitize-build: deps $(SANITIZE_BUILD)/CMakeCache.txt
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

sanitize: sanitize-build
	cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./fuzz/run-fuzzers.sh

bench: build
	QT_QPA_PLATFORM=offscreen ./$(BUILD)/bench/quorvix_bench

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) build-fuzz

# Renders both pages of the window on a private X display into docs/.
screenshots: build
	cd $(BUILD) && QUORVIX_SCREENSHOTS=$(CURDIR)/docs ../tests/ui/with-xvfb.sh \
		./tests/ui/ui_x11_tests --gtest_filter='*Render*'
