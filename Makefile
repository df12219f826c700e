# SPDX-License-Identifier: MIT
# The commands a user runs; CMake and the scripts do the building.
#
#	make          build the client and the device emulator for this machine
#	              (make host)
#	make demo     run the client against the emulated device (ARGS="5 7")
#	make check    build everything and run every test but the slow ones
#	make check-slow  the slow tests, after make check: the checker boards
#	              (arm64-debug, arm64-kcsan; the emulator on arm64-kcsan),
#	              the compiled armv7 board,
#	              make target-check in the states of a user's board, the
#	              package built offline
#	make check-system  make target-check on a stock Debian system board
#	              in the states of a user's board (half an hour)
#	make check-system-quick  the same states in four runs
#	make soak BOARD=arm64-debug SECONDS=600
#	              the driver's fuzzer on a checker board for that long
#	              (MODES="race reload": those modes alone)
#	make arm      build the static ARMv5T executable
#	make aarch64  build the emulator and the test programs for the arm64 board
#	make board    run the ARMv5T executable on an emulated board
#	              (BOARD=arm926, armv7, arm64, debian-armv7, debian-arm64,
#	              debian-armv6, or the checker boards arm64-debug and
#	              arm64-kcsan; ARGS="5 7")
#	make boards   build the kernel and driver of every board make check
#	              plays
#	make lava-jobs  the boards as LAVA jobs, and a lab board's job, in
#	              build/lava/ (BOARDS=, LAVA_URL=, LAB_BOOT=, DRIVER=ours;
#	              board/lava/README.md)
#	make lava-lab  a LAVA server, worker and devices here that play them
#	              all, then stop (as root; installs lava-server)
#	make target-check TARGET=ssh:USER@HOST[:PORT] | serial:DEVICE[@BAUD] |
#	              serial:socket://HOST:PORT
#	              the case batch on your own board (DRIVER=ours, CLIENT=,
#	              PROBE=, OTHER_USER=, ASK_PASSWORD=1; README)
#	make bench    executable sizes and instruction counts; what the
#	              emulator costs commands
#	make deb      the Debian package of the ARMv5T executable, and its source
#	              package (build/deb/)
#	make deb-armel  the package installed, upgraded and purged on Debian armel
#	make dist     the release tarball of the committed tree (build/)
#	make reproducible  two release builds and packages from the tarball, compared
#	make clean    remove build/
.POSIX:
.PHONY: all host arm aarch64 boards demo board check check-slow check-system \
	check-system-quick soak \
	check-packages target-check lava-jobs lava-templates lava-lab bench deb \
	deb-armel dist reproducible clean

ARGS = 5 7
BOARD = arm926
SECONDS = 600
MODES =
HOST_BUILD = build/host
ARM_BUILD = build/armv5t
AARCH64_BUILD = build/aarch64
SYSROOT = build/sysroot-armv5t
BOARD_DIR = build/board
BOARDS =
LAVA_TEMPLATES = build/lava-server/root/usr/share/lava-server/device-types

HOST_PACKAGES = cmake make g++ pkg-config libseccomp-dev
ARM_PACKAGES = g++-arm-linux-gnueabi binutils-arm-linux-gnueabi \
	qemu-user-static dpkg-dev patch xz-utils gcc-12-source
# What every board's kernel build needs; each board names its own in
# board/boards/NAME.board.
BOARD_PACKAGES = linux-source-6.1 bc bison flex
# The i686 compiler builds the 32-bit x86 programs the emulator is tested
# with; shellcheck and perl (for the kernel's checkpatch.pl) are lint gates;
# cpio reads back the boards' initramfs packer; Python opens the device as
# its users would; ssh, socat and fdtput are for make target-check's tests
# (the board that stays up, the stand-ins for a board's console);
# lava-dispatcher's lava-run checks and runs the boards' LAVA jobs, and
# with U-Boot's mkimage a lab board's.
CHECK_PACKAGES = man-db g++-i686-linux-gnu shellcheck perl cpio python3 \
	openssh-client socat device-tree-compiler lava-dispatcher u-boot-tools
# The LAVA jobs render their device with Jinja, as lava-server does.
LAVA_PACKAGES = python3-jinja2
# The emulator and the test programs for the arm64 board; the ARM compiler
# reads the 32-bit ARM programs' stat layouts.
AARCH64_PACKAGES = g++-aarch64-linux-gnu g++-arm-linux-gnueabi
BENCH_PACKAGES = valgrind python3
DEB_PACKAGES = debhelper lintian gcc-12-source mmdebstrap
DEB_ARMEL_PACKAGES = mmdebstrap piuparts qemu-user-static dpkg-dev

# Warnings are errors in a developer's build; WERROR=OFF for a distribution.
WERROR = ON

all: host

