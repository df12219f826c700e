# SPDX-License-Identifier: MIT
# On an arm64 machine under the emulator: the client's tables, the device
# and the stat calls again, with the aarch64 builds of the client
# (CLIENT64), the probe (PROBE64) and the stat calls (STAT_CALLS64).
# Each case's name starts with "aarch64: ".
armv5t_client=$CLIENT
armv5t_probe=$PROBE
armv5t_stat_calls=$STAT_CALLS
CLIENT=$CLIENT64
PROBE=$PROBE64
# shellcheck disable=SC2153 # the job's environment, not a misspelling
STAT_CALLS=$STAT_CALLS64
replay "aarch64: " client_command_line client_open_failure client_exchange \
    client_request_failure device_probe emulator_stat_calls
CLIENT=$armv5t_client
PROBE=$armv5t_probe
STAT_CALLS=$armv5t_stat_calls
