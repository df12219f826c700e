# SPDX-License-Identifier: MIT
# The Debian package (DEB_DIR) on a Debian armel system, as its users get
# it: apt installs it, the client runs and its man page reads, apt removes
# and purges it and nothing of it is left; then piuparts installs it,
# upgrades it to a version-bumped build and purges it.
# shellcheck disable=SC2012 # the names make deb gives have no blanks
deb=$(ls "$DEB_DIR"/adder-client_*_armel.deb | tail -n 1)
version=${deb##*/adder-client_}
version=${version%_armel.deb}
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
make_armel_root "$armel_root" || exit 1

# The root's files, less what apt and dpkg keep of their own work.
root_files()
{
	(cd "$armel_root" && find . -xdev \( -path ./proc -o -path ./tmp \
	    -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt \
	    -o -path ./var/lib/dpkg \) -prune -o -print | LC_ALL=C sort)
}

apt_install()
{
	root_files >"$scratch/files-before"
	cp "$deb" "$armel_root/tmp/"
	in_root "$armel_root" apt-get install -y -q "/tmp/${deb##*/}" \
	    >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; return 1; }
	in_root "$armel_root" dpkg-query -W -f='${Status} ${Version}\n' adder-client
}

# The page's NAME line, as man formats it for an 80-column terminal.
man_page_name()
{
	in_root "$armel_root" env MANWIDTH=80 man -P cat user_application |
	    sed -n '/^NAME/{n;s/^ *//;p}'
}

dpkg_state()
{
	in_root "$armel_root" dpkg-query -W -f='${db:Status-Abbrev}\n' adder-client \
	    2>/dev/null || echo "not known to dpkg"
}

# apt-get remove, then dpkg --purge (apt knows no package that came from
# a file once it is removed): what dpkg still knows after each, and the
# files that differ from the root before the install.
remove_and_purge()
{
	in_root "$armel_root" apt-get remove -y -q adder-client \
	    >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; return 1; }
	echo "after apt-get remove: $(dpkg_state)"
	in_root "$armel_root" dpkg --purge adder-client \
	    >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; return 1; }
	echo "after dpkg --purge: $(dpkg_state)"
	root_files | diff "$scratch/files-before" - | sed -n 's/^[<>] //p'
}

# A build of the same tree with its Debian revision one higher.
bumped_build()
{
	bumped=${version%-*}-$((${version##*-} + 1))
	mkdir -p "$scratch/tree"
	(cd "$SOURCE_DIR" && tar --exclude=./build --exclude=./.git -cf - .) |
	    tar -xf - -C "$scratch/tree"
	{
		printf 'adder-client (%s) unstable; urgency=medium\n\n' "$bumped"
		printf '  * The same tree again, to try upgrades with.\n\n'
		sed -n '/^ -- /{p;q}' "$SOURCE_DIR/debian/changelog"
		echo
		cat "$SOURCE_DIR/debian/changelog"
	} >"$scratch/tree/debian/changelog"
	bash "$scratch/tree/scripts/build-deb.sh" "$scratch/bumped" \
	    "$(dirname "$ARMV5T_SYSROOT")" >"$scratch/bumped.log" 2>&1 ||
	    { cat "$scratch/bumped.log" >&2; return 1; }
}

# piuparts copies a root as it finds it, and in the user namespace that
# runs it no device node can be made: the root's /dev/null and the like
# are links to nodes made here, which piuparts binds into its copy.  The
# previous version comes from a local archive that apt in the root knows.
piuparts_root()
{
	make_armel_root "$scratch/piuparts-root" >/dev/null &&
	    mkdir -p "$scratch/nodes" "$scratch/previous" || return 1
	rm -rf "$scratch/piuparts-root/dev"
	mkdir -p "$scratch/piuparts-root/dev/pts" "$scratch/piuparts-root/dev/shm"
	ln -s pts/ptmx "$scratch/piuparts-root/dev/ptmx"
	for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
		name=${node%%:*}
		numbers=${node#*:}
		mknod -m 666 "$scratch/nodes/$name" c "${numbers%:*}" "${numbers#*:}" &&
		    ln -sfn "$scratch/nodes/$name" "$scratch/piuparts-root/dev/$name" ||
		    return 1
	done
	cp "$deb" "$scratch/previous/" &&
	    (cd "$scratch/previous" && dpkg-scanpackages -m . >Packages 2>/dev/null) &&
	    echo "deb [trusted=yes] file://$scratch/previous ./" \
		>"$scratch/piuparts-root/etc/apt/sources.list.d/previous.list"
}

piuparts_upgrade()
{
	if ! command -v piuparts >/dev/null; then
		lacking "piuparts is not installed"
		return
	fi
	bumped_build && piuparts_root || return 1
	status_of bash "$SOURCE_DIR/scripts/foreign-binaries.sh" armel piuparts \
	    -d "$suite" --existing-chroot="$scratch/piuparts-root" --keep-sources-list \
	    --no-eatmydata --bindmount="$scratch/nodes" --bindmount="$scratch/previous" \
	    "$scratch/bumped/adder-client_${bumped}_armel.deb" >"$scratch/piuparts.log" 2>&1
	piuparts_status=$last_status
	sed -n 's/^[0-9hms.]* INFO: \(PASS: .*\)/\1/p' "$scratch/piuparts.log"
	[ "$piuparts_status" -eq 0 ] || tail -40 "$scratch/piuparts.log" >&2
	return "$piuparts_status"
}

testing "apt installs the package from its file" 0 \
    "install ok installed $version\n" apt_install
testing "the installed client says what fails without the node" 255 \
    "$open_failure_lines" without_device /usr/bin/user_application 5 7
testing "man user_application shows its page" 0 \
    "user_application - add two integers on the adder device\n" man_page_name
testing "apt removes and purges it; no file of it is left" 0 \
    "after apt-get remove: not known to dpkg\nafter dpkg --purge: not known to dpkg\n" \
    remove_and_purge
testing "piuparts: install, upgrade from it to a version-bumped build, purge" 0 \
    "PASS: Installation and purging test.\nPASS: Installation, upgrade and purging tests.\nPASS: All tests.\n" \
    piuparts_upgrade