# On an arm64 machine the emulator also serves 32-bit ARM programs, whose
# stat layouts a 32-bit ARM compiler reads from the kernel's headers.
host:
	@scripts/ensure-packages.sh $(HOST_PACKAGES) \
		$$([ "$$(uname -m)" != aarch64 ] || echo gcc-arm-linux-gnueabi)
	@scripts/quietly.sh build/host.log sh -c 'cmake -S . -B $(HOST_BUILD) \
		-DCMAKE_BUILD_TYPE=MinSizeRel -DADDER_WERROR=$(WERROR) && \
		cmake --build $(HOST_BUILD) --parallel'

arm:
	@scripts/ensure-packages.sh $(HOST_PACKAGES) $(ARM_PACKAGES)
	@sysroot/build-sysroot.sh $(SYSROOT)
	@scripts/quietly.sh build/armv5t.log sh -c 'cmake -S . -B $(ARM_BUILD) \
		-DCMAKE_BUILD_TYPE=MinSizeRel -DADDER_WERROR=$(WERROR) \
		-DCMAKE_TOOLCHAIN_FILE=cmake/armv5t-musl.cmake \
		-DARMV5T_SYSROOT=$(SYSROOT)/root -DBOARD_DIR="$$(pwd)/$(BOARD_DIR)" && \
		cmake --build $(ARM_BUILD) --parallel'
	@echo "ARMv5T executable: $(ARM_BUILD)/user_application"

# The emulator and the test programs, statically linked for aarch64, with
# libseccomp from Debian's arm64 packages: test infrastructure for the
# arm64 board, which runs the emulator too.
aarch64:
	@scripts/ensure-packages.sh $(HOST_PACKAGES) $(AARCH64_PACKAGES)
	@scripts/debian-unpack.sh arm64 build/packages-arm64 libseccomp-dev libseccomp2
	@scripts/quietly.sh build/aarch64.log sh -c 'cmake -S . -B $(AARCH64_BUILD) \
		-DCMAKE_BUILD_TYPE=MinSizeRel -DADDER_WERROR=$(WERROR) \
		-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
		-DAARCH64_PACKAGES=build/packages-arm64/root -DADDER_EMULATOR=ON && \
		cmake --build $(AARCH64_BUILD) --parallel'

# Every board make check plays, and the aarch64 programs the arm64 board
# plays with.
boards: arm aarch64
	@scripts/ensure-packages.sh $(BOARD_PACKAGES)
	@BOARD_DIR=$(BOARD_DIR) board/build.sh

# ARGS is read as a shell reads a command line, with no glob expanded, in
# demo and board alike.  Refused before anything is built: a value with a
# newline (make would cut the recipe's command line there), an ARGS that
# is not words (a quote left open, a ;), a BOARD with a character the
# shell acts on, or that names no board or several.  exec: a SIGTERM that
# make passes on reaches the run itself.  An arm64 machine runs the shipped ARMv5T executable
# natively: there the demo runs that one under the emulator, with no QEMU.
demo:
	@scripts/one-line.sh --words ARGS
	@$(MAKE) --no-print-directory host
	@set -f; if [ "$$(uname -m)" = aarch64 ]; then \
		$(MAKE) --no-print-directory arm && \
		echo "This arm64 machine runs the ARMv5T executable natively:" && \
		exec $(HOST_BUILD)/adder_emulator -- $(ARM_BUILD)/user_application $(ARGS); \
	else \
		exec $(HOST_BUILD)/adder_emulator -- $(HOST_BUILD)/user_application $(ARGS); \
	fi

board:
	@scripts/one-line.sh BOARD --words ARGS
	@set -f; board/data.sh board $(BOARD) >/dev/null
	@$(MAKE) --no-print-directory arm
	@scripts/ensure-packages.sh $(BOARD_PACKAGES)
	@BOARD_DIR=$(BOARD_DIR) board/build.sh $(BOARD)
	@set -f; BOARD_DIR=$(BOARD_DIR) ARM_BUILD=$(ARM_BUILD) \
		exec board/run-client.sh $(BOARD) $(ARGS)

# make check and make check-slow run CTest once over both build trees
# (TEST_TREES names them), so that a test that keeps one core busy for
# minutes, such as the served board's batches, does not leave the other
# core idle while the second tree waits its turn.
TEST_TREES = build/tests
NAME_TEST_TREES = mkdir -p $(TEST_TREES) && \
	printf 'subdirs("%s")\n' "$$(realpath $(HOST_BUILD))" "$$(realpath $(ARM_BUILD))" \
		>$(TEST_TREES)/CTestTestfile.cmake

# The test packages first, so that the host build finds them.  The tests
# labelled slow are left to check-slow, those labelled system to
# check-system; those labelled manual (a board no target builds) to
# whoever builds that board.
check: check-packages host boards deb lava-templates
	@$(NAME_TEST_TREES)
	ctest --test-dir $(TEST_TREES) --output-on-failure --parallel $$(nproc) -LE '^(slow|system|manual)$$'

