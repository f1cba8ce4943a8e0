# The two commands a user needs: `make run` and `make test`.
BUILD   ?= build
RELEASE ?= build-release
CMAKE_FLAGS ?=

.PHONY: run test bench build deps clean

run:
	@scripts/install-deps build
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DDINGS_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(RELEASE)
	@scripts/check-display
	./$(RELEASE)/dings

build:
	@scripts/install-deps test
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j2
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDINGS_SANITIZE=ON
	cmake --build build-asan
	ctest --test-dir build-asan --output-on-failure -j2

bench:
	@scripts/install-deps bench
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDINGS_TESTS=OFF -DDINGS_BENCH=ON
	cmake --build build-bench
	./build-bench/bench/dings_bench

deps:
	scripts/install-deps all

clean:
	rm -rf $(BUILD) $(RELEASE) build-bench build-asan
