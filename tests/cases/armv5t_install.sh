# SPDX-License-Identifier: MIT
# What an install of the ARMv5T build stages for a root file system: with
# the one static file go its notices, the project's and musl's.
musl_notice()
{
	cmp "$ARMV5T_SYSROOT/share/doc/musl/COPYRIGHT" \
	    "$scratch/stage/usr/share/doc/adder/musl-COPYRIGHT" && echo same
}

testing "install stages the executable, its man page and both notices" 0 \
    "./usr/bin/user_application\n./usr/share/doc/adder/LICENSE\n./usr/share/doc/adder/musl-COPYRIGHT\n./usr/share/man/man1/user_application.1\n" \
    staged_files --strip
testing "musl's notice is the one in the source the sysroot was built from" 0 \
    "same\n" musl_notice
