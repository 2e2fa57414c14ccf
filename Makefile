# make run: build and start Quorvix.  make test: build and run every test, headless.
BUILD ?= build
SANITIZE_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
WINDOWS_BUILD ?= build-windows
# Test programs at once under Wine: more starve one another on its one server until some hang.
WINDOWS_TEST_JOBS ?= 3
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# How long `make fuzz` runs each fuzz target, and `make test` its short runs.
FUZZ_SECONDS ?= 60
TEST_FUZZ_SECONDS ?= 3
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_ENV = TSAN_OPTIONS=halt_on_error=1:exitcode=66

.PHONY: all deps test-deps configure build run test check bench clean screenshots sanitize \
	sanitize-build tsan tsan-build cross deb package-check fuzz windows-toolchain windows-check \
	windows-window-check windows-screenshots windows

all: build

deps:
	@./scripts/install-deps.sh

test-deps:
	@./scripts/install-deps.sh --test

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/quorvix

# The inner loop: this machine's build and its suite alone.
check: test-deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The fuzz targets for a few seconds each, the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the core's under ThreadSanitizer, the core on arm64 and s390x
# under qemu, the Debian package built and checked, the whole program for Windows with its
# suites and its installer under Wine (the Windows toolchain built first when it is missing),
# then the suite itself, whose summary ends the output.
test: test-deps build sanitize-build tsan-build
	FUZZ_SECONDS=$(TEST_FUZZ_SECONDS) ./fuzz/run-fuzzers.sh
	cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)
	cd $(TSAN_BUILD) && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS)
	JOBS=$(JOBS) ./scripts/test-cross.sh
	./scripts/check-package.sh $(BUILD)/deb
	$(MAKE) --no-print-directory windows-window-check
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(SANITIZE_BUILD)/CMakeCache.txt: | test-deps
	cmake -S . -B $(SANITIZE_BUILD) -DQUORVIX_SANITIZE=ON -DQUORVIX_BUILD_BENCH=OFF $(CMAKE_FLAGS)

sanitize-build: test-deps $(SANITIZE_BUILD)/CMakeCache.txt
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

sanitize: sanitize-build
	cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

# Qt's libraries are not built with ThreadSanitizer and report inside Qt's own threads, so
# only the core and its tests go under it.
$(TSAN_BUILD)/CMakeCache.txt: | test-deps
	cmake -S . -B $(TSAN_BUILD) -DQUORVIX_TSAN=ON -DQUORVIX_BUILD_UI=OFF \
		-DQUORVIX_BUILD_BENCH=OFF $(CMAKE_FLAGS)

tsan-build: test-deps $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS)

tsan: tsan-build
	cd $(TSAN_BUILD) && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS)

# The core and its tests built for arm64 and s390x, run under qemu-user.
cross: test-deps
	JOBS=$(JOBS) ./scripts/test-cross.sh

# Qt and the libraries cross-built for Windows with MinGW from Debian's sources, into a prefix
# kept outside the tree (built once per set of versions; cmake/x86_64-w64-mingw32.cmake finds it).
windows-toolchain:
	@./scripts/install-windows-deps.sh
	JOBS=$(JOBS) ./scripts/windows/build-toolchain.sh

# The core, the document readers (and their DLL) and their tests built for Windows and run by
# ctest under Wine.
windows-check: windows-toolchain
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/x86_64-w64-mingw32.cmake \
		-DQUORVIX_BUILD_UI=OFF -DQUORVIX_BUILD_DOCUMENTS=ON -DQUORVIX_BUILD_BENCH=OFF
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(WINDOWS_TEST_JOBS) --timeout 300

# The whole program for Windows (the window, --count, the readers) and every suite run under
# Wine: the window's on Qt's offscreen platform, and what needs a screen or a console on
# Windows' own platform on a private Xvfb display.
windows-window-check: windows-toolchain
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/x86_64-w64-mingw32.cmake \
		-DQUORVIX_BUILD_UI=ON -DQUORVIX_BUILD_DOCUMENTS=ON -DQUORVIX_BUILD_BENCH=OFF
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(WINDOWS_TEST_JOBS) --timeout 300

# Renders both pages of the window under Wine, on Windows' own platform, into docs/. Qt's own
# font engine: under Wine the system's (GDI) leaves the text of edit fields undrawn.
windows-screenshots: windows-window-check
	cd $(WINDOWS_BUILD)/tests/ui && QUORVIX_SCREENSHOTS=$(CURDIR)/docs \
		QUORVIX_X11_CLIPBOARD='Привет, мир! Вторая строка текста' \
		$(CURDIR)/tests/ui/with-xvfb-wine.sh \
		"$$(sed -n 's/^QUORVIX_WINDOWS_PREFIX:[A-Z]*=//p' ../../CMakeCache.txt)" \
		$(abspath $(WINDOWS_BUILD))/wine-display ./ui_windows_display_tests.exe \
		-platform windows:fontengine=freetype --gtest_filter='WindowsDisplay.*'

# The whole program for Windows, and from it quorvix-<version>-setup.exe (NSIS, for one user) and
# quorvix-<version>-windows-x86_64.zip of the same files, in $(WINDOWS_BUILD); its suites
# (windows-window-check) install and uninstall the installer under Wine.
windows: windows-toolchain
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/x86_64-w64-mingw32.cmake \
		-DQUORVIX_BUILD_UI=ON -DQUORVIX_BUILD_DOCUMENTS=ON -DQUORVIX_BUILD_BENCH=OFF
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target windows_packages
	@ls -l $(WINDOWS_BUILD)/quorvix-*-setup.exe $(WINDOWS_BUILD)/quorvix-*-windows-x86_64.zip

# Binary packages of this tree in $(BUILD)/deb.
deb: test-deps
	./scripts/build-deb.sh $(BUILD)/deb

# The package built, linted, validated and unpacked.
package-check: test-deps
	./scripts/check-package.sh $(BUILD)/deb

fuzz: test-deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./fuzz/run-fuzzers.sh

bench: test-deps build
	QT_QPA_PLATFORM=offscreen ./$(BUILD)/bench/quorvix_bench

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD) $(WINDOWS_BUILD) build-fuzz build-cross-*

# Renders both pages of the window on a private X display into docs/.
screenshots: test-deps build
	cd $(BUILD) && QUORVIX_SCREENSHOTS=$(CURDIR)/docs ../tests/ui/with-xvfb.sh \
		./tests/ui/ui_x11_tests --gtest_filter='*Render*'
