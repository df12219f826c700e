# shellcheck shell=sh
# SPDX-License-Identifier: MIT
# shellcheck disable=SC2154,SC2034,SC2016 # scratch: testing.sh; the boards' settings: the table; their scripts expand on the board
# Wrappers for make target-check's own cases (tests/cases/target_tooling.sh),
# played on the host against stand-ins for a board: a port that nothing
# listens on, a socket that never answers, and a shell on a pty (socat)
# that lacks a tool, asks for a login as a getty does (one just
# restarted, one that takes any line for a name), is still booting, or
# gets lines printed into the middle of its output, as a kernel prints
# them on a console, even inside a command's end marker; or one that
# sends XOFF and never XON, a NUL before its prompt, lines of 400 KB.  A stand-in login writes each failed login (a
# refused name, a wrong password) to "$scratch/failed-logins".
: "${PROJECT_DIR:?PROJECT_DIR must name the top directory of the project}"
: "${SERIAL_CONSOLE:?SERIAL_CONSOLE must name the serial_console program}"
export SERIAL_CONSOLE
target_check=$PROJECT_DIR/target/target-check.sh

# said COMMAND...: COMMAND with its standard error in its output.
said()
{
	"$@" 2>&1
}

# ported PATTERN COMMAND...: COMMAND with PORT in its words replaced by a
# port that nothing listens on; its output and error, the port read PORT.
ported()
{
	port=$("$PROJECT_DIR/board/serve.sh" port)
	pattern=$1
	shift
	status_of "$@" "$(echo "$pattern" | sed "s/PORT/$port/")" >"$scratch/said" 2>&1
	said_status=$last_status
	# ssh ends its own lines with CR LF.
	tr -d '\r' <"$scratch/said" | sed "s/$port/PORT/g"
	return "$said_status"
}

# silent_socket COMMAND...: COMMAND given a socket that takes the
# connection and never says anything.
silent_socket()
{
	port=$("$PROJECT_DIR/board/serve.sh" port)
	# socat's own words (1.8 warns as it is killed) are not the case's.
	socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" SYSTEM:'sleep 60' 2>>"$scratch/socat.log" &
	listener=$!
	until grep -qi ":$(printf '%04X' "$port") 00000000:0000 0A" /proc/net/tcp; do
		sleep 0.1
	done
	status_of "$@" "serial:socket://127.0.0.1:$port" 2>&1
	silent_status=$last_status
	kill "$listener"
	wait "$listener" 2>/dev/null || true
	return "$silent_status"
}

# pty_board TOOLS SHELL COMMAND...: COMMAND given the line ($scratch/line)
# of a shell (SHELL, run by sh -c) that finds only TOOLS on its PATH.
pty_board()
{
	tools=$scratch/tools
	rm -rf "$tools" "$scratch/line"
	mkdir -p "$tools"
	for tool in $1; do
		ln -s "$(command -v "$tool")" "$tools/$tool"
	done
	rm -f "$scratch/failed-logins" "$scratch/ready"
	printf '%s\n' "$2" | sed "s|FAILED_LOGINS|$scratch/failed-logins|g
	    s|BOARD_READY|: >$scratch/ready|" >"$scratch/board.sh"
	# socat's own words are not the case's: 1.8 warns that the board's
	# shell has no /dev/tty at first, and that it was killed at the end.
	socat "PTY,link=$scratch/line,rawer" \
	    "EXEC:env PATH=$tools sh $scratch/board.sh,pty,setsid,ctty,stderr,sane" \
	    2>>"$scratch/socat.log" &
	board=$!
	until [ -e "$scratch/line" ]; do
		sleep 0.1
	done
	# A stand-in that says when its traps are set.
	case $2 in
	*BOARD_READY*)
		until [ -e "$scratch/ready" ]; do
			sleep 0.1
		done ;;
	esac
	shift 2
	status_of "$@"
	board_status=$last_status
	kill "$board"
	wait "$board" 2>/dev/null || true
	return "$board_status"
}

