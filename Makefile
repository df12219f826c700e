# SPDX-License-Identifier: MIT
# The commands a user runs; CMake and the scripts do the building.  make
# help prints the lines below, up to .POSIX.
#
#	make [host]   the client and the device emulator for this machine
#	              (build/host/); WERROR=OFF: warnings are not errors
#	make demo     the client against the emulated device; ARGS="5 7"
#	make board    the ARMv5T executable on an emulated board, against the
#	              adder driver; BOARD=arm926 (armv7, arm64, debian-armv7,
#	              debian-arm64, debian-armv6, the other releases'
#	              bullseye-armv7, trixie-armv7, trixie-arm64, trixie-armv6,
#	              forky-armv7, forky-arm64, the checker boards arm64-debug
#	              and arm64-kcsan), ARGS="5 7"
#	make target-check  the case batch on your own board, each case's line
#	              as it ends; TARGET=ssh:USER@HOST[:PORT] |
#	              serial:DEVICE[@BAUD] | serial:socket://HOST:PORT, or
#	              TARGET_FILE=FILE of KEY=VALUE lines; DRIVER=ours
#	              ADDER_MODULE=PATH (the stand-in's cases too), OTHER_USER,
#	              BOARD_MAJOR, CLIENT, PROBE, SSH_OPTIONS, ASK_PASSWORD=1,
#	              TARGET_LOGIN, TARGET_PASSWORD, TARGET_TIMEOUT (and the
#	              prompts: README); CASES='PATTERN|...' those cases alone;
#	              REPORT='ktap:FILE junit:FILE text:FILE'; LIST=1 lists
#	              the cases
#	make check    build everything and run every test but the slow ones
#	make check-slow  the slow tests, after make check: the checker boards
#	              (the emulator on arm64-kcsan), the compiled armv7 board,
#	              make target-check in the states of a user's board, the
#	              package built offline
#	make check-system  make target-check on a stock Debian system board in
#	              the states of a user's board (half an hour);
#	              check-system-quick: the same states in four runs
#	make check-release RELEASE=trixie  make demo and make check from a
#	              clean clone on a fresh machine of that Debian release
#	              (forky, bookworm; as root; CPUS=0,1 on those CPUs alone)
#	make soak     the driver's fuzzer on a checker board; BOARD=arm64-debug
#	              or arm64-kcsan, SECONDS=600, MODES="race reload" (those
#	              modes alone)
#	make arm      the static ARMv5T executable (build/armv5t/)
#	make aarch64  the emulator and the test programs for the arm64 board
#	make boards   the kernel and driver of every board make check plays
#	make lava-jobs  the boards as LAVA jobs, and a lab board's job, in
#	              build/lava/; BOARDS="arm926 ...", LAVA_URL, LAB_BOOT,
#	              DRIVER=ours (board/lava/README.md)
#	make lava-lab  a LAVA server, worker and devices here that play them
#	              all, then stop (as root; installs lava-server;
#	              WORKERS=, DEVICES=, COPIES=, LAB_ADDRESS=)
#	make lava-release RELEASE=forky  the LAVA tests under that release's
#	              LAVA, in a root of it (as root)
#	make labgrid-check BOARD=arm926  make target-check's batch on a
#	              served board under labgrid's pytest plugin, in a forky
#	              root (as root; board/labgrid/README.md)
#	make bench    executable sizes and instruction counts; what the
#	              emulator costs commands
#	make sanitize  the emulator's tables with the emulator under
#	              ThreadSanitizer, then ASan+UBSan (build/tsan, build/asan)
#	make deb      the Debian package of the ARMv5T executable and its
#	              source package (build/deb/)
#	make deb-armel  the package installed, upgraded and purged on Debian
#	              armel
#	make dist     the release tarball of the committed tree (build/)
#	make reproducible  two release builds and packages from the tarball,
#	              compared
#	make clean    remove build/
#	make help     this
.POSIX:
.PHONY: all help host arm aarch64 boards demo board check check-slow check-system \
	check-system-quick soak \
	check-packages target-check lava-jobs lava-templates lava-lab lava-release labgrid-check \
	bench sanitize deb \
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
RELEASE =
CPUS =
LAVA_TEMPLATES = build/lava-server/root/usr/share/lava-server/device-types

HOST_PACKAGES = cmake make g++ pkg-config libseccomp-dev
# qemu-user-static is only a name that qemu-user provides from forky on.
# The gcc source is that of the cross compiler's version
# (sysroot/gcc-source.sh names it).
QEMU_USER = qemu-user-static|qemu-user
ARM_PACKAGES = g++-arm-linux-gnueabi binutils-arm-linux-gnueabi \
	'$(QEMU_USER)' dpkg-dev patch xz-utils
GCC_SOURCE = scripts/ensure-packages.sh "$$(sysroot/gcc-source.sh)"
# What every board's kernel build needs; each board names its own in
# board/boards/NAME.board.
BOARD_PACKAGES = linux-source bc bison flex
# The i686 compiler builds the 32-bit x86 programs the emulator is tested
# with; shellcheck and perl (for the kernel's checkpatch.pl) are lint gates;
# cpio reads back the boards' initramfs packer; Python opens the device as
# its users would; ssh, socat and fdtput are for make target-check's tests
# (the board that stays up, the stand-ins for a board's console);
# lava-dispatcher's lava-run checks and runs the boards' LAVA jobs, and
# with U-Boot's mkimage a lab board's; labgrid loads a served board's
# environment file (trixie has neither LAVA nor labgrid: those tests skip
# there); the lab's judge reads the jobs' results with Python's YAML;
# forky's lava-run looks up addresses with ip.
CHECK_PACKAGES = man-db g++-i686-linux-gnu shellcheck perl cpio python3 \
	openssh-client socat device-tree-compiler lava-dispatcher? u-boot-tools \
	python3-labgrid? python3-yaml iproute2
