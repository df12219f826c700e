#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts the adder driver on a served Debian system board as its owner
# would: the sources built on the board against its kernel's headers
# (linux-headers, /lib/modules/RELEASE/build, one job for each CPU), the
# modules put under /lib/modules/RELEASE/updates, and the driver loaded
# with the major left to the kernel (major=0).  No depmod: under
# emulation it costs half a minute, and make target-check loads the
# module by its path.
#
#	board/system-driver.sh BOARD DIR
#
# DIR is what board/serve.sh start left (ssh-target, ssh-options); the
# module's path on the board goes into DIR/adder-module.  The modules the
# board built are kept in BOARD_DIR/BOARD/driver until the driver's
# sources or the root image change, and a later boot installs those (the
# build costs a minute and a half on the board).
set -euo pipefail

if [ $# -ne 2 ]; then
	echo "usage: board/system-driver.sh BOARD DIR" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=board/data.sh
. "$here/data.sh"
# shellcheck source=scripts/cached-build.sh
. "$here/../scripts/cached-build.sh"
board=$1
dir=$2
kept=$board_dir/$board/driver
sources=("$here/driver/adder.c" "$here/driver/simple_adder.c" "$here/driver/Kbuild"
	"$project/include/adder.h")
stamp=$(fingerprint "$here/system-driver.sh" "${sources[@]}" "$(system_image "$board").complete")

fail()
{
	echo "board/system-driver.sh: $*" >&2
	exit 1
}

read -ra options <<<"$(cat "$dir/ssh-options")"
target=$(cat "$dir/ssh-target")
target=${target#ssh:}
# on_board COMMAND: COMMAND as root on the board, standard input passed on.
on_board()
{
	ssh -T -o BatchMode=yes "${options[@]}" -p "${target##*:}" "${target%:*}" "$1"
}

release=$(on_board 'uname -r' </dev/null) || fail "the board does not answer over SSH"
updates=/lib/modules/$release/updates
if is_built "$kept/.complete" "$stamp"; then
	echo "Installing the driver the board built before ($kept)"
	tar -C "$kept" -cf - adder.ko simple_adder.ko |
		on_board "mkdir -p $updates && tar -xf - -C $updates" ||
		fail "the modules did not reach the board"
else
	# Laid out as in the project, where Kbuild finds include/.
	echo "Building the driver on the board against its headers (a minute or two)"
	started=$SECONDS
	tar -C "$project" -cf - board/driver/adder.c board/driver/simple_adder.c \
		board/driver/Kbuild include/adder.h |
		on_board "rm -rf /usr/src/adder && mkdir -p /usr/src/adder &&
			tar -xf - -C /usr/src/adder &&
			make -j\$(nproc) -C /lib/modules/$release/build M=/usr/src/adder/board/driver modules >/usr/src/adder/build.log 2>&1 ||
			{ cat /usr/src/adder/build.log >&2; exit 1; }
			mkdir -p $updates &&
			cp /usr/src/adder/board/driver/adder.ko /usr/src/adder/board/driver/simple_adder.ko $updates/" ||
		fail "the driver did not build on the board"
	echo "The driver built on the board in $((SECONDS - started)) s"
	rm -rf "$kept"
	mkdir -p "$kept"
	for module in adder simple_adder; do
		on_board "cat $updates/$module.ko" </dev/null >"$kept/$module.ko" ||
			fail "$module.ko could not be read back from the board"
	done
	echo "$stamp" >"$kept/.complete"
fi
on_board "insmod $updates/adder.ko major=0 && [ -c /dev/adder ]" </dev/null ||
	fail "the driver does not load on the board"
echo "$updates/adder.ko" >"$dir/adder-module"
