# make run    installs what is missing, builds, runs the example host on its built-in sample
# make test   installs what is missing, builds (the benchmarks too, not run), runs every test (SAN=address|thread for sanitizers)
# make bench  builds and runs the benchmarks;  make format  formats the sources
# make lint   makes the schema headers, then runs clang-tidy's naming check (.clang-tidy) over every source file
SAN ?=
JOBS ?= $(shell nproc)
BUILD_DIR := build$(if $(SAN),-$(SAN))
CMAKE_FLAGS := -G Ninja -DTAV_SANITIZE=$(SAN)

.PHONY: setup configure build run test bench format lint clean

setup:
	@scripts/setup

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

configure: setup $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tavhost
	$(BUILD_DIR)/bin/tavhost

# The tests run in the POSIX locale whoever runs them (a shell with no LANG has it, as many minimal
# machines do): a test whose outside tool needs a locale fails for everyone, not only for such users.
# Tools that take UTF-8 text get the UTF-8 locale from the tests' one command runner.
POSIX_LOCALE := env -u LANG -u LANGUAGE $(foreach v,ALL CTYPE NUMERIC TIME COLLATE MONETARY MESSAGES PAPER NAME ADDRESS TELEPHONE MEASUREMENT IDENTIFICATION,-u LC_$(v))

# The benchmarks are built, not run, so that a change that breaks one fails here.
test: build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tav_benchmarks
	cd $(BUILD_DIR) && $(POSIX_LOCALE) ctest --output-on-failure -j $(JOBS) --timeout 300 \
	  || { echo "== why the failed tests failed"; $(CURDIR)/scripts/test-failures $(CURDIR)/$(BUILD_DIR); exit 8; }

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tav_benchmarks
	@set -e; for b in $(BUILD_DIR)/bench/*; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

format:
	@git ls-files '*.cpp' '*.cc' '*.h' '*.hpp' | xargs -r clang-format -i

# Files in parallel; generated sources (the schema's) are not ours to name. The check reads each file's
# own compile command, so it configures a build of single files (the usual build compiles batches)
# and makes only the generated schema headers there.
LINT_DIR := build-lint
lint: setup
	cmake -S . -B $(LINT_DIR) $(CMAKE_FLAGS) -DTAV_UNITY_BATCH=1 >/dev/null
	ninja -C $(LINT_DIR) $$(ninja -C $(LINT_DIR) -t targets all | sed -n 's|^\(proto/gen/[^:]*\.pb\.h\):.*|\1|p')
	run-clang-tidy-14 -quiet -p $(LINT_DIR) -j $(JOBS) -extra-arg=-Wno-error \
	  '^$(CURDIR)/(tavcore|zeapi|hub|platform|tools|tests)/.*\.(cpp|cc)$$' >$(LINT_DIR)/lint.log 2>&1 \
	  || { grep -E 'error:|warning:' $(LINT_DIR)/lint.log | sort -u; echo "lint: naming check failed ($(LINT_DIR)/lint.log)"; exit 1; }
	@echo "lint: naming check passed"

clean:
	rm -rf build build-address build-thread build-lint
