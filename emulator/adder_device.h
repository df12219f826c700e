// SPDX-License-Identifier: MIT
// The adder device as the emulator plays it: what each request does to the
// operands of one open descriptor.
#pragma once

#include <cstdint>

enum adder_request {
	request_first_value,
	request_second_value,
	request_sum,
	request_count,
	request_unknown = request_count,
};

struct adder_operands {
	int32_t first = 0;
	int32_t second = 0;
};

// errno that a request fails with, 0 where it works as usual.
struct adder_faults {
	int error_for[request_count] = {};
};

// Access to the calling process's memory; false means the address is bad.
struct caller_memory {
	bool (*read)(void *context, uint64_t address, int32_t *value);
	bool (*write)(void *context, uint64_t address, int32_t value);
	void *context;
};

struct adder_outcome {
	adder_request request;
	int error;     // 0, or the errno the request fails with
	int32_t value; // the operand read or the sum stored, when error is 0
};

// One control request on one open descriptor.
adder_outcome adder_ioctl(adder_operands *operands, uint32_t code,
			  uint64_t address, const adder_faults &faults,
			  const caller_memory &memory);

// "first", "second" or "sum" as used by --fail; request_unknown otherwise.
adder_request adder_request_named(const char *name);