# What a board needs for files, without base64, and with md5sum alone.
board_tools="sh stty mkdir rm cat chmod sleep cksum base64"
without_base64="sh stty mkdir rm cat chmod sleep cksum"
md5sum_only="sh stty mkdir rm cat chmod sleep md5sum base64"
a_shell='PS1="board# " exec sh -i'
# A shell whose prompt comes a moment after each command's output, as a
# loaded board's may.
late_prompt_shell='trap : INT
while :; do
	sleep 0.2
	printf "board# "
	command=
	while :; do
		IFS= read -r line || { command=; break; }
		command="$command$line
"
		sh -nc "$command" 2>/dev/null && break
	done
	eval "$command"
done'
# Lines printed into the console's output at any moment.
noisy_shell='(while :; do printf "[ 12.345678] a kernel message\n"; sleep 0.01; done) & exec sh -i'
# A getty and its login: tester gets in with the password secret, and once
# the shell ends the prompt comes again.  As a real getty, it takes any
# line for a name: one that is none (a command, a quote) it refuses and
# ends, a wrong password is a failed login; an empty line asks again.
login_prompt='trap : INT
BOARD_READY
while :; do
	printf "board login: "
	read -r user || continue
	case $user in
	"") continue ;;
	*[!A-Za-z0-9_.-]*) echo "$user: not a name" >>FAILED_LOGINS; exit 1 ;;
	esac
	printf "Password: "
	stty -echo
	read -r password
	stty echo
	echo
	if [ "$user:$password" = tester:secret ]; then
		PS1="board# " sh -i
	else
		echo "$user" >>FAILED_LOGINS
		sleep 1
		echo "Login incorrect"
	fi
