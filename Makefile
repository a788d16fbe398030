# The two commands a newcomer needs: `make test` and `make run`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
WINDOWS_BUILD ?= build-windows
PACKAGE_BUILD ?= build-package
FUZZ_TARGETS ?= open decompress roundtrip smallest edit paths journal dds tga
SECONDS ?= 60
# Extra configure options for every build, e.g. CI's
# CMAKE_FLAGS=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON.
CMAKE_FLAGS ?=

.PHONY: all deps build build-asan test test-plain test-asan bench bench-scale bench-deps fuzz fuzz-deps crash-test crash-deps screenshots windows windows-deps qt-windows pcre2-windows test-windows package package-deps package-windows run format clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DARKVUE_SANITIZE=ON $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Every test, plain and under AddressSanitizer and UndefinedBehaviorSanitizer.
test: test-plain test-asan

# The codec benchmark (Release, its own folder and packages): one table of
# ratios and speeds. `make bench ARGS="file1 file2"` measures those files too.
bench-deps:
	@bash scripts/install-deps.sh bench

$(BENCH_BUILD)/build.ninja: | bench-deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DARKVUE_BUILD_BENCH=ON -DARKVUE_BUILD_TESTS=OFF

bench: bench-deps $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bench/codec_bench $(ARGS)

# Archives of 1,000 to 100,000 entries (about 1 GB at most, in the temporary
# folder): every operation's time and peak memory beside cat, cp -r and tar.
bench-scale: bench-deps $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target scale_bench
	$(BENCH_BUILD)/bench/scale_bench $(ARGS)

# Each fuzz target for SECONDS (default 60), one after the other. New inputs
# go to $(FUZZ_BUILD)/corpus, inputs that fail a target to fuzz/crashes/NAME/,
# which `make test` replays (with fuzz/corpus) from then on.
fuzz-deps:
	@bash scripts/install-deps.sh fuzz

$(FUZZ_BUILD)/build.ninja: | fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DARKVUE_BUILD_FUZZ=ON -DARKVUE_BUILD_TESTS=OFF -DARKVUE_BUILD_WINDOW=OFF

fuzz: fuzz-deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t fuzz/crashes/$$t; \
	  echo "== fuzz_$$t for $(SECONDS) s"; \
	  $(FUZZ_BUILD)/fuzz/fuzz_$$t -max_total_time=$(SECONDS) -timeout=10 -rss_limit_mb=4096 \
	    -artifact_prefix=fuzz/crashes/$$t/ $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t || exit 1; \
	done

# Each editing command of arkvue-cli killed at every write, rename, unlink,
# truncation and sync it makes (strace), the archive opened again and checked:
# as before the command or as after it, with nothing left beside it. About
# half a minute; `make crash-test CRASH_ENTRIES=3000 CRASH_COMMANDS="add delete"`
# for a larger archive or fewer commands.
crash-deps:
	@bash scripts/install-deps.sh crash

crash-test: build crash-deps
	ARKVUE_CLI=$(BUILD)/cli/arkvue-cli bash scripts/crash_test.sh

# The window under Xvfb and openbox at 1366x768, 1920x1080 and 2560x1440,
# a right-click menu open: screenshots in $(BUILD)/screenshots.
screenshots: build
	@bash scripts/install-deps.sh screenshots
	bash scripts/window_screenshots.sh $(BUILD)/ui/arkvue $(BUILD)/cli/arkvue-cli $(BUILD)/screenshots

# Both programs for 64-bit Windows, cross-compiled with MinGW-w64 in
# $(WINDOWS_BUILD): arkvue-cli.exe, one file that needs no DLL beside it, and
# arkvue.exe with Qt's DLLs and plugins and MinGW's runtime beside it in
# $(WINDOWS_BUILD)/ui. Qt comes from Debian's qtbase source, built once into
# ~/.cache/arkvue (about 40 minutes on two cores; scripts/build-qt-windows.sh),
# and so does PCRE2, linked in statically (under a minute;
# scripts/build-pcre2-windows.sh).
windows-deps:
	@bash scripts/install-deps.sh windows

