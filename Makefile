# Entry points for a fresh machine: `make run` and `make test` set up what
# they need, build, and then boot the system or run every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup configure build run check test soak bench sanitize clean

all: build

setup:
	scripts/setup $(BUILD)

configure:
	cmake -S . -B $(BUILD) -G Ninja

build: setup configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/host/velmora boot

# The fast loop while working: every test but the long ones and the soaks.
# One component alone: ctest --test-dir $(BUILD) -L corvask (or ravelink,
# lynxwire, tamblin, libc, tessel, host, scripts, toolchain).
check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300 -LE 'soak|long'

# Every test but the soaks (large differential runs), which `make soak` runs.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300 -LE soak

soak: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L soak

bench: build
	$(BUILD)/bench/syscall_bench
	$(BUILD)/bench/net_bench
	$(BUILD)/bench/audio_bench
	$(BUILD)/bench/tcp_bench
	$(BUILD)/bench/thread_bench

# Every test again, with the host kernel built with the address and
# undefined-behaviour sanitizers.
sanitize: setup
	scripts/setup $(BUILD)-sanitize
	cmake -S . -B $(BUILD)-sanitize -G Ninja -DVELMORA_SANITIZE=ON
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS) --timeout 300 -LE soak

clean:
	rm -rf $(BUILD)