done'
login_shell=$login_prompt
# A login that says when the user last logged in (a line that ends in
# "login: " nowhere but has it in its middle), and whose shell then takes
# longer than a probe waits to start (a board's shell under load).
last_login=$(printf '%s\n' "$login_prompt" | sed 's/PS1="board# " sh -i/echo "Last login: Sat Dec 19 06:56:25 UTC 2026 on ttyS0"; sleep 11; &/')
# A shell that acts on an interrupt at the next character it reads and
# throws that character away with its line, as bash does with one that
# comes between two commands; as tester's shell behind the login.
interrupt_eating_shell='trap "interrupted=1 lost=1" INT
while :; do
	printf "board# "
	command=
	while :; do
		interrupted=
		if ! IFS= read -r line; then
			[ -n "$interrupted" ] || exit 0
			command=
			continue
		fi
		[ -z "$lost" ] || { line=${line#?}; lost=; }
		command="$command$line
"
		sh -nc "$command" 2>/dev/null && break
	done
	eval "$command"
done'
interrupted_login="${login_prompt%%PS1=*}sh -c '$interrupt_eating_shell'${login_prompt#*sh -i}"
# What was typed and not yet read, thrown away.
flush_line='stty -icanon min 0 time 0; cat >/dev/null; stty icanon'
# A getty just restarted: a few seconds of nothing, what was typed
# meanwhile thrown away, as a getty flushes its line, then its prompt.
restarted_getty="trap : INT
BOARD_READY
(trap '' INT; sleep 3)
$flush_line
$login_prompt"
# A board 8 s from its login prompt, printing its boot all along (longer
# than the 5.5 s that was once all a board got); typed input is lost.
booting_board="trap : INT
BOARD_READY
(while :; do echo \"[ 1.000000] booting\"; sleep 0.5; done) &
(trap '' INT; sleep 8)
kill \$!
$flush_line
$login_prompt"
# A kernel line printed inside a command's end marker, between the
# marker's words and the status: an audit line, the first time each
# command's marker is asked for.
audit_shell='cat >"${0%/*}/audit-env" <<"END"
printf()
{
	if [ $# -eq 4 ] && [ "$2" = END ] && [ "$3" != "$audited" ]; then
		audited=$3
		command printf "=END=%s=audit: type=1400 audit(1767225600.120:42): apparmor=\"DENIED\" operation=\"open\"\n%s=\n" "$3" "$4"
	else
		command printf "$@"
	fi
}
END
ENV=${0%/*}/audit-env PS1="board# " exec sh -i'
# A board that sends XOFF at the first Ctrl-C, as a tty with IXOFF does
# when its input runs full, and never its XON.
xoff_board="trap \"printf '\\023'\" INT
BOARD_READY
while :; do sleep 1; done"
# A login whose prompt a NUL comes before, as a BREAK or a framing error
# reads on a real line.
nul_login=$(printf '%s\n' "$login_prompt" | sed 's/printf "board login: "/printf "\\r\\n\\0board login: "/')
# A board that answers each Ctrl-C with one line of 400 KB, and nothing
# else.
long_line_board="trap 'printf \"%0400000d\\n\" 0' INT
BOARD_READY
while :; do sleep 1; done"

# stand_in_batch MODULE: the case batch's first table as DRIVER=ours
# plays it on a board (target/device.sh) with ADDER_MODULE=MODULE, here:
# no file, a file whose module is another, one that is no module, the
# adder's (modules made as their .modinfo names them, for a board with no
# modinfo), or "" for none; what it said of the module, and whether its
# cases ran (not what they found: the client here is the board's).
stand_in_batch()
{
	printf 'license=GPL\000name=simple_adder\000' >"$scratch/simple_adder.ko"
	printf 'license=GPL\000name=adder\000' >"$scratch/adder.ko"
	printf 'not a module\n' >"$scratch/notes.ko"
	status_of env DRIVER=ours ADDER_MODULE="$1" sh "$PROJECT_DIR/tests/run_cases.sh" \
	    "$PROJECT_DIR/target/device.sh" "$PROJECT_DIR/tests/cases/client_command_line.sh" \
	    >"$scratch/batch" 2>&1
	sed -n "s|$scratch/|SCRATCH/|g; /^board-state.sh: /p; s/^[0-9]* passed, .*/the cases ran/p" \
	    "$scratch/batch"
	! grep -q '^[0-9]* passed, ' "$scratch/batch" || return 0
	return "$last_status"
}

# serial_target COMMAND...: target-check.sh on the pty board's line.
serial_target()
{
	"$target_check" "serial:$scratch/line" 2>&1
}

# round_trip: a file of random bytes sent to the board and fetched back.
round_trip()
{
	head -c 20000 /dev/urandom >"$scratch/sent"
	"$SERIAL_CONSOLE" "$scratch/line" put "$scratch/sent" "$scratch/on-board" &&
	    "$SERIAL_CONSOLE" "$scratch/line" get "$scratch/on-board" >"$scratch/back" &&
	    cmp "$scratch/sent" "$scratch/on-board" && cmp "$scratch/sent" "$scratch/back" &&
	    echo "both copies are the same"
}

# on_line SHELL_TEXT: serial_console runs it on the pty board.
on_line()
{
	"$SERIAL_CONSOLE" "$scratch/line" run "$1"
}

# terminated WHEN OPERATION...: serial_console on the pty board, sent
# SIGTERM WHEN seconds in, or (WHEN "written") once it has written a
# line; what it wrote and its status, or that it was still running 5 s
# after the signal (then killed).
terminated()
{
	terminated_when=$1
	shift
	"$SERIAL_CONSOLE" "$scratch/line" "$@" >"$scratch/terminated" &
	terminated_pid=$!
	if [ "$terminated_when" = written ]; then
		tries=0
		until grep -q . "$scratch/terminated" || [ "$tries" -ge 300 ]; do
			sleep 0.1
			tries=$((tries + 1))
		done
	else
		sleep "$terminated_when"
	fi
	kill -s TERM "$terminated_pid"
	tries=0
	while kill -0 "$terminated_pid" 2>/dev/null && [ "$tries" -lt 50 ]; do
		sleep 0.1
		tries=$((tries + 1))
	done
	if kill -0 "$terminated_pid" 2>/dev/null; then
		echo "still running 5 s after SIGTERM"
		kill -s KILL "$terminated_pid"
	fi
	status_of wait "$terminated_pid"
	cat "$scratch/terminated"
	return "$last_status"
}

# streamed OPERATION...: serial_console on the pty board, its output read
# as it comes: the lines, then how long before serial_console ended the
# first of them came (to the second, if less than 2 s).
streamed()
{
	{
		status_of "$SERIAL_CONSOLE" "$scratch/line" "$@"
		echo "$last_status" >"$scratch/streamed-status"
	} | while IFS= read -r streamed_line; do
		echo "$(date +%s%N) $streamed_line"
	done >"$scratch/streamed"
	streamed_end=$(date +%s%N)
	sed 's/^[0-9]* //' "$scratch/streamed"
	streamed_ahead=$(( (streamed_end - $(awk 'NR == 1 { print $1 }' "$scratch/streamed")) / 1000000000 ))
	if [ "$streamed_ahead" -ge 2 ]; then
		echo "the first line came 2 s or more before the end"
	else
		echo "the first line came $streamed_ahead s before the end"
	fi
	read -r streamed_status <"$scratch/streamed-status"
	return "$streamed_status"
}

# waiting SECONDS COMMAND...: COMMAND with TARGET_TIMEOUT=SECONDS.
waiting()
{
	TARGET_TIMEOUT=$1
	export TARGET_TIMEOUT
	shift
	status_of "$@"
	unset TARGET_TIMEOUT
	return "$last_status"
}

# logged_in USER PASSWORD COMMAND...: COMMAND with the login to give.
logged_in()
{
	TARGET_LOGIN=$1 TARGET_PASSWORD=$2
	export TARGET_LOGIN TARGET_PASSWORD
	shift 2
	status_of "$@"
	login_status=$last_status
	unset TARGET_LOGIN TARGET_PASSWORD
	return "$login_status"
}

# line_left COMMAND...: COMMAND, then what the line shows when it is left
# (the last line after a newline: a login prompt, or a shell's prompt),
# for a shell whether it echoes what is typed, and the failed logins the
# stand-in recorded.  A shell may print the prompt of the command it was
# left by after the newline has come and been echoed, and then the
# newline's own: one prompt twice on one line is one prompt.
line_left()
{
	status_of "$@"
	left_status=$last_status
	printf '\n' >"$scratch/line"
	timeout 1 cat "$scratch/line" >"$scratch/shown" || :
	shown=$(tr -d '\r' <"$scratch/shown" | awk 'END { print }' | sed -E 's/^(.+)\1+$/\1/')
	printf 'the line shows: %s\n' "$shown"
	case $shown in
	*login:*) ;;
	*)
		printf 'true echo-check\n' >"$scratch/line"
		timeout 1 cat "$scratch/line" >"$scratch/shown" || :
		if grep -q echo-check "$scratch/shown"; then
			echo "it echoes what is typed"
		else
			echo "it does not echo"
		fi ;;
	esac
	if [ -s "$scratch/failed-logins" ]; then
		sed 's/^/failed login: /' "$scratch/failed-logins"
	else
		echo "no failed login"
	fi
	return "$left_status"
}

# typed_first TEXT COMMAND...: COMMAND once TEXT is half-typed on the line.
typed_first()
{
	printf '%s' "$1" >"$scratch/line"
	shift
	"$@"
}

# The emulated ARM926 that target/board-target.sh start serves, its folder
# SERVING_BOARD: a user's board in each state the cases set up.
serving=${SERVING_BOARD:-}

# on_served SHELL_TEXT: SHELL_TEXT on the served board, over SSH.
on_served()
{
	served_ssh=$(sed 's/^ssh://' "$serving/ssh-target")
	# shellcheck disable=SC2046 # the options are words
	ssh -T -o BatchMode=yes $(cat "$serving/ssh-options") -p "${served_ssh##*:}" \
	    "${served_ssh%:*}" "$1"
}

# board_now: what a run must leave as it found it: the node and the
# module, case runners and folders of make target-check, and the console
# at its login prompt (what a newline brings).
board_now()
{
	on_served 'sh -s show' <"$PROJECT_DIR/target/board-state.sh"
	on_served 'echo "case runners: $(cat /proc/[0-9]*/cmdline 2>/dev/null | tr "\0" " " |
	    grep -o "run_cases\.sh" | wc -l)"
	echo "folders: $(ls -d /tmp/adder-target.* 2>/dev/null | wc -l)"' </dev/null
	printf 'the console shows: %s\n' "$({ printf '\n'; sleep 2; } |
	    socat - "TCP:$(sed 's|^serial:socket://||' "$serving/serial-target")" 2>/dev/null |
	    tr -d '\r' | awk 'END { print }')"
}

