#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots a board that stays up to be reached as a user's own board is: an
# SSH server on QEMU's user network, forwarded from a free port of
# 127.0.0.1, and a login on its console, which QEMU serves on another free
# port of 127.0.0.1.  Both ports are found, not assumed.
#
#	board/serve.sh start BOARD DIR    boots it and waits until both answer
#	board/serve.sh stop DIR           powers it off
#	board/serve.sh port               a port of 127.0.0.1 nothing listens on
#
# start leaves in DIR the TARGET values of make target-check (ssh-target,
# serial-target), the SSH_OPTIONS that reach it (ssh-options: this boot's
# key and known-hosts file; DIR must have no blank in its path) and the
# board's process (pid), and prints how long each took to answer.  The
# random pool is seeded through the device tree's rng-seed (or a virtio
# random number device), so that the SSH server does not wait for it.
# A board that is a Debian system on a disk (board/build-system.sh) boots
# its root image through an initramfs of its own (board/system-initramfs.sh),
# every write kept apart and dropped when it stops, gets the driver
# (board/system-driver.sh, which leaves the module's path in
# DIR/adder-module) and says how long that took too.  SERVE_TIMEOUT (seconds, default 1800)
# limits the board's life, so that a board nobody stops does not stay.
# SERIAL_CONSOLE is the program that tries the console (default
# build/host/serial_console); CONSOLE_WAIT (seconds, default 120) how long
# the console may take to answer once SSH does.  SERVE_WAIT=none returns once QEMU runs,
# the board still booting and the driver not put there, for a test of a
# board that is not up yet.
set -euo pipefail

usage="usage: board/serve.sh start BOARD DIR | stop DIR | port"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=board/data.sh
. "$here/data.sh"
serial_console=${SERIAL_CONSOLE:-$project/build/host/serial_console}
console_wait=${CONSOLE_WAIT:-120}

serve_fail()
{
	echo "board/serve.sh: $*" >&2
	exit 1
}

# free_port: a TCP port of 127.0.0.1 that nothing listens on now.
free_port()
{
	local port taken
	taken=$(awk 'NR > 1 && $4 == "0A" { split($2, a, ":"); print a[2] }' \
		/proc/net/tcp /proc/net/tcp6 2>/dev/null)
	while :; do
		port=$((20000 + RANDOM % 40000))
		grep -qix "$(printf '%04X' "$port")" <<<"$taken" || break
	done
	echo "$port"
}

# seeded_dtb BOARD OUTPUT: the board's device tree with a fresh rng-seed
# (a machine whose tree QEMU makes, virt, seeds it itself).
seeded_dtb()
{
	local dtb seed
	dtb=$(board_dtb "$1")
	cp "$dtb" "$2"
	# Made if the tree has none; the seed fails loudly if it is missing.
	fdtput -c "$2" /chosen 2>/dev/null || true
	seed=$(od -An -N64 -tx1 /dev/urandom)
	# shellcheck disable=SC2086 # one byte a word
	fdtput -t bx "$2" /chosen rng-seed $seed
}

# boot BOARD DIR SSH_PORT SERIAL_PORT: QEMU in the background; false if it
# ended at once (a port taken since it was found).
boot()
{
	local qemu serve machine=() user
	read -ra qemu <<<"$(board_need "$1" qemu)"
	read -ra serve <<<"$(board_need "$1" serve)"
	[ ! -f "$2/board.dtb" ] || machine=(-dtb "$2/board.dtb")
	if is_system "$1"; then
		machine+=(-drive "if=none,id=root,format=raw,snapshot=on,file=$(system_image "$1")"
			-device "virtio-blk-device,drive=root" -device virtio-rng-device)
	fi
	# The machine's own card (nic), or one added on its virtio bus (device).
	user="user,restrict=on,hostfwd=tcp:127.0.0.1:$3-:22"
	case ${serve[1]} in
	nic) machine+=(-nic "$user,model=${serve[2]}") ;;
	device) machine+=(-netdev "$user,id=net" -device "${serve[2]},netdev=net") ;;
	*) serve_fail "the $1 board's serve line names ${serve[1]}, not nic or device" ;;
	esac
	# A board's -nic none only leaves out the machine's default card.  The
	# device tree's rng-seed is trusted (the default from Linux 6.2 on), so
	# that the random pool does not hold the SSH server back.
	setsid timeout "${SERVE_TIMEOUT:-1800}" "${qemu[@]}" -no-reboot \
		-kernel "$(board_image "$1")" -initrd "$2/initramfs.cpio" "${machine[@]}" \
		-append "console=$(board_need "$1" console) quiet panic=-1 random.trust_bootloader=on" \
		-display none -monitor none \
		-chardev "socket,id=console,host=127.0.0.1,port=$4,server=on,wait=off,logfile=$2/console.log" \
		-serial chardev:console \
		</dev/null >"$2/qemu.log" 2>&1 &
	echo $! >"$2/pid"
	sleep 1
	kill -0 "$(cat "$2/pid")" 2>/dev/null
}

# seconds_since MILLISECONDS: the time since then, in tenths of seconds.
seconds_since()
{
	local ms=$(($(date +%s%N) / 1000000 - $1))
	printf '%d.%d' $((ms / 1000)) $((ms % 1000 / 100))
}

