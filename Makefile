# make run    installs what is missing, builds, runs the example host on its built-in sample
# make test   installs what is missing, builds, runs every test (SAN=address|thread for sanitizers)
# make bench  builds and runs the benchmarks;  make format  formats the sources
# make lint   builds, then runs clang-tidy's naming check (.clang-tidy) over every source file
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

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tav_benchmarks
	@set -e; for b in $(BUILD_DIR)/bench/*; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

format:
	@git ls-files '*.cpp' '*.cc' '*.h' '*.hpp' | xargs -r clang-format -i

# Files in parallel; generated sources (the schema's) are not ours to name.
lint: build
	run-clang-tidy-14 -quiet -p $(BUILD_DIR) -j $(JOBS) -extra-arg=-Wno-error \
	  '^$(CURDIR)/(tavcore|zeapi|hub|platform|tools|tests)/.*\.(cpp|cc)$$' >$(BUILD_DIR)/lint.log 2>&1 \
	  || { grep -E 'error:|warning:' $(BUILD_DIR)/lint.log | sort -u; echo "lint: naming check failed ($(BUILD_DIR)/lint.log)"; exit 1; }
	@echo "lint: naming check passed"

clean:
	rm -rf build build-address build-thread
