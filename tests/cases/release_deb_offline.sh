# SPDX-License-Identifier: MIT
# The source package that `make deb` writes (DEB_DIR) builds as Debian
# builds packages: dpkg-buildpackage in a fresh root holding only
# build-essential and its Build-Depends, with no network; and it builds
# the same package, byte for byte.
# shellcheck disable=SC2012 # the names make deb gives have no blanks
dsc=$(ls "$DEB_DIR"/adder-client_*.dsc 2>/dev/null | tail -n 1)

build_offline()
{
	if [ -z "$dsc" ]; then
		unsupported "no source package in $DEB_DIR: run make deb"
		return 0
	fi
	if [ "$(id -u)" -ne 0 ]; then
		lacking "needs root to make the build root and chroot to it"
		return
	fi
	bash "$SOURCE_DIR/scripts/build-deb-offline.sh" "$dsc" "$scratch/offline" \
	    >"$scratch/offline.log" 2>&1 || { cat "$scratch/offline.log" >&2; return 1; }
	same_bytes "$DEB_DIR" "$scratch/offline" 'adder-client_*_armel.deb'
}

testing "the .dsc built offline with only its Build-Depends: make deb's package" 0 \
    "same      $(basename "${dsc%.dsc}")_armel.deb\n" build_offline
