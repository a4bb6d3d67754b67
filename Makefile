# The two first commands of the README: `make run` and `make test`.
BUILD        ?= build
BUILD_ASAN   ?= build-asan
JOBS         ?= $(shell nproc)
CMAKE_FLAGS  ?=
FUZZ_SECONDS ?= 60
XVFB         := xvfb-run -a -s "-screen 0 1920x1080x24"

.PHONY: all deps configure build run test test-sanitize fuzz bench clean format format-check

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/src/kavo

# Real windows with real input are sensitive to a loaded machine: the gtk suites run with fewer jobs, after
# the unit suites, and a failed case is run once more before it counts (a case that fails twice fails).
GTK_JOBS     ?= 4
GTK_RETRY    := --repeat until-pass:2

# One clang-format, Debian's, pinned: another version formats the same file differently.
CLANG_FORMAT ?= clang-format-14
FORMATTED     = git ls-files -z -- '*.cpp' '*.h'

format: deps
	$(FORMATTED) | xargs -0 $(CLANG_FORMAT) -i

format-check: deps
	$(FORMATTED) | xargs -0 $(CLANG_FORMAT) --dry-run --Werror

test: format-check build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300 -L unit
	cd $(BUILD) && $(XVFB) ctest --output-on-failure -j $(GTK_JOBS) --timeout 300 -L gtk $(GTK_RETRY)

LSAN_OPTIONS_FOR_TESTS = suppressions=$(CURDIR)/tools/lsan-suppressions.txt:print_suppressions=0

test-sanitize: deps
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVO_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && LSAN_OPTIONS=$(LSAN_OPTIONS_FOR_TESTS) \
	  ctest --output-on-failure -j $(JOBS) --timeout 600 -L unit
	cd $(BUILD_ASAN) && LSAN_OPTIONS=$(LSAN_OPTIONS_FOR_TESTS) \
	  $(XVFB) ctest --output-on-failure -j $(GTK_JOBS) --timeout 600 -L gtk $(GTK_RETRY)

fuzz: deps
	KAVO_SANITIZE_DEPS=1 scripts/install-deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVO_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzz_url fuzz_urlpattern fuzz_json_record
	tools/run-fuzzers build-fuzz $(FUZZ_SECONDS)

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	tools/run-benchmarks $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) build-fuzz

# `make demo`: the client against the local demo service.
-include tools/demo-service/demo.mk
