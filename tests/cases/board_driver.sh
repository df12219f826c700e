# SPDX-License-Identifier: MIT
# The client on the emulated board, against the real driver.
testing "node without a driver" 255 "$open_failure_lines" \
    driverless_device "$CLIENT" 5 7
# A board whose kernel holds 246 loads the driver on a major the kernel
# picks; its node has the number /proc/devices gives.
if [ "$BOARD_MAJOR" -eq 0 ]; then
	testing "driver on a free major makes its node: /dev/adder c MAJOR 1" 0 \
	    "c $(adder_major) 1\n" node_numbers
else
	testing "driver makes its node: /dev/adder c $BOARD_MAJOR 1" 0 \
	    "c $BOARD_MAJOR 1\n" node_numbers
fi
# Open to every user, as the emulator plays it: what another user sees of
# the node, then that user's exchange.
node_for_tester()
{
	as_tester stat -c '%A %U:%G' /dev/adder && as_tester "$CLIENT" 5 7
}
testing "node crw-rw-rw-: a user other than root sees it so and opens it" 0 \
    "crw-rw-rw- root:root\n$(exchange_lines 3 5 7 12)" our_driver node_for_tester
testing "driver on major=0 (a free one): node, exchange, unload" 0 \
    "$(exchange_lines 3 5 7 12)" on_major 0 "$CLIENT" 5 7
testing "driver on another fixed major, free here: node, exchange, unload" 0 \
    "$(exchange_lines 3 5 7 12)" on_major "$(free_major)" "$CLIENT" 5 7

# taken_major MAJOR: the driver loaded on a major another driver holds;
# whether it loaded, and what the kernel said.  A board whose kernel holds
# 246 shows the driver as shipped; elsewhere mem's major stands in.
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
[ "$BOARD_MAJOR" -ne 0 ] || taken=246
testing "driver refuses major $taken, which another driver holds, and says why" 0 \
    "not loaded on $taken\nadder: major $taken is taken by another driver (its name is in /proc/devices); load with major=0 for a free one\n" \
    our_driver taken_major "$taken"

# error_of COMMAND...: COMMAND's standard error, past its last ": ".
error_of()
{
	error=$({ "$@" >/dev/null; } 2>&1) && return 0
	echo "${error##*: }"
	return 1
}

read_and_write()
{
	if error=$(error_of cat /dev/adder); then
		echo "read: worked"
	else
		echo "read: $error"
	fi
	if error=$(error_of sh -c 'echo 5 >/dev/adder'); then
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
		if error=$(error_of sh -c "echo '$value' >$parameter"); then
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
testing "32 clients at once" 0 "32 right\n" concurrent_clients 32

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
testing "300 runs in a row" 0 "300 right\n" sequential_clients 300
