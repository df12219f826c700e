# shellcheck shell=sh
# SPDX-License-Identifier: MIT
# shellcheck disable=SC2154,SC2034,SC2016 # scratch: testing.sh; the boards' settings: the table; their scripts expand on the board
# Wrappers for make target-check's own cases (tests/cases/target_tooling.sh),
# played on the host against stand-ins for a board: a port that nothing
# listens on, a socket that never answers, and a shell on a pty (socat)
# that lacks a tool, asks for a login as a getty does (one just
# restarted, one that takes any line for a name), is still booting, or
# gets lines printed into the middle of its output, as a kernel prints
# them on a console.  A stand-in login writes each failed login (a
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
	if "$@" "$(echo "$pattern" | sed "s/PORT/$port/")" >"$scratch/said" 2>&1; then
		said_status=0
	else
		said_status=$?
	fi
	# ssh ends its own lines with CR LF.
	tr -d '\r' <"$scratch/said" | sed "s/$port/PORT/g"
	return "$said_status"
}

# silent_socket COMMAND...: COMMAND given a socket that takes the
# connection and never says anything.
silent_socket()
{
	port=$("$PROJECT_DIR/board/serve.sh" port)
	socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" SYSTEM:'sleep 60' &
	listener=$!
	until grep -qi ":$(printf '%04X' "$port") 00000000:0000 0A" /proc/net/tcp; do
		sleep 0.1
	done
	if "$@" "serial:socket://127.0.0.1:$port" 2>&1; then
		silent_status=0
	else
		silent_status=$?
	fi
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
	socat "PTY,link=$scratch/line,rawer" \
	    "EXEC:env PATH=$tools sh $scratch/board.sh,pty,setsid,ctty,stderr,sane" &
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
	if "$@"; then
		board_status=0
	else
		board_status=$?
	fi
	kill "$board"
	wait "$board" 2>/dev/null || true
	return "$board_status"
}

# What a board needs for files, without base64, and with md5sum alone.
board_tools="sh stty mkdir rm cat chmod sleep cksum base64"
without_base64="sh stty mkdir rm cat chmod sleep cksum"
md5sum_only="sh stty mkdir rm cat chmod sleep md5sum base64"
a_shell='PS1="board# " exec sh -i'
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
	if "$@"; then
		login_status=0
	else
		login_status=$?
	fi
	unset TARGET_LOGIN TARGET_PASSWORD
	return "$login_status"
}

# line_left COMMAND...: COMMAND, then what the line shows when it is left
# (the last line after a newline: a login prompt, or a shell's prompt),
# for a shell whether it echoes what is typed, and the failed logins the
# stand-in recorded.
line_left()
{
	status_of "$@"
	left_status=$last_status
	printf '\n' >"$scratch/line"
	timeout 1 cat "$scratch/line" >"$scratch/shown" || :
	shown=$(tr -d '\r' <"$scratch/shown" | awk 'END { print }')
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
