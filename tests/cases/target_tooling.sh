# SPDX-License-Identifier: MIT
# make target-check's own failures, each with its line and its status (2 a
# malformed TARGET, 3 nothing reached, 4 no answer, 5 a tool missing on
# the board), and the serial transport on a shell with no board behind it.
usage_text="usage: target/target-check.sh ssh:[USER@]HOST[:PORT] | serial:DEVICE[@BAUD] | serial:socket://HOST:PORT"
# malformed TARGET LINE: target-check.sh refuses TARGET with LINE.
malformed()
{
	testing "malformed TARGET $1" 2 "target-check: $2\n" \
	    said "$target_check" "$1"
}
malformed telnet:board "telnet:board: not a target ($usage_text)"
malformed ssh: "ssh:: not a target ($usage_text)"
malformed ssh:root@board:twenty-two "ssh:root@board:twenty-two: [USER@]HOST[:PORT] expected"
malformed serial:ttyUSB0 "serial:ttyUSB0: a serial line is a device path or socket://HOST:PORT"
malformed serial:socket://board "serial:socket://board: socket://HOST:PORT expected"
malformed "ssh:root@[::1" "ssh:root@[::1: [USER@]HOST[:PORT] expected"
malformed ssh:root@::1:22 "ssh:root@::1:22: [USER@]HOST[:PORT] expected"

testing "ssh where nothing listens" 3 \
    "ssh: connect to host 127.0.0.1 port PORT: Connection refused\ntarget-check: ssh:root@127.0.0.1:PORT cannot be reached\n" \
    ported ssh:root@127.0.0.1:PORT "$target_check"
testing "ssh to an IPv6 address in brackets where nothing listens" 3 \
    "ssh: connect to host ::1 port PORT: Connection refused\ntarget-check: ssh:root@[::1]:PORT cannot be reached\n" \
    ported "ssh:root@[::1]:PORT" "$target_check"
testing "serial socket where nothing listens" 3 \
    "serial_console: nothing answers at 127.0.0.1:PORT\n" \
    ported serial:socket://127.0.0.1:PORT "$target_check"
testing "serial socket that never answers, for TARGET_TIMEOUT" 4 \
    "serial_console: the board never answered on the line\n" \
    silent_socket env TARGET_TIMEOUT=3 "$target_check"
testing "board without base64" 5 \
    "serial_console: the board has no base64, which the serial transport needs\n" \
    pty_board "$without_base64" "$a_shell" serial_target

testing "a command's output and exit status come back" 7 "one\ntwo\n" \
    pty_board "$board_tools" "$a_shell" on_line 'echo one; echo two; exit 7'
testing "a file there and back through kernel messages" 0 \
    "both copies are the same\n" \
    pty_board "$board_tools" "$noisy_shell" round_trip
testing "a file there and back with md5sum and no cksum" 0 \
    "both copies are the same\n" \
    pty_board "$md5sum_only" "$a_shell" round_trip
testing "the shell found past a half-typed line" 0 "found\n" \
    pty_board "$board_tools" "$a_shell" typed_first "echo half" on_line 'echo found'
testing "the shell found past an open quote" 0 "found\n" \
    pty_board "$board_tools" "$a_shell" typed_first "echo 'open" on_line 'echo found'
# Logged in as a person would (the name at the login prompt, nothing
# else), and out again, the line left as it was found.
testing "the shell found past a login, logged out after" 0 \
    "logged in\nthe line shows: board login: \nno failed login\n" \
    pty_board "$board_tools" "$login_prompt" \
    line_left logged_in tester secret on_line 'echo logged in'
testing "a getty just restarted: its prompt awaited, no line taken for a name" 0 \
    "logged in\nthe line shows: board login: \nno failed login\n" \
    pty_board "$board_tools" "$restarted_getty" \
    line_left logged_in tester secret on_line 'echo logged in'
testing "a login that says when it was last made, its shell seconds later" 0 \
    "logged in\nthe line shows: board login: \nno failed login\n" \
    pty_board "$board_tools" "$last_login" \
    line_left logged_in tester secret on_line 'echo logged in'
