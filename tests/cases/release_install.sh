# SPDX-License-Identifier: MIT
# The man pages and what an install stages for a root file system.
man_warnings()
{
	MANWIDTH=80 man --warnings -l "$1" >/dev/null
}
testing "man page renders without warnings" 0 "" man_warnings "$MAN_PAGE"
testing "emulator's man page renders without warnings" 0 "" \
    man_warnings "$EMULATOR_MAN_PAGE"

# The page quotes the usage text, which lives in the emulator's source:
# the two must not drift apart.
usage_text_in_man_page()
{
	"$EMULATOR" --help >"$scratch/help" &&
	    sed -n '/^Usage: adder_emulator/,/^\.fi$/p' "$EMULATOR_MAN_PAGE" |
	    sed -e '$d' -e 's/\\-/-/g' >"$scratch/quoted" &&
	    diff "$scratch/help" "$scratch/quoted"
}
testing "emulator's man page quotes its usage text exactly" 0 "" \
    usage_text_in_man_page

testing "install stages the executables and their man pages under DESTDIR" 0 \
    "./usr/bin/adder_emulator\n./usr/bin/user_application\n./usr/share/doc/adder/LICENSE\n./usr/share/man/man1/adder_emulator.1\n./usr/share/man/man1/user_application.1\n" \
    staged_files

# A distribution's build of the host tree: no tests, so no test programs.
untested_build()
{
	cmake -S "$SOURCE_DIR" -B "$scratch/untested" -DBUILD_TESTING=OFF \
	    >"$scratch/untested.log" 2>&1 &&
	    cmake --build "$scratch/untested" --parallel >>"$scratch/untested.log" 2>&1 ||
	    { cat "$scratch/untested.log" >&2; return 1; }
	find "$scratch/untested" -maxdepth 1 -type f -perm -u+x -printf '%f\n' | sort
}
testing "BUILD_TESTING=OFF builds the client and the emulator alone" 0 \
    "adder_emulator\nuser_application\n" untested_build