QT_WINDOWS_PREFIX = $(WINDOWS_BUILD)/qt-prefix
qt-windows: windows-deps
	@mkdir -p $(WINDOWS_BUILD)
	JOBS=$(JOBS) bash scripts/build-qt-windows.sh $(QT_WINDOWS_PREFIX)

PCRE2_WINDOWS_PREFIX = $(WINDOWS_BUILD)/pcre2-prefix
pcre2-windows: windows-deps
	@mkdir -p $(WINDOWS_BUILD)
	JOBS=$(JOBS) bash scripts/build-pcre2-windows.sh $(PCRE2_WINDOWS_PREFIX)

$(WINDOWS_BUILD)/build.ninja: | qt-windows pcre2-windows
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$$(cat $(QT_WINDOWS_PREFIX))/lib/cmake/Qt6/qt.toolchain.cmake \
	  -DQT_CHAINLOAD_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DCMAKE_INSTALL_BINDIR=. \
	  -DARKVUE_PCRE2_WINDOWS=$$(cat $(PCRE2_WINDOWS_PREFIX)) \
	  -DARKVUE_GTEST_SOURCE=/usr/src/googletest $(CMAKE_FLAGS)

windows: qt-windows pcre2-windows $(WINDOWS_BUILD)/build.ninja
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target arkvue-cli arkvue
	@echo "Built $(WINDOWS_BUILD)/cli/arkvue-cli.exe and $(WINDOWS_BUILD)/ui/arkvue.exe"

# The engine's, the command-line tool's and the window's tests built the same
# way and run under Wine, in a prefix of their own in $(WINDOWS_BUILD)/wine,
# no display (the window's on Qt's offscreen platform).
WINE_ENV = WINEPREFIX=$(CURDIR)/$(WINDOWS_BUILD)/wine WINEDEBUG=-all DISPLAY=
test-windows: qt-windows pcre2-windows $(WINDOWS_BUILD)/build.ninja
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	@[ -f $(WINDOWS_BUILD)/wine/system.reg ] || $(WINE_ENV) /usr/lib/wine/wine64 wineboot --init
	$(WINE_ENV) /usr/lib/wine/wineserver -w
	@# One server for the whole run (a test starting just as an idle server
	@# exits would lose its connection), its services started here: started
	@# by a test, they would hold its output open and ctest would wait.
	$(WINE_ENV) /usr/lib/wine/wineserver -p
	$(WINE_ENV) /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
	@# Now and then Wine fails to start a test's process (no output, an exit
	@# within milliseconds); a failed test runs once more, so only a failure
	@# that repeats fails the run.
	$(WINE_ENV) ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS) \
	  --repeat until-pass:2 --timeout 600; \
	  status=$$?; $(WINE_ENV) /usr/lib/wine/wineserver -k; exit $$status

# A .deb of the programs and their desktop files (Release, installed below
# /usr, dependencies from dpkg-shlibdeps), checked by scripts/check_package.sh;
# beside it the Windows zip and installer when `make windows` has built the
# programs.
package-deps:
	@bash scripts/install-deps.sh package

$(PACKAGE_BUILD)/build.ninja: | package-deps
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DARKVUE_BUILD_TESTS=OFF $(CMAKE_FLAGS)

package: package-deps $(PACKAGE_BUILD)/build.ninja
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	rm -f $(PACKAGE_BUILD)/arkvue_*.deb  # the checks below take the one just made
	cd $(PACKAGE_BUILD) && cpack -G DEB
	bash scripts/check_package.sh $(PACKAGE_BUILD)/arkvue_*.deb
	@if [ -f $(WINDOWS_BUILD)/ui/arkvue.exe ]; then $(MAKE) --no-print-directory package-windows; fi

# arkvue-windows-x64.zip and arkvue-setup-x64.exe (NSIS) in $(PACKAGE_BUILD).
package-windows: package-deps windows
	bash scripts/package-windows.sh $(WINDOWS_BUILD) $(PACKAGE_BUILD)

# The window on ARCHIVE, or on the sample archive the build writes.
ARCHIVE ?= $(BUILD)/ui/sample.big
run: build
	$(BUILD)/ui/arkvue "$(ARCHIVE)"

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) $(PACKAGE_BUILD)
