// SPDX-License-Identifier: GPL-2.0
/*
 * A second adder driver, for tests only: not the stand-in (adder.c), so
 * that the cases that hold for every adder driver are seen apart from
 * those that hold only for the stand-in.  A misc device (major 10, a
 * minor the kernel picks) whose node, /dev/adder, anyone may open; no
 * module parameters; any request but the three fails with EINVAL.
 */

#include <linux/fs.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "adder.h"

struct simple_adder_operands {
	s32 first;
	s32 second;
};

static int simple_adder_open(struct inode *inode, struct file *file)
{
	struct simple_adder_operands *operands;

	operands = kzalloc(sizeof(*operands), GFP_KERNEL);
	if (!operands)
		return -ENOMEM;
	file->private_data = operands;
	return 0;
}

static int simple_adder_release(struct inode *inode, struct file *file)
{
	kfree(file->private_data);
	return 0;
}

static long simple_adder_ioctl(struct file *file, unsigned int cmd,
			       unsigned long arg)
{
	struct simple_adder_operands *operands = file->private_data;
	s32 __user *value = (s32 __user *)arg;

	switch (cmd) {
	case ADDER_FIRST_VALUE:
		return get_user(operands->first, value);
	case ADDER_SECOND_VALUE:
		return get_user(operands->second, value);
	case ADDER_SUM:
		return put_user((s32)((u32)operands->first +
				      (u32)operands->second), value);
	default:
		return -EINVAL;
	}
}

static const struct file_operations simple_adder_fops = {
	.owner = THIS_MODULE,
	.open = simple_adder_open,
	.release = simple_adder_release,
	.unlocked_ioctl = simple_adder_ioctl,
	.compat_ioctl = compat_ptr_ioctl,
	.llseek = noop_llseek,
};

static struct miscdevice simple_adder_device = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "adder",
	.fops = &simple_adder_fops,
	.mode = 0666,
};

module_misc_device(simple_adder_device);

MODULE_DESCRIPTION("Adder for tests: another driver of the same requests");
MODULE_LICENSE("GPL");
