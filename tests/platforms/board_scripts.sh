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
# boards and jobs (fixtures/FIXTURE) and what was built of them
# (fixtures/FIXTURE/built), with the project's path left out.
board_data()
{
	fixture=$PROJECT_DIR/tests/fixtures/$1
	shift
	status_of env BOARD_DATA="$fixture" BOARD_DIR="$fixture/built" \
	    "$board_scripts/data.sh" "$@" \
	    >"$scratch/data.out" 2>"$scratch/data.err"
	data_status=$last_status
	sed "s|$PROJECT_DIR/||g" "$scratch/data.out" "$scratch/data.err"
	return "$data_status"
}

# every_job_listed: each job of each board of the project's own data, its
# cases listed as make check and make lava-jobs list them; what the
# listing said besides the names (a table that ran a board's program on
# the host, say), and whether every listing worked.
every_job_listed()
{
	listed=0
	for board in $("$board_scripts/data.sh" boards); do
		for job in $("$board_scripts/data.sh" jobs "$board"); do
			"$board_scripts/data.sh" cases "$board" "$job" >/dev/null || listed=1
		done
	done
	return "$listed"
}

# hung_at_reset: a boot of the board "endless" whose QEMU says its job
# has ended and then never exits, as a machine hung at its reset; given
# 1 s to end, whether the boot took less than its limit, what it left.
hung_at_reset()
{
	endless=$scratch/endless
	rm -rf "$endless"
	endless_tree "$endless"
	started=$(date +%s)
	status_of env BOARD_DATA="$PROJECT_DIR/tests/fixtures/board-endless" \
	    BOARD_DIR="$endless/boards" ENDLESS_QEMU_PID="$endless/qemu.pid" \
	    ENDLESS_QEMU_ENDED=1 END_GRACE=1 BOARD_TIMEOUT=30 \
	    PATH="$PROJECT_DIR/tests/fixtures/board-endless:$PATH" \
	    "$PROJECT_DIR/board/boot.sh" endless /dev/null "$endless/console.log"
	[ $(($(date +%s) - started)) -lt 30 ] && echo "stopped before its limit"
	qemu_pid=$(cat "$endless/qemu.pid" 2>/dev/null || :)
	if [ -n "$qemu_pid" ] && ps -p "$qemu_pid" >/dev/null; then
		echo "its QEMU still runs"
		kill -s KILL "$qemu_pid"
	fi
	cat "$endless/console.log"
	return "$last_status"
}

# interrupted_kernel_build SIGNAL WHOM: board/build-kernel.sh on the
# board "endless", whose compile never ends (fixtures/board-endless), its
# source taken for unpacked; once it compiles, SIGNAL to WHOM (as
# interrupted_run).  What it said of the interrupt, what was left of the
# compile once it ended, and whether a build after it starts clean (its
# configuring done again, the tree it left removed); its status.
interrupted_kernel_build()
{
	tarball=$(KERNEL_SUITE='' "$board_scripts/kernel-source.sh" 2>/dev/null) || tarball=
	if [ ! -f "$tarball" ]; then
		unsupported "no kernel source tarball (Debian package linux-source)"
		return 0
	fi
	endless=$scratch/endless
	rm -rf "$endless"
	mkdir -p "$endless/boards/linux/scripts/kconfig"
	printf '#!/bin/sh\n' >"$endless/boards/linux/scripts/kconfig/merge_config.sh"
	chmod +x "$endless/boards/linux/scripts/kconfig/merge_config.sh"
	echo "$tarball $(stat -c '%s %Y' "$tarball")" >"$endless/boards/linux.unpacked"
	endless_kernel_build
	stop_when_started "$endless/make.pids" "$1" "$2"
	build_status=$last_status
	grep -v '^\[endless kernel [0-9]*s\] \(configuring\|compiling\)' "$endless/said" || :
	compile=$(cat "$endless/make.pids" 2>/dev/null || :)
	# A process ended that its parent has not reaped yet is a zombie.
	echo "left: $(for pid in $compile; do
		ps -o stat=,args= -p "$pid" || :
	done | sed -n 's/^[^Z][^ ]* *//p' | paste -sd' ' | grep . || echo nothing)"
	for pid in $compile; do
		kill -s KILL "$pid" 2>/dev/null || :
	done
	rm -f "$endless/make.pids"
	endless_kernel_build
	stop_when_started "$endless/make.pids" INT all
	sed -n 's/^\[endless kernel [0-9]*s\] /again: /p' "$endless/said"
	return "$build_status"
}

