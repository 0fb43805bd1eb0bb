# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test build configure deps bench clean sanitize install package

run: build
	./$(BUILD_DIR)/bin/kmmain

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --timeout 600 -j$(JOBS)

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS); \
	fi

deps:
	@bash scripts/deps.sh

# The programs, the help, the collation extension, the menu entries and the icon under PREFIX
# (DESTDIR=... stages them elsewhere); `make package` makes the Debian package in the build folder.
PREFIX ?= /usr/local

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

package: build
	cd $(BUILD_DIR) && cpack -G DEB

# Each bench runs once; given the throw-away server (scripts/pgtest.sh) it also prints its figures with
# its tables there beside the SQLite ones. The server is stopped at the end whatever the benches did.
BENCH_PG ?= $(abspath $(BUILD_DIR))/bench-pgtest.env

bench: configure
	cmake --build $(BUILD_DIR) -j$(JOBS) --target benchmarks
	@rm -f $(BUILD_DIR)/bench-aims.tsv
	@server=; \
	if bash scripts/pgtest.sh start $(BENCH_PG) > /dev/null; then \
	  server=--km-server=$(BENCH_PG); trap 'bash scripts/pgtest.sh stop $(BENCH_PG)' EXIT; trap 'exit 130' INT TERM; \
	else \
	  echo "bench: no PostgreSQL server could be started: the SQLite figures only"; \
	fi; \
	for b in $(BUILD_DIR)/bench/*; do [ -f "$$b" ] && [ -x "$$b" ] && \
	  QT_QPA_PLATFORM=offscreen KM_BENCH_AIMS=$(abspath $(BUILD_DIR))/bench-aims.tsv "$$b" $$server; done; true
	@python3 scripts/benchtable.py $(BUILD_DIR)/bench-aims.tsv

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in a folder of its own.
SANITIZE_DIR ?= build-sanitize
# Leak checking stays on with no suppressions: the suite runs leak-free, Qt and the libraries included.
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Line tables only: reports still name files and lines, and the folder stays a fraction of full debug info.
SANITIZE_OPT = -O1 -g1 -DNDEBUG

sanitize: deps
	@if [ ! -f $(SANITIZE_DIR)/build.ninja ]; then \
	  cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_SANITIZE=ON \
	    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$(SANITIZE_OPT)" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$(SANITIZE_OPT)" $(CMAKE_FLAGS); \
	fi
	cmake --build $(SANITIZE_DIR) -j$(JOBS)
	cd $(SANITIZE_DIR) && $(SANITIZE_ENV) ctest --output-on-failure --timeout 1800 -j$(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
