# The commands a user runs; CMake and the scripts do the building.
#
#	make          build the client and the device emulator for this machine
#	make demo     run the client against the emulated device (ARGS="5 7")
#	make check    build everything and run every test
#	make arm      build the static ARMv5T executable
#	make board    run the ARMv5T executable on an emulated board
#	              (BOARD=arm926, armv7 or arm64; ARGS="5 7")
#	make bench    executable sizes and instruction counts
.POSIX:
.PHONY: all host arm board-image board-images demo board check bench clean

ARGS = 5 7
BOARD = arm926
HOST_BUILD = build/host
ARM_BUILD = build/armv5t
SYSROOT = build/sysroot-armv5t
BOARD_DIR = build/board

HOST_PACKAGES = cmake make g++ pkg-config libseccomp-dev
ARM_PACKAGES = g++-arm-linux-gnueabi binutils-arm-linux-gnueabi \
	qemu-user-static dpkg-dev patch xz-utils
# What every board's kernel build needs; each board names its own in
# board/boards/NAME.board.
BOARD_PACKAGES = linux-source-6.1 bc bison flex
CHECK_PACKAGES = man-db
BENCH_PACKAGES = valgrind

all: host

host:
	@scripts/ensure-packages.sh $(HOST_PACKAGES)
	@scripts/quietly.sh build/host.log sh -c 'cmake -S . -B $(HOST_BUILD) \
		-DCMAKE_BUILD_TYPE=MinSizeRel && cmake --build $(HOST_BUILD) --parallel'

arm:
	@scripts/ensure-packages.sh $(HOST_PACKAGES) $(ARM_PACKAGES)
	@sysroot/build.sh $(SYSROOT)
	@scripts/quietly.sh build/armv5t.log sh -c 'cmake -S . -B $(ARM_BUILD) \
		-DCMAKE_BUILD_TYPE=MinSizeRel \
		-DCMAKE_TOOLCHAIN_FILE=cmake/armv5t-musl.cmake \
		-DARMV5T_SYSROOT=$(SYSROOT)/root -DBOARD_DIR="$$(pwd)/$(BOARD_DIR)" && \
		cmake --build $(ARM_BUILD) --parallel'

board-image: arm
	@scripts/ensure-packages.sh $(BOARD_PACKAGES)
	@BOARD_DIR=$(BOARD_DIR) board/build.sh $(BOARD)

# Every board, for make check.
board-images: arm
	@scripts/ensure-packages.sh $(BOARD_PACKAGES)
	@BOARD_DIR=$(BOARD_DIR) board/build.sh

demo: host
	@$(HOST_BUILD)/adder_emulator -- $(HOST_BUILD)/user_application $(ARGS)

# ARGS splits as the shell splits it, with no glob expanded.
board: board-image
	@set -f; BOARD_DIR=$(BOARD_DIR) ARM_BUILD=$(ARM_BUILD) \
		board/run-client.sh $(BOARD) $(ARGS)

check: host board-images
	@scripts/ensure-packages.sh $(CHECK_PACKAGES)
	ctest --test-dir $(HOST_BUILD) --output-on-failure --parallel $$(nproc)
	ctest --test-dir $(ARM_BUILD) --output-on-failure --parallel $$(nproc)

bench: host arm
	@scripts/ensure-packages.sh $(BENCH_PACKAGES)
	@scripts/bench.sh $(HOST_BUILD) $(ARM_BUILD)

clean:
	rm -rf build
