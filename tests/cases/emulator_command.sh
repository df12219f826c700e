# SPDX-License-Identifier: MIT
# Host only: what the device sees of the client, from the emulator's log, and
# the emulator's own command line.
device_log="$scratch/device.log"

# Inside the command, sets $emulator_pid to the emulator's pid: the command's
# parent is the emulator's guard, whose parent is the emulator.
find_emulator='emulator_pid=$(awk "{ print \$4 }" /proc/$PPID/stat)'

# Runs the command under the emulator and prints the device's log instead of
# the command's output.  32-bit C libraries add O_LARGEFILE (0x8000 on x86,
# 0x20000 on ARM) to the open flags; a 64-bit kernel sets it anyway.
logged()
{
	rm -f "$device_log"
	"$EMULATOR" --log "$device_log" "$@" >/dev/null
	if [ -e "$device_log" ]; then
		sed -e 's/flags=0x9002 /flags=0x1002 /' -e 's/flags=0x8002 /flags=0x2 /' \
		    -e 's/flags=0x21002 /flags=0x1002 /' -e 's/flags=0x20002 /flags=0x2 /' \
		    "$device_log"
	fi
}

testing "device sees one open, three requests in order, one close" 0 \
    "open flags=0x1002 fd=3\nioctl fd=3 code=0x80000000 read=5\nioctl fd=3 code=0x40000000 read=7\nioctl fd=3 code=0x00000000 stored=12\nclose fd=3\n" \
    logged -- "$CLIENT" 5 7
testing "usage leaves the device alone" 0 "" logged -- "$CLIENT" 5
testing "failed open sends no request" 0 "open flags=0x1002 error=ENOENT\n" \
    logged --absent -- "$CLIENT" 5 7
testing "failed request still closes" 0 \
    "open flags=0x1002 fd=3\nioctl fd=3 code=0x80000000 read=5\nioctl fd=3 code=0x40000000 error=EIO\nclose fd=3\n" \
    logged --fail second -- "$CLIENT" 5 7

testing "request fails with EIO by default" 0 \
    "open flags=0x1002 fd=3\nioctl fd=3 code=0x80000000 read=5\nioctl fd=3 code=0x40000000 read=7\nioctl fd=3 code=0x00000000 error=EIO\nclose fd=3\n" \
    logged --fail sum -- "$CLIENT" 5 7

# The client's entry called with argc 0, which no recent kernel allows.
empty_argument_vector()
{
	if [ -z "${EMPTY_ARGV_CLIENT:-}" ]; then
		unsupported "no client built to be called with argc 0 here"
		return 0
	fi
	"$EMPTY_ARGV_CLIENT"
}
testing "empty argument vector" 255 "Usage: (null) value1 value2\n" empty_argument_vector

# The emulator passes the device on to what the command starts, and the
# command's exit status back.
testing "client started by a shell" 0 "$(exchange_lines 3 5 7 12)" \
    "$EMULATOR" -- sh -c '"$0" 5 7' "$CLIENT"
testing "exit status passed back" 3 "" "$EMULATOR" -- sh -c 'exit 3'
testing "death by signal passed back" 143 "" "$EMULATOR" -- sh -c 'kill -TERM $$'

# Mistakes on the emulator's own command line: a message, status 125.
emulator_error()
{
	"$EMULATOR" "$@" 2>&1 | head -n 1
	return 0
}
testing "emulator: unknown option" 0 "adder_emulator: unknown option --bogus\n" \
    emulator_error --bogus -- true
testing "emulator: no command" 0 "adder_emulator: no command given\n" \
    emulator_error --absent --
testing "emulator: unknown request" 0 \
    "adder_emulator: --fail takes first, second or sum, not total\n" \
    emulator_error --fail total -- true
testing "emulator: status of its own failure" 125 "" sh -c '"$0" --bogus -- true 2>/dev/null' "$EMULATOR"
testing "emulator: command not found" 127 \
    "adder_emulator: cannot run /nonexistent: No such file or directory\n" \
    sh -c '"$0" -- /nonexistent 2>&1' "$EMULATOR"
