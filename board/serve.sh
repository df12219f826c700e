#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots a board that stays up to be reached as a user's own board is: an
# SSH server on QEMU's user network, forwarded from a free port of
# 127.0.0.1, and a login on its console, which QEMU serves on another free
# port of 127.0.0.1.  Both ports are found, not assumed.
#
#	board/serve.sh start BOARD DIR    boots it and waits until both answer
#	board/serve.sh status DIR         whether DIR serves a board, and how
#	                                  to reach it (1: it serves none)
#	board/serve.sh stop DIR           powers it off
#	board/serve.sh port               a port of 127.0.0.1 nothing listens on
#
# start leaves in DIR the TARGET values of make target-check (ssh-target,
# serial-target), the SSH_OPTIONS that reach it (ssh-options: this boot's
# key and known-hosts file; DIR must have no blank in its path), all that
# make target-check needs to reach it (target.conf, its TARGET_FILE), the
# board (board) and the board's process (pid), and prints how long each
# took to answer.  A DIR that serves a board already is refused, not
# booted again; a start that fails or is interrupted (Ctrl-C, a closed
# terminal, a kill) stops its board and leaves none of those files, only
# QEMU's own output (qemu.log), the console's (console.log) and what
# serial_console said of it while it was awaited (console-probe.log).  The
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

usage="usage: board/serve.sh start BOARD DIR | status DIR | stop DIR | port"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=board/data.sh
. "$here/data.sh"
# shellcheck source=scripts/signals.sh
. "$project/scripts/signals.sh"
serial_console=${SERIAL_CONSOLE:-$project/build/host/serial_console}
console_wait=${CONSOLE_WAIT:-120}
# What start leaves in DIR for those who reach the board, which a start
# that did not get there removes.
served_files=(ssh-target serial-target ssh-options key key.pub known_hosts board
	board.dtb initramfs.cpio adder-module target.conf pid)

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
	# A board's -nic none only leaves out the machine's default card.
	setsid timeout "${SERVE_TIMEOUT:-1800}" "${qemu[@]}" -no-reboot \
		-kernel "$(board_image "$1")" -initrd "$2/initramfs.cpio" "${machine[@]}" \
		-append "console=$(board_need "$1" console) quiet panic=-1" \
		-display none -monitor none \
		-chardev "socket,id=console,host=127.0.0.1,port=$4,server=on,wait=off,logfile=$2/console.log" \
		-serial chardev:console \
		</dev/null >"$2/qemu.log" 2>&1 &
	booted=$!
	echo "$booted" >"$2/pid"
	# Its pauses too are stoppable steps: a shell reports a foreground
	# command that a signal ended ("Hangup") before its trap runs.
	stoppable sleep 1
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
		stoppable sleep 0.5
	done
	echo "SSH answers $(seconds_since "$2") s after the start"
}

# ready_serial DIR STARTED: waits until a shell answers on the console,
# for CONSOLE_WAIT seconds at most (false after that).
ready_serial()
{
	local deadline=$((SECONDS + console_wait))
	# What it said of each try is kept, for a console that never answers.
	until stoppable_logged "$1/console-probe.log" env TARGET_PASSWORD=adder \
		TARGET_TIMEOUT=$((deadline - SECONDS)) \
		"$serial_console" "socket://127.0.0.1:$serial_port" run true; do
		kill -0 "$(cat "$1/pid")" 2>/dev/null || return 1
		[ "$SECONDS" -lt "$deadline" ] || return 1
		stoppable sleep 0.5
	done
	echo "the console's shell answers $(seconds_since "$2") s after the start"
}

# write_target_conf DIR: DIR/target.conf, the served board as make
# target-check's TARGET_FILE describes it: over SSH (over the console,
# TARGET=serial-target), the console's password, its second user, and the
# stand-in driver it runs, with its module.
write_target_conf()
{
	local module=/lib/modules/adder.ko
	[ ! -f "$1/adder-module" ] || module=$(cat "$1/adder-module")
	(
		umask 077
		cat >"$1/target.conf" <<-EOF
			# make target-check TARGET_FILE=$1/target.conf
			TARGET=$(cat "$1/ssh-target")
			# over the console: TARGET=$(cat "$1/serial-target")
			SSH_OPTIONS=$(cat "$1/ssh-options")
			TARGET_PASSWORD=adder
			OTHER_USER=tester
			DRIVER=ours
			ADDER_MODULE=$module
		EOF
	)
}

# dir_path DIR: DIR's path as start names it in QEMU's command line.
dir_path()
{
	(cd "$1" 2>/dev/null && pwd) || echo "$1"
}

# serving_pid DIR: the process of the board DIR serves (or is booting),
# if it still runs: its command line boots DIR's initramfs, so that a pid
# file left by a board long gone names no other process.
serving_pid()
{
	local pid words
	pid=$(cat "$1/pid" 2>/dev/null) || return 1
	[[ $pid =~ ^[0-9]+$ ]] && [ -r "/proc/$pid/cmdline" ] || return 1
	mapfile -d '' words <"/proc/$pid/cmdline" 2>/dev/null || return 1
	[[ " ${words[*]} " == *" $1/initramfs.cpio "* ]] || return 1
	echo "$pid"
}

# stop DIR [PID]: the board powered off (QEMU killed 5 s after SIGTERM
# if it is still there); PID, a start's own, even if it has not yet
# become QEMU's timeout.
stop()
{
	local pid=${2:-} tries=0
	if [ -n "$pid" ] || pid=$(serving_pid "$1"); then
		kill "$pid" 2>/dev/null || true
		while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 50 ]; do
			sleep 0.1
			tries=$((tries + 1))
		done
		kill -s KILL "$pid" 2>/dev/null || true
	fi
	rm -f "$1/pid"
}

