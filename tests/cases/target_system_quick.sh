# SPDX-License-Identifier: MIT
# The states of tests/cases/target_system.sh in as few whole runs of make
# target-check as cover them, for a machine that cannot spend half an
# hour: the console right after its getty was restarted, with the
# stand-in on the major the kernel picked; the user who is not root on a
# board with no driver; an interrupt; a board still booting.  Each run
# but the booting one, which has a board of its own, is followed by the
# same look at the board.
left_alone="the board as it was\nno FAILED LOGIN in the journal\nnobody logged in on the console\n"

testing "serial: the stand-in on a major the kernel picked, a getty just restarted" 0 \
    "status 0\n$left_alone" after_getty_restart stand-in
testing "ssh: no driver loaded, as a user who is not root" 0 \
    "${left_alone}a status of its own\nthe first line names /dev/adder\nthe cases that fit passed\nthe usage cases and \"no device node\" ran\n" \
    without_driver other_user
testing "ssh: interrupted" 0 "status 130\n${left_alone}it says it was interrupted\n" \
    interrupted_batch
testing "serial: a board still booting" 0 "waited for the board\nthe batch ran\n" \
    booting_batch