testing "emulator: command not executable" 126 \
    "adder_emulator: cannot run /etc/passwd: Permission denied\n" \
    sh -c '"$0" -- /etc/passwd 2>&1' "$EMULATOR"

# Options end at the first argument that is not one, as with env and
# timeout; "--" still ends them too.
testing "emulator: command without --" 0 "$(exchange_lines 3 5 7 12)" \
    "$EMULATOR" "$CLIENT" 5 7
testing "emulator: --fail=REQUEST=ERRNO" 255 \
    "fd 3\n5 written as first value\n7 written as second value\nUnable to get the sum from /dev/adder: Invalid argument\n" \
    "$EMULATOR" --fail=sum=EINVAL "$CLIENT" 5 7
testing "emulator: the command's options are the command's" 0 "--absent\n" \
    "$EMULATOR" echo --absent
testing "emulator: missing value" 0 "adder_emulator: missing value after --fail\n" \
    emulator_error --fail
testing "emulator: unknown option in a cluster" 0 "adder_emulator: unknown option -x\n" \
    emulator_error -xy true
# The first line a command says, and its status.
says()
{
	status_of "$@" >"$scratch/says" 2>&1
	head -n 1 "$scratch/says"
	return "$last_status"
}
emulator_says()
{
	says "$EMULATOR" "$@"
}
# The driver's fail_errno takes 1 to 133, not the kernel's own codes.
for value in 0 134 512 4095 ERESTARTSYS; do
	testing "emulator: --fail sum=$value refused as the driver refuses it" 125 \
	    "adder_emulator: --fail takes an errno from 1 to 133 (a number or a name such as EIO), not sum=$value\n" \
	    emulator_says --fail "sum=$value" -- true
done
testing "emulator: --fail sum=133, the last errno the driver takes" 0 \
    "open flags=0x1002 fd=3\nioctl fd=3 code=0x80000000 read=5\nioctl fd=3 code=0x40000000 read=7\nioctl fd=3 code=0x00000000 error=EHWPOISON\nclose fd=3\n" \
    logged --fail sum=133 -- "$CLIENT" 5 7
testing "emulator: under another emulator, refused in words" 125 \
    "adder_emulator: already running under a device emulator; run the command without a second one\n" \
    emulator_says -- "$EMULATOR" -- "$CLIENT" 5 7
# Another supervisor's listener (here bare_notifier's, as a sandbox's
# would be) is not an emulator's, and the emulator says so; a command
# under the emulator that wants a listener of its own gets EBUSY.
under_other_supervisor()
{
	if [ -z "${BARE_NOTIFIER:-}" ]; then
		unsupported "no bare_notifier program built here"
		return 0
	fi
	says "$BARE_NOTIFIER" "$@"
}
testing "emulator: under another seccomp supervisor, refused in words" 125 \
    "adder_emulator: another seccomp supervisor (a sandbox's or container's) already holds the listener for this process, and the kernel allows one for a process and all it starts; run the emulator outside it\n" \
    under_other_supervisor "$EMULATOR" -- "$CLIENT" 5 7
own_listener()
{
	if [ -z "${BARE_NOTIFIER:-}" ]; then
		unsupported "no bare_notifier program built here"
		return 0
	fi
	emulator_says -- "$BARE_NOTIFIER" true
}
testing "emulator: a command's own listener is refused with EBUSY" 125 \
    "bare_notifier: cannot take the listener: Device or resource busy\n" \
    own_listener
testing "emulator: a kernel before 5.19 is refused in one line" 125 \
    "adder_emulator: this kernel is too old: the emulator needs Linux 5.19 or later\n" \
    sh -c '"$0" 5.18 "$1" -- true 2>&1' "$OLDER_KERNEL" "$EMULATOR"
# Before Linux 6.6 the kernel cannot be asked to wake the emulator on the
# caller's CPU: it serves as well, if slower.
testing "emulator: a kernel before 6.6 serves as well" 0 "$(exchange_lines 3 5 7 12)" \
    "$OLDER_KERNEL" 6.5 "$EMULATOR" -- "$CLIENT" 5 7

# What the command leaves running is served to its end; the status is
# still the command's own.
testing "client left running by the command" 4 "$(exchange_lines 3 2 3 5)" \
    "$EMULATOR" -- sh -c '(while kill -0 $$ 2>/dev/null; do sleep 0.1; done
	exec "$0" 2 3) & exit 4' "$CLIENT"