# The LAVA jobs render their device with Jinja, as lava-server does.
LAVA_PACKAGES = python3-jinja2
# The emulator and the test programs for the arm64 board; the ARM compiler
# reads the 32-bit ARM programs' stat layouts.
AARCH64_PACKAGES = g++-aarch64-linux-gnu g++-arm-linux-gnueabi
BENCH_PACKAGES = valgrind python3
DEB_PACKAGES = build-essential debhelper lintian mmdebstrap
DEB_ARMEL_PACKAGES = mmdebstrap piuparts '$(QEMU_USER)' dpkg-dev

# Warnings are errors in a developer's build; WERROR=OFF for a distribution.
WERROR = ON

all: host

help:
	@sed -n '5,/^\.POSIX:/{/^#/s/^#\t\{0,1\}//p;}' Makefile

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
	@$(GCC_SOURCE)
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
# checks of a lab's job against a real board's type.  A release without
# it (trixie) has none, and the tests that need them skip, saying so.
lava-templates:
	@scripts/ensure-packages.sh $(LAVA_PACKAGES)
	@if scripts/in-release.sh lava-server; then \
		scripts/debian-unpack.sh "$$(dpkg --print-architecture)" build/lava-server lava-server; \
	else echo "make lava-templates: this Debian release has no lava-server: the LAVA tests skip"; fi

# BOARDS is checked before anything is built; boards it names that make
# boards leaves out (a label's) are built too.
lava-jobs:
	@scripts/one-line.sh BOARDS
	@set -f; for board in $(BOARDS); do board/data.sh board "$$board" >/dev/null || exit 1; done
	@$(MAKE) --no-print-directory boards deb lava-templates
	@set -f; [ -z "$(BOARDS)" ] || BOARD_DIR=$(BOARD_DIR) board/build.sh $(BOARDS)
	@set -f; BOARD_DIR=$(BOARD_DIR) LAVA_TEMPLATES="$$(pwd)/$(LAVA_TEMPLATES)" \
		board/lava/make-jobs.sh build/lava $(BOARDS)

# System services for the time of the run: not part of make check.
lava-lab: lava-jobs
	@board/lava/lab.sh build/lava build/lava-lab

# A Debian root of RELEASE (default forky), made and entered as root.
lava-release:
	@scripts/one-line.sh RELEASE
	@case "$${RELEASE:-forky}" in *[!a-z]* | '') \
		echo "make lava-release: RELEASE must name a Debian release (forky)" >&2; exit 2 ;; esac
	@$(MAKE) --no-print-directory boards lava-templates
	@scripts/ensure-packages.sh mmdebstrap
	@BOARD_DIR=$(BOARD_DIR) board/lava/release-lava.sh "$${RELEASE:-forky}"

# The board served as make check serves it, labgrid in a Debian root.
labgrid-check:
	@scripts/one-line.sh BOARD RELEASE
	@set -f; board/data.sh board $(BOARD) >/dev/null
	@$(MAKE) --no-print-directory host arm
	@scripts/ensure-packages.sh mmdebstrap openssh-client device-tree-compiler $(BOARD_PACKAGES)
	@BOARD_DIR=$(BOARD_DIR) board/build.sh $(BOARD)
	@BOARD_DIR=$(BOARD_DIR) board/labgrid/labgrid-check.sh $(BOARD) build/labgrid/$(BOARD)

check-packages:
	@scripts/ensure-packages.sh $(CHECK_PACKAGES)

# The variables reach target/target-check.sh through the environment,
# TARGET too (so that no quote in it reaches a shell); it checks them
# before it builds what it needs (make host arm).  LIST=1 lists the cases.
target-check:
	@if [ "$${LIST:-}" = 1 ]; then exec target/target-check.sh --list; fi; \
		exec target/target-check.sh

bench: host arm deb
	@scripts/ensure-packages.sh $(BENCH_PACKAGES)
	@scripts/bench.sh $(HOST_BUILD) $(ARM_BUILD) build/deb
	@echo
	@scripts/bench-emulator.sh $(HOST_BUILD)

# Not part of make check: two more builds, and the tables slower under
# the sanitizers.
sanitize: check-packages
	@scripts/sanitize-emulator.sh build

deb: arm
	@scripts/ensure-packages.sh $(DEB_PACKAGES)
	@$(GCC_SOURCE)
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
	@$(GCC_SOURCE)
	@scripts/reproducible.sh build/reproducible \
		build/adder-$$(scripts/version.sh).tar.gz

clean:
	rm -rf build

# make demo and make check from a clean clone of the committed tree, on a
# fresh machine of another Debian release (RELEASE=trixie, forky, bookworm;
# CPUS=0,1 on those CPUs alone), as root: scripts/check-release.sh.
.PHONY: check-release
check-release:
	@scripts/one-line.sh RELEASE CPUS
	@[ -n "$(RELEASE)" ] || { echo "make check-release: RELEASE=trixie, forky or another Debian code name" >&2; exit 2; }
	@scripts/ensure-packages.sh mmdebstrap git util-linux
	@scripts/check-release.sh '$(RELEASE)' 'build/release-$(RELEASE)' $(CPUS)