# status DIR: the board DIR serves and the TARGET values that reach it;
# false if it serves none.
status()
{
	local dir=$1 pid
	if ! pid=$(serving_pid "$dir"); then
		if [ -f "$dir/pid" ]; then
			echo "board/serve.sh: $dir serves no board (the $(cat "$dir/board" 2>/dev/null ||
				echo "board's") process $(cat "$dir/pid") has ended)" >&2
		else
			echo "board/serve.sh: $dir serves no board" >&2
		fi
		return 1
	fi
	if [ ! -f "$dir/ssh-target" ] || [ ! -f "$dir/serial-target" ]; then
		echo "$dir: the $(cat "$dir/board") board is booting (pid $pid)"
		return 0
	fi
	echo "$dir: the $(cat "$dir/board") board, up $(($(date +%s) - $(stat -c %Y "/proc/$pid"))) s (pid $pid)"
	echo "	TARGET=$(cat "$dir/ssh-target") SSH_OPTIONS='$(cat "$dir/ssh-options")'"
	echo "	TARGET=$(cat "$dir/serial-target")"
}

# boot_on_free_ports BOARD DIR: QEMU started on two ports that were free.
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
}

# reachable DIR: the TARGET values of the board that answers, for make
# target-check and its tests.
reachable()
{
	echo "ssh:root@127.0.0.1:$ssh_port" >"$1/ssh-target"
	echo "serial:socket://127.0.0.1:$serial_port" >"$1/serial-target"
}

# servable BOARD: fails, in one line, unless BOARD names a board that
# serves (a serve line in its description).
servable()
{
	local name serving=()
	for name in $(described_boards); do
		[ -z "$(board_get "$name" serve 2>/dev/null)" ] || serving+=("$name")
	done
	[[ " ${serving[*]} " == *" $1 "* ]] && return 0
	if [ -f "$board_data/boards/$1.board" ]; then
		serve_fail "the $1 board does not serve (no serve line in its description; boards that do: ${serving[*]})"
	fi
	serve_fail "no board $1 (boards that serve: ${serving[*]})"
}

start()
{
	local board=$1 dir=$2 boots serve pid
	servable "$board"
	[ -x "$serial_console" ] || serve_fail "no $serial_console (make builds it)"
	mkdir -p "$dir"
	dir=$(dir_path "$dir")
	! pid=$(serving_pid "$dir") ||
		serve_fail "$dir serves the $(cat "$dir/board" 2>/dev/null) board already (pid $pid); board/serve.sh stop $dir first"
	served_dir=$dir
	served_board=$board
	rm -f "${served_files[@]/#/$dir/}"
	echo "$board" >"$dir/board"
	ssh-keygen -q -t ed25519 -N '' -C "board/serve.sh" -f "$dir/key"
	echo "-i $dir/key -o IdentitiesOnly=yes -o UserKnownHostsFile=$dir/known_hosts -o StrictHostKeyChecking=accept-new" \
		>"$dir/ssh-options"
	if is_system "$board"; then
		[ -f "$(system_image "$board")" ] ||
			serve_fail "no $board root image (board/build.sh $board builds it)"
		stoppable "$here/system-initramfs.sh" "$board" "$dir" "$dir/key.pub"
	else
		read -ra serve <<<"$(board_need "$board" serve)"
		"$project/scripts/debian-unpack.sh" "${serve[0]}" "$board_dir/dropbear-${serve[0]}" \
			dropbear-bin libtomcrypt1 libtommath1 libgmp10 zlib1g libcrypt1 libc6 >/dev/null
		stoppable "$here/make-initramfs.sh" "$board" "$dir" serve "$dir/key.pub"
	fi
	[ -z "$(board_get "$board" dtb)" ] || seeded_dtb "$board" "$dir/board.dtb"
	for boots in 1 2 3; do
		boot_on_free_ports "$board" "$dir"
		[ "${SERVE_WAIT:-}" != none ] || { reachable "$dir"; served_dir=''; served_board=''; return 0; }
		# The console is tried only once SSH answers, when the kernel has
		# long set up its UART.  Now and then QEMU 7.2's PL011 console stays
		# deaf for a whole boot (SSH answers, the kernel's count of bytes
		# received on the console stays at 0): such a board is booted again.
		if ! ready_ssh "$dir" "$started"; then
			cat "$dir/qemu.log" >&2
			serve_fail "the $board board stopped before it answered"
		fi
		ready_serial "$dir" "$started" && break
		stop "$dir"
		[ "$boots" -lt 3 ] || serve_fail "the $board board's console never answered, in three boots"
		echo "The console did not answer within ${console_wait} s of SSH: booting the $board board again"
	done
	reachable "$dir"
	if is_system "$board"; then
		stoppable "$here/system-driver.sh" "$board" "$dir" || exit 1
		echo "the driver is loaded $(seconds_since "$started") s after the start"
	fi
	write_target_conf "$dir"
	served_dir='' served_board=''
}

# A start that did not get to the end stops its board and leaves none of
# what reaches it.
served_dir=
served_board=
booted=
# shellcheck disable=SC2317,SC2329 # called by scripts/signals.sh's traps
clean_up()
{
	if [ -n "$served_dir" ]; then
		stop "$served_dir" "$booted"
		rm -f "${served_files[@]/#/$served_dir/}"
		served_dir=
	fi
	[ -z "${1:-}" ] || [ -z "$served_board" ] ||
		echo "board/serve.sh: interrupted: the $served_board board was stopped" >&2
}

case "${1:-} $#" in
"start 3") start "$2" "$3" ;;
"status 2") status "$(dir_path "$2")" ;;
"stop 2") stop "$(dir_path "$2")" ;;
"port 1") free_port ;;
*) echo "$usage" >&2; exit 2 ;;
esac
