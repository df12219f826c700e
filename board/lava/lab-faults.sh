# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The faults make lava-lab makes on demand (FAULT="KIND AFTER FOR"), on
# worker 1 of the lab: sourced by board/lava/lab.sh, whose lab it acts on
# (its run folder, services and workers, start and start_worker).
# shellcheck disable=SC2154 # run, scheduler, files_server: lab.sh's

# restarted START...: START (start or start_worker and its arguments)
# run by a fault, in the background; the group it started is recorded
# for lab.sh's end.
restarted()
{
	"$@"
	echo "${groups[-1]}" >>"$run/restarted"
}

# worker_processes N PATTERN: the processes of worker N's namespace whose
# command line matches PATTERN.
worker_processes()
{
	local pid
	for pid in $(ip netns pids "adder-lab-$1"); do
		! tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qE "$2" || echo "$pid"
	done
}

# fault_after "KIND AFTER FOR": a fault of the lab AFTER seconds after the
# jobs' submission, for FOR seconds, on worker 1 (make lava-lab FAULT=;
# board/lava/README.md has the kinds).  Says what it did and when, and
# for a crash how long its devices took to be Good again.
fault_after()
{
	local kind after lasting pid
	read -r kind after lasting <<<"$1"
	sleep "$after"
	step "fault: $kind for ${lasting}s"
	case $kind in
	worker-killed)
		for pid in $(worker_processes 1 'lava-worker'); do
			kill -9 "$pid" 2>/dev/null || true
		done
		sleep "$lasting"
		restarted start_worker 1 ;;
	link-down)
		ip link set adderlab-w1 down
		sleep "$lasting"
		ip link set adderlab-w1 up ;;
	scheduler-stopped)
		kill -STOP -- "-$(cat "$run/scheduler.pid")"
		sleep "$lasting"
		kill -CONT -- "-$(cat "$run/scheduler.pid")" ;;
	scheduler-killed)
		kill -9 -- "-$(cat "$run/scheduler.pid")"
		sleep "$lasting"
		restarted start scheduler "${scheduler[@]}" ;;
	files-down)
		kill -- "-$(cat "$run/files.pid")"
		sleep "$lasting"
		restarted start files "${files_server[@]}" ;;
	host-crashed | host-lost)
		for pid in $(ip netns pids adder-lab-1); do
			kill -9 "$pid" 2>/dev/null || true
		done
		sleep "$lasting"
		[ "$kind" != host-lost ] || rm -rf "$run/worker-1"
		restarted start_worker 1
		local back=$SECONDS left=
		step "fault: worker 1 back; waiting for its devices to leave Good, then to be Good again"
		while [ $((SECONDS - back)) -lt 600 ]; do
			if [ -n "$(devices_health | awk '$1 ~ /^adder-qemu-1-/ && $2 != "Good"')" ]; then
				[ -n "$left" ] || { left=$SECONDS; step "fault: $(devices_health | awk '$1 ~ /^adder-qemu-1-/' | paste -sd' ')"; }
			elif [ -n "$left" ] || [ $((SECONDS - back)) -ge 120 ]; then
				break
			fi
			sleep 1
		done
		step "fault: worker 1's devices Good again $((SECONDS - back)) s after its restart" ;;
	esac
	step "fault: $kind over"
}