testing "a shell that throws away the character after an interrupt, logged out all the same" 0 \
    "logged in\nthe line shows: board login: \nno failed login\n" \
    pty_board "$board_tools" "$interrupted_login" \
    line_left logged_in tester secret on_line 'echo logged in'
testing "a board still booting, waited for within TARGET_TIMEOUT" 0 \
    "logged in\nthe line shows: board login: \nno failed login\n" \
    pty_board "$board_tools" "$booting_board" \
    line_left waiting 60 logged_in tester secret on_line 'echo logged in'
testing "a wrong password: said at once, tried once" 252 \
    "serial_console: the board refused the login of tester (TARGET_LOGIN and TARGET_PASSWORD)\nthe line shows: board login: \nfailed login: tester\n" \
    pty_board "$board_tools" "$login_prompt" \
    line_left logged_in tester wrong said on_line 'echo logged in'
testing "a shell found logged in: left with its echo on" 0 \
    "found\nthe line shows: board# \nit echoes what is typed\nno failed login\n" \
    pty_board "$board_tools" "$a_shell" line_left on_line 'echo found'

# Settings refused by name, with status 2, before anything is built or
# sent; a quote in TARGET reaches no shell.
malformed ssh:root@board:0 "ssh:root@board:0: [USER@]HOST[:PORT] expected"
malformed ssh:root@board:99999 "ssh:root@board:99999: [USER@]HOST[:PORT] expected"
malformed "ssh:root@bo ard" "ssh:root@bo ard: [USER@]HOST[:PORT] expected"
malformed "ssh:root@board'" "ssh:root@board': [USER@]HOST[:PORT] expected"
malformed serial:socket://board:0 "serial:socket://board:0: socket://HOST:PORT expected"
testing "make target-check with a quote in TARGET" 0 \
    "target-check: ssh:root@'board: [USER@]HOST[:PORT] expected\nstatus 2\n" \
    made "TARGET=ssh:root@'board"
testing "make target-check with no TARGET" 0 \
    "target-check: TARGET=ssh:USER@HOST[:PORT] or serial:DEVICE[@BAUD] or serial:socket://HOST:PORT, or TARGET_FILE=FILE that gives it\nstatus 2\n" \
    made
# refused VARIABLE=VALUE LINE: make target-check refuses the setting.
refused()
{
	testing "refused: $1" 0 "target-check: $2\nstatus 2\n" \
	    made TARGET=ssh:root@board "$1"
}
refused DRIVER=theirs "DRIVER=theirs: ours or nothing (any driver)"
refused TARGET_TIMEOUT=abc "TARGET_TIMEOUT=abc: a whole number of seconds expected"
refused TARGET_TIMEOUT=0 "TARGET_TIMEOUT=0: a whole number of seconds expected"
refused BOARD_MAJOR=512 "BOARD_MAJOR=512: a major from 0 (a free one) to 511 expected"
refused ASK_PASSWORD=yes "ASK_PASSWORD=yes: 1 to be asked, 0 or nothing not"
refused "OTHER_USER=no body" "OTHER_USER=no body: not a user name"
refused REPORT=xml:out.xml "REPORT=xml:out.xml: ktap:FILE, junit:FILE or text:FILE, blank-separated, expected"
refused REPORT=junit:/nonexistent/out.xml "REPORT: no folder to write /nonexistent/out.xml in"
refused "CASES=5 and 7|no such case|nor*this" "CASES: no case or table matches 'no such case' 'nor*this' (make target-check LIST=1 lists them)"
refused "CASES=5 and 7||three values" "CASES=5 and 7||three values: an empty pattern"
testing "OTHER_USER that the board has not: refused before anything is sent" 2 \
    "target-check: OTHER_USER=nosuch: no such user on serial:LINE\n" \
    pty_board "$board_tools id" "$a_shell" \
    line_named env OTHER_USER=nosuch "$target_check" "serial:$scratch/line"

# The cases listed, each with its table; the tables all there.
testing "make target-check LIST=1: the cases and their tables" 0 \
    "client_command_line      no values\nclient_command_line      one value\nclient_command_line\nclient_open_failure\nclient_exchange\nclient_request_failure\ndevice_probe\nboard_driver\nboard_kernel_log\n" \
    listed
