# SPDX-License-Identifier: MIT
# The board tooling itself: make board's transcript and exit status, values
# that reach the client as they are, two runs at once, QEMU's own messages,
# builds kept.

# transcript BOARD ARGUMENTS OUTPUT STATUS: what make board shows: the
# board's uname -m and uname -r, the command line with ARGUMENTS as they
# would be typed, the client's OUTPUT and its exit STATUS.
transcript()
{
	printf '# uname -m\\n%s\\n# uname -r\\n%s\\n# user_application%s\\n%s# echo $?\\n%s\\n' \
	    "$("$PROJECT_DIR/board/data.sh" get "$1" uname)" "$(kernel_release "$1")" \
	    "${2:+ $2}" "$3" "$4"
}

for board in $("$PROJECT_DIR/board/data.sh" boards); do
	testing "make board BOARD=$board ARGS=\"5 7\"" 0 \
	    "$(transcript "$board" "5 7" "$(exchange_lines 3 5 7 12)" 0)" \
	    make_board "$board" 5 7
done
testing "make board exits with the client's status" 255 \
    "$(transcript arm926 5 "$(usage_line user_application)" 255)" \
    make_board arm926 5
# Each value as the host's shell split it, nothing expanded on the board:
# a glob or a variable there would change the number of values.
testing "make board passes a glob as it is" 0 \
    "$(transcript arm926 "'*' 7" "$(exchange_lines 3 0 7 7)" 0)" \
    make_board arm926 '*' 7
testing "make board passes a variable as it is" 0 \
    "$(transcript arm926 "'\$nothing' 7" "$(exchange_lines 3 0 7 7)" 0)" \
    make_board arm926 '$nothing' 7
testing "make board passes a value with a blank" 0 \
    "$(transcript arm926 "'1 2' 3" "$(exchange_lines 3 1 3 4)" 0)" \
    make_board arm926 '1 2' 3
testing "two make board runs at once" 0 \
    "The sum of 1 and 2 is 3\nThe sum of 3 and 4 is 7\n" two_at_once arm926
testing "a boot that QEMU refuses shows QEMU's message" 1 \
    "qemu-system-arm: could not load initrd '/nonexistent/initramfs.cpio'\n" \
    qemu_failure arm926
testing "nothing built again when nothing changed" 0 \
    "arm926 kernel is up to date: BOARD_DIR/arm926/kernel\narm926 driver is up to date: BOARD_DIR/arm926/driver\nadder.ko unchanged\n" \
    built_again arm926
# Debian's kernel of the same version as before.
testing "nothing fetched or built again when the Debian kernel is the same" 0 \
    "debian-armv6 kernel is up to date: BOARD_DIR/debian-armv6/kernel\ndebian-armv6 driver is up to date: BOARD_DIR/debian-armv6/driver\nadder.ko unchanged\n" \
    built_again debian-armv6

# The initramfs packer, read back by GNU cpio: nodes and owners without
# root, every time 0, whatever the files' own times.
hello=$(hello_file)
testing "initramfs packer: what cpio lists and unpacks" 0 \
    "drwxr-xr-x 2 0 0 0 Jan 1 1970 dev\ncrw------- 1 0 0 5, 1 Jan 1 1970 dev/console\nlrwxrwxrwx 1 0 0 7 Jan 1 1970 bin/sh -> busybox\n-rwxr-xr-x 1 1000 1000 6 Jan 1 1970 init\ninit: hello\n" \
    packed_listing "dir /dev 755 0 0" "nod /dev/console 600 0 0 c 5 1" \
    "slink /bin/sh busybox 777 0 0" "file /init $hello 755 1000 1000"
testing "initramfs packer: the same list, the same archive" 0 "the same archive\n" \
    packed_twice "dir /tmp 1777 0 0" "file /hello $hello 644 0 0"
testing "initramfs packer: a line it does not know is named" 1 \
    "board/pack-cpio.sh: list:2: not an entry: fifo /x 644 0 0\n" \
    packed "dir /x 755 0 0" "fifo /x 644 0 0"