# The slow tests, on the same build trees as check's: what only they need
# (the boards labelled slow) is built here.
check-slow: check-packages host arm aarch64 deb
	@scripts/ensure-packages.sh $(BOARD_PACKAGES)
	@BOARD_DIR=$(BOARD_DIR) board/build.sh $$(board/data.sh labelled slow)
	@$(NAME_TEST_TREES)
	ctest --test-dir $(TEST_TREES) --output-on-failure --parallel $$(nproc) -L slow

# make target-check on the stock Debian system board in the states of a
# user's board, its root built first: check-system its eight runs (CTest
# label system), half an hour on 2 cores; check-system-quick the same
# states in four (label system-quick), a third of the time.
SYSTEM_BOARD = scripts/ensure-packages.sh $(BOARD_PACKAGES) && \
	BOARD_DIR=$(BOARD_DIR) board/build.sh $$(board/data.sh systems)
check-system: check-packages host arm
	@$(SYSTEM_BOARD)
	ctest --test-dir $(HOST_BUILD) --output-on-failure -L '^system$$' -LE '^system-quick$$'

check-system-quick: check-packages host arm
	@$(SYSTEM_BOARD)
	ctest --test-dir $(HOST_BUILD) --output-on-failure -L '^system-quick$$'

# The fuzzer's job on a checker board, its modes sharing SECONDS; the
# three checked before anything is built.
soak:
	@scripts/one-line.sh BOARD SECONDS MODES
	@set -f; board/data.sh board $(BOARD) >/dev/null
	@set -f; board/soak.sh --check $(BOARD) $(SECONDS) $(MODES)
	@$(MAKE) --no-print-directory arm aarch64
	@scripts/ensure-packages.sh $(BOARD_PACKAGES)
	@BOARD_DIR=$(BOARD_DIR) board/build.sh $(BOARD)
	@set -f; BOARD_DIR=$(BOARD_DIR) ARM_BUILD=$(ARM_BUILD) AARCH64_BUILD=$(AARCH64_BUILD) \
		exec board/soak.sh $(BOARD) $(SECONDS) $(MODES)

# lava-server's device types, from its package, unpacked (installing it
# would bring a database and a web server): the jobs' device and the
# checks of a lab's job against a real board's type.
lava-templates:
	@scripts/ensure-packages.sh $(LAVA_PACKAGES)
	@scripts/debian-unpack.sh "$$(dpkg --print-architecture)" build/lava-server lava-server

# BOARDS is checked before anything is built.
lava-jobs:
	@scripts/one-line.sh BOARDS
	@set -f; for board in $(BOARDS); do board/data.sh board "$$board" >/dev/null || exit 1; done
	@$(MAKE) --no-print-directory boards deb lava-templates
	@set -f; BOARD_DIR=$(BOARD_DIR) LAVA_TEMPLATES="$$(pwd)/$(LAVA_TEMPLATES)" \
		board/lava/make-jobs.sh build/lava $(BOARDS)

# System services for the time of the run: not part of make check.
lava-lab: lava-jobs
	@board/lava/lab.sh build/lava build/lava-lab

check-packages:
	@scripts/ensure-packages.sh $(CHECK_PACKAGES)

# The variables reach target/target-check.sh through the environment; it
# checks TARGET before it builds what it needs (make host arm).
target-check:
	@[ -n "$(TARGET)" ] || { echo "make target-check: TARGET=ssh:USER@HOST[:PORT] or serial:DEVICE[@BAUD] or serial:socket://HOST:PORT" >&2; exit 2; }
	@target/target-check.sh '$(TARGET)'

bench: host arm deb
	@scripts/ensure-packages.sh $(BENCH_PACKAGES)
	@scripts/bench.sh $(HOST_BUILD) $(ARM_BUILD) build/deb
	@echo
	@scripts/bench-emulator.sh $(HOST_BUILD)

deb: arm
	@scripts/ensure-packages.sh $(DEB_PACKAGES)
	@scripts/build-deb.sh build/deb $(SYSROOT)

# Minutes under qemu-user: a target of its own, not part of make check.
deb-armel: deb
	@scripts/ensure-packages.sh $(DEB_ARMEL_PACKAGES)
	@echo "Trying the package on a Debian armel system (a few minutes)"
	@SOURCE_DIR="$$(pwd)" ROOTS_DIR="$$(pwd)/build/roots" \
		DEB_DIR="$$(pwd)/build/deb" ARMV5T_SYSROOT="$$(pwd)/$(SYSROOT)/root" \
		sh tests/run_cases.sh tests/platforms/debian_armel.sh \
		tests/cases/release_deb_armel.sh

dist:
	@scripts/dist.sh build

reproducible: dist
	@scripts/ensure-packages.sh $(HOST_PACKAGES) $(ARM_PACKAGES) $(DEB_PACKAGES)
	@scripts/reproducible.sh build/reproducible \
		build/adder-$$(scripts/version.sh).tar.gz

clean:
	rm -rf build