testing "make target-check LIST=1 CASES=...: the cases chosen, by name and by table" 0 \
    "client_exchange          5 and 7\nboard_kernel_log         kernel log shows no oops, BUG or warning\nstatus 0\n" \
    made LIST=1 "CASES=5 and 7|board_kernel_log"

# TARGET_FILE: KEY=VALUE lines, comments and blank lines left out, the
# environment winning, any other line refused by name.
testing "TARGET_FILE: its TARGET taken" 0 \
    "target-check: ssh:root@board:0: [USER@]HOST[:PORT] expected\nstatus 2\n" \
    settings_file "# the board on the desk" "" "TARGET=ssh:root@board:0" "DRIVER=ours" -- \
    made "TARGET_FILE=$scratch/target.conf"
testing "TARGET_FILE: the environment wins" 0 \
    "target-check: telnet:board: not a target ($usage_text)\nstatus 2\n" \
    settings_file "TARGET=ssh:root@board:0" -- \
    made "TARGET_FILE=$scratch/target.conf" TARGET=telnet:board
testing "TARGET_FILE: a key make target-check has not, refused by name" 0 \
    "target-check: $scratch/target.conf:2: TARGET_PASWORD is not a setting of make target-check\nstatus 2\n" \
    settings_file "TARGET=ssh:root@board" "TARGET_PASWORD=adder" -- \
    made "TARGET_FILE=$scratch/target.conf"
testing "TARGET_FILE: a line that is no setting" 0 \
    "target-check: $scratch/target.conf:1: KEY=VALUE expected, not: export TARGET=ssh:root@board\nstatus 2\n" \
    settings_file "export TARGET=ssh:root@board" -- \
    made "TARGET_FILE=$scratch/target.conf"
testing "TARGET_FILE: no such file" 0 \
    "target-check: TARGET_FILE=$scratch/nowhere.conf: no such file here\nstatus 2\n" \
    made "TARGET_FILE=$scratch/nowhere.conf"

# The reports of a batch with a failure whose details hold what XML must
# escape and cannot hold, read back by their readers and by LAVA's.
batch_lines='PASS: no values\nFAIL: one value\n  command: with_device user_application 5\n  exit status 0, expected 255\n  -Usage: <user_application> value1 & "value2"\n  +\001\nSKIP: device node not permitted (no user nobody here (OTHER_USER names a second user))\nPASS: 5 and 7\n2 passed, 1 failed, 1 skipped\n'
batch_cases='no values|one value|device node not permitted|5 and 7'
testing "reports of a batch with a failure: read back, as LAVA reads the batch" 0 \
    "closing line: 2 passed, 1 failed, 1 skipped\nJUnit, read by xml.etree: 2 passed, 1 failed, 1 skipped\nKTAP, read by its rules (no kunit_parser.py here): 2 passed, 1 failed, 1 skipped\nLAVA, from lava-report.sh: 2 passed, 1 failed, 1 skipped\nevery case the same in all three\n      <failure message=\"command: with_device user_application 5\">command: with_device user_application 5\nexit status 0, expected 255\n-Usage: &lt;user_application&gt; value1 &amp; &quot;value2&quot;\n+?\n</failure>\n" \
    reports_read "$batch_lines" "$batch_cases"
testing "reports of lines that came another way, with no REPORT: refused" 2 \
    "target-check: --report: REPORT names none (ktap:FILE, junit:FILE or text:FILE, blank-separated)\n" \
    line_named env -u REPORT "$target_check" --report "$PROJECT_DIR/LICENSE"
testing "KTAP report of a batch with a failure" 0 \
    "KTAP version 1\n# target-check on ssh:root@board\n1..3\n    KTAP version 1\n    # Subtest: client_command_line\n    1..2\n    ok 1 no values\n    # command: with_device user_application 5\n    # exit status 0, expected 255\n    # -Usage: <user_application> value1 & \"value2\"\n    # +\001\n    not ok 2 one value\nnot ok 1 client_command_line\n    KTAP version 1\n    # Subtest: client_open_failure\n    1..1\n    ok 1 device node not permitted # SKIP no user nobody here (OTHER_USER names a second user)\nok 2 client_open_failure # SKIP every case\n    KTAP version 1\n    # Subtest: client_exchange\n    1..1\n    ok 1 5 and 7\nok 3 client_exchange\n" \
    ktap_of "$batch_lines" "$batch_cases"

