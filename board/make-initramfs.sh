#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Packs a board's root file system into OUTPUT/initramfs.cpio: busybox, the
# adder driver, the ARMv5T client, the init script, and what the job needs.
#
#	board/make-initramfs.sh BOARD OUTPUT batch JOB
#	board/make-initramfs.sh BOARD OUTPUT run [VALUE...]
#	board/make-initramfs.sh BOARD OUTPUT serve AUTHORIZED_KEYS
#	board/make-initramfs.sh BOARD OUTPUT shell JOB PROMPT
#
# "batch JOB" plays the job's case tables (board/jobs/JOB and the board's
# additions to it); "run" runs the client once with the VALUEs, exactly as
# given; "serve" stays up with an SSH server (Debian's armel dropbear,
# unpacked by board/serve.sh) that lets root in with AUTHORIZED_KEYS, and a
# login on the console; "shell" packs the job's files as "batch" does, and
# LAVA's reporter (board/lava/lava-report.sh), but leaves a shell with the
# PROMPT on the console for a lab's test shell to play the job with.
# OUTPUT is this run's own: two runs at once use two.
set -euo pipefail

usage="usage: board/make-initramfs.sh BOARD OUTPUT batch JOB | run [VALUE...] | serve AUTHORIZED_KEYS | shell JOB PROMPT"
case "${3:-} $#" in
"batch 4" | "serve 4" | "shell 5" | "run "*) ;;
*) echo "$usage" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=board/data.sh
. "$here/data.sh"
board=$1
mkdir -p "$2"
output=$(cd "$2" && pwd)
mode=$3
shift 3

fail()
{
	echo "board/make-initramfs.sh: $*" >&2
	exit 1
}

# shell_word WORD: WORD quoted for a shell, to be read back as it is.
shell_word()
{
	printf "'%s'" "${1//\'/\'\\\'\'}"
}

# Lines of board/pack-cpio.sh's list, which needs no root for nodes and owners.
list=$output/list
: >"$list"
add_file()
{
	[ -e "$2" ] || fail "$2 is missing (board/build.sh $board builds what a board needs)"
	echo "file $1 $2 $3 0 0" >>"$list"
}

for dir in /bin /dev /etc /lib /lib/modules /proc /sys /tmp /tests /tests/cases; do
	echo "dir $dir 755 0 0" >>"$list"
done
echo "nod /dev/console 600 0 0 c 5 1" >>"$list"
echo "slink /bin/sh busybox 777 0 0" >>"$list"
add_file /init "$here/init" 755
add_file /bin/busybox "$(board_busybox)" 755
add_file /bin/user_application "$arm_build/user_application" 755
add_file /lib/modules/adder.ko "$board_dir/$board/driver/adder.ko" 644
printf 'root:x:0:0:root:/:/bin/sh\ntester:x:1000:1000:tester:/tmp:/bin/sh\n' \
	>"$output/passwd"
printf 'root:x:0:\ntester:x:1000:\n' >"$output/group"
add_file /etc/passwd "$output/passwd" 644
add_file /etc/group "$output/group" 644

# unpacked_library ROOT PATH: where the unpacked packages at ROOT keep
# lib/PATH: under /lib, or, from trixie on, under /usr/lib alone.
unpacked_library()
{
	compgen -G "$1/lib/$2" || compgen -G "$1/usr/lib/$2" || fail "no ${2##*/} in $1"
}

# add_program_libraries ROOT FILE: the shared libraries FILE needs, found
# in the unpacked packages at ROOT, into the board's library folder
# ($triplet, the Debian architecture's).
add_program_libraries()
{
	local library found
	for library in $(readelf -d "$2" |
		sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
		grep -q " /lib/$triplet/$library " "$list" && continue
		found=$(unpacked_library "$1" "$triplet/$library")
		add_file "/lib/$triplet/$library" "$(realpath "$found")" 755
		add_program_libraries "$1" "$found"
	done
}

job=$output/board-job
if [ "$mode" = serve ]; then
	# The board's Debian architecture for the SSH server (board/serve.sh
	# unpacks it), its libraries' folder and its dynamic loader.
	read -r debian_arch _ <<<"$(board_need "$board" serve)"
	case $debian_arch in
	armel) triplet=arm-linux-gnueabi loader=ld-linux.so.3 ;;
	arm64) triplet=aarch64-linux-gnu loader=ld-linux-aarch64.so.1 ;;
	*) fail "the $board board's serve names $debian_arch, not armel or arm64" ;;
	esac
	dropbear=$board_dir/dropbear-$debian_arch/root
	printf 'dir %s 0 0\n' "/lib/$triplet 755" "/.ssh 700" \
		"/etc/dropbear 700" >>"$list"
	add_file /bin/dropbear "$dropbear/usr/sbin/dropbear" 755
	found=$(unpacked_library "$dropbear" "$loader")
	add_file "/lib/$loader" "$(realpath "$found")" 755
	add_program_libraries "$dropbear" "$dropbear/usr/sbin/dropbear"
	add_file /.ssh/authorized_keys "$1" 600
	add_file /lib/modules/simple_adder.ko "$board_dir/$board/driver/simple_adder.ko" 644
	{
		echo "job=serve"
		echo "export BOARD_MAJOR=$(shell_word "$(board_need "$board" major)")"
		echo "console=$(shell_word "$(board_need "$board" console)")"
	} >"$job"
elif [ "$mode" = run ]; then
	echo "job=run" >"$job"
	echo "export BOARD_MAJOR=$(shell_word "$(board_need "$board" major)")" >>"$job"
	printf 'set --' >>"$job"
	for value in "$@"; do
		printf ' %s' "$(shell_word "$value")" >>"$job"
	done
	echo >>"$job"
else
	name=$1
	platform=$(job_platform "$board" "$name")
	table_list=$(job_tables "$board" "$name")
	job_files=$(job_values "$board" "$name" file)
	environment=$(job_environment "$board" "$name")
	add_file "/tests/${platform##*/}" "$platform" 644
	for file in testing.sh run_cases.sh; do
		add_file "/tests/$file" "$project/tests/$file" 644
	done
	[ "$mode" != shell ] ||
		add_file /tests/lava-report.sh "$here/lava/lava-report.sh" 755
	tables=
	while read -r table; do
		add_file "/tests/cases/${table##*/}" "$table" 644
		tables="$tables /tests/cases/${table##*/}"
	done <<<"$table_list"
	if [ -n "$job_files" ]; then
		while read -r destination spec; do
			source=$(source_path "$board" "$spec")
			# A destination that ends in / keeps the file's own name.
			[[ $destination != */ ]] || destination=$destination${source##*/}
			parent=${destination%/*}
			grep -qx "dir ${parent:-/} 755 0 0" "$list" ||
				echo "dir $parent 755 0 0" >>"$list"
			add_file "$destination" "$source" 755
		done <<<"$job_files"
	fi
	{
		echo "job=$(shell_word "$name")"
		echo "platform=$(shell_word "/tests/${platform##*/}")"
		echo "tables=$(shell_word "${tables# }")"
		[ "$mode" != shell ] || echo "shell_prompt=$(shell_word "$2")"
		if [ -n "$environment" ]; then
			while read -r variable value; do
				echo "export $variable=$(shell_word "$value")"
			done <<<"$environment"
		fi
	} >"$job"
fi
add_file /etc/board-job "$job" 644

"$here/pack-cpio.sh" "$list" >"$output/initramfs.cpio"
