# Host only: what the device sees of the client, from the emulator's log, and
# the emulator's own command line.
device_log="$scratch/device.log"

# Runs the command under the emulator and prints the device's log instead of
# the command's output.  32-bit C libraries add O_LARGEFILE (0x8000 on x86)
# to the open flags; a 64-bit kernel sets it anyway.
logged()
{
	rm -f "$device_log"
	"$EMULATOR" --log "$device_log" "$@" >/dev/null
	if [ -e "$device_log" ]; then
		sed 's/flags=0x9002 /flags=0x1002 /' "$device_log"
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

testing "request fails with EIO by default" 255 \
    "fd 3\n5 written as first value\n7 written as second value\nUnable to get the sum from /dev/adder: Input/output error\n" \
    "$EMULATOR" --fail sum -- "$CLIENT" 5 7
testing "empty argument vector" 255 "Usage: (null) value1 value2\n" "$EMPTY_ARGV_CLIENT"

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
