# shellcheck shell=sh
# SPDX-License-Identifier: MIT
# shellcheck disable=SC2154,SC2016 # scratch: testing.sh; the commands expand on the board
# Wrappers for make target-check on a stock Debian system board
# (tests/cases/target_system.sh), served by board/serve.sh into SERVING
# (its ssh-target, serial-target, ssh-options and adder-module).  Each run
# is followed by a look at the board: what a run must leave as it found
# it (the node, the module and its parameters, the major, the console's
# settings, nothing in /tmp), and what it must never leave (a FAILED
# LOGIN in the journal, a login on the console).  The board is then put
# back as it was, so that one case's fault does not become the next one's.
: "${PROJECT_DIR:?PROJECT_DIR must name the top directory of the project}"
: "${SERVING:?SERVING must name the folder board/serve.sh start left}"
: "${SERIAL_CONSOLE:?SERIAL_CONSOLE must name the serial_console program}"
export SERIAL_CONSOLE
board=debian-system
if [ -f "$SERVING/skipped" ]; then
	echo "SKIP: $(cat "$SERVING/skipped")"
	exit "$(skip_status)"
fi
target_check=$PROJECT_DIR/target/target-check.sh
ssh_options=$(cat "$SERVING/ssh-options")
ssh_target=$(cat "$SERVING/ssh-target")
serial_target=$(cat "$SERVING/serial-target")
adder_module=$(cat "$SERVING/adder-module")
ssh_address=${ssh_target#ssh:}
ssh_port=${ssh_address##*:}
# The settings a user of the board gives make target-check.
export SSH_OPTIONS="$ssh_options" TARGET_PASSWORD=adder \
	CLIENT="${ARM_BUILD:-$PROJECT_DIR/build/armv5t}/user_application" \
	PROBE="${ARM_BUILD:-$PROJECT_DIR/build/armv5t}/adder_probe"

# on_board COMMAND [INPUT]: COMMAND as root over SSH, apart from the
# runs, reading INPUT (a file; nothing by default).
on_board()
{
	# shellcheck disable=SC2086 # the options are words
	ssh -T -o BatchMode=yes $ssh_options -p "$ssh_port" "root@127.0.0.1" "$1" <"${2:-/dev/null}"
}

# What a run must leave as it was: the node and the module with its
# parameters as make target-check itself reads them (target/board-state.sh),
# then what else a run may leave.
look_command='grep " adder$" /proc/devices | sed "s/^ */major /" || echo "major none"
echo "console $(stty -F /dev/ttyAMA0 -g)"
for left in /tmp/adder-target.* /dev/.adder-aside; do
	[ ! -e "$left" ] || echo "left behind $left"
done
for process in /proc/[0-9]*; do
	case $(tr "\0" " " 2>/dev/null <"$process/cmdline") in
	"sh tests/run_cases.sh "*) echo "still running ${process#/proc/}" ;;
	esac
done'
# What a run must never leave.
never_command='echo "failed logins $(journalctl -q --no-pager -b | grep -c "FAILED LOGIN")"
who | awk "\$2 == \"ttyAMA0\" { print \"logged in \" \$1 }"'

# board_look: what a run must leave as it was, one line a thing.
board_look()
{
	on_board 'sh -s show' "$PROJECT_DIR/target/board-state.sh" && on_board "$look_command"
}

# put_back: the board as serve.sh left it, whatever a run did: no stray
# file at the node, the driver loaded as at boot, no batch, a fresh getty.
put_back()
{
	on_board "[ ! -e /dev/adder ] || [ -c /dev/adder ] || rm -f /dev/adder
[ ! -e /dev/.adder-aside ] || { rm -f /dev/adder; mv /dev/.adder-aside /dev/adder; }
for process in /proc/[0-9]*; do
	case \$(tr '\\0' ' ' 2>/dev/null <\$process/cmdline) in
	\"sh tests/run_cases.sh \"*) kill \${process#/proc/} 2>/dev/null ;;
	esac
done
rm -rf /tmp/adder-target.*
grep -q '^adder ' /proc/modules || insmod $adder_module major=0
if who | grep -q ' ttyAMA0 '; then systemctl restart serial-getty@ttyAMA0; fi" >/dev/null 2>&1 || true
}

# looked COMMAND...: with the board as serve.sh left it and then as
# setting_up (a command on the board) makes it, runs COMMAND (its output and error into
# $scratch/run, shown on standard error if the board was not left as it
# was), then says what the run ended with and what it left:
#	status STATUS
#	the board as it was      (or "the board changed:" and the difference)
#	no FAILED LOGIN in the journal
#	nobody logged in on the console
looked()
{
	put_back
	if [ -n "${setting_up:-}" ]; then
		on_board "$setting_up" || { echo "the board refused: $setting_up"; return 1; }
	fi
	board_look >"$scratch/before" || { echo "the board does not answer"; return 1; }
	looked_status=0
	"$@" >"$scratch/run" 2>&1 || looked_status=$?
	echo "status $looked_status"
	board_look >"$scratch/after" || { echo "the board does not answer"; return 1; }
	on_board "$never_command" >"$scratch/never"
	if cmp -s "$scratch/before" "$scratch/after"; then
		echo "the board as it was"
	else
		echo "the board changed:"
		diff "$scratch/before" "$scratch/after" | grep '^[<>]'
	fi
	sed -n 's/^failed logins 0$/no FAILED LOGIN in the journal/p
		s/^failed logins \(.*\)/\1 FAILED LOGIN in the journal/p' "$scratch/never"
	if grep -q '^logged in' "$scratch/never"; then
		sed -n 's/^logged in \(.*\)/\1 logged in on the console/p' "$scratch/never"
	else
		echo "nobody logged in on the console"
	fi
	put_back
	[ "${expected_status:-0}" = any ] || [ "$looked_status" -eq "${expected_status:-0}" ] ||
		cat "$scratch/run" >&2
}

# transcript: what the last run printed.
transcript()
{
	tr -d '\r' <"$scratch/run"
}

# all_passed NAME...: whether the last run passed each case named.
all_passed()
{
	for name in "$@"; do
		transcript | grep -qxF "PASS: $name" || return 1
	done
}

# usage_passed: whether the cases that need no device at all (the
# client's usage line) passed.
usage_passed()
{
	all_passed "no values" "one value" "three values"
}

# batch TRANSPORT [VARIABLE=VALUE...]: make target-check over ssh,
# over ssh as the user who is not root (other_user), or over serial, with
# the settings: its script, whose status make would turn into its own 2
# for any failure.
batch()
{
	transport=$1
	shift
	case $transport in
	ssh) env "$@" "$target_check" "$ssh_target" ;;
	other_user) env "$@" "$target_check" "ssh:tester@127.0.0.1:$ssh_port" ;;
	*) env "$@" "$target_check" "$serial_target" ;;
	esac
}

