# The man page and what an install stages for a root file system.
man_warnings()
{
	MANWIDTH=80 man --warnings -l "$1" >/dev/null
}
testing "man page renders without warnings" 0 "" man_warnings "$MAN_PAGE"

staged_files()
{
	rm -rf "$scratch/stage"
	DESTDIR="$scratch/stage" cmake --install "$BUILD_DIR" --prefix /usr >/dev/null &&
	    (cd "$scratch/stage" && find . -type f | sort)
}
testing "install stages the executable and its man page under DESTDIR" 0 \
    "./usr/bin/user_application\n./usr/share/doc/adder/LICENSE\n./usr/share/man/man1/user_application.1\n" \
    staged_files
