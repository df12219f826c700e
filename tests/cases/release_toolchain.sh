# SPDX-License-Identifier: MIT
# The project built as a distribution's build system builds it: someone
# else's toolchain file (Debian's arm-linux-gnueabi-g++ and glibc), an
# install prefix of /usr, no tests, a staged install under DESTDIR.
plain_toolchain=$SOURCE_DIR/tests/fixtures/arm-linux-gnueabi.cmake
plain_build=$scratch/plain-build
plain_stage=$scratch/plain-stage
armel_libraries=/usr/arm-linux-gnueabi

plain_build_and_install()
{
	cmake -S "$SOURCE_DIR" -B "$plain_build" \
	    -DCMAKE_TOOLCHAIN_FILE="$plain_toolchain" \
	    -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF >"$scratch/plain.log" 2>&1 &&
	    cmake --build "$plain_build" >>"$scratch/plain.log" 2>&1 &&
	    DESTDIR="$plain_stage" cmake --install "$plain_build" >>"$scratch/plain.log" 2>&1 ||
	    { cat "$scratch/plain.log" >&2; return 1; }
}

staged_tree()
{
	(cd "$plain_stage" && find . -type f | sort)
}

# Executables the build made: with BUILD_TESTING=OFF only the client.
built_executables()
{
	find "$plain_build" -maxdepth 1 -type f -perm -u+x -printf '%f\n' | sort
}

# QEMU's first word: the qemu-arm program of the toolchain file's choice.
qemu_arm=${QEMU%% *}

armel_run()
{
	"$qemu_arm" -L "$armel_libraries" "$plain_stage/usr/bin/user_application" "$@"
}

armel_run_without_node()
{
	if [ -e /dev/adder ]; then
		unsupported "this machine has a /dev/adder"
		return 0
	fi
	armel_run "$@"
}

# The same tree with its tests on, run through the toolchain's emulator.
plain_tests()
{
	cmake -S "$SOURCE_DIR" -B "$scratch/plain-tests" \
	    -DCMAKE_TOOLCHAIN_FILE="$plain_toolchain" \
	    -DCMAKE_CROSSCOMPILING_EMULATOR="$qemu_arm;-L;$armel_libraries" \
	    >"$scratch/plain-tests.log" 2>&1 &&
	    cmake --build "$scratch/plain-tests" --parallel >>"$scratch/plain-tests.log" 2>&1 ||
	    { cat "$scratch/plain-tests.log" >&2; return 1; }
	"$@"
}

registered_tests()
{
	ctest --test-dir "$scratch/plain-tests" -N |
	    sed -n 's/^ *Test *#[0-9]*: //p' | sort
}

passing_tests()
{
	ctest --test-dir "$scratch/plain-tests" >"$scratch/plain-ctest.log" 2>&1 ||
	    { cat "$scratch/plain-ctest.log" >&2; return 1; }
	sed -n 's/^100% tests passed.*/all passed/p' "$scratch/plain-ctest.log"
}

testing "plain toolchain: configure, build, DESTDIR install" 0 "" \
    plain_build_and_install
testing "plain toolchain: staged tree" 0 \
    "./usr/bin/user_application\n./usr/share/doc/adder/LICENSE\n./usr/share/man/man1/user_application.1\n" \
    staged_tree
testing "plain toolchain: BUILD_TESTING=OFF builds only the client" 0 \
    "user_application\n" built_executables
testing "plain toolchain: usage line under qemu-arm with armel glibc" 255 \
    "$(usage_line "$plain_stage/usr/bin/user_application")" armel_run
testing "plain toolchain: open-failure lines with no node" 255 \
    "$open_failure_lines" armel_run_without_node 5 7
testing "plain toolchain, tests on: only the behaviour tables" 0 \
    "cross.client_command_line\ncross.client_open_failure\ncross.client_regular_file\n" \
    plain_tests registered_tests
testing "plain toolchain, tests on: the behaviour tables pass" 0 \
    "all passed\n" passing_tests