# The states: the commands that set each up on the board, and undo it.
state_setup()
{
	case $1 in
	as_served) echo : ;;
	no_driver) echo "rmmod adder" ;;
	file_at_node) echo "rmmod adder && echo 5 >/dev/adder" ;;
	dynamic_major_another_user)
		echo "rmmod adder && insmod /lib/modules/adder.ko major=0 &&
		echo visitor:x:1001:1001::/tmp:/bin/sh >>/etc/passwd" ;;
	esac
}

state_undo()
{
	case $1 in
	as_served) echo : ;;
	no_driver) echo "insmod /lib/modules/adder.ko major=246" ;;
	file_at_node) echo "rm /dev/adder && insmod /lib/modules/adder.ko major=246" ;;
	dynamic_major_another_user)
		echo "rmmod adder; insmod /lib/modules/adder.ko major=246; sed -i /^visitor:/d /etc/passwd" ;;
	esac
}

# served STATE COMMAND...: COMMAND with the served board in STATE, then
# whether the board is as COMMAND found it, or what changed.
served()
{
	if [ -z "$serving" ] || [ ! -f "$serving/pid" ]; then
		lacking "the emulated ARM926 is not served here$(sed 's/^/: /' "$serving/skipped" 2>/dev/null)"
		return 0
	fi
	served_state=$1
	shift
	if ! on_served "$(state_setup "$served_state")" </dev/null; then
		on_served "$(state_undo "$served_state")" </dev/null
		return 1
	fi
	board_now >"$scratch/before"
	status_of "$@"
	served_status=$last_status
	board_now >"$scratch/after"
	if cmp -s "$scratch/before" "$scratch/after"; then
		echo "the board is as it was"
	else
		diff "$scratch/before" "$scratch/after" | sed -n 's/^< /before: /p; s/^> /after: /p'
	fi
	on_served "$(state_undo "$served_state")" </dev/null
	return "$served_status"
}

