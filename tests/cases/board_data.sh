# SPDX-License-Identifier: MIT
# board/data.sh, the one reader of the boards' descriptions and jobs, on
# the fixtures in fixtures/board-data: comments, blank lines and blanks are
# allowed anywhere, and a fault is named with its line.
testing "board data: a value keeps its inner blanks" 0 \
    "qemu-system-arm -M virt  -m 64M\n" board_data board-data get fixture qemu
testing "board data: a job's tables, the board's own, then the job's final one and the board's" 0 \
    "tests/cases/first.sh\ntests/cases/second.sh\ntests/cases/extra.sh\ntests/cases/last.sh\ntests/cases/very_last.sh\n" \
    board_data board-data tables fixture sample
testing "board data: an unknown key is named with its line" 1 \
    "board/data.sh: tests/fixtures/board-data/boards/typo.board:4: unknown key colour\n" \
    board_data board-data get typo qemu
testing "board data: an unknown board" 1 \
    "board/data.sh: no board nothing (boards: fixture released typo)\n" \
    board_data board-data get nothing qemu
# A Debian system on a disk is served only: left out of the boards make
# check and make board boot, named apart.
testing "board data: a system board is not among the boards" 0 \
    "fixture\nreleased\ntypo\n" board_data board-data boards
testing "board data: the system boards" 0 "system\n" board_data board-data systems
testing "board data: make board refuses a system board" 1 \
    "board/data.sh: system is a Debian system on a disk: board/serve.sh start system DIR serves it\n" \
    board_data board-data board system
# A kernel checked against the fragments it was built from, the board's
# own and then its job's (fixtures/board-data/built): a setting left out,
# one built as a module.  A Debian kernel takes no fragment, and its
# shipped configuration is checked against its job's alone.
testing "board data: what a kernel lacks of its board's and its job's fragments" 0 \
    "CONFIG_SERIAL_AMBA_PL011=y (boards/fixture.config)\nCONFIG_UNIX=y (jobs/sample.config)\n" \
    board_data board-data lacking fixture
testing "board data: what Debian's kernel lacks of its job's fragment" 0 \
    "# CONFIG_MODULES is not set (jobs/sample.config)\n" \
    board_data board-data lacking released
# The project's own boards: each job's names come from its tables with
# nothing run that only the board has.
testing "board data: every board's jobs list their cases, saying nothing else" 0 "" \
    every_job_listed
