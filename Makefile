# The two commands a user needs: `make run` and `make test`.
BUILD        ?= build
RELEASE      ?= build-release
FUZZ_SECONDS ?= 60
BENCH_ARGS   ?=

.PHONY: run test test-plain test-asan test-fuzz test-package test-windows windows package bench build deps clean

run:
	@scripts/install-deps build
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(RELEASE)
	@scripts/check-display
	./$(RELEASE)/dings

# Every suite: the plain build, the sanitizer build, a bounded fuzzing run,
# the Debian package, checked and driven end to end, then the Windows
# program under wine.
test: test-plain test-asan test-fuzz test-package test-windows

build:
	@scripts/install-deps test
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)

# A failing stage ends with one line per failed suite saying why.
test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j2 || { scripts/why-failed $(BUILD); exit 1; }

test-asan:
	@scripts/install-deps test
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDINGS_SANITIZE=ON
	cmake --build build-asan
	ctest --test-dir build-asan --output-on-failure -j2 || { scripts/why-failed build-asan; exit 1; }

test-fuzz:
	@scripts/install-deps test
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DDINGS_FUZZ=ON -DDINGS_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build build-fuzz
	ctest --test-dir build-fuzz --output-on-failure || { scripts/why-failed build-fuzz; exit 1; }

# The Windows program, cross-built: build-windows/dings.exe, the zip
# build-windows/dings-<version>-win64.zip and the installer beside it,
# build-windows/dings-<version>-win64.msi.
windows:
	@scripts/install-deps windows
	cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DDINGS_LINUX_BUILD=$(CURDIR)/$(BUILD)
	cmake --build build-windows

# Under wine; the differential test compares with the Linux build's program.
test-windows: windows build
	ctest --test-dir build-windows --output-on-failure -j2 || { scripts/why-failed build-windows; exit 1; }

# The Debian package, built with Debian's own tools: build-package/dings_<version>_<arch>.deb
package:
	@scripts/install-deps package
	scripts/build-package

# lintian, the AppStream validator and the package's contents, then the
# end-to-end suite against the packaged program, unpacked.
test-package: package
	scripts/check-package build-package/dings_*.deb
	scripts/e2e-package build-package/dings_*.deb

# `make bench BENCH_ARGS=--ten-million` adds the 280 MB file. Then the
# Windows program under wine on a million records (ten million with
# --ten-million), cross-built in build-bench/windows; both run even when the
# first misses a target.
bench:
	@scripts/install-deps bench
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DDINGS_BENCH=ON
	cmake --build build-bench
	cmake -S . -B build-bench/windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DDINGS_BENCH=ON \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build build-bench/windows
	status=0; ./build-bench/bench/dings_bench $(BENCH_ARGS) || status=1; \
	  scripts/wine-run build-bench/windows/bench/windows/dings_bench_win32.exe \
	    $(if $(findstring --ten-million,$(BENCH_ARGS)),--records 10000000) || status=1; \
	  exit $$status

deps:
	scripts/install-deps all

clean:
	rm -rf $(BUILD) $(RELEASE) build-bench build-asan build-fuzz build-package build-windows
