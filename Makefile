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

# ctest numbers each test as it ends ("3/6 Test #412: ..."); the list comes first.
soak: build
	@echo "== soak: these tests, each up to an hour:"
	@ctest --test-dir $(BUILD) -N -L soak | grep 'Test *#'
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L soak

BENCHES = syscall_bench net_bench audio_bench tcp_bench thread_bench

# Each benchmark is announced with its place in the run.
bench: build
	@n=0; total=$$(($(words $(BENCHES)) + 1)); for b in $(BENCHES); do \
	  n=$$((n + 1)); echo "== bench $$n/$$total: $$b"; \
	  $(BUILD)/bench/$$b || exit 1; \
	done; \
	echo "== bench $$total/$$total: tests2_bench"; \
	sh bench/tests2_bench.sh $(BUILD) cribble/cribble.c

# Every test again, with the host kernel built with the address and
# undefined-behaviour sanitizers.
sanitize: setup
	scripts/setup $(BUILD)-sanitize
	cmake -S . -B $(BUILD)-sanitize -G Ninja -DVELMORA_SANITIZE=ON
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS) --timeout 300 -LE soak

clean:
	rm -rf $(BUILD)
