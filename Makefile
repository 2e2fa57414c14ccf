# make run: build and start Quorvix.  make test: build and run every test, headless.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench clean screenshots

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

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

# Renders both pages of the window on a private X display into docs/.
screenshots: build
	cd $(BUILD) && QUORVIX_SCREENSHOTS=$(CURDIR)/docs ../tests/ui/with-xvfb.sh \
		./tests/ui/ui_x11_tests --gtest_filter='*Render*'
