# SPDX-License-Identifier: MIT
# A device that cannot be opened: the descriptor line, the open-failure line,
# status 255.
testing "no device node" 255 "$open_failure_lines" without_device "$CLIENT" 5 7
testing "device node not permitted" 255 "$open_failure_lines" denied_device "$CLIENT" 5 7
