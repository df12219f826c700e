# The commands a user runs; CMake does the building.
#
#	make          build the client and the device emulator for this machine
#	make demo     run the client against the emulated device (ARGS="5 7")
#	make check    build everything and run every test
#	make arm      build the static ARMv5T executable
.POSIX:
.PHONY: all host arm demo check clean

ARGS = 5 7
HOST_BUILD = build/host
ARM_BUILD = build/armv5t
SYSROOT = build/sysroot-armv5t
HOST_PACKAGES = cmake make g++ pkg-config libseccomp-dev
ARM_PACKAGES = g++-arm-linux-gnueabi binutils-arm-linux-gnueabi \
	qemu-user-static dpkg-dev patch xz-utils
CHECK_PACKAGES = man-db

all: host

host:
	@scripts/ensure-packages.sh $(HOST_PACKAGES)
	@cmake -S . -B $(HOST_BUILD) -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	@cmake --build $(HOST_BUILD) --parallel

arm:
	@scripts/ensure-packages.sh $(HOST_PACKAGES) $(ARM_PACKAGES)
	@sysroot/build.sh $(SYSROOT)
	@cmake -S . -B $(ARM_BUILD) -DCMAKE_BUILD_TYPE=MinSizeRel \
		-DCMAKE_TOOLCHAIN_FILE=cmake/armv5t-musl.cmake \
		-DARMV5T_SYSROOT=$(SYSROOT)/root >/dev/null
	@cmake --build $(ARM_BUILD) --parallel

demo: host
	@$(HOST_BUILD)/adder_emulator -- $(HOST_BUILD)/user_application $(ARGS)

check: host arm
	@scripts/ensure-packages.sh $(CHECK_PACKAGES)
	ctest --test-dir $(HOST_BUILD) --output-on-failure --parallel $$(nproc)
	ctest --test-dir $(ARM_BUILD) --output-on-failure --parallel $$(nproc)

clean:
	rm -rf build
