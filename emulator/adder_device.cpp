// SPDX-License-Identifier: MIT
#include "adder_device.h"

#include <cerrno>
#include <cstring>

#include "adder.h"

// Plays one adder request: the code is mapped to a request, an injected fault may end it, and
// otherwise a value passes between the operands and the caller's memory through the callbacks.
static adder_request adder_request_for_code(uint32_t code)
{
	switch (code) {
	case ADDER_FIRST_VALUE:
		return request_first_value;
	case ADDER_SECOND_VALUE:
		return request_second_value;
	case ADDER_SUM:
		return request_sum;
	default:
		return request_unknown;
	}
}

adder_request adder_request_named(const char *name)
{
	if (strcmp(name, "first") == 0)
		return request_first_value;
	if (strcmp(name, "second") == 0)
		return request_second_value;
	if (strcmp(name, "sum") == 0)
		return request_sum;
	return request_unknown;
}

// Two's-complement wrap-around, as a 32-bit machine adds.
static int32_t wrapping_sum(int32_t a, int32_t b)
{
	// Signed overflow would be undefined; added as unsigned, 2147483647 + 1 gives -2147483648.
	return static_cast<int32_t>(static_cast<uint32_t>(a) +
				    static_cast<uint32_t>(b));
}

adder_outcome adder_ioctl(adder_operands *operands, uint32_t code,
			  uint64_t address, const adder_faults &faults,
			  const caller_memory &memory)
{
	adder_outcome outcome = { adder_request_for_code(code), 0, 0 };

	if (outcome.request == request_unknown) {
		outcome.error = ENOTTY;
		return outcome;
	}
	// Must follow the check above: request_unknown equals request_count, one past the end of
	// error_for. A fault returns before operands or memory are touched.
	if (faults.error_for[outcome.request] != 0) {
		outcome.error = faults.error_for[outcome.request];
		return outcome;
	}

	switch (outcome.request) {
	case request_first_value:
	case request_second_value:
		if (!memory.read(memory.context, address, &outcome.value)) {
			outcome.error = EFAULT;
			break;
		}
		// Reached only after a successful read, so a bad address leaves the old operand in place.
		if (outcome.request == request_first_value)
			operands->first = outcome.value;
		else
			operands->second = outcome.value;
		break;
	// Only request_sum gets here; unknown codes have returned above.
	default:
		outcome.value = wrapping_sum(operands->first, operands->second);
		if (!memory.write(memory.context, address, outcome.value))
			outcome.error = EFAULT;
		break;
	}
	return outcome;
}
