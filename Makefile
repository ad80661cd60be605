# make run   builds and starts the program
# make test  builds and runs every test (with CI=true: warnings as errors,
#            sanitizers and the format check)
PRESET ?= $(if $(filter true 1,$(CI)),ci,dev)
SOURCES = git ls-files '*.cpp' '*.h'

.PHONY: deps configure build test run bench format format-check include-check

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

test: $(if $(filter ci,$(PRESET)),format-check include-check) build
	@ctest --preset $(PRESET)

run: build
	@if [ -x build/$(PRESET)/apps/desktop/quorvix ]; then \
	  build/$(PRESET)/apps/desktop/quorvix; \
	else echo "Quorvix is under construction: there is no program to start yet."; fi

bench:
	@$(MAKE) --no-print-directory PRESET=release build
	@build/release/bench/quorvix_bench

format:
	@$(SOURCES) | xargs -r clang-format -i

format-check: deps
	@$(SOURCES) | xargs -r clang-format --dry-run --Werror

include-check:
	@scripts/check-includes