# What make target-check says as a batch goes, left out: that the cases
# start, and lines shown again as the board wrote them.
said_as_it_goes='/^target-check: [0-9]* cases start on /d; /^target-check: .*as the board wrote them/d'

# checked TRANSPORT [VARIABLE=VALUE...]: make target-check's script on the
# served board: its own lines (the board's address read BOARD, the
# batch's time left out), the failed cases, how many failed, its status.
checked()
{
	checked_transport=$1
	shift
	status_of env "SSH_OPTIONS=$(cat "$serving/ssh-options")" TARGET_PASSWORD=adder "$@" \
	    "$target_check" "$(cat "$serving/$checked_transport-target")" >"$scratch/run" 2>&1
	sed -n 's/127\.0\.0\.1:[0-9]*/BOARD/g; /^target-check: the batch took/d; '"$said_as_it_goes"'
	    /^target-check: \|^FAIL: \|^serial_console: /p
	    s/^[0-9]* passed, \([0-9]*\) failed, .*/\1 failed/p' "$scratch/run"
	echo "status $last_status"
	# Anything else it said, for the case to show.
	grep -v '^PASS: \|^SKIP: \|^FAIL: \|^  \|^[0-9]* passed, \|^target-check: \|^serial_console: ' \
	    "$scratch/run" >&2 || :
}

