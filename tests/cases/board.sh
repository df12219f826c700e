# The client on the emulated board, against the real driver.
testing "node without a driver" 255 "$open_failure_lines" \
    driverless_device "$CLIENT" 5 7
testing "driver on another major, node from /proc/devices" 0 \
    "$(exchange_lines 3 5 7 12)" with_major 240 "$CLIENT" 5 7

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
testing "300 runs in a row" 0 "300 right\n" sequential_clients 300

# Last: whatever the cases did, the kernel saw nothing go wrong.
kernel_problems()
{
	dmesg | grep -E 'Oops|BUG|WARNING|Unable to handle|Internal error|Call trace' || true
}
testing "kernel log shows no oops, BUG or warning" 0 "" kernel_problems