# ready_ssh DIR STARTED: waits until the SSH server runs a command.
ready_ssh()
{
	local options
	read -ra options <<<"$(cat "$1/ssh-options")"
	until ssh -T -o BatchMode=yes -o ConnectTimeout=5 "${options[@]}" \
		-p "${ssh_port}" root@127.0.0.1 true </dev/null 2>/dev/null; do
		kill -0 "$(cat "$1/pid")" 2>/dev/null || return 1
		sleep 0.5
	done
	echo "SSH answers $(seconds_since "$2") s after the start"
}

# ready_serial DIR STARTED: waits until a shell answers on the console,
# for CONSOLE_WAIT seconds at most (false after that).
ready_serial()
{
	local deadline=$((SECONDS + console_wait))
	until TARGET_PASSWORD=adder TARGET_TIMEOUT=$((deadline - SECONDS)) \
		"$serial_console" "socket://127.0.0.1:$serial_port" run true 2>/dev/null; do
		kill -0 "$(cat "$1/pid")" 2>/dev/null || return 1
		[ "$SECONDS" -lt "$deadline" ] || return 1
		sleep 0.5
	done
	echo "the console's shell answers $(seconds_since "$2") s after the start"
}

stop()
{
	[ -f "$1/pid" ] || return 0
	kill "$(cat "$1/pid")" 2>/dev/null || true
	rm -f "$1/pid"
}

# boot_on_free_ports BOARD DIR: QEMU started on two ports that were free,
# which DIR's ssh-target and serial-target name.
boot_on_free_ports()
{
	local attempt
	for attempt in 1 2 3 4 5; do
		ssh_port=$(free_port)
		serial_port=$(free_port)
		[ "$ssh_port" != "$serial_port" ] || continue
		started=$(($(date +%s%N) / 1000000))
		echo "Booting the $1 board to stay up (SSH on 127.0.0.1:$ssh_port, console on 127.0.0.1:$serial_port)"
		! boot "$1" "$2" "$ssh_port" "$serial_port" || break
		[ "$attempt" -lt 5 ] || { cat "$2/qemu.log" >&2; serve_fail "QEMU did not start"; }
	done
	echo "ssh:root@127.0.0.1:$ssh_port" >"$2/ssh-target"
	echo "serial:socket://127.0.0.1:$serial_port" >"$2/serial-target"
}

start()
{
	local board=$1 dir=$2 boots serve
	mkdir -p "$dir"
	dir=$(cd "$dir" && pwd)
	[ -x "$serial_console" ] || serve_fail "no $serial_console (make builds it)"
	rm -f "$dir/key" "$dir/key.pub" "$dir/known_hosts" "$dir/board.dtb" "$dir/adder-module"
	ssh-keygen -q -t ed25519 -N '' -C "board/serve.sh" -f "$dir/key"
	echo "-i $dir/key -o IdentitiesOnly=yes -o UserKnownHostsFile=$dir/known_hosts -o StrictHostKeyChecking=accept-new" \
		>"$dir/ssh-options"
	if is_system "$board"; then
		[ -f "$(system_image "$board")" ] ||
			serve_fail "no $board root image (board/build.sh $board builds it)"
		"$here/system-initramfs.sh" "$board" "$dir" "$dir/key.pub"
	else
		read -ra serve <<<"$(board_need "$board" serve)"
		"$project/scripts/debian-unpack.sh" "${serve[0]}" "$board_dir/dropbear-${serve[0]}" \
			dropbear-bin libtomcrypt1 libtommath1 libgmp10 zlib1g libcrypt1 libc6 >/dev/null
		"$here/make-initramfs.sh" "$board" "$dir" serve "$dir/key.pub"
	fi
	[ -z "$(board_get "$board" dtb)" ] || seeded_dtb "$board" "$dir/board.dtb"
	trap 'stop "$dir"; exit 130' INT
	trap 'stop "$dir"; exit 129' HUP
	trap 'stop "$dir"; exit 143' TERM
	for boots in 1 2 3; do
		boot_on_free_ports "$board" "$dir"
		[ "${SERVE_WAIT:-}" != none ] || { trap - INT HUP TERM; return 0; }
		# The console is tried only once SSH answers, when the kernel has
		# long set up its UART.  Now and then QEMU 7.2's PL011 console stays
		# deaf for a whole boot (SSH answers, the kernel's count of bytes
		# received on the console stays at 0): such a board is booted again.
		if ! ready_ssh "$dir" "$started"; then
			cat "$dir/qemu.log" >&2
			stop "$dir"
			serve_fail "the $board board stopped before it answered"
		fi
		ready_serial "$dir" "$started" && break
		stop "$dir"
		[ "$boots" -lt 3 ] || serve_fail "the $board board's console never answered, in three boots"
		echo "The console did not answer within ${console_wait} s of SSH: booting the $board board again"
	done
	if is_system "$board"; then
		"$here/system-driver.sh" "$board" "$dir" || { stop "$dir"; exit 1; }
		echo "the driver is loaded $(seconds_since "$started") s after the start"
	fi
	trap - INT HUP TERM
}

case "${1:-} $#" in
"start 3") start "$2" "$3" ;;
"stop 2") stop "$2" ;;
"port 1") free_port ;;
*) echo "$usage" >&2; exit 2 ;;
esac