# checked_passing PATTERN TRANSPORT [VARIABLE=VALUE...]: checked, and the
# cases that passed whose names PATTERN (grep's) finds.
checked_passing()
{
	passing=$1
	shift
	checked "$@"
	grep '^PASS: ' "$scratch/run" | grep -e "$passing"
}

# interrupted TRANSPORT [VARIABLE=VALUE...]: make target-check's script
# on the served board, sent SIGINT as a terminal sends it (to its whole
# process group) once the batch runs on the board; its own lines, its
# status, and whether the cases that ended were shown before it said so
# and are in its JUnit report.
interrupted()
{
	checked_transport=$1
	shift
	rm -f "$scratch/interrupted.xml"
	env --default-signal=INT setsid env "SSH_OPTIONS=$(cat "$serving/ssh-options")" \
	    TARGET_PASSWORD=adder REPORT="junit:$scratch/interrupted.xml" "$@" "$target_check" \
	    "$(cat "$serving/$checked_transport-target")" >"$scratch/run" 2>&1 &
	interrupted_run=$!
	tries=0
	until on_served 'ls /tmp/adder-target.*/pid' </dev/null >/dev/null 2>&1; do
		tries=$((tries + 1))
		[ "$tries" -lt 240 ] || { echo "the batch never started" >&2; break; }
		sleep 0.5
	done
	sleep 2
	kill -s INT -- "-$interrupted_run"
	status_of wait "$interrupted_run"
	interrupted_status=$last_status
	sed -n 's/127\.0\.0\.1:[0-9]*/BOARD/g; '"$said_as_it_goes"'; /^target-check: /p' "$scratch/run"
	echo "status $interrupted_status"
	shown=$(sed '/^target-check: interrupted/q' "$scratch/run" | grep -c '^PASS: \|^FAIL: \|^SKIP: ') || :
	reported=$(python3 "$PROJECT_DIR/tests/tools/read_reports.py" junit "$scratch/interrupted.xml" |
	    sed '$d' | wc -l) || :
	if [ "$shown" -gt 0 ] && [ "$shown" = "$reported" ] &&
	    ! sed '1,/^target-check: interrupted/d' "$scratch/run" | grep -q '^PASS: \|^FAIL: \|^SKIP: '; then
		echo "the cases that ended shown before it and reported"
	else
		echo "cases shown before it: $shown, reported: ${reported:-none}"
	fi
}

# put_back BREAK: target/board-state.sh on the served board: the state
# read, then broken by the shell text BREAK, then restored; whether it is
# as it was.
put_back()
{
	on_served 'cat >/tmp/board-state.sh' <"$PROJECT_DIR/target/board-state.sh" &&
	    on_served "cd /tmp && sh board-state.sh show >state.before && { $1; } &&
	    sh board-state.sh restore state.before /lib/modules/adder.ko &&
	    sh board-state.sh show | cmp -s - state.before && echo put back
	    rm -f board-state.sh state.before" </dev/null
}

# put_back_from MODULE BREAK: put_back's restore given MODULE: what it
# said, whether the driver is still loaded; the board then put back from
# its own module.
put_back_from()
{
	on_served 'cat >/tmp/board-state.sh' <"$PROJECT_DIR/target/board-state.sh" &&
	    on_served "cd /tmp && sh board-state.sh show >state.before && { $2; } || exit 1
	    sh board-state.sh restore state.before $1 2>&1 || echo \"status \$?\"
	    [ ! -d /sys/module/adder ] || echo 'the adder module is loaded'
	    sh board-state.sh restore state.before /lib/modules/adder.ko
	    rm -f board-state.sh state.before" </dev/null
}

