// SPDX-License-Identifier: MIT
#include "file_transfer.h"

#include <stdio.h>

#include "command_framing.h"
#include "host_tools.h"
#include "serial_console.h"
#include "serial_line.h"

namespace {

// A chunk of a file goes to base64 on the board as lines of the tty's
// own (canonical) input, not through the shell's line editor, which
// takes a board's CPU far longer per byte.  Its base64 text stays well
// within what the kernel holds for a reader that has not yet read it (a
// line discipline's 4 KB and the driver's 64 KB), so that nothing is lost
// on a line without flow control; a chunk that is lost or broken anyway
// is sent again.
constexpr size_t chunk_bytes = 16384;
constexpr int chunk_tries = 5;

// The board's checksum tool, chosen once: cksum where there is one.
bool board_has_cksum = true;

const char *checksum_command()
{
	return board_has_cksum ? "cksum" : "md5sum";
}

// POSIX sh quoting of one word.
std::string quoted(const std::string &word)
{
	std::string out = "'";
	for (char c : word)
		out += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return out + "'";
}

// PART gets CHUNK, sent until its checksum comes back right.
void put_chunk(const std::string &chunk, const std::string &part, const char *local)
{
	std::string lines = base64_lines(chunk);
	std::string command = "base64 -d >" + part + " && " + checksum_command() + " <" + part;
	std::string sum = checksum_line(checksum_command(), chunk);
	int tries = 0;
	while (!has_line(run_framed(command, &lines).output, sum))
		if (++tries == chunk_tries)
			fail(lost_status, "a chunk of %s never arrived whole", local);
}

bool read_file(const char *path, std::string *data)
{
	FILE *f = fopen(path, "rb");
	if (!f)
		return false;
	char buffer[65536];
	size_t n;
	while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
		data->append(buffer, n);
	bool ok = !ferror(f);
	fclose(f);
	return ok;
}

} // namespace

// What files need on the board: base64, and cksum or md5sum.
void need_tools()
{
	result r = run_framed("for tool in base64 cksum md5sum; do "
			      "command -v $tool >/dev/null || echo no-$tool; done");
	std::string output = r.output;
	if (has_line(output, "no-base64"))
		fail(missing_tool_status, "the board has no base64, which the serial transport needs");
	board_has_cksum = !has_line(output, "no-cksum");
	if (!board_has_cksum && has_line(output, "no-md5sum"))
		fail(missing_tool_status, "the board has neither cksum nor md5sum, "
		     "one of which the serial transport needs");
}

// A file of one chunk is written in place; a larger one chunk by chunk,
// each into a numbered file of its own, joined at the end, and the whole
// checked once more.
void put(const char *local, const std::string &remote)
{
	std::string data;
	if (!read_file(local, &data))
		fail(usage_status, "cannot read %s", local);
	if (data.size() <= chunk_bytes) {
		put_chunk(data, quoted(remote), local);
		return;
	}
	std::string parts = quoted(remote + ".parts");
	if (run_framed("rm -rf " + parts + " && mkdir " + parts).status != 0)
		fail(lost_status, "cannot write beside %s on the board", remote.c_str());
	size_t count = 0;
	for (size_t offset = 0; offset < data.size(); offset += chunk_bytes) {
		char name[16];
		snprintf(name, sizeof(name), "/%06zu", count++);
		put_chunk(data.substr(offset, chunk_bytes), parts + name, local);
	}
	result whole = run_framed("cat " + parts + "/* >" + quoted(remote) +
				  " && rm -r " + parts + " && " + checksum_command() +
				  " <" + quoted(remote));
	if (!has_line(whole.output, checksum_line(checksum_command(), data)))
		fail(lost_status, "%s did not arrive whole", local);
}

int get(const std::string &remote)
{
	need_tools();
	for (int tries = 0; tries < chunk_tries; tries++) {
		result r = run_framed("base64 <" + quoted(remote) +
				      " && printf 'sum %s\\n' \"$(" + checksum_command() +
				      " <" + quoted(remote) + ")\"");
		if (r.status != 0)
			return r.status;
		std::string text, sum;
		for (const std::string &line : lines_of(r.output)) {
			if (is_base64_line(line))
				text += line;
			else if (line.compare(0, 4, "sum ") == 0)
				sum = line.substr(4);
		}
		std::string data;
		if (base64_decoded(text, &data) && sum == checksum_line(checksum_command(), data)) {
			fwrite(data.data(), 1, data.size(), stdout);
			return 0;
		}
	}
	fail(lost_status, "%s never came back whole", remote.c_str());
}
