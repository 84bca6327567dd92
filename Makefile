# make run   — set up, build, and index a repository (REPO, default this checkout)
# make test  — set up, build, and run every C++ and Python test
BUILD_DIR ?= build
REPO ?= $(CURDIR)
PYTHON := $(CURDIR)/.venv/bin/python
CMAKE_FLAGS ?=

.PHONY: setup build run test test-cpp test-python sanitize bench clean

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTRA_WERROR=ON \
	  -DPython_EXECUTABLE=$(PYTHON) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR)

run: build
	@PYTHONPATH=$(CURDIR)/$(BUILD_DIR)/python $(PYTHON) scripts/main_job.py "$(REPO)"

test: build test-cpp test-python

test-cpp:
	@cd $(BUILD_DIR) && ctest --output-on-failure -j2

test-python:
	@PYTHONPATH=$(CURDIR)/$(BUILD_DIR)/python $(PYTHON) -m pytest -q tests/python

# The C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer, then the Python tests that drive
# the module through its frame, the queries, the index requests and hostile input against the
# sanitized module.
SANITIZE_PYTHON_TESTS := test_frame.py test_index_pipeline.py test_index_request.py test_hostile_input.py \
  test_query_search.py test_query_traversal.py test_query_snippet.py test_query_changes.py \
  test_query_projects.py
sanitize: setup
	@cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELTRA_SANITIZE=ON -DVELTRA_WERROR=ON \
	  -DPython_EXECUTABLE=$(PYTHON) >/dev/null
	@cmake --build build-sanitize
	@cd build-sanitize && ctest --output-on-failure -j2
	@bash scripts/sanitize_python.sh build-sanitize $(addprefix tests/python/,$(SANITIZE_PYTHON_TESTS))

bench: setup
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTRA_BUILD_BENCH=ON -DVELTRA_WERROR=ON \
	  -DPython_EXECUTABLE=$(PYTHON) >/dev/null
	@cmake --build build-bench

clean:
	rm -rf $(BUILD_DIR) build-sanitize build-bench build-fuzz
