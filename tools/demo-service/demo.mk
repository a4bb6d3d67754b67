# `make demo`: builds the client, starts the demo service on 127.0.0.1 and the client pointed at it.
# Included from the top-level Makefile (BUILD, JOBS come from there).
#
#   make demo                                    the demo site: links, window.open, print, downloads
#   make demo DEMO_FLAGS=--force-update          a forced update with a slowly served installer
#   make demo DEMO_FLAGS="--force-update --version-after-load"   ... offered only once the page has loaded
#   make demo DEMO_FLAGS="--force-update --fail-installer-once"   ... whose first download breaks off
#   make demo DEMO_PORT=8765                     a fixed port instead of a free one
DEMO_PORT  ?= 0
DEMO_FLAGS ?=

.PHONY: demo
demo: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target kavo
	python3 tools/demo-service/run_demo.py $(BUILD) --port $(DEMO_PORT) $(DEMO_FLAGS)