# host_key_fingerprint: the served board's host key as ssh-keygen shows
# it: TYPE SHA256:...
host_key_fingerprint()
{
	[ -n "$serving" ] && [ -f "$serving/known_hosts" ] || return 0
	ssh-keygen -lf "$serving/known_hosts" | awk '{ gsub(/[()]/, "", $NF); print $NF, $2; exit }'
}

# made VARIABLE=VALUE...: make target-check with the settings, as a user
# runs it: its lines (make's own line about the failed target left out)
# and its status.
made()
{
	status_of make -C "$PROJECT_DIR" --no-print-directory target-check "$@" >"$scratch/made" 2>&1
	grep -v '^make\(\[[0-9]*\]\)\?: \*\*\* ' "$scratch/made" || :
	echo "status $last_status"
}

# settings_file LINE... COMMAND...: COMMAND with $scratch/target.conf
# holding the LINEs (up to a word --).
settings_file()
{
	: >"$scratch/target.conf"
	while [ "$1" != -- ]; do
		printf '%s\n' "$1" >>"$scratch/target.conf"
		shift
	done
	shift
	"$@"
}

# reports_of LINES CASES: the KTAP and JUnit reports of the batch's lines
# LINES (printf %b text) for the cases CASES chooses, as target-check.sh
# --report writes them for ssh:root@board, into $scratch/batch.ktap and
# $scratch/batch.xml, with the lines in $scratch/batch.lines.
reports_of()
{
	printf '%b' "$1" >"$scratch/batch.lines"
	CASES=$2 TARGET=ssh:root@board REPORT="ktap:$scratch/batch.ktap junit:$scratch/batch.xml" \
	    "$PROJECT_DIR/target/target-check.sh" --report "$scratch/batch.lines"
}

# reports_read LINES CASES: reports_of, then each read back and compared
# case by case (tests/tools/reports_agree.sh), then the JUnit failure as
# written.
reports_read()
{
	reports_of "$@" &&
	    sh "$PROJECT_DIR/tests/tools/reports_agree.sh" "$scratch/batch.lines" \
	    "$scratch/batch.ktap" "$scratch/batch.xml" &&
	    sed -n '/<failure/,/<\/failure>/p' "$scratch/batch.xml"
}

# ktap_of LINES CASES: the KTAP report reports_of writes.
ktap_of()
{
	reports_of "$@" && cat "$scratch/batch.ktap"
}

# line_named COMMAND...: COMMAND with its standard error in its output,
# the pty board's line read LINE.
line_named()
{
	status_of "$@" >"$scratch/named" 2>&1
	sed "s|$scratch/line|LINE|g" "$scratch/named"
	return "$last_status"
}

# listed: the first two cases make target-check LIST=1 lists, and the
# tables it names, in their order.
listed()
{
	make -C "$PROJECT_DIR" --no-print-directory target-check LIST=1 >"$scratch/list" &&
	    head -n 2 "$scratch/list" && awk '!seen[$1]++ { print $1 }' "$scratch/list"
}

# from_target_file [VARIABLE=VALUE...]: make target-check with the served
# board's TARGET_FILE and the settings alone: the cases' lines, its own
# but those said as it goes, its status.
from_target_file()
{
	status_of env -u SSH_OPTIONS -u TARGET_PASSWORD -u OTHER_USER -u DRIVER -u ADDER_MODULE \
	    make -C "$PROJECT_DIR" --no-print-directory target-check \
	    "TARGET_FILE=$serving/target.conf" "$@" >"$scratch/run" 2>&1
	sed -n 's/127\.0\.0\.1:[0-9]*/BOARD/g; /^target-check: the batch took/d; '"$said_as_it_goes"'
	    /^target-check: \|^PASS: \|^FAIL: \|^SKIP: \|^[0-9]* passed, \|^serial_console: /p' "$scratch/run"
	echo "status $last_status"
}
