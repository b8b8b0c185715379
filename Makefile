# make demo | make test | make bench
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
WERROR ?= ON
CMAKE_COMMON := -DZEMA_WERROR=$(WERROR)

.PHONY: deps configure build build-demo build-asan build-tsan demo test test-normal test-asan test-tsan bench clean

deps:
	@bash scripts/install-deps

configure: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_COMMON) >/dev/null

build: configure
	cmake --build build -j $(JOBS)

# What the examples need (the libraries, the plug-ins, the Java package) and the examples, without the
# test programs; `make test` builds those later in the same folder.
build-demo: configure
	cmake --build build -j $(JOBS) --target zema_demo

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZEMA_SANITIZE=ON $(CMAKE_COMMON) >/dev/null
	cmake --build build-asan -j $(JOBS)

# ThreadSanitizer builds only the concurrency tests and the libraries they drive.
build-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMA_TSAN=ON $(CMAKE_COMMON) >/dev/null
	cmake --build build-tsan -j $(JOBS) --target zema_concurrency_tests zema_jni_threads_tests zema_jnimod_threads_tests

demo: build-demo
	@bash examples/run-demo build

test-normal: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/testing/concurrency/tsan.supp \
	  ctest --test-dir build-tsan -L concurrency --output-on-failure -j $(JOBS)

test: test-normal test-asan test-tsan

# Repetitions in random order, so that a case's runs on 1 and on 8 threads (and before and after
# another case) share the machine's good and bad moments; the tables show medians.
BENCH_FLAGS ?= --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
               --benchmark_report_aggregates_only=true
# The Java benchmark (bench/java) repeats its cases in random order itself; --help lists its options.
JAVA_BENCH_FLAGS ?=

bench: deps
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZEMA_BENCH=ON >/dev/null
	cmake --build build-release -j $(JOBS)
	@for b in build-release/bin/bench_*; do echo "== $$b"; "$$b" $(BENCH_FLAGS); done
	@echo "== build-release/bench/java/bench_java"; build-release/bench/java/bench_java $(JAVA_BENCH_FLAGS)

clean:
	rm -rf build build-asan build-tsan build-release
