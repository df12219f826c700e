# SPDX-License-Identifier: MIT
# The system calls the ARM executable makes, as qemu-arm -strace sees them.
# Each must exist in the EABI of Linux 2.6.16, the oldest kernel the
# executable claims, which cannot be run here: a C library that starts to
# use a newer call (statx, clock_gettime64, ...) fails these cases.
# set_tls is ARM's own call for the thread pointer, which musl may make.
linux_2_6_16_calls="set_tid_address set_tls open ioctl writev close exit_group"

# system_calls [-L PREFIX] ARG...: the client's distinct calls, sorted, and
# a line for each that is not in the list.
system_calls()
{
	$QEMU -strace -D "$scratch/strace" "$@" >/dev/null || true
	sed -n 's/^[0-9]* \([a-z_0-9]*\)(.*/\1/p' "$scratch/strace" | sort -u |
	    while read -r call; do
		echo "$call"
		case " $linux_2_6_16_calls " in
		*" $call "*) ;;
		*) echo "$call: not in Linux 2.6.16's EABI" ;;
		esac
	    done
}

# The first request fails on a regular file where the node should be.
request_failure_calls()
{
	mkdir -p "$scratch/calls/dev"
	: >"$scratch/calls/dev/adder"
	system_calls -L "$scratch/calls" "$@"
}

# The open fails on a machine without /dev/adder.
open_failure_calls()
{
	if [ -e /dev/adder ]; then
		unsupported "this machine has a /dev/adder"
		return 0
	fi
	system_calls "$@"
}

testing "usage path: set_tid_address, ioctl, writev, exit_group" 0 \
    "exit_group\nioctl\nset_tid_address\nwritev\n" \
    system_calls "$CLIENT"
testing "open-failure path adds open" 0 \
    "exit_group\nioctl\nopen\nset_tid_address\nwritev\n" \
    open_failure_calls "$CLIENT" 5 7
testing "request-failure path adds close" 0 \
    "close\nexit_group\nioctl\nopen\nset_tid_address\nwritev\n" \
    request_failure_calls "$CLIENT" 5 7
