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