# A Ctrl-C at the terminal reaches the emulator and its guard as well as
# the command; both go on.  SIGTERM and SIGHUP are passed on.
testing "emulator: SIGINT and SIGQUIT leave it serving" 0 "$(exchange_lines 3 5 7 12)" \
    "$EMULATOR" -- sh -c "$find_emulator"'
	kill -INT $emulator_pid $PPID; kill -QUIT $emulator_pid $PPID; exec "$0" 5 7' "$CLIENT"
# (Long sleeps, which the signals cut short: a board's clock may run fast.)
testing "emulator: SIGTERM passed on to the command" 143 "" \
    "$EMULATOR" -- sh -c "$find_emulator"'; kill -TERM $emulator_pid; exec sleep 30'
testing "emulator: SIGHUP passed on to the command" 129 "" \
    "$EMULATOR" -- sh -c "$find_emulator"'; kill -HUP $emulator_pid; exec sleep 30'
testing "emulator: SIGTERM the command ignores leaves it serving" 0 \
    "$(exchange_lines 3 5 7 12)" \
    "$EMULATOR" -- sh -c "$find_emulator"'
	trap "" TERM; kill -TERM $emulator_pid; exec "$0" 5 7' "$CLIENT"

# Once the command has ended, SIGTERM goes to what it left running, never
# to the command's old pid: here to what the command left, which sends it
# once the command has been reaped and then starts sleepers as fast as it
# can, so that some are being started while the guard looks for them.
# Each sleeper is one that the leftover had when the signal came: every
# one must get it too, within 10 s rather than its 30.
signal_after_command()
{
	"$EMULATOR" -- sh -c "$find_emulator"'
	    (while kill -0 $$ 2>/dev/null; do sleep 0.1; done
	     kill -TERM $emulator_pid
	     n=0; while [ $n -lt 200 ]; do sleep 30 & n=$((n + 1)); done
	     sleep 30; echo "still running") &
	    exit 0'
}
time_limit 10
testing "emulator: SIGTERM after the command reaches what it left, and what that was starting" 0 "" \
    signal_after_command

# What a process the command left starts once it has the signal, a
# trap's clean-up, is its own work: it does not get the signal too.  (The
# process waits for the signal in a loop of the shell's own, not for a
# child: a child caught between its fork and its exec would take the
# signal with the trap it inherited, and lose it.)
signal_then_clean_up()
{
	"$EMULATOR" -- sh -c "$find_emulator"'
	    (trap "sh -c \"sleep 0.2; echo cleaned up\"; exit 0" TERM
	     while kill -0 $$ 2>/dev/null; do sleep 0.1; done
	     kill -TERM $emulator_pid; while :; do :; done) &
	    exit 0'
}
time_limit 10
testing "emulator: SIGTERM after the command: a trap's clean-up runs to its end" 0 "cleaned up\n" \
    signal_then_clean_up

# The emulator killed while its command sleeps: nothing of the command
# may run on without it, not even what went to a session of its own.  The
# guard, the command's parent, exits once it has ended them all.
emulator_killed()
{
	rm -f "$scratch/guard.pid"
	# The command's errors are output here; the shell's word on the
	# emulator's death is not.
	("$EMULATOR" -- sh -c "$find_emulator"'; exec 2>&1; echo $PPID >"$0"
	    setsid sh -c "sleep 30; echo left in its own session" &
	    kill -KILL $emulator_pid; sleep 30; echo after' "$scratch/guard.pid"
	true) 2>/dev/null
	tries=600
	while [ "$tries" -gt 0 ] && kill -0 "$(cat "$scratch/guard.pid")" 2>/dev/null; do
		sleep 0.1
		tries=$((tries - 1))
	done
	[ "$tries" -gt 0 ] || echo "the guard is still running"
}
testing "emulator: killed, it takes its command along" 0 "" emulator_killed