# endless_kernel_build: board/build-kernel.sh on the board "endless" in
# $endless, in a session of its own (in_session), what it says in
# $endless/said.
endless_kernel_build()
{
	fixture=$PROJECT_DIR/tests/fixtures/board-endless
	BOARD_DATA=$fixture BOARD_DIR=$endless/boards ENDLESS_MAKE_PIDS=$endless/make.pids \
	PATH=$fixture/kernel-make:$PATH \
	    in_session "$PROJECT_DIR/board/build-kernel.sh" endless >"$endless/said" 2>&1
}

# serving COMMAND...: board/serve.sh COMMAND... on the folder
# $scratch/served, what it said with the folder, ports, process numbers
# and times read DIR, PORT, PID and TIME, and the boards that serve left
# out of its one-line refusals; its status.
serving()
{
	status_of "$PROJECT_DIR/board/serve.sh" "$@" >"$scratch/serve.out" 2>&1
	sed -e "s|$scratch/served|DIR|g" -e 's/127\.0\.0\.1:[0-9]*/127.0.0.1:PORT/g' \
	    -e 's/(pid [0-9]*)/(pid PID)/; s/ up [0-9]* s / up TIME s /' \
	    -e 's/\(boards that [a-z]*\): [^)]*)$/\1: ...)/' "$scratch/serve.out"
	return "$last_status"
}

# served_twice BOARD: the board started on a folder (returning once QEMU
# runs), what status says, a second start on the same folder, stop, and
# status again; whether the first board's QEMU outlived the stop.
served_twice()
{
	bootable "$1" serve_twice "$1"
}

serve_twice()
{
	SERVE_WAIT=none serving start "$1" "$scratch/served" | grep -v '^Booting '
	pid=$(cat "$scratch/served/pid")
	serving status "$scratch/served" | sed "s|-i DIR/key .*'$|OPTIONS'|"
	serving start "$1" "$scratch/served" || echo "status $last_status"
	serving stop "$scratch/served"
	serving status "$scratch/served" || echo "status $last_status"
	if kill -0 "$pid" 2>/dev/null; then
		echo "its QEMU still runs"
		kill "$pid"
	fi
	"$PROJECT_DIR/board/serve.sh" stop "$scratch/served"
}

# serve_interrupted BOARD SIGNAL WHOM: board/serve.sh start sent SIGNAL
# once QEMU runs, to "all" of its process group as a terminal sends it or
# to the "script" alone as make passes SIGTERM on; what it said,
# whether QEMU is left, and what is left in the folder of what reaches a
# board.
serve_interrupted()
{
	bootable "$1" interrupt_serving "$@"
}

interrupt_serving()
{
	rm -rf "$scratch/served"
	in_session "$PROJECT_DIR/board/serve.sh" start "$1" "$scratch/served" \
	    >"$scratch/serve.out" 2>&1
	until_true 30 test -s "$scratch/served/pid" || echo "QEMU did not start within 30 s"
	pid=$(cat "$scratch/served/pid" 2>/dev/null || echo none)
	stop_when_started "$scratch/served/pid" "$2" "$3"
	grep -v '^Booting \|^SSH answers ' "$scratch/serve.out"
	if [ "$pid" != none ] && kill -0 "$pid" 2>/dev/null; then
		echo "its QEMU still runs"
		kill "$pid"
	fi
	"$PROJECT_DIR/board/serve.sh" stop "$scratch/served"
	# The logs, and the initramfs packer's own lists, may stay.
	echo "left: $(for left in "$scratch/served"/*; do
		case ${left##*/} in
		*.log | board-job | group | list | passwd) ;;
		*) [ ! -e "$left" ] || echo "${left##*/}" ;;
		esac
	done | paste -sd' ' | grep . || echo nothing)"
	return "$last_status"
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

# interrupted_run SIGNAL WHOM: make board's run (board/run-client.sh) on
# the board "endless", whose QEMU never ends (fixtures/board-endless), in a
# fake board tree of empty files.  Once QEMU runs, SIGNAL goes to WHOM:
# "all" of the run's process group, as a terminal sends it, or the
# "script" alone, as make passes SIGTERM on.  Prints what the script said,
# then what was left of the run once it ended; returns its status.
interrupted_run()
{
	interrupted "$1" "$2" "$PROJECT_DIR/board/run-client.sh" endless 5 7
}

# interrupted_job SIGNAL WHOM: the same for make check's job.
interrupted_job()
{
	interrupted "$1" "$2" "$PROJECT_DIR/board/play-job.sh" endless cases \
	    "$scratch/endless/console.log"
}

# interrupted_deaf: a run whose QEMU ignores every signal, interrupted.
interrupted_deaf()
{
	ENDLESS_QEMU_DEAF=1 interrupted INT all \
	    "$PROJECT_DIR/board/run-client.sh" endless 5 7
}

