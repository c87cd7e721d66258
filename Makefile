# The README's commands. Everything installs what is missing first, so a fresh Debian 12
# machine needs nothing else.
BUILD      ?= build
JOBS       ?= $(shell nproc)
# The generator is chosen when a build folder is first configured, after install-deps.sh has
# run (so a fresh machine gets Ninja too); a folder configured before keeps the generator it has.
GEN_FOR = $$(if [ ! -f $(1)/CMakeCache.txt ] && command -v ninja >/dev/null 2>&1; then echo "-G Ninja"; fi)

.PHONY: all deps configure build test run bench fuzz check-sanitize fresh-check clean deb deps-arm64 arm64 deb-arm64

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(call GEN_FOR,$(BUILD)) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Every test through CTest, the golden vectors rebuilt with other compilers among them.
test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

# The game in a portrait window; ARGS passes switches on, e.g. make run ARGS="--locale en".
run: build
	@$(BUILD)/app/tilvana $(ARGS)

bench: build
	@set -e; for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

fuzz: deps
	@cmake -S . -B $(BUILD)-fuzz $(call GEN_FOR,$(BUILD)-fuzz) -DTILVANA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
	  -DTILVANA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS)
	@set -e; for f in $(BUILD)-fuzz/tests/fuzz/*_fuzz; do name=$$(basename $$f); echo "== $$name"; \
	  mkdir -p $(BUILD)-fuzz/corpus/$$name; \
	  $$f -max_total_time=$${FUZZ_SECONDS:-300} -rss_limit_mb=2048 -artifact_prefix=$(BUILD)-fuzz/ \
	    $(BUILD)-fuzz/corpus/$$name tests/fuzz/corpus/$$name || exit 1; done

# The tilvana and tilvana-server packages in $(BUILD)-deb/: a release build with Debian's
# hardening flags, packed by CPack, then checked by lintian.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all
deb: deps
	@umask 022; $(DEB_FLAGS) CXXFLAGS="$$($(DEB_FLAGS) dpkg-buildflags --get CXXFLAGS) $$($(DEB_FLAGS) dpkg-buildflags --get CPPFLAGS)" \
	  LDFLAGS="$$($(DEB_FLAGS) dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(BUILD)-deb $(call GEN_FOR,$(BUILD)-deb) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DTILVANA_BUILD_TESTS=OFF -DTILVANA_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)-deb -j $(JOBS)
	@cd $(BUILD)-deb && rm -f *.deb && umask 022 && cpack -G DEB
	@lintian --fail-on error,warning $(BUILD)-deb/*.deb

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of its own;
# a report fails the test that made it. Leak checks stay on; tests/sanitize.supp names the leaks
# of the system's libraries that are not ours to fix.
check-sanitize: deps
	@cmake -S . -B $(BUILD)-sanitize $(call GEN_FOR,$(BUILD)-sanitize) -DTILVANA_SANITIZE=ON \
	  -DTILVANA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD)-sanitize -j $(JOBS)
	@cd $(BUILD)-sanitize && \
	  ASAN_OPTIONS=abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:fast_unwind_on_malloc=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitize.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 1800

# The arm64 cross build in $(BUILD)-arm64/ and its tests under qemu-user (not part of `make test`:
# it takes a while). scripts/install-deps-arm64.sh installs the cross compilers and qemu-user
# and unpacks Debian's :arm64 packages into build-arm64-sysroot/, saying what it does.
ARM64_SYSROOT = $(CURDIR)/build-arm64-sysroot
ARM64_ENV = QEMU_LD_PREFIX=$(ARM64_SYSROOT) QT_PLUGIN_PATH=$(ARM64_SYSROOT)/usr/lib/aarch64-linux-gnu/qt6/plugins \
  TILVANA_TEST_EMULATOR="qemu-aarch64 -E LD_PRELOAD=$(CURDIR)/$(BUILD)-arm64/tests/libqemu_fork_shim.so"
deps-arm64: deps
	@bash scripts/install-deps-arm64.sh

arm64: deps-arm64
	@cmake -S . -B $(BUILD)-arm64 $(call GEN_FOR,$(BUILD)-arm64) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILVANA_BUILD_BENCH=OFF >/dev/null
	@$(ARM64_ENV) cmake --build $(BUILD)-arm64 -j $(JOBS)
	@cd $(BUILD)-arm64 && $(ARM64_ENV) ctest --output-on-failure -j $(JOBS) --timeout 1800

# The arm64 packages in $(BUILD)-deb-arm64/, built as `make deb` builds its own (which it builds
# too, to compare with): then checked against the amd64 ones (the same files, the same
# dependencies), for their architecture, and by lintian; the packed game plays under qemu-user
# as the amd64 one does.
deb-arm64: deb deps-arm64
	@umask 022; CXXFLAGS="$$($(DEB_FLAGS) DEB_HOST_ARCH=arm64 dpkg-buildflags --get CXXFLAGS) $$($(DEB_FLAGS) DEB_HOST_ARCH=arm64 dpkg-buildflags --get CPPFLAGS)" \
	  LDFLAGS="$$($(DEB_FLAGS) DEB_HOST_ARCH=arm64 dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(BUILD)-deb-arm64 $(call GEN_FOR,$(BUILD)-deb-arm64) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DTILVANA_BUILD_TESTS=OFF -DTILVANA_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)-deb-arm64 -j $(JOBS)
	@cd $(BUILD)-deb-arm64 && rm -f *.deb && umask 022 && cpack -G DEB
	@sh tests/packaging/check.sh arm64 $(BUILD)-deb-arm64 $(BUILD)-deb $(ARM64_SYSROOT)

# The maintainer's check that the README's commands work on a fresh Debian 12 root (debootstrap;
# downloads the packages, takes a while). STEPS picks the commands, e.g. STEPS="run test".
fresh-check:
	@bash scripts/fresh-check.sh $(STEPS)

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz $(BUILD)-sanitize $(BUILD)-deb $(BUILD)-arm64 $(BUILD)-deb-arm64