# A hostile line.  A kernel line printed right after a command's end
# marker, where its status would be, is no status: the marker is asked
# for again, and a failed command stays failed.
broken_end_marker()
{
	testing "a kernel line inside the end marker: $1" "$2" "$3" \
	    pty_board "$board_tools" "$audit_shell" on_line "$1"
}
broken_end_marker "exit 3" 3 ""
broken_end_marker "echo out; false" 1 "out\n"
broken_end_marker "echo out" 0 "out\n"
# An XOFF and no XON: what is sent waits until TARGET_TIMEOUT, and a
# SIGTERM ends it at once.
time_limit 30
testing "an XOFF never followed by XON: given up at TARGET_TIMEOUT" 252 \
    "serial_console: the line has taken nothing for 3 s (an XOFF with no XON after it, or nothing reading at the board's end)\n" \
    pty_board "$board_tools" "$xoff_board" waiting 3 said on_line true
time_limit 30
testing "an XOFF never followed by XON: SIGTERM ends it" 143 "" \
    pty_board "$board_tools" "$xoff_board" terminated 3 run true
testing "a NUL before the login prompt: still the login prompt" 0 \
    "logged in\nthe line shows: board login: \nno failed login\n" \
    pty_board "$board_tools" "$nul_login" \
    line_left logged_in tester secret on_line 'echo logged in'
# Each Ctrl-C answered with a line of 400 KB: the prompts are looked for
# within TARGET_TIMEOUT all the same.
time_limit 20
testing "a line of 400 KB at each Ctrl-C: TARGET_TIMEOUT kept" 252 \
    "serial_console: no shell answers on the line (a login that TARGET_LOGIN and TARGET_PASSWORD do not pass?)\n" \
    pty_board "$board_tools" "$long_line_board" waiting 3 said on_line true
# A command's output as it comes, line by line; at SIGTERM what has come,
# a line not yet ended too.
testing "a command's output line by line as it comes" 3 \
    "first\nsecond\nthe first line came 2 s or more before the end\n" \
    pty_board "$board_tools" "$a_shell" streamed run 'echo first; sleep 4; echo second; exit 3'
time_limit 30
testing "a command's output so far written at SIGTERM" 143 "first\nhalf" \
    pty_board "$board_tools" "$a_shell" terminated written run 'echo first; printf half; sleep 30'

testing "a shell found logged in, its prompt late: left with its echo on" 0 \
    "found\nthe line shows: board# \nit echoes what is typed\nno failed login\n" \
    pty_board "$board_tools" "$late_prompt_shell" line_left on_line 'echo found'
# DRIVER=ours: the module its cases load the stand-in from is checked
# before any case runs (and unloads the driver); none given, the one the
# board has installed, and with none of those no case runs.
module_fault="(ADDER_MODULE names the adder module's)"
testing "DRIVER=ours, ADDER_MODULE not on the board: said, no case run" 2 \
    "board-state.sh: no file SCRATCH/gone.ko on the board $module_fault\n" \
    stand_in_batch "$scratch/gone.ko"
testing "DRIVER=ours, ADDER_MODULE another driver's module: said, no case run" 2 \
    "board-state.sh: SCRATCH/simple_adder.ko is the simple_adder module, not adder $module_fault\n" \
    stand_in_batch "$scratch/simple_adder.ko"
testing "DRIVER=ours, ADDER_MODULE no module: said, no case run" 2 \
    "board-state.sh: SCRATCH/notes.ko is no kernel module, not adder $module_fault\n" \
    stand_in_batch "$scratch/notes.ko"
testing "DRIVER=ours, no ADDER_MODULE and none installed: said, no case run" 2 \
    "board-state.sh: no adder module installed on the board (modinfo -n adder); ADDER_MODULE names its file\n" \
    stand_in_batch ""
testing "DRIVER=ours, ADDER_MODULE the adder's module: the cases run" 0 "the cases ran\n" \
    stand_in_batch "$scratch/adder.ko"