interrupted()
{
	endless=$scratch/endless
	rm -rf "$endless"
	endless_tree "$endless"
	stop_signal=$1
	stop_whom=$2
	shift 2
	BOARD_DATA=$PROJECT_DIR/tests/fixtures/board-endless \
	BOARD_DIR=$endless/boards ARM_BUILD=$endless/arm TMPDIR=$endless/tmp \
	ENDLESS_QEMU_PID=$endless/qemu.pid \
	PATH=$PROJECT_DIR/tests/fixtures/board-endless:$PATH \
	    in_session "$@" >"$endless/said" 2>&1
	stop_when_started "$endless/qemu.pid" "$stop_signal" "$stop_whom"
	run_status=$last_status
	sed "s|$endless/|ENDLESS/|g" "$endless/said"
	echo "left: $(run_leftovers "$endless" "$run")"
	# Whatever a failing run left, the stand-in does not outlive the case.
	qemu_pid=$(cat "$endless/qemu.pid" 2>/dev/null) &&
	    [ "$(ps -o args= -p "$qemu_pid")" = "sleep 100000" ] &&
	    kill -s KILL "$qemu_pid"
	return "$run_status"
}

# in_session COMMAND...: COMMAND in the background, in a session and so a
# process group of its own (its pid in run), where SIGINT is not ignored.
in_session()
{
	setsid env --default-signal=INT,QUIT "$@" &
	run=$!
}

# stop_when_started FILE SIGNAL WHOM: once FILE is written, SIGNAL to the
# run in_session started: to "all" of its process group, as a terminal
# sends it, or to the "script" alone.  Waits for its end (15 s at most,
# then it is killed) and leaves its status in last_status.
stop_when_started()
{
	if until_true 10 test -s "$1"; then
		if [ "$3" = all ]; then
			kill -s "$2" -- "-$run"
		else
			kill -s "$2" "$run"
		fi
	else
		echo "the run did not start within 10 s"
	fi
	if ! until_true 15 ended "$run"; then
		echo "the run went on 15 s after SIG$2"
		kill -s KILL -- "-$run"
	fi
	status_of wait "$run"
}

# endless_tree DIR: what the board scripts look for of a built board, as
# empty files: a kernel, a driver, busybox, the client, gen_init_cpio.
endless_tree()
{
	mkdir -p "$1/boards/endless/kernel/arch/arm/boot" \
	    "$1/boards/endless/kernel/usr" "$1/boards/endless/driver" \
	    "$1/boards/busybox/root/bin" "$1/arm" "$1/tmp"
	: >"$1/boards/endless/kernel/arch/arm/boot/zImage"
	: >"$1/boards/endless/driver/adder.ko"
	: >"$1/arm/user_application"
	: >"$1/boards/busybox/root/bin/busybox"
	chmod +x "$1/boards/busybox/root/bin/busybox"
	printf '#!/bin/sh\n' >"$1/boards/endless/kernel/usr/gen_init_cpio"
	chmod +x "$1/boards/endless/kernel/usr/gen_init_cpio"
}

# until_true SECONDS COMMAND...: whether COMMAND succeeds within SECONDS.
until_true()
{
	tries=$(($1 * 10))
	shift
	until "$@"; do
		tries=$((tries - 1))
		[ "$tries" -gt 0 ] || return 1
		sleep 0.1
	done
}

# ended PID: whether the child PID has ended (and waits to be reaped).
ended()
{
	case $(ps -o stat= -p "$1") in
	'' | Z*) return 0 ;;
	*) return 1 ;;
	esac
}

# run_leftovers DIR GROUP: what a run in DIR left behind: processes of its
# process group GROUP, its QEMU wherever it went, files beside the fake
# board's own and in its TMPDIR; "nothing" if nothing.
run_leftovers()
{
	{
		pgrep -l -g "$2" | cut -d' ' -f2
		qemu_pid=$(cat "$1/qemu.pid" 2>/dev/null) &&
		    ps -p "$qemu_pid" >/dev/null && echo "QEMU (pid $qemu_pid)"
		for left in "$1"/tmp/* "$1"/boards/endless/* "$1"/console.log*; do
			case ${left##*/} in
			driver | kernel) ;;
			*) [ ! -e "$left" ] || echo "${left##*/}" ;;
			esac
		done
	} | paste -sd' ' | grep . || echo nothing
}

