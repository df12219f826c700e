# SPDX-License-Identifier: MIT
# board/data.sh, the one reader of the boards' descriptions and jobs, on
# the fixtures in fixtures/board-data: comments, blank lines and blanks are
# allowed anywhere, and a fault is named with its line.
testing "board data: a value keeps its inner blanks" 0 \
    "qemu-system-arm -M virt  -m 64M\n" board_data board-data get fixture qemu
testing "board data: a job's tables, the board's own, then the final one" 0 \
    "tests/cases/first.sh\ntests/cases/second.sh\ntests/cases/extra.sh\ntests/cases/last.sh\n" \
    board_data board-data tables fixture sample
testing "board data: an unknown key is named with its line" 1 \
    "board/data.sh: tests/fixtures/board-data/boards/typo.board:4: unknown key colour\n" \
    board_data board-data get typo qemu
testing "board data: an unknown board" 1 \
    "board/data.sh: no board nothing (boards: fixture typo)\n" \
    board_data board-data get nothing qemu
