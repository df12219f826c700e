# SPDX-License-Identifier: MIT
# The board tooling itself: make board's transcript and exit status, values
# that reach the client as they are, make's command line, two runs at once,
# QEMU's own messages, builds kept, runs interrupted.

# transcript BOARD ARGUMENTS OUTPUT STATUS: what make board shows: the
# board's uname -m and uname -r, the command line with ARGUMENTS as they
# would be typed, the client's OUTPUT and its exit STATUS.
transcript()
{
	printf '# uname -m\\n%s\\n# uname -r\\n%s\\n# user_application%s\\n%s# echo $?\\n%s\\n' \
	    "$("$PROJECT_DIR/board/data.sh" get "$1" uname)" "$(kernel_release "$1")" \
	    "${2:+ $2}" "$3" "$4"
}

# The boards make check builds; the slow ones are make check-slow's.
for board in $("$PROJECT_DIR/board/data.sh" labelled ""); do
	testing "make board BOARD=$board ARGS=\"5 7\"" 0 \
	    "$(transcript "$board" "5 7" "$(exchange_lines 3 5 7 12)" 0)" \
	    make_board "$board" 5 7
done
testing "board/run-client.sh exits with the client's status" 255 \
    "$(transcript arm926 5 "$(usage_line user_application)" 255)" \
    make_board arm926 5
# make itself fails with 2 whatever status the recipe failed with.
testing "make board fails (2) when the client fails" 2 \
    "$(transcript arm926 5 "$(usage_line user_application)" 255)make: *** [board] Error 255\n" \
    bootable arm926 make_target board ARGS=5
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
# make's own command line: ARGS reaches the client as in the demo, make
# itself turns $$ into $; a value with a newline, a BOARD that names no
# board or several are refused before anything is built.
testing "make demo ARGS=\"'1 2' *\": quotes group, no glob" 0 \
    "$(exchange_lines 3 1 0 1)" make_target demo "ARGS='1 2' *"
testing "make board ARGS=\"'1 2' *\": the same as make demo" 0 \
    "$(transcript arm926 "'1 2' '*'" "$(exchange_lines 3 1 0 1)" 0)" \
    bootable arm926 make_target board "ARGS='1 2' *"
testing "make board ARGS=\"'\$\$x' 7\": make turns \$\$ into \$" 0 \
    "$(transcript arm926 "'\$x' 7" "$(exchange_lines 3 0 7 7)" 0)" \
    bootable arm926 make_target board "ARGS='\$\$x' 7"
boards=$("$PROJECT_DIR/board/data.sh" boards | paste -sd' ' -)
for target in demo board; do
	testing "make $target: a newline in ARGS is refused" 2 \
	    "scripts/one-line.sh: ARGS holds a newline; give it on one line\nmake: *** [$target] Error 2\n" \
	    make_target "$target" "ARGS=5
7"
done
testing "make board BOARD= is refused, naming the boards" 2 \
    "board/data.sh: BOARD must name one board, not \"\" (boards: $boards)\nmake: *** [board] Error 1\n" \
    make_target board BOARD=
testing "make board BOARD=\"arm926 armv7\" is refused" 2 \
    "board/data.sh: BOARD must name one board, not \"arm926 armv7\" (boards: $boards)\nmake: *** [board] Error 1\n" \
    make_target board "BOARD=arm926 armv7"
testing "make board BOARD=nothing is refused" 2 \
    "board/data.sh: no board nothing (boards: $boards)\nmake: *** [board] Error 1\n" \
    make_target board BOARD=nothing
testing "make board: a newline in BOARD is refused" 2 \
    "scripts/one-line.sh: BOARD holds a newline; give it on one line\nmake: *** [board] Error 2\n" \
    make_target board "BOARD=arm926
armv7"
# Values that would change what a recipe's command line does, and those
# make soak cannot play, are refused before anything is built.
not_words="does not read as values the shell splits (a quote left open, or one of ; & | < > ( ) #)"
shell_acts="holds a character the shell would act on; give names or numbers (letters, digits, _.,:/@%+=-)"
testing "make demo ARGS='\"x 1': a quote left open is refused" 2 \
    "scripts/one-line.sh: ARGS $not_words: \"x 1\nmake: *** [demo] Error 2\n" \
    make_target demo 'ARGS="x 1'
