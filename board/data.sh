#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The emulated boards' data, read here and nowhere else.
#
#	board/data.sh boards               the boards' names (those with jobs; a system board has none)
#	board/data.sh systems              the boards that are Debian systems on a disk
#	board/data.sh labelled LABEL       the boards whose tests have the CTest
#	                                   label LABEL ("" for those without one)
#	board/data.sh board [WORD...]      WORD, if it is a board's name
#	board/data.sh get BOARD KEY        a key of the board's description
#	board/data.sh jobs BOARD           the batches ("jobs") make check plays there
#	board/data.sh tables BOARD JOB     the job's case tables, in playing order
#	board/data.sh cases BOARD JOB      the names of the job's cases
#	board/data.sh inputs BOARD         the files the board's tests are made of
#	board/data.sh missing BOARD        what a boot of the board lacks here
#	board/data.sh lacking BOARD        what the board's kernel lacks of its
#	                                   fragments and its jobs' (JOB.config)
#
# A board is a description, board/boards/NAME.board; a job is a batch of
# case tables played on a board, board/jobs/JOB.  Both files are lines of
#
#	KEY VALUE...
#
# the key, blanks, then the value up to the end of the line.  Blank lines
# and lines starting with # are left out.  A board adds to a job with lines
# "JOB.KEY VALUE...", which come after the job's own.  A job's kernel
# needs are a fragment beside it, board/jobs/JOB.config, merged into the
# kernel of each board that plays it.  The other board
# scripts source this file for the same functions.  BOARD_DIR (default
# build/board) holds what the boards are built into, ARM_BUILD (default
# build/armv5t) the ARMv5T client and probe, AARCH64_BUILD (default
# build/aarch64) the aarch64 programs (make aarch64); BOARD_DATA (default board/)
# is where the descriptions and jobs are read from.
set -euo pipefail

project=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
board_data=${BOARD_DATA:-$project/board}
board_dir=$(realpath -m "${BOARD_DIR:-$project/build/board}")
arm_build=$(realpath -m "${ARM_BUILD:-$project/build/armv5t}")
aarch64_build=$(realpath -m "${AARCH64_BUILD:-$project/build/aarch64}")

# The keys a description may have, and a job's (also a board's JOB.KEY).
board_keys=" qemu arch cross image dtb config debian append console uname major packages jobs system label serve timeout "
job_keys=" platform env file table final "

data_fail()
{
	echo "board/data.sh: $*" >&2
	exit 1
}

# data_lines FILE KEYS: FILE's lines as "KEY VALUE", each key checked
# against KEYS (a description's JOB.KEY against the job keys).
data_lines()
{
	local key value number=0 lines=
	[ -f "$1" ] || data_fail "$1 is missing"
	while read -r key value || [ -n "$key" ]; do
		number=$((number + 1))
		case $key in
		'' | '#'*) continue ;;
		*.*) [[ $2 == "$board_keys" && $job_keys == *" ${key#*.} "* ]] ||
			data_fail "$1:$number: unknown key $key" ;;
		*) [[ $2 == *" $key "* ]] ||
			data_fail "$1:$number: unknown key $key" ;;
		esac
		[ -n "$value" ] || data_fail "$1:$number: $key has no value"
		lines+="$key $value"$'\n'
	done <"$1"
	# Nothing of a file with a fault in it.
	printf '%s' "$lines"
}

# data_values FILE KEYS KEY: every value of KEY in FILE, one a line.
data_values()
{
	local key value
	data_lines "$1" "$2" | while read -r key value; do
		[ "$key" != "$3" ] || printf '%s\n' "$value"
	done
}

board_file()
{
	[ -f "$board_data/boards/$1.board" ] ||
		data_fail "no board $1 (boards: $(board_names | paste -sd' '))"
	echo "$board_data/boards/$1.board"
}

# described_boards: every description's name.
described_boards()
{
	local file
	for file in "$board_data"/boards/*.board; do
		[ -e "$file" ] || continue
		file=${file##*/}
		echo "${file%.board}"
	done
}

# is_system BOARD: whether the board is a Debian system on a disk
# ("system PACKAGE...", board/build-system.sh), served by board/serve.sh
# and left out of the boards make check and make board boot.
is_system()
{
	[ -n "$(board_get "$1" system)" ]
}

# A description with a fault in it counts as a board make check boots,
# whose reading then names the fault.
board_names()
{
	local name
	for name in $(described_boards); do
		is_system "$name" 2>/dev/null || echo "$name"
	done
}