# make_target TARGET VARIABLE=VALUE...: what make TARGET shows (its own
# messages with no line numbers), and its status.  The builds before the
# target's own recipe are left out (MAKE=true: a recursive make does
# nothing), and so is the make that runs the tests; make board's build of
# its own board, up to date here, says so, which is left out too.
make_target()
{
	if [ "$1" = demo ] && [ ! -x "$PROJECT_DIR/build/host/adder_emulator" ]; then
		unsupported "no host build in build/host (make host)"
		return 0
	fi
	status_of env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$PROJECT_DIR" \
	    --no-print-directory MAKE=true BOARD_DIR="$BOARD_DIR" \
	    ARM_BUILD="${ARM_BUILD:?}" "$@" >"$scratch/make.out" 2>&1
	make_status=$last_status
	sed -e 's/^\(make: \*\*\* \[\)Makefile:[0-9]*: /\1/' \
	    -e '/^[a-z0-9]* \(kernel\|driver\) is up to date: /d' "$scratch/make.out"
	return "$make_status"
}

# unbuilt_job here|CI: make check's job on the board "endless" with
# nothing of it built, here or as under CI.  What it says, its status.
unbuilt_job()
{
	unbuilt=$scratch/unbuilt
	rm -rf "$unbuilt"
	mkdir -p "$unbuilt"
	ci=
	[ "$1" = here ] || ci=CI=1
	env -u CI $ci \
	    BOARD_DATA="$PROJECT_DIR/tests/fixtures/board-endless" \
	    BOARD_DIR="$unbuilt" PATH="$PROJECT_DIR/tests/fixtures/board-endless:$PATH" \
	    "$PROJECT_DIR/board/play-job.sh" endless cases "$unbuilt/console.log"
}

# unbuilt_case: one case's result after that job.
unbuilt_case()
{
	unbuilt_job here >/dev/null || :
	"$PROJECT_DIR/board/case-result.sh" "$unbuilt/console.log" "5 and 7"
}

# interrupted_table SIGNAL: a table whose case never ends, played as make
# check plays one, SIGNAL to its process group once the case runs; what
# is left of the runner's scratch in its TMPDIR.  Returns its status.
interrupted_table()
{
	table=$scratch/table
	rm -rf "$table"
	mkdir -p "$table/tmp"
	cat >"$table/endless.sh" <<-'EOF'
	testing "never ends" 0 "" sh -c 'echo started >"$0"; exec sleep 100000' "$STARTED"
	EOF
	STARTED=$table/started TMPDIR=$table/tmp in_session sh \
	    "$PROJECT_DIR/tests/run_cases.sh" \
	    "$PROJECT_DIR/tests/platforms/board_scripts.sh" "$table/endless.sh"
	stop_when_started "$table/started" "$1" all
	run_status=$last_status
	echo "left: $(find "$table/tmp" -mindepth 1 -maxdepth 1 -printf '%f\n' |
	    paste -sd' ' | grep . || echo nothing)"
	return "$run_status"
}

# timed_table: fixtures/case-time-limits.sh played with a time limit of
# 1 s a case; what the runner said, its status, and which of the processes
# the case that never ends started are left (a killed process that a
# process other than the runner reaps may take a moment to go).
timed_table()
{
	: >"$scratch/hung"
	status_of env CASE_TIME_LIMIT=1 HUNG_PIDS="$scratch/hung" \
	    sh "$PROJECT_DIR/tests/run_cases.sh" \
	    "$PROJECT_DIR/tests/platforms/board_scripts.sh" \
	    "$PROJECT_DIR/tests/fixtures/case-time-limits.sh"
	timed_status=$last_status
	echo "left: $(while read -r pid; do
		until_true 5 ended "$pid" || echo "$pid"
	done <"$scratch/hung" | paste -sd' ' | grep . || echo nothing)"
	return "$timed_status"
}

# case_result LOG NAME: board/case-result.sh NAME on a console log of LOG
# (printf %b text; "none": no log, as after a job that did not run).
case_result()
{
	rm -f "$scratch/console.log" "$scratch/console.log.skipped"
	[ "$1" = none ] || printf '%b' "$1" >"$scratch/console.log"
	status_of "$PROJECT_DIR/board/case-result.sh" "$scratch/console.log" "$2" \
	    >"$scratch/result"
	sed "s|$scratch/|SCRATCH/|" "$scratch/result"
	return "$last_status"
}

# board_kernel_messages LOG: what the board's kernel log checks read of a
# kernel log LOG.
board_kernel_messages()
{
	(
		ADDER_MODULE=adder.ko BOARD_MAJOR=246
		. "$PROJECT_DIR/tests/platforms/driver.sh"
		log=$1
		dmesg() { grep -v "^# " "$log"; }
		kernel_messages
	)
}