testing "make board ARGS='5 7; date': a second command is refused" 2 \
    "scripts/one-line.sh: ARGS $not_words: 5 7; date\nmake: *** [board] Error 2\n" \
    make_target board 'ARGS=5 7; date'
for target in board soak; do
	testing "make $target BOARD='arm926;' is refused" 2 \
	    "scripts/one-line.sh: BOARD=\"arm926;\" $shell_acts\nmake: *** [$target] Error 2\n" \
	    make_target "$target" 'BOARD=arm926;'
done
testing "make lava-jobs BOARDS='arm926 | armv7' is refused" 2 \
    "scripts/one-line.sh: BOARDS=\"arm926 | armv7\" $shell_acts\nmake: *** [lava-jobs] Error 2\n" \
    make_target lava-jobs 'BOARDS=arm926 | armv7'
testing "make soak SECONDS=abc is refused" 2 \
    "board/soak.sh: SECONDS must be a whole number of seconds above 0, not \"abc\"\nmake: *** [soak] Error 1\n" \
    make_target soak BOARD=arm64-debug SECONDS=abc
testing "make soak MODES=bogus is refused, naming the modes" 2 \
    "board/soak.sh: the fuzzer has no mode \"bogus\" (MODES: random race held reload fail-nth)\nmake: *** [soak] Error 1\n" \
    make_target soak BOARD=arm64-debug "MODES=race bogus"
testing "make soak on a board without the fuzzer is refused" 2 \
    "board/soak.sh: the arm926 board plays no fuzz job (boards that do: arm64-debug arm64-kcsan)\nmake: *** [soak] Error 1\n" \
    make_target soak BOARD=arm926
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

# A board that stays up (board/serve.sh): one a folder, its refusals in
# one line, its status; an interrupted start leaves no board and nothing
# that would reach one.
testing "board/serve.sh: an unknown board, said in one line" 1 \
    "board/serve.sh: no board nothing (boards that serve: ...)\n" \
    serving start nothing "$scratch/served"
testing "board/serve.sh: a board that does not serve, said in one line" 1 \
    "board/serve.sh: the debian-armv7 board does not serve (no serve line in its description; boards that do: ...)\n" \
    serving start debian-armv7 "$scratch/served"
testing "board/serve.sh: a folder serves one board; status says which and how to reach it" 0 \
    "DIR: the arm926 board, up TIME s (pid PID)\n\tTARGET=ssh:root@127.0.0.1:PORT SSH_OPTIONS='OPTIONS'\n\tTARGET=serial:socket://127.0.0.1:PORT\nboard/serve.sh: DIR serves the arm926 board already (pid PID); board/serve.sh stop DIR first\nstatus 1\nboard/serve.sh: DIR serves no board\nstatus 1\n" \
    served_twice arm926