# Python's own way to reach a device: a buffered file, which must be
# seekable, and fcntl.ioctl on it.
python_device()
{
	if ! command -v python3 >/dev/null; then
		unsupported "no python3 here"
		return 0
	fi
	"$EMULATOR" -- python3 -c '
import fcntl, struct
with open("/dev/adder", "r+b") as device:
    fcntl.ioctl(device, 0x80000000, struct.pack("i", 5))
    fcntl.ioctl(device, 0x40000000, struct.pack("i", 7))
    total = bytearray(4)
    fcntl.ioctl(device, 0, total)
    print(struct.unpack("i", total)[0], device.tell())'
}
testing "Python: open(\"/dev/adder\", \"r+b\") and fcntl.ioctl" 0 "12 0\n" python_device

# Many processes and threads at once, each exchange with an open of its
# own, are served side by side: every sum must still be right.
many_at_once()
{
	if [ -z "${EXCHANGE_LOOP:-}" ]; then
		unsupported "no exchange_loop program built here"
		return 0
	fi
	"$EMULATOR" -- sh -c 'for i in 1 2 3 4 5 6 7 8; do "$0" 300 4 & done; wait' \
	    "$EXCHANGE_LOOP" | sort | uniq -c | sed 's/^ *//'
}
testing "8 processes of 4 threads exchanging at once: every sum right" 0 \
    "8 exchanges: ok\n" many_at_once

