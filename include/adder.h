/* SPDX-License-Identifier: MIT */
/*
 * The adder device's interface, for the code that plays or probes the
 * device: the stand-in kernel driver, the device emulator and the probe.
 * (The client keeps its own copy of these numbers so that it builds from
 * its one source file.)
 *
 * Each request carries the address of a 32-bit signed integer.  The codes
 * are plain numbers, not _IOW()/_IOR() encodings.
 */
#ifndef ADDER_H
#define ADDER_H

#define ADDER_DEVICE_PATH	"/dev/adder"
#define ADDER_MAJOR		246
#define ADDER_MINOR		1

/* The device reads the first operand from the argument. */
#define ADDER_FIRST_VALUE	0x80000000U
/* The device reads the second operand from the argument. */
#define ADDER_SECOND_VALUE	0x40000000U
/* The device stores the 32-bit sum of the operands at the argument. */
#define ADDER_SUM		0x00000000U

#endif /* ADDER_H */
