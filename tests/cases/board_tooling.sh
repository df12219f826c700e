# SPDX-License-Identifier: MIT
# The board tooling itself: make board's transcript and exit status, values
# that reach the client as they are, two runs at once, QEMU's own messages,
# builds kept.

# transcript BOARD ARGUMENTS OUTPUT STATUS: what make board shows: the
# board's uname -m, the command line with ARGUMENTS as they would be typed,
# the client's OUTPUT and its exit STATUS.
transcript()
{
	printf '# uname -m\\n%s\\n# user_application%s\\n%s# echo $?\\n%s\\n' \
	    "$("$PROJECT_DIR/board/data.sh" get "$1" uname)" "${2:+ $2}" "$3" "$4"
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

# Ctrl-C, a closed terminal, a kill: the run ends at once, QEMU (one that
# never ends) and all, its files are removed, and it says why it ended.
# A QEMU deaf to every signal is killed 5 s later.
for signal in INT:130 HUP:129 TERM:143; do
	testing "make board's run: SIG${signal%:*} to its process group" \
	    "${signal#*:}" \
	    "board/boot.sh: interrupted: the endless board was stopped\nleft: nothing\n" \
	    interrupted_run "${signal%:*}" all
	testing "make check's batch: SIG${signal%:*} to its process group" \
	    "${signal#*:}" \
	    "board/boot.sh: interrupted: the endless board was stopped\nleft: nothing\n" \
	    interrupted_batch "${signal%:*}" all
done
testing "make board's run: SIGTERM to the script alone" 143 \
    "board/boot.sh: interrupted: the endless board was stopped\nleft: nothing\n" \
    interrupted_run TERM script
testing "make check's batch: SIGTERM to the script alone" 143 \
    "board/boot.sh: interrupted: the endless board was stopped\nleft: nothing\n" \
    interrupted_batch TERM script
testing "make board's run: SIGINT with a QEMU deaf to signals" 130 \
    "board/boot.sh: interrupted: the endless board was stopped\nleft: nothing\n" \
    interrupted_deaf