# Signals sent to the emulator while it serves many callers, as fast as a
# shell sends them: SIGTERM and SIGHUP to its process (a command under
# nohup keeps ignoring them, the emulator has its own handler), passed on
# to a command that ignores them, and SIGURG, the emulator's own wake-up,
# which it ignores from elsewhere, to each of its threads (a kill of a
# thread's id goes to that thread first).  A signal that comes while the
# kernel's poll of the listener, or an answer, waits for the listener's
# lock interrupts it: none may end the serving, nor lose an answer.  A
# hang fails at the case's time limit.
signals_while_serving()
{
	if [ -z "${EXCHANGE_LOOP:-}" ]; then
		unsupported "no exchange_loop program built here"
		return 0
	fi
	if [ "$2" = threads ]; then
		targets='/proc/$emulator_pid/task/*'
	else
		targets='$emulator_pid'
	fi
	"$EMULATOR" -- sh -c "$find_emulator"'; trap "" TERM HUP
	    (for i in 1 2 3 4 5 6 7 8; do "$0" 300 4 & done; wait) & loops=$!
	    while kill -0 $loops 2>/dev/null; do
		for target in '"$targets"'; do kill -'"$1"' ${target##*/}; done
	    done 2>/dev/null
	    wait' "$EXCHANGE_LOOP" | sort | uniq -c | sed 's/^ *//'
}
for storm in TERM:process HUP:process URG:threads; do
	time_limit "${CASE_TIME_LIMIT:-60}"
	testing "emulator: SIG${storm%:*} sent to its ${storm#*:} all along while 8 x 4 threads exchange: every call answered" 0 \
	    "8 exchanges: ok\n" signals_while_serving "${storm%:*}" "${storm#*:}"
done

# The emulator's main thread held just as it has started the first
# receiving thread, which serves many callers meanwhile and starts more:
# on 2 CPUs, never more than 2 receiving threads, one more than an idle
# emulator has (whose count takes in the threads a sanitizer's run time
# may add).
first_thread_delayed()
{
	if [ -z "${DELAYED_START:-}" ] || ! taskset -c 0,1 true 2>/dev/null; then
		unsupported "no delayed_start program, or no taskset and CPUs 0 and 1, here"
		return 0
	fi
	if ! "$DELAYED_START" 1 true 2>/dev/null; then
		unsupported "a process may not trace its child here"
		return 0
	fi
	idle=$(taskset -c 0,1 "$EMULATOR" -- sh -c "$find_emulator"'
	    ls /proc/$emulator_pid/task | wc -l')
	taskset -c 0,1 "$DELAYED_START" 300 "$EMULATOR" -- sh -c "$find_emulator"'
	    for i in 1 2 3 4 5 6 7 8; do "$0" 300 4 & done
	    wait; threads=$(ls /proc/$emulator_pid/task | wc -l)
	    [ "$threads" -le $(($1 + 1)) ] && echo "threads: at most one more than idle" ||
		echo "threads: $threads, idle $1"' "$EXCHANGE_LOOP" "$idle" |
	    sort | uniq -c | sed 's/^ *//'
}
time_limit "${CASE_TIME_LIMIT:-60}"
testing "emulator: its first thread serving before it is counted: no thread beyond the limit" 0 \
    "8 exchanges: ok\n1 threads: at most one more than idle\n" first_thread_delayed

# A request the emulator has taken whose caller is gone before it reads
# or writes the caller's memory, the caller's number now another image's
# (tests/programs/stale_caller.cpp): neither the stale value is taken nor
# the stranger's memory written.
stale_caller()
{
	if [ -z "${STALE_CALLER:-}" ]; then
		unsupported "no stale_caller program built here"
		return 0
	fi
	mkfifo "$scratch/log.fifo"
	# Open for reading all along, never read but by the program's helper.
	exec 3<>"$scratch/log.fifo"
	status_of "$EMULATOR" --log "$scratch/log.fifo" -- "$STALE_CALLER" "$scratch/log.fifo" "$1" \
	    >"$scratch/stale.out"
	exec 3>&-
	rm -f "$scratch/log.fifo"
	if [ "$last_status" -eq 77 ]; then
		unsupported "$(cat "$scratch/stale.out")"
		return 0
	fi
	cat "$scratch/stale.out"
	return "$last_status"
}
time_limit "${CASE_TIME_LIMIT:-30}"
testing "emulator: a stale first value is not taken from another image" 0 "sum: 3\n" \
    stale_caller first
time_limit "${CASE_TIME_LIMIT:-30}"
testing "emulator: a stale sum is not written into another image" 0 "operand: 1000\n" \
    stale_caller sum

# An open lasts until its last descriptor is closed, and no longer.
testing "device released with the last copy of its descriptor" 0 \
    "open flags=0x2 fd=3\nioctl fd=3 code=0x80000000 read=40\nioctl fd=4 code=0x40000000 read=2\nioctl fd=4 code=0x00000000 stored=42\nclose fd=3\n" \
    logged -- "$PROBE" shared_descriptor
testing "closed devices are released (at most 40 descriptors)" 0 "reopen: ok\n" \
    sh -c 'ulimit -n 40 && exec "$0" -- "$1" reopen' "$EMULATOR" "$PROBE"
# Many opens held at once and then closed one after another, as a process
# that ends closes its files: every close is seen, however many come
# while the emulator serves no call (the kernel queues a bounded number of
# the watch's events, fs.inotify.max_queued_events, 16,384 by default),
# so that each open is released and logged.  With a larger limit claimed
# to the emulator (in a mount namespace of its own), the queue does
# overflow, and what the kernel dropped is found all the same.
# can_hold_opens COUNT [MAX_QUEUED_EVENTS]: whether a process may hold
# COUNT opens of the device at once here (the case is skipped if not);
# sets descriptors to the limit it needs, and claim to the commands that
# claim MAX_QUEUED_EVENTS, if given, in a mount namespace of its own.
can_hold_opens()
{
	descriptors=$(($1 + 100))
	if ! sh -c 'ulimit -n "$0"' "$descriptors" 2>/dev/null; then
		unsupported "a process may not hold $descriptors descriptors here"
		return 1
	fi
	if [ "$(cat /proc/sys/fs/inotify/max_user_watches)" -lt $(($1 + 10000)) ]; then
		unsupported "fs.inotify.max_user_watches is below $(($1 + 10000)) here"
		return 1
	fi
	claim=
	if [ -n "${2:-}" ]; then
		echo "$2" >"$scratch/max_queued_events"
		claim="mount --bind $scratch/max_queued_events /proc/sys/fs/inotify/max_queued_events &&"
		if ! unshare -rm sh -c "$claim true" 2>/dev/null; then
			unsupported "no mount namespace of its own for an unprivileged user here"
			return 1
		fi
	fi
}
opens_held_and_closed()
{
	if [ -z "${OPEN_LOOP:-}" ]; then
		unsupported "no open_loop program built here"
		return 0
	fi
	can_hold_opens "$@" || return 0
	rm -f "$device_log"
	${claim:+unshare -rm} sh -c "$claim"' exec "$0" --log "$1" -- sh -c '\''ulimit -n "$2" &&
	    exec "$0" --held "$1" /dev/adder'\'' "$2" "$3" "$4"' \
	    "$EMULATOR" "$device_log" "$OPEN_LOOP" "$1" "$descriptors"
	echo "$(grep -c '^open ' "$device_log") opens, $(grep -c '^close ' "$device_log") closes"
}
for opens in 9000 17000; do
	testing "emulator: $opens opens held at once, then closed: every one released" 0 \
	    "$opens opens, $opens closes\n" opens_held_and_closed "$opens"
done
testing "emulator: 17000 opens closed past a queue's overflow: every one released" 0 \
    "17000 opens, 17000 closes\n" opens_held_and_closed 17000 1000000

# The same overflow seen first while the emulator is out of descriptors
# itself, so that it cannot read which watches the kernel still holds:
# it takes no open for gone meanwhile, and finds the lost ends at its
# next call once it can.  The open kept all along is released last, when
# it is closed.  (A holder in Python opens the 17,000 and closes them
# only once the emulator's limit is lowered; nothing it does then is
# held.)
closes_lost_at_limit()
{
	if ! command -v python3 >/dev/null || ! command -v prlimit >/dev/null; then
		unsupported "no python3 or no prlimit here"
		return 0
	fi
	can_hold_opens 17000 1000000 || return 0
	rm -f "$device_log" "$scratch/held" "$scratch/go"
	holder='import os, sys
fds = [os.open("/dev/adder", os.O_RDONLY) for _ in range(int(sys.argv[1]))]
open(sys.argv[2] + "/held", "w").close()
while not os.path.exists(sys.argv[2] + "/go"):
    pass
for fd in fds:
    os.close(fd)'
	unshare -rm sh -c "$claim"' exec "$0" --log "$1" -- sh -c "$2" "$3" "$4" "$5" "$6"' \
	    "$EMULATOR" "$device_log" "$find_emulator"'; ulimit -n "$2"
	    exec 4</dev/adder
	    python3 -c "$3" "$1" "$0" & holder=$!
	    while [ ! -e "$0/held" ]; do sleep 0.1; done
	    soft=$(prlimit --pid $emulator_pid --nofile --output SOFT --noheadings)
	    held=0; while [ -e /proc/$emulator_pid/fd/$held ]; do held=$((held + 1)); done
	    prlimit --pid $emulator_pid --nofile=$held: && : >"$0/go" && wait $holder
	    true 2>/dev/null </dev/adder || echo "at its limit: refused"
	    prlimit --pid $emulator_pid --nofile=$soft: && : </dev/null
	    exec 4<&-' "$scratch" 17000 "$descriptors" "$holder"
	echo "$(grep -c '^open ' "$device_log") opens, $(grep -c '^close ' "$device_log") closes," \
	    "the last: $(tail -n 1 "$device_log")"
}
testing "emulator: an overflow seen at its own descriptor limit: no open taken for gone" 0 \
    "at its limit: refused\n17001 opens, 17001 closes, the last: close fd=3\n" \
    closes_lost_at_limit

# The emulator holds no descriptor of its own for an open: opens held at
# once are bounded by each process's own limit, not by the emulator's.
held_opens()
{
	if ! command -v prlimit >/dev/null; then
		unsupported "no prlimit here"
		return 0
	fi
	"$EMULATOR" -- sh -c "$find_emulator"'
	    prlimit --pid $emulator_pid --nofile=16:16 && exec "$0" held_opens' "$PROBE"
}
testing "opens held at once, more than the emulator's own limit" 0 "held_opens: ok\n" \
    held_opens

# The emulator out of descriptors of its own (its limit lowered to the
# descriptors it holds): it cannot look at the caller's directories, and
# says so with its own error, EMFILE, rather than let the call run, which
# would open whatever else were at that path (or fail with ENOENT).
# Paths that cannot reach the node are let run as ever.
out_of_descriptors()
{
	if ! command -v prlimit >/dev/null; then
		unsupported "no prlimit here"
		return 0
	fi
	"$EMULATOR" "$@" sh -c "$find_emulator"'
	    held=0; while [ -e /proc/$emulator_pid/fd/$held ]; do held=$((held + 1)); done
	    prlimit --pid $emulator_pid --nofile=$held:$held &&
	    "$0" 1 1 2>&1 | sed "s/^thread [0-9]* //"
	    stat -c %F /dev/adder 2>&1 | sed "s/^stat: //"
	    [ -r /etc/passwd ] && echo "other paths: as ever"' "$EXCHANGE_LOOP"
}
testing "emulator: out of descriptors itself, it fails a device call with EMFILE" 0 \
    "round 0: open: Too many open files\ncannot statx '/dev/adder': Too many open files\nother paths: as ever\n" \
    out_of_descriptors --node-status --

# The node as scripts check it before they use it.  (Whether a shell's
# test -r asks the kernel or decides from the mode for root varies; the
# access calls themselves are in stat_calls.)
node_script='
	[ -e /dev/adder ] && echo exists || echo absent
	[ -c /dev/adder ] && echo character device
	[ -e /dev/adder/ ] || echo no directory
	[ -x /dev/adder ] || echo not executable
	[ ! -e /dev/adder ] || stat -c "%F %t,%T %A %U:%G" /dev/adder'
node_view()
{
	"$EMULATOR" "$@" sh -c "$node_script"
}
testing "node: a character device 246,1, crw-rw-rw-" 0 \
    "exists\ncharacter device\nno directory\nnot executable\ncharacter special file f6,1 crw-rw-rw- root:root\n" \
    node_view --node-status --
testing "node: absent" 0 "absent\nno directory\nnot executable\n" \
    node_view --node-status --absent --
testing "node: denied" 0 \
    "exists\ncharacter device\nno directory\nnot executable\ncharacter special file f6,1 crw------- root:root\n" \
    node_view --node-status --deny --
# Without --node-status the stat and access families run untouched: the
# kernel answers, whatever this machine has at /dev/adder.
testing "node: stat and access untouched without --node-status" 0 \
    "$(sh -c "$node_script")\n" node_view --

# A shell whose SIGCHLD handler has no SA_RESTART, testing a file while
# its background children end: a held stat would be given up by the
# kernel with EINTR whenever the signal came before the emulator took it,
# and the file would seem missing.  Without --node-status nothing there
# is held.
files_seen()
{
	"$EMULATOR" -- sh -c 'n=0; missing=0
		while [ $n -lt 500 ]; do
			sleep 0.001 & [ -e /etc/passwd ] || missing=$((missing + 1))
			n=$((n + 1))
		done; wait; echo "missing: $missing"'
}
testing "a shell's file tests while its children end" 0 "missing: 0\n" files_seen

# A shell's SIGCHLD handler has no SA_RESTART, and nothing retries close:
# a close held for the emulator and interrupted would leave the command
# substitution's pipe open, and the next client would get fd 4.
shell_loop()
{
	"$EMULATOR" -- sh -c 'for i in 1 2 3 4 5 6 7 8; do
		out=$("$0" 9 -2); x=$(echo a); echo "$out" | head -n 1
	done' "$CLIENT"
}
testing "every client of a shell loop gets fd 3" 0 \
    "fd 3\nfd 3\nfd 3\nfd 3\nfd 3\nfd 3\nfd 3\nfd 3\n" shell_loop

# Everyday calls under a signal every 50 microseconds.
untouched='pipe: 0 interrupted\nclose: 0 interrupted\nopen: 0 interrupted\nioctl: 0 interrupted\nfstat: 0 interrupted\nother failures: 0\nleft open: 0\n'
testing "signals with SA_RESTART" 0 "$untouched" \
    "$INTERRUPTED_CALLS" restart
testing "signals with SA_RESTART, under the emulator" 0 "$untouched" \
    "$EMULATOR" -- "$INTERRUPTED_CALLS" restart
testing "signals without SA_RESTART" 0 "$untouched" \
    "$INTERRUPTED_CALLS" interrupt
# Without SA_RESTART, a signal that comes before the emulator has taken a
# held call (every open) makes the kernel fail it with EINTR; once taken,
# no signal but SIGKILL interrupts it.  close and fstat are not held.
not_held_lines()
{
	"$@" | grep -v -e '^open:'
}
testing "signals without SA_RESTART, under the emulator: only opens interrupted, nothing left open" 0 \
    'pipe: 0 interrupted\nclose: 0 interrupted\nioctl: 0 interrupted\nfstat: 0 interrupted\nother failures: 0\nleft open: 0\n' \
    not_held_lines "$EMULATOR" -- "$INTERRUPTED_CALLS" interrupt
testing "signals without SA_RESTART, under the emulator on a kernel before 6.6: only opens interrupted, nothing left open" 0 \
    'pipe: 0 interrupted\nclose: 0 interrupted\nioctl: 0 interrupted\nfstat: 0 interrupted\nother failures: 0\nleft open: 0\n' \
    not_held_lines "$OLDER_KERNEL" 6.5 "$EMULATOR" -- "$INTERRUPTED_CALLS" interrupt

# When serving fails (here the emulator's wait, woken by a SIGTERM that the
# command ignores, is refused once the emulator may hold fewer descriptors
# than it watches), the emulator says why and ends, and its guard ends the
# command, instead of leaving it waiting.  The command waits for that line
# (for a while) before it would run the client.
serving_fails()
{
	if ! command -v prlimit >/dev/null; then
		unsupported "no prlimit here"
		return 0
	fi
	# (LeakSanitizer, in an emulator built with it by make sanitize, needs
	# descriptors of its own at the end.)
	# shellcheck disable=SC2094 # the command reads what the emulator writes
	ASAN_OPTIONS="${ASAN_OPTIONS:-} detect_leaks=0" "$EMULATOR" -- sh -c "$find_emulator"'; trap "" TERM
	    prlimit --pid $emulator_pid --nofile=1:1 && kill -TERM $emulator_pid &&
	    n=0 && until [ -s "$1" ] || [ $n -ge 100000 ]; do n=$((n + 1)); done &&
	    exec "$0" 5 7' "$CLIENT" "$scratch/serving.err" \
	    >/dev/null 2>"$scratch/serving.err"
	serving_status=$?
	head -n 1 "$scratch/serving.err"
	return "$serving_status"
}
testing "emulator: a failure to serve leaves nothing waiting" 125 \
    "adder_emulator: cannot wait for system calls: Invalid argument\n" \
    serving_fails

# A process that made itself non-dumpable keeps its memory from another
# process of its user: the emulator cannot tell what it opens, and says so
# instead of letting a missing node be believed.
unreadable_process()
{
	if [ -z "${UNDUMPABLE_OPEN:-}" ]; then
		unsupported "no undumpable_open program built here"
		return 0
	fi
	other_user_possible || return 0
	mkdir -p "$scratch/unreadable"
	cp "$EMULATOR" "$UNDUMPABLE_OPEN" "$scratch/unreadable/"
	chmod 755 "$scratch/unreadable" "$scratch/unreadable"/*
	as_other_user "$scratch/unreadable/${EMULATOR##*/}" \
	    "$scratch/unreadable/${UNDUMPABLE_OPEN##*/}" 2>&1 |
	    sed 's/process [0-9]*/process N/'
}
testing "emulator: says so when it may not read a process's memory" 0 \
    "adder_emulator: may not read the memory of process N (Operation not permitted); its calls run as if there were no device\nopen: failed: No such file or directory\n" \
    unreadable_process

# The node as a user other than root sees it: open to all, as on a board.
node_as_other_user()
{
	other_user_possible || return 0
	mkdir -p "$scratch/other"
	cp "$EMULATOR" "$CLIENT" "$scratch/other/"
	chmod 755 "$scratch/other" "$scratch/other"/*
	as_other_user "$scratch/other/${EMULATOR##*/}" --node-status -- sh -c '
		stat -c %A /dev/adder
		[ -r /dev/adder ] && [ -w /dev/adder ] && echo "readable and writable"
		exec "$0" 5 7' "$scratch/other/${CLIENT##*/}"
}
testing "node: crw-rw-rw-, open to a user other than root" 0 \
    "crw-rw-rw-\nreadable and writable\n$(exchange_lines 3 5 7 12)" node_as_other_user