system_names()
{
	local name
	for name in $(described_boards); do
		! is_system "$name" 2>/dev/null || echo "$name"
	done
}

# system_image BOARD: the disk image of a system board's root.
system_image()
{
	echo "$board_dir/$1/system/root.img"
}

# board_labelled LABEL: the boards whose tests have that CTest label (the
# description's label: slow, for the boards that make check-slow builds
# and plays); "" for the boards without one, which make check plays.
board_labelled()
{
	local board
	for board in $(board_names); do
		[ "$(board_get "$board" label)" != "$1" ] || echo "$board"
	done
}

# board_named [WORD...]: make's BOARD, split into words, when it names one
# board; otherwise no build starts.
board_named()
{
	[ $# -eq 1 ] ||
		data_fail "BOARD must name one board, not \"$*\" (boards: $(board_names | paste -sd' '))"
	board_file "$1" >/dev/null
	! is_system "$1" ||
		data_fail "$1 is a Debian system on a disk: board/serve.sh start $1 DIR serves it"
	echo "$1"
}

# board_get BOARD KEY: the key's value ("" if the description has none).
board_get()
{
	local file
	file=$(board_file "$1")
	data_values "$file" "$board_keys" "$2"
}

# board_need BOARD KEY: the same, for a key every board must have.
board_need()
{
	local value
	value=$(board_get "$1" "$2")
	[ -n "$value" ] || data_fail "$(board_file "$1") has no $2"
	echo "$value"
}

# job_values BOARD JOB KEY: the job's KEY values, then the board's own.
job_values()
{
	local board
	board=$(board_file "$1")
	[ -f "$board_data/jobs/$2" ] || data_fail "no job $2 in $board_data/jobs"
	data_values "$board_data/jobs/$2" "$job_keys" "$3"
	data_values "$board" "$board_keys" "$2.$3"
}

# job_tables BOARD JOB: the table files, the "final" ones (the job's, then
# the board's) after all others.
job_tables()
{
	local table
	{
		job_values "$1" "$2" table
		job_values "$1" "$2" final
	} | while read -r table; do
		echo "$project/tests/cases/$table.sh"
	done
}

# job_platform BOARD JOB: the file of device wrappers the tables play with.
job_platform()
{
	local platform
	platform=$(job_values "$1" "$2" platform)
	[ -n "$platform" ] || data_fail "job $2 has no platform"
	echo "$project/$platform"
}

# source_path BOARD SPEC: where a file of the root file system comes from:
# arm:PATH in the ARMv5T build, aarch64:PATH in the aarch64 build,
# board:PATH in the board's own build, otherwise PATH in the project.  A
# PATH with a * names the one file a build made under a name it chose (a
# package's name carries its version).
source_path()
{
	local path matches
	case $2 in
	arm:*) path=$arm_build/${2#arm:} ;;
	aarch64:*) path=$aarch64_build/${2#aarch64:} ;;
	board:*) path=$board_dir/$1/${2#board:} ;;
	*) path=$project/$2 ;;
	esac
	if [[ $path == *'*'* ]]; then
		mapfile -t matches < <(compgen -G "$path" || true)
		[ ${#matches[@]} -ne 1 ] || path=${matches[0]}
	fi
	echo "$path"
}

# board_busybox: the shell and tools of every board (Debian's
# busybox-static for armel, unpacked by board/build.sh): /bin/busybox
# before 1.37, /usr/bin/busybox from then on.
board_busybox()
{
	local unpacked=$board_dir/busybox/root
	if [ -e "$unpacked/usr/bin/busybox" ]; then
		echo "$unpacked/usr/bin/busybox"
	else
		echo "$unpacked/bin/busybox"
	fi
}

board_kernel()
{
	echo "$board_dir/$1/kernel"
}

# is_debian BOARD: whether the board runs one of Debian's kernels
# (board/fetch-kernel.sh) rather than one the project compiles.
is_debian()
{
	[ -n "$(board_get "$1" debian)" ]
}

# board_image BOARD: the kernel image QEMU boots.
board_image()
{
	if is_debian "$1"; then
		echo "$(board_kernel "$1")/vmlinuz"
	else
		echo "$(board_kernel "$1")/arch/$(board_need "$1" arch)/boot/$(board_need "$1" image)"
	fi
}

# board_dtb BOARD: the device tree QEMU hands the kernel, if the board
# names one (a compiled kernel's, or a file of Debian's image package).
board_dtb()
{
	local dtb
	dtb=$(board_get "$1" dtb)
	[ -z "$dtb" ] || echo "$(board_kernel "$1")/dtbs/$dtb"
}

# board_kbuild BOARD: make's arguments, one a line, that build an external
# module against the board's kernel.  Debian's headers build only from
# their common tree with the flavour's as the output tree, wherever they
# are unpacked.
board_kbuild()
{
	local kernel
	kernel=$(board_kernel "$1")
	echo "ARCH=$(board_need "$1" arch)"
	echo "CROSS_COMPILE=$(board_need "$1" cross)"
	if is_debian "$1"; then
		echo "-C"
		realpath "$kernel/headers-common"
		echo "O=$(realpath "$kernel/headers")"
	else
		echo "-C"
		echo "$kernel"
	fi
}

# kernel_compiler BOARD: "CROSS gcc-N", the compiler that the headers of
# a board's Debian kernel name (their .kernelvariables): from 6.12 they
# set CROSS_COMPILE themselves; up to 6.1 they leave it to the caller, who
# builds with the board's cross compiler here (its "cross"), or with the
# GNU type of its Debian architecture on a machine of its release.
kernel_compiler()
{
	local variables cross compiler architecture
	variables=$(board_kernel "$1")/headers/.kernelvariables
	[ -f "$variables" ] || data_fail "the $1 headers have no .kernelvariables (board/build.sh $1)"
	cross=$(sed -nE 's/^override CROSS_COMPILE = ([a-z0-9_-]+)-$/\1/p' "$variables")
	compiler=$(sed -nE 's/^CC = .*\$\(CROSS_COMPILE\)(gcc-[0-9]+)$/\1/p' "$variables")
	[ -n "$compiler" ] || data_fail "$variables names no gcc-N"
	if [ -z "$cross" ] && [ "${2:-}" = here ]; then
		cross=$(board_need "$1" cross)
		cross=${cross%-}
	elif [ -z "$cross" ]; then
		read -r architecture _ <<<"$(board_need "$1" debian)"
		cross=$(dpkg-architecture -a "$architecture" -qDEB_HOST_GNU_TYPE 2>/dev/null)
	fi
	echo "$cross $compiler"
}

# kernel_builds_here BOARD: whether the driver of a board's Debian kernel
# builds on this machine: a kernel of this machine's release whose
# compiler this machine has.  Otherwise it builds in a root of the
# kernel's release (board/kbuild-root.sh).
kernel_builds_here()
{
	local cross compiler
	[ ! -f "$(board_kernel "$1")/suite" ] || return 1
	read -r cross compiler <<<"$(kernel_compiler "$1" here)"
	command -v "$cross-$compiler" >/dev/null
}

# board_fragments BOARD: the kernel fragments of a board, its own (a
# compiled kernel's, common.config first) and then those of the jobs it
# plays, one path a line.
board_fragments()
{
	local fragment job
	is_debian "$1" || board_need "$1" config >/dev/null
	for fragment in $(board_get "$1" config); do
		echo "$board_data/boards/$fragment"
	done
	for job in $(board_get "$1" jobs); do
		[ ! -f "$board_data/jobs/$job.config" ] ||
			echo "$board_data/jobs/$job.config"
	done
}

# kernel_config BOARD: the configuration of the board's kernel: the one it
# was built with, or the one Debian's image package ships.
kernel_config()
{
	if is_debian "$1"; then
		echo "$(board_kernel "$1")/config"
	else
		echo "$(board_kernel "$1")/.config"
	fi
}

# kernel_lacking BOARD: each setting of the board's fragments that its
# kernel's configuration does not have, as "SETTING (FRAGMENT)".  Only
# built-in counts: the board loads no module of the kernel's own.
# gone_from_source BOARD CONFIG_NAME: whether a compiled kernel's source
# no longer has the setting at all (RANDOM_TRUST_BOOTLOADER, which 6.1
# needs and 6.2 dropped: its rng-seed is trusted by default there), so
# that a fragment may name what an older kernel needs.
gone_from_source()
{
	local source=$board_dir/linux
	! is_debian "$1" && [ -f "$source/Kconfig" ] &&
		! grep -rqxE --include='Kconfig*' "(menu)?config ${2#CONFIG_}" "$source" 2>/dev/null
}

kernel_lacking()
{
	local config fragment line setting
	config=$(kernel_config "$1")
	[ -f "$config" ] || data_fail "no $1 kernel configuration $config (board/build.sh $1)"
	while read -r fragment; do
		while read -r line; do
			case $line in
			CONFIG_*=y)
				grep -qx "$line" "$config" || gone_from_source "$1" "${line%=y}" ;;
			"# CONFIG_"*" is not set")
				setting=${line#\# }
				! grep -q "^${setting%% *}=" "$config" ;;
			*) true ;;
			esac || echo "$line (${fragment#"$board_data/"})"
		done <"$fragment"
	done < <(board_fragments "$1")
}

