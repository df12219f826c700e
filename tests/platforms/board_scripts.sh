# shellcheck shell=sh
# shellcheck disable=SC2154 # scratch, last_status: the runner's (tests/testing.sh)
# SPDX-License-Identifier: MIT
# Wrappers for the board tooling's own cases (cases/board_tooling.sh),
# played on the host: the board scripts run as make board runs them.
# BOARD_DIR and ARM_BUILD say where the boards and the ARMv5T executables
# were built.
: "${PROJECT_DIR:?PROJECT_DIR must name the top directory of the project}"
: "${BOARD_DIR:?BOARD_DIR must name where the boards are built}"
board_scripts=$PROJECT_DIR/board

# bootable BOARD COMMAND...: COMMAND, if BOARD can boot here; otherwise the
# case is skipped, saying why (lacking: under CI it fails instead).
bootable()
{
	missing=$("$board_scripts/data.sh" missing "$1" | paste -sd';' | sed 's/;/; /g')
	shift
	if [ -z "$missing" ]; then
		"$@"
	else
		lacking "the board cannot run here: $missing"
	fi
}

# kernel_release BOARD: the release the board's kernel was built as, or
# the one its Debian package is named for.
kernel_release()
{
	release=$BOARD_DIR/$1/kernel/release
	[ -f "$release" ] || release=$BOARD_DIR/$1/kernel/include/config/kernel.release
	cat "$release" 2>/dev/null || echo "(no $1 kernel)"
}

# make_board BOARD VALUE...: what make board BOARD=BOARD shows, and its status.
make_board()
{
	bootable "$1" "$board_scripts/run-client.sh" "$@"
}

# qemu_failure BOARD: a boot whose initramfs is missing; the lines QEMU
# itself said, and the boot's status.
qemu_failure()
{
	bootable "$1" qemu_messages "$1"
}

qemu_messages()
{
	status_of "$board_scripts/boot.sh" "$1" /nonexistent/initramfs.cpio \
	    "$scratch/console.log" 2>"$scratch/boot.err"
	boot_status=$last_status
	[ "$boot_status" -ne 0 ] || return 0
	sed -n 's/^  \(qemu-system-[a-z0-9]*: \)/\1/p' "$scratch/boot.err"
	return "$boot_status"
}

# two_at_once BOARD: two runs of make board at the same time; each one's sum.
two_at_once()
{
	bootable "$1" two_runs "$1"
}

two_runs()
{
	"$board_scripts/run-client.sh" "$1" 1 2 >"$scratch/first" 2>&1 &
	first=$!
	"$board_scripts/run-client.sh" "$1" 3 4 >"$scratch/second" 2>&1 &
	second=$!
	wait "$first" || cat "$scratch/first" >&2
	wait "$second" || cat "$scratch/second" >&2
	grep -h '^The sum' "$scratch/first" "$scratch/second"
}

# built_again BOARD: the board's kernel and driver built again with nothing
# changed; what the builds say, and whether the module stayed as it was.
built_again()
{
	bootable "$1" build_twice "$1"
}

build_twice()
{
	place=$(realpath "$BOARD_DIR")
	module=$place/$1/driver/adder.ko
	before=$(stat -c %y "$module")
	kernel_script=build-kernel.sh
	[ -z "$("$board_scripts/data.sh" get "$1" debian)" ] || kernel_script=fetch-kernel.sh
	{
		"$board_scripts/$kernel_script" "$1"
		"$board_scripts/build-driver.sh" "$1"
	} | sed "s|$place/|BOARD_DIR/|"
	if [ "$(stat -c %y "$module")" = "$before" ]; then
		echo "adder.ko unchanged"
	else
		echo "adder.ko built again"
	fi
}

# board_data FIXTURE ARG...: board/data.sh ARG... reading the fixture's
# boards and jobs (fixtures/FIXTURE), with the project's path left out.
board_data()
{
	fixture=$PROJECT_DIR/tests/fixtures/$1
	shift
	status_of env BOARD_DATA="$fixture" "$board_scripts/data.sh" "$@" \
	    >"$scratch/data.out" 2>"$scratch/data.err"
	data_status=$last_status
	sed "s|$PROJECT_DIR/||g" "$scratch/data.out" "$scratch/data.err"
	return "$data_status"
}

# packed LINE...: the initramfs packer's archive of a list of the LINEs,
# in $scratch/packed.cpio; the packer's messages with $scratch left out.
packed()
{
	printf '%s\n' "$@" >"$scratch/list"
	if "$board_scripts/pack-cpio.sh" "$scratch/list" >"$scratch/packed.cpio" \
	    2>"$scratch/pack.err"; then
		pack_status=0
	else
		pack_status=$?
	fi
	sed "s|$scratch/||g" "$scratch/pack.err"
	return "$pack_status"
}

# packed_listing LINE...: what GNU cpio lists of the packer's archive of
# the LINEs (owners as numbers, times in UTC), and each file's contents.
packed_listing()
{
	command -v cpio >/dev/null || { unsupported "no cpio (Debian package cpio)"; return 0; }
	packed "$@" || return 1
	TZ=UTC cpio -itv --numeric-uid-gid --quiet <"$scratch/packed.cpio" |
	    sed 's/  */ /g'
	rm -rf "$scratch/unpacked"
	mkdir "$scratch/unpacked"
	(cd "$scratch/unpacked" && cpio -id --quiet 2>/dev/null <"$scratch/packed.cpio")
	find "$scratch/unpacked" -type f | sort | while read -r file; do
		echo "${file#"$scratch/unpacked/"}: $(cat "$file")"
	done
}

# packed_twice LINE...: whether two archives of the same list are the same
# bytes, with the files' times changed in between.
packed_twice()
{
	packed "$@" || return 1
	mv "$scratch/packed.cpio" "$scratch/first.cpio"
	touch -d @1000000000 "$scratch/hello"
	packed "$@" || return 1
	if cmp -s "$scratch/first.cpio" "$scratch/packed.cpio"; then
		echo "the same archive"
	else
		echo "another archive"
	fi
}

# hello_file: a file for the packer's lists, $scratch/hello.
hello_file()
{
	printf 'hello\n' >"$scratch/hello"
	echo "$scratch/hello"
}
