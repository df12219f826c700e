# SPDX-License-Identifier: MIT
# make target-check on a stock Debian system board (board/boards/debian-system.board):
# batches over SSH and over the console in the states a user's board can
# be in: any driver, the stand-in on a major the kernel picked, no driver,
# a user who is not root, a getty just restarted, a board still booting,
# an interrupt.  After each run the board is as it was: the node, the
# module and its parameters, the console; no FAILED LOGIN in the journal
# and nobody left logged in on the console.  A batch over the console
# costs three or four minutes, so the states that do not depend on the
# transport are played over SSH alone; any driver over the console is
# the getty's case, a batch right after a restart.
left_alone="the board as it was\nno FAILED LOGIN in the journal\nnobody logged in on the console\n"

testing "ssh: any driver" 0 "status 0\n$left_alone" checked_batch ssh
for transport in ssh serial; do
	testing "$transport: the stand-in on a major the kernel picked" 0 "status 0\n$left_alone" \
	    with_stand_in "$transport"
done
testing "ssh: no driver loaded" 0 \
    "${left_alone}a status of its own\nthe first line names /dev/adder\nthe cases that fit passed\nthe usage cases and \"no device node\" ran\n" \
    without_driver ssh
testing "ssh: as a user who is not root" 0 "status 0\n${left_alone}the usage cases ran\n" \
    as_other_user
testing "serial: a getty just restarted" 0 "status 0\n$left_alone" \
    after_getty_restart
testing "ssh: interrupted" 0 "status 130\n${left_alone}it says it was interrupted\n" \
    interrupted_batch
testing "serial: a board still booting" 0 "waited for the board\nthe batch ran\n" \
    booting_batch
