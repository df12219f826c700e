# SPDX-License-Identifier: MIT
# The client on the emulated board, against the real driver.
testing "node without a driver" 255 "$open_failure_lines" \
    driverless_device "$CLIENT" 5 7
# The node has the major the driver was loaded on, or on a board whose
# kernel holds 246 and loads it with major=0, the one /proc/devices gives.
node_major=$BOARD_MAJOR
[ "$BOARD_MAJOR" -ne 0 ] || node_major=$(adder_major)
testing "driver makes its node: /dev/adder c MAJOR 1, the major it was loaded on" 0 \
    "c $node_major 1\n" node_numbers
# Open to every user, as the emulator plays it: what another user sees of
# the node, then that user's exchange.
node_for_board_user()
{
	as_board_user stat -c '%A %U:%G' /dev/adder && as_board_user "$CLIENT" 5 7
}
testing "node crw-rw-rw-: a user other than root sees it so and opens it" 0 \
    "crw-rw-rw- root:root\n$(exchange_lines 3 5 7 12)" our_driver node_for_board_user
testing "driver on major=0 (a free one): node, exchange, unload" 0 \
    "$(exchange_lines 3 5 7 12)" on_major 0 "$CLIENT" 5 7
testing "driver on another fixed major, free here: node, exchange, unload" 0 \
    "$(exchange_lines 3 5 7 12)" on_major "$(free_major)" "$CLIENT" 5 7

# taken_major MAJOR: the driver loaded on a major another driver holds;
# whether it loaded, and what the kernel said.  The kernel refuses a
# region of device numbers that overlaps another's, not a major: a major
# in /proc/devices may still have minor 1 free (forky's 7.x armmp holds
# 246 for ttyARC's minor 0, and the driver loads on 246:1 beside it).
# mem holds every minor of major 1 on every kernel.
taken_major()
{
	rmmod adder
	if load_driver major="$1" 2>/dev/null; then
		echo "loaded on $1"
		rmmod adder
	else
		echo "not loaded on $1"
	fi
	load_driver
	dmesg | sed -n 's/^\[[^]]*\] //; /^adder: major /p' | tail -n 1
}
taken=1
testing "driver refuses a major another driver holds, and says why" 0 \
    "not loaded on $taken\nadder: major $taken is taken by another driver (its name is in /proc/devices); load with major=0 for a free one\n" \
    our_driver taken_major "$taken"

# error_of COMMAND...: COMMAND's standard error, past its last ": ".
error_of()
{
	error=$({ "$@" >/dev/null; } 2>&1) && return 0
	echo "${error##*: }"
	return 1
}

# write_text FILE TEXT: TEXT written by echo the program, not the shell's
# own, whose error text is its shell's ("I/O error" in dash for all).
write_text()
{
	env echo "$2" >"$1"
}

# Never where there is no node: the shell would make a file of the name.
read_and_write()
{
	if [ ! -c /dev/adder ]; then
		node_numbers
		return 1
	fi
	if error=$(error_of cat /dev/adder); then
		echo "read: worked"
	else
		echo "read: $error"
	fi
	if error=$(error_of write_text /dev/adder 5); then
		echo "write: worked"
	else
		echo "write: $error"
	fi
}
testing "read and write fail with EINVAL" 0 \
    "read: Invalid argument\nwrite: Invalid argument\n" our_driver read_and_write

# parameter_writes PARAMETER VALUE...: each value written to the driver's
# parameter, whether it was taken, and what the parameter holds then.
parameter_writes()
{
	parameter=$parameters/$1
	shift
	for value in "$@"; do
		if error=$(error_of write_text "$parameter" "$value"); then
			echo "$value: taken, $(cat "$parameter")"
		else
			echo "$value: refused ($error), $(cat "$parameter")"
		fi
	done
}
testing "fail_errno refuses what is no error number" 0 \
    "7: taken, 7\n0: refused (Invalid argument), 7\n-1: refused (Invalid argument), 7\n5000: refused (Invalid argument), 7\n134: refused (Invalid argument), 7\n133: taken, 133\nEIO: refused (Invalid argument), 133\n5: taken, 5\n" \
    our_driver parameter_writes fail_errno 7 0 -1 5000 134 133 EIO 5
testing "fail_request refuses an unknown request" 0 \
    "sum: taken, sum\nbogus: refused (Invalid argument), sum\nnone: taken, none\n" \
    our_driver parameter_writes fail_request sum bogus none
# loads PARAMETER=VALUE: whether the driver loads with it.
loads()
{
	rmmod adder
	if load_driver "$1" 2>/dev/null; then
		echo "$1: loaded"
		rmmod adder
	else
		echo "$1: not loaded"
	fi
	load_driver
}
testing "fail_errno=0 refused at load" 0 "fail_errno=0: not loaded\n" \
    our_driver loads fail_errno=0

# concurrent_clients N: N clients at once, each with its own values.
concurrent_clients()
{
	i=1
	while [ "$i" -le "$1" ]; do
		"$CLIENT" "$i" "$((i * 1000))" >"$scratch/concurrent.$i" &
		i=$((i + 1))
	done
	wait
	i=1
	right=0
	while [ "$i" -le "$1" ]; do
		grep -qx "The sum of $i and $((i * 1000)) is $((i * 1001))" \
		    "$scratch/concurrent.$i" && right=$((right + 1))
		i=$((i + 1))
	done
	echo "$right right"
}
testing "32 clients at once" 0 "32 right\n" with_device concurrent_clients 32

# sequential_clients N: N runs one after another, with changing values.
sequential_clients()
{
	i=1
	right=0
	while [ "$i" -le "$1" ]; do
		sum=$("$CLIENT" "$i" "-$((i * 3))" | tail -n 1)
		[ "$sum" = "The sum of $i and -$((i * 3)) is -$((i * 2))" ] &&
		    right=$((right + 1))
		i=$((i + 1))
	done
	echo "$right right"
}
# 3 to 9 s on a fast machine, the slowest of the job's cases.
time_limit 120
testing "300 runs in a row" 0 "300 right\n" with_device sequential_clients 300
