# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# shellcheck disable=SC2154 # local_work, target: target-check.sh
# The reports of target/target-check.sh that a CI server reads, from the
# batch's lines (PASS: NAME, SKIP: NAME (REASON), FAIL: NAME and its
# indented details, the closing count) and the cases chosen, each with its
# table ($local_work/chosen: TABLE<TAB>NAME):
#
#	ktap:FILE    KTAP version 1, as the kernel's selftests print it: one
#	             subtest a table, "ok N NAME", "not ok N NAME",
#	             "ok N NAME # SKIP REASON", a failure's details as "#"
#	             lines before its result
#	junit:FILE   JUnit XML: one testsuite a table, one testcase a case,
#	             skipped and failure elements with their message, a
#	             failure's details as its text
#	text:FILE    the batch's lines as the board wrote them (a console may
#	             carry other output into those shown)
#
# REPORT names them, blank-separated; an interrupted run's reports hold
# the cases that ended (and KTAP's plan the cases chosen, so that a reader
# sees what is missing).

reports=()

# read_reports REPORT: the reports asked for, each checked before any work.
read_reports()
{
	local report file
	for report in $1; do
		file=${report#*:}
		case $report in
		ktap:?* | junit:?* | text:?*) ;;
		*) tooling_fail 2 "REPORT=$1: ktap:FILE, junit:FILE or text:FILE, blank-separated, expected" ;;
		esac
		if [ ! -d "$(dirname "$file")" ] || [ ! -w "$(dirname "$file")" ]; then
			tooling_fail 2 "REPORT: no folder to write $file in"
		fi
		reports+=("$report")
	done
}

# write_reports OUTPUT: each report asked for, from the batch's lines in
# OUTPUT; each file replaced whole.
write_reports()
{
	local report file note=
	[ ${#reports[@]} -gt 0 ] || return 0
	[ -f "$1" ] || : >"$1"
	grep -q '^[0-9]* passed, [0-9]* failed, [0-9]* skipped$' "$1" ||
		note="target-check: the batch did not end; the cases that ended are reported"
	for report in "${reports[@]}"; do
		file=${report#*:}
		if [ "${report%%:*}" = text ]; then
			cp "$1" "$file.new" && mv "$file.new" "$file" ||
				echo "target-check: $file could not be written" >&2
			continue
		fi
		report_of "${report%%:*}" "$local_work/chosen" "$1" "$target" "$note" |
			iconv -f UTF-8 -t UTF-8 -c >"$file.new" && mv "$file.new" "$file" ||
			echo "target-check: $file could not be written" >&2
	done
}

# report_of ktap|junit CHOSEN OUTPUT TARGET NOTE: the report, on standard
# output.
report_of()
{
	awk -v format="$1" -v target="$4" -v note="$5" '
	BEGIN { FS = "\t" }
	# The cases chosen, in order, each with its table.
	FNR == NR {
		if (!($1 in table_number)) {
			table_number[$1] = ++tables
			table_name[tables] = $1
		}
		planned[table_number[$1]]++
		listed[$2] = table_number[$1]
		next
	}
	/^(PASS|FAIL|SKIP): / {
		text = substr($0, 7)
		result[++cases] = substr($0, 1, 4)
		name[cases] = text
		reason[cases] = ""
		if (result[cases] == "SKIP" && !(text in listed)) {
			# The longest name listed that the reason follows.
			for (listed_name in listed) {
				if (index(text, listed_name " (") == 1 &&
				    length(listed_name) > length(found)) {
					found = listed_name
				}
			}
			if (found != "") {
				name[cases] = found
				reason[cases] = substr(text, length(found) + 3)
				sub(/\)$/, "", reason[cases])
			}
			found = ""
		}
		# A name not listed goes with the case before it.
		if (name[cases] in listed) {
			table[cases] = listed[name[cases]]
		} else {
			table[cases] = cases > 1 ? table[cases - 1] : 1
			if (tables == 0) {
				tables = 1
				table_name[1] = "batch"
			}
		}
		ran[table[cases]]++
		next
	}
	/^  / && cases > 0 {
		details[cases] = details[cases] substr($0, 3) "\n"
		next
	}
	END {
		if (format == "ktap") {
			ktap()
		} else {
			junit()
		}
	}

	function ktap(t, c, k, lines, n, i, failed, skipped) {
		print "KTAP version 1"
		print "# target-check on " target
		print "1.." tables
		for (t = 1; t <= tables; t++) {
			if (!ran[t]) {
				continue
			}
			print "    KTAP version 1"
			print "    # Subtest: " table_name[t]
			print "    1.." planned[t]
			k = 0
			failed = 0
			skipped = 0
			for (c = 1; c <= cases; c++) {
				if (table[c] != t) {
					continue
				}
				n = split(details[c], lines, "\n")
				for (i = 1; i < n; i++) {
					print "    # " lines[i]
				}
				k++
				if (result[c] == "PASS") {
					print "    ok " k " " name[c]
				} else if (result[c] == "SKIP") {
					print "    ok " k " " name[c] " # SKIP " reason[c]
					skipped++
				} else {
					print "    not ok " k " " name[c]
					failed++
				}
			}
			if (k < planned[t]) {
				break
			}
			if (failed) {
				print "not ok " t " " table_name[t]
			} else if (skipped == k) {
				print "ok " t " " table_name[t] " # SKIP every case"
			} else {
				print "ok " t " " table_name[t]
			}
		}
		if (note != "") {
			print "# " note
		}
	}

	function xml(text) {
		gsub(/&/, "\\&amp;", text)
		gsub(/</, "\\&lt;", text)
		gsub(/>/, "\\&gt;", text)
		gsub(/"/, "\\&quot;", text)
		# What XML 1.0 has no place for.
		gsub(/[\001-\010\013\014\016-\037]/, "?", text)
		return text
	}

	function count(t, wanted, c, n) {
		n = 0
		for (c = 1; c <= cases; c++) {
			if ((t == 0 || table[c] == t) && (wanted == "" || result[c] == wanted)) {
				n++
			}
		}
		return n
	}

	function junit(t, c, message, last) {
		for (t = 1; t <= tables; t++) {
			if (ran[t]) {
				last = t
			}
		}
		print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
		printf "<testsuites name=\"%s\" tests=\"%d\" failures=\"%d\" errors=\"0\" skipped=\"%d\">\n",
		    xml("target-check on " target), count(0, ""), count(0, "FAIL"), count(0, "SKIP")
		for (t = 1; t <= tables; t++) {
			if (!ran[t]) {
				continue
			}
			printf "  <testsuite name=\"%s\" tests=\"%d\" failures=\"%d\" errors=\"0\" skipped=\"%d\">\n",
			    xml(table_name[t]), count(t, ""), count(t, "FAIL"), count(t, "SKIP")
			for (c = 1; c <= cases; c++) {
				if (table[c] != t) {
					continue
				}
				printf "    <testcase classname=\"%s\" name=\"%s\"", xml(table_name[t]), xml(name[c])
				if (result[c] == "PASS") {
					print "/>"
				} else if (result[c] == "SKIP") {
					printf ">\n      <skipped message=\"%s\"/>\n    </testcase>\n", xml(reason[c])
				} else {
					message = details[c]
					sub(/\n.*/, "", message)
					printf ">\n      <failure message=\"%s\">%s</failure>\n    </testcase>\n",
					    xml(message == "" ? "failed" : message), xml(details[c])
				}
			}
			if (note != "" && t == last) {
				printf "    <system-err>%s</system-err>\n", xml(note)
			}
			print "  </testsuite>"
		}
		print "</testsuites>"
	}
	' "$2" "$3"
}