# job_environment BOARD JOB: the variables the job's tables run with, as
# "NAME VALUE" lines: the major the board loads the driver on (0: one the
# kernel picks), each case's time limit in seconds (on a fast machine a
# case takes 1 s or less, but for those given a limit of their own; a
# job's CASE_TIME_LIMIT, which comes later, replaces it), then the job's
# own.
job_environment()
{
	echo "BOARD_MAJOR $(board_need "$1" major)"
	echo "CASE_TIME_LIMIT 60"
	job_values "$1" "$2" env
}

# job_variable BOARD JOB NAME: the value of NAME in the job's environment
# (the last line that sets it wins, as it does for the tables); "" if no
# line does.
job_variable()
{
	job_environment "$1" "$2" |
		awk -v name="$3" '$1 == name { $1 = ""; value = substr($0, 2) } END { print value }'
}

board_jobs()
{
	local names
	read -ra names <<<"$(board_get "$1" jobs)"
	[ ${#names[@]} -eq 0 ] || printf '%s\n' "${names[@]}"
}

# job_cases BOARD JOB: the case names, as the tables list them.
job_cases()
{
	local name value table_files
	# The tables read the job's environment as they are read.
	while read -r name value; do
		export "$name=$value"
	done < <(job_environment "$1" "$2")
	mapfile -t table_files < <(job_tables "$1" "$2")
	CASES_LIST_ONLY=1 sh "$project/tests/run_cases.sh" \
		"$(job_platform "$1" "$2")" "${table_files[@]}"
}

board_inputs()
{
	local job
	board_file "$1"
	board_fragments "$1"
	for job in $(board_get "$1" jobs); do
		echo "$board_data/jobs/$job"
		job_platform "$1" "$job"
		job_tables "$1" "$job"
	done
}

# board_missing BOARD: one line for each thing a boot needs and lacks.
board_missing()
{
	local qemu job spec file
	qemu=$(board_need "$1" qemu)
	command -v "${qemu%% *}" >/dev/null || echo "${qemu%% *} is not installed"
	[ -f "$(board_image "$1")" ] || echo "no $1 kernel (board/build.sh $1 builds it)"
	[ -z "$(board_dtb "$1")" ] || [ -f "$(board_dtb "$1")" ] ||
		echo "no $1 device tree (board/build.sh $1 builds it)"
	if is_system "$1"; then
		[ -f "$(system_image "$1")" ] ||
			echo "no $1 root image (board/build.sh $1 builds it)"
	else
		[ -f "$board_dir/$1/driver/adder.ko" ] ||
			echo "no adder driver for $1 (board/build.sh $1 builds it)"
	fi
	[ -x "$(board_busybox)" ] ||
		echo "no busybox for the boards (board/build.sh fetches it)"
	for job in $(board_get "$1" jobs); do
		job_values "$1" "$job" file | while read -r _ spec; do
			file=$(source_path "$1" "$spec")
			[ -e "$file" ] || echo "no $file"
		done
	done
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
	usage="usage: board/data.sh boards | systems | labelled LABEL | board [WORD...] | get BOARD KEY | jobs BOARD | tables BOARD JOB | cases BOARD JOB | inputs BOARD | missing BOARD | lacking BOARD"
	[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
	command=$1
	shift
	case "$command $#" in
	"boards 0") board_names ;;
	"systems 0") system_names ;;
	"labelled 1") board_labelled "$@" ;;
	"board "*) board_named "$@" ;;
	"get 2") board_get "$@" ;;
	"jobs 1") board_jobs "$@" ;;
	"tables 2") job_tables "$@" ;;
	"cases 2") job_cases "$@" ;;
	"inputs 1") board_inputs "$@" ;;
	"missing 1") board_missing "$@" ;;
	"lacking 1") kernel_lacking "$@" ;;
	*) echo "$usage" >&2; exit 2 ;;
	esac
fi