for signal in INT:130:all HUP:129:all TERM:143:script; do
	whom=${signal##*:}
	signal=${signal%:*}
	to="its process group"
	[ "$whom" = all ] || to="the script alone"
	testing "board/serve.sh: SIG${signal%:*} to $to during start stops the board, leaves nothing to reach it" \
	    "${signal#*:}" "board/serve.sh: interrupted: the arm926 board was stopped\nleft: nothing\n" \
	    serve_interrupted arm926 "${signal%:*}" "$whom"
done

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

# A board that cannot run here: its job and cases are skipped, saying
# why, and under CI they fail.
unbuildable="the endless board cannot run here: no endless kernel (board/build.sh endless builds it); no adder driver for endless (board/build.sh endless builds it); no busybox for the boards (board/build.sh fetches it)"
testing "a board that cannot run here: its job is skipped" 77 \
    "SKIP: $unbuildable\n" unbuilt_job here
testing "a board that cannot run here: under CI its job fails" 1 \
    "SKIP: $unbuildable\n" unbuilt_job CI
testing "a board that cannot run here: its cases are skipped" 77 \
    "SKIP: $unbuildable\n" unbuilt_case

# A case that never ends fails at its time limit, and all it started ends
# with it; the cases after it run, one with a limit of its own.
testing "a case over its time limit fails, and the rest go on" 1 \
    "FAIL: never ends\n  timed out after 1 s\n  command: never_ending\n  stderr: Killed\nPASS: given 5 s of its own, takes 2\nPASS: the next case runs\n2 passed, 1 failed, 0 skipped\nleft: nothing\n" \
    timed_table

# A case's result read from its job's console log: its line and details,
# and the status CTest sees.
console_log='=== board: cases ===\nPASS: one\nFAIL: two\n  exit status 1, expected 0\nSKIP: three (no prlimit here)\nPASS: two more\n'
testing "case-result.sh: a passed case" 0 "PASS: one\n" \
    case_result "$console_log" one
testing "case-result.sh: a failed case, with its details" 1 \
    "FAIL: two\n  exit status 1, expected 0\n" case_result "$console_log" two
testing "case-result.sh: a skipped case" 77 "SKIP: three (no prlimit here)\n" \
    case_result "$console_log" three
testing "case-result.sh: a case not in the log" 1 \
    "FAIL: four: not in the board's console log\n" case_result "$console_log" four
testing "case-result.sh: no log, as after an interrupted job" 1 \
    "FAIL: one: the board's job has not run (no SCRATCH/console.log)\n" \
    case_result none one

# Ctrl-C, a closed terminal, a kill: the run ends at once, QEMU (one that
# never ends) and all, its files are removed, and it says why it ended.
# A QEMU deaf to every signal is killed 5 s later.
for signal in INT:130 HUP:129 TERM:143; do
	testing "make board's run: SIG${signal%:*} to its process group" \
	    "${signal#*:}" \
	    "board/boot.sh: interrupted: the endless board was stopped\nleft: nothing\n" \
	    interrupted_run "${signal%:*}" all
	testing "make check's job: SIG${signal%:*} to its process group" \
	    "${signal#*:}" \
	    "board/boot.sh: interrupted: the endless board was stopped\nleft: nothing\n" \
	    interrupted_job "${signal%:*}" all
done
testing "make board's run: SIGTERM to the script alone" 143 \
    "board/boot.sh: interrupted: the endless board was stopped\nleft: nothing\n" \
    interrupted_run TERM script
testing "make check's job: SIGTERM to the script alone" 143 \
    "board/boot.sh: interrupted: the endless board was stopped\nleft: nothing\n" \
    interrupted_job TERM script
testing "make board's run: SIGINT with a QEMU deaf to signals" 130 \
    "board/boot.sh: interrupted: the endless board was stopped\nleft: nothing\n" \
    interrupted_deaf
# A kernel's build: the compile and every compiler it ran end with it,
# and the next build starts clean.
for signal in INT:130:all TERM:143:script; do
	whom=${signal##*:}
	signal=${signal%:*}
	to="its process group"
	[ "$whom" = all ] || to="the script alone"
	testing "a kernel build: SIG${signal%:*} to $to stops its compile" "${signal#*:}" \
	    "left: nothing\nagain: removing the previous kernel tree\nagain: configuring: tinyconfig + none.config\nagain: compiling zImage modules ($(nproc) jobs); this takes a few minutes\n" \
	    interrupted_kernel_build "${signal%:*}" "$whom"
done
# A machine that hangs at its reset once its job has ended (QEMU's raspi0
# now and then) is stopped soon after, and its job passes.
testing "a board hung at its reset after its job: stopped, the job done" 0 \
    "stopped before its limit\n=== board: end ===\n" hung_at_reset
# And a table that make check plays on the host leaves no scratch.
testing "a table's runner: SIGINT leaves no scratch" 130 "left: nothing\n" \
    interrupted_table INT
testing "a table's runner: SIGHUP leaves no scratch" 129 "left: nothing\n" \
    interrupted_table HUP

# The kernel log checks let the kernel's own races through, each named
# in a line, and keep every other: the driver's race stays whole.
testing "kernel log: the kernel's own races named, the driver's kept" 0 \
    "adder: loaded on major 246\n==================================================================\nkcsan: the kernel's own race, no frame of the driver's: data-race in __dentry_kill / step_into\n==================================================================\nBUG: KCSAN: data-race in adder_ioctl [adder] / adder_ioctl [adder]\n\nwrite to 0xffffff8000b10010 of 4 bytes by task 471 on cpu 0:\n adder_ioctl+0x40/0x120 [adder]\n\nReported by Kernel Concurrency Sanitizer on:\n==================================================================\n==================================================================\nkcsan: the kernel's own race, no frame of the driver's: data-race in __dentry_kill / d_revalidate\nadder: unloaded\n" \
    board_kernel_messages "$PROJECT_DIR/tests/fixtures/kernel-races.log"
