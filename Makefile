# make run        installs only what the program needs, builds and starts it
# make test       installs what the tests need too, builds and runs every test (with CI=true:
#                 warnings as errors, sanitizers and the format check)
# make install    builds an optimised program and installs it into your own folders
#                 (PREFIX, by default ~/.local), with its entry in the desktop's menu
# make uninstall  takes it away again (your data stays)
PRESET ?= $(if $(filter true 1,$(CI)),ci,dev)
# A zone far from UTC with daylight-saving time, for the suite's second run.
FAR_ZONE ?= Pacific/Chatham
SOURCES = git ls-files '*.cpp' '*.h'

.PHONY: deps configure build program install uninstall bridge page page-test page-bench test test-far-zone run bench format \
        format-check include-check answers

# What scripts/install-deps installs: what building and running the program takes, and for the
# targets that build or run the tests, the benchmarks or their helpers, what those need besides
# (a target's choice holds for everything it depends on).
DEPS_FOR = program
build bridge answers page-test page-bench test bench format-check: DEPS_FOR = tests

deps:
	@scripts/install-deps $(DEPS_FOR)

configure: deps
	@cmake --preset $(PRESET) >/dev/null

# The page first: the program embeds what the page's build left in ui/dist.
build: page configure
	@cmake --build --preset $(PRESET)

# Only what the program needs: the page and the program itself, none of the tests.
program: page configure
	@cmake --build --preset $(PRESET) --target quorvix

# The page: type check and build into ui/dist, only when its files changed; its tests run
# under Vitest, in jsdom and in headless Chromium, partly against the HTTP bridge over a real
# engine (screenshots of the kit gallery and the page go to build/ui-screens/).
page: deps
	@scripts/build-page

# The page's HTTP bridge, for its browser tests and for running the page in a browser.
BRIDGE = $(CURDIR)/build/$(PRESET)/apps/bridge/quorvix-bridge
bridge: configure
	@cmake --build --preset $(PRESET) --target quorvix-bridge

# The engine's answers to every request of the page, written afresh into ui/recorded: the
# page's type check and tests read them, and a test fails while they differ from what the
# engine answers.
answers: configure
	@cmake --build --preset $(PRESET) --target quorvix-answers
	@build/$(PRESET)/apps/bridge/quorvix-answers --out ui/recorded

page-test: page bridge
	@cd ui && QUORVIX_BRIDGE=$(BRIDGE) npm test --silent

page-bench: page bridge
	@cd ui && QUORVIX_BRIDGE=$(BRIDGE) npm run --silent bench

test: $(if $(filter ci,$(PRESET)),format-check include-check) build page-test
	@ctest --preset $(PRESET)

# The built suite again in another time zone: no test may depend on the machine's zone.
test-far-zone:
	@TZ=$(FAR_ZONE) ctest --preset $(PRESET)

run: program
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "Quorvix needs a desktop to show its window on: no display was found."; exit 1; fi
	@build/$(PRESET)/apps/desktop/quorvix

PREFIX ?= $(HOME)/.local
install:
	@$(MAKE) --no-print-directory PRESET=release program
	@scripts/install --prefix "$(PREFIX)" build/release/apps/desktop/quorvix

uninstall:
	@scripts/install --prefix "$(PREFIX)" --uninstall

bench:
	@$(MAKE) --no-print-directory PRESET=release build
	@build/release/bench/quorvix_bench
	@$(MAKE) --no-print-directory PRESET=release page-bench

format:
	@$(SOURCES) | xargs -r clang-format -i

format-check: deps
	@$(SOURCES) | xargs -r clang-format --dry-run --Werror

include-check:
	@scripts/check-includes
