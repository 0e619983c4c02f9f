# Thin entry points; the work is done by CMake, npm and the scripts in scripts/.
BUILD ?= build
JOBS ?= 2

.PHONY: all deps build server ui run test sanitize fuzz bench fmt lint clean

all: build

deps:
	scripts/install-deps

build: deps server ui

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

server: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

ui:
	cd ui && npm run build

run: build
	scripts/run

test: build
	scripts/test

sanitize: deps
	scripts/sanitize

.PHONY: sanitize-thread
sanitize-thread: deps
	scripts/sanitize thread

# Each fuzz target for FUZZ_SECONDS (default 60).
fuzz: deps
	scripts/fuzz

bench: deps server
	bench/run

fmt:
	find server -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i
	cd ui && npm run fmt

lint:
	cd ui && npm run lint

clean:
	rm -rf $(BUILD) build-asan ui/dist
