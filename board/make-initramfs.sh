#!/usr/bin/env bash
# Packs the emulated board's root file system: Debian's busybox-static for
# armel, the adder driver, the ARMv5T client and probe, the test cases and
# the init script.
#
#	board/make-initramfs.sh DIR ARM_BUILD JOB...
#
# DIR holds the kernel (board/build-kernel.sh) and the driver
# (board/build-driver.sh) and receives initramfs.cpio.  JOB is what the
# board's init does: "cases", or "run VALUE..." for one run of the client.
set -euo pipefail

if [ $# -lt 3 ]; then
	echo "usage: board/make-initramfs.sh DIR ARM_BUILD cases|run [VALUE...]" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
tests=$(cd "$here/../tests" && pwd)
work=$(cd "$1" && pwd)
arm_build=$(cd "$2" && pwd)
shift 2
job="$*"

busybox=$work/busybox/bin/busybox
if [ ! -x "$busybox" ]; then
	rm -rf "$work/busybox" "$work/busybox-deb"
	"$here/../scripts/debian-fetch.sh" binary armel busybox-static \
		"$work/busybox-deb" >/dev/null
	dpkg-deb -x "$work"/busybox-deb/busybox-static_*_armel.deb "$work/busybox"
fi

for file in "$arm_build/user_application" "$arm_build/adder_probe" \
	"$work/driver/adder.ko" "$work/kernel/usr/gen_init_cpio"; do
	[ -e "$file" ] || { echo "board/make-initramfs.sh: $file is missing" >&2; exit 1; }
done

staging=$work/initramfs
rm -rf "$staging"
mkdir -p "$staging"
echo "$job" >"$staging/board-job"
printf 'root:x:0:0:root:/:/bin/sh\ntester:x:1000:1000:tester:/tmp:/bin/sh\n' \
	>"$staging/passwd"
printf 'root:x:0:\ntester:x:1000:\n' >"$staging/group"

# gen_init_cpio needs no root to make device nodes and owners.
{
	for dir in /bin /dev /etc /lib /lib/modules /proc /sys /tmp /tests /tests/cases; do
		echo "dir $dir 755 0 0"
	done
	echo "nod /dev/console 600 0 0 c 5 1"
	echo "file /init $here/init 755 0 0"
	echo "file /bin/busybox $busybox 755 0 0"
	echo "slink /bin/sh busybox 777 0 0"
	echo "file /bin/user_application $arm_build/user_application 755 0 0"
	echo "file /bin/adder_probe $arm_build/adder_probe 755 0 0"
	echo "file /lib/modules/adder.ko $work/driver/adder.ko 644 0 0"
	echo "file /etc/board-job $staging/board-job 644 0 0"
	echo "file /etc/passwd $staging/passwd 644 0 0"
	echo "file /etc/group $staging/group 644 0 0"
	for file in testing.sh run_cases.sh board_device.sh; do
		echo "file /tests/$file $tests/$file 644 0 0"
	done
	echo "file /etc/case-tables $here/case-tables 644 0 0"
	grep -v '^#' "$here/case-tables" | while read -r table; do
		echo "file /tests/cases/$table.sh $tests/cases/$table.sh 644 0 0"
	done
} >"$staging/list"
"$work/kernel/usr/gen_init_cpio" "$staging/list" >"$work/initramfs.cpio"