# checked_batch TRANSPORT [VARIABLE=VALUE...]: the batch, looked at; it
# must pass.
checked_batch()
{
	expected_status=0 looked batch "$@"
}

# with_stand_in TRANSPORT: the batch with the stand-in's own cases, the
# driver on the major the kernel gave it, found by the batch itself.
with_stand_in()
{
	checked_batch "$1" DRIVER=ours ADDER_MODULE="$adder_module" OTHER_USER=tester
}

# without_driver TRANSPORT: the driver unloaded first (TRANSPORT as
# batch has it); the batch says so
# on its first line and fails with a status of its own, and the cases
# that fit a board with no node (the usage cases) pass.
without_driver()
{
	setting_up="rmmod adder" expected_status=any looked batch "$1" >"$scratch/said"
	sed 1d "$scratch/said"
	case $looked_status in
	0 | 1 | 2 | 3 | 4 | 5) echo "status $looked_status" ;;
	*) echo "a status of its own" ;;
	esac
	transcript | sed -n '1{/\/dev\/adder/s/.*/the first line names \/dev\/adder/p;}'
	transcript | grep -q '^[0-9]* passed, 0 failed' && echo "the cases that fit passed"
	usage_passed && all_passed "no device node" && echo "the usage cases and \"no device node\" ran"
	return 0
}

# as_other_user: the batch as the user who is not root, who has root's
# key too (board/system-init); the usage cases need no device and run.
as_other_user()
{
	expected_status=0 looked batch other_user
	usage_passed && echo "the usage cases ran"
	return 0
}

# after_getty_restart [stand-in]: the console's getty restarted, then at
# once the batch over the console (with the stand-in's own cases, as
# with_stand_in has them).
after_getty_restart()
{
	if [ "${1:-}" = stand-in ]; then
		setting_up="systemctl restart serial-getty@ttyAMA0" with_stand_in serial
	else
		setting_up="systemctl restart serial-getty@ttyAMA0" expected_status=0 looked batch serial
	fi
}

# interrupted_batch: the batch over SSH, interrupted as Ctrl-C does (a
# SIGINT to its process group) once it runs on the board.
interrupted_batch()
{
	expected_status=130 looked interrupt_when_running
	transcript | grep -qi 'interrupt' && echo "it says it was interrupted"
	return 0
}

interrupt_when_running()
{
	# With SIGINT as a terminal leaves it, not as a background job has it.
	setsid env --default-signal=INT,QUIT "$target_check" "$ssh_target" </dev/null &
	interrupted=$!
	tries=0
	until on_board 'ls /tmp/adder-target.*/pid' >/dev/null 2>&1; do
		tries=$((tries + 1))
		[ "$tries" -lt 120 ] || break
		kill -0 "$interrupted" 2>/dev/null || break
		sleep 0.5
	done
	sleep 2
	# dash's kill takes a group only as -s SIGNAL -- -GROUP.
	kill -s INT -- "-$interrupted" 2>/dev/null || true
	wait "$interrupted"
}

# booting_batch: a second boot of the board, and at once the batch over
# its console, which must wait for the board (TARGET_TIMEOUT) rather than
# give up: the batch runs.  Without the driver, which that boot has not
# got, the batch's own cases decide nothing here.
booting_batch()
{
	booting=$scratch/booting
	SERVE_WAIT=none "$PROJECT_DIR/board/serve.sh" start "$board" "$booting" >"$scratch/boot.log" 2>&1 ||
		{ cat "$scratch/boot.log"; return 1; }
	booting_status=0
	TARGET_TIMEOUT=300 "$target_check" "$(cat "$booting/serial-target")" >"$scratch/run" 2>&1 ||
		booting_status=$?
	"$PROJECT_DIR/board/serve.sh" stop "$booting"
	case $booting_status in
	3 | 4) echo "gave up (status $booting_status)" ;;
	*) echo "waited for the board" ;;
	esac
	if transcript | grep -q '^[0-9]* passed, [0-9]* failed, [0-9]* skipped'; then
		echo "the batch ran"
	else
		transcript >&2
	fi
	return 0
}
