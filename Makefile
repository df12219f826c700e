# The commands a user runs; CMake does the building.
#
#	make          build the client and the device emulator for this machine
#	make demo     run the client against the emulated device (ARGS="5 7")
#	make check    build everything and run every test
.POSIX:
.PHONY: all host demo check clean

ARGS = 5 7
HOST_BUILD = build/host
HOST_PACKAGES = cmake make g++ pkg-config libseccomp-dev

all: host

host:
	@scripts/ensure-packages.sh $(HOST_PACKAGES)
	@cmake -S . -B $(HOST_BUILD) -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	@cmake --build $(HOST_BUILD) --parallel

demo: host
	@$(HOST_BUILD)/adder_emulator -- $(HOST_BUILD)/user_application $(ARGS)

check: host
	ctest --test-dir $(HOST_BUILD) --output-on-failure --parallel $$(nproc)

clean:
	rm -rf build
