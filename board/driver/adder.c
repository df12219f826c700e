// SPDX-License-Identifier: GPL-2.0
/*
 * A stand-in for the adder device: a character device that adds two
 * integers.  Each open file keeps its own pair of operands.
 *
 *   0x80000000  read the first operand (a 32-bit integer) from the argument
 *   0x40000000  read the second operand from the argument
 *   0x00000000  store the 32-bit sum of the operands at the argument
 *
 * Any other request fails with ENOTTY.  For tests, fail_request names one
 * request ("first", "second" or "sum") that then fails with fail_errno.
 */

#include <linux/cdev.h>
#include <linux/compat.h>
#include <linux/fs.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#define ADDER_MINOR		1
#define ADDER_FIRST_VALUE	0x80000000U
#define ADDER_SECOND_VALUE	0x40000000U
#define ADDER_SUM		0x00000000U

static int major = 246;
module_param(major, int, 0444);
MODULE_PARM_DESC(major, "major device number (default 246)");

static char fail_request[8] = "none";
module_param_string(fail_request, fail_request, sizeof(fail_request), 0644);
MODULE_PARM_DESC(fail_request, "request that fails: none, first, second or sum");

static int fail_errno = EIO;
module_param(fail_errno, int, 0644);
MODULE_PARM_DESC(fail_errno, "errno the failing request returns (default EIO)");

struct adder_operands {
	s32 first;
	s32 second;
};

static struct cdev adder_cdev;

static bool adder_request_fails(const char *name)
{
	bool fails;

	/* The parameter may be rewritten through sysfs meanwhile. */
	kernel_param_lock(THIS_MODULE);
	fails = sysfs_streq(fail_request, name);
	kernel_param_unlock(THIS_MODULE);
	return fails;
}

static int adder_open(struct inode *inode, struct file *file)
{
	struct adder_operands *operands;

	operands = kzalloc(sizeof(*operands), GFP_KERNEL);
	if (!operands)
		return -ENOMEM;
	file->private_data = operands;
	return 0;
}

static int adder_release(struct inode *inode, struct file *file)
{
	kfree(file->private_data);
	return 0;
}

static long adder_read_operand(s32 *operand, void __user *argument,
			       const char *name)
{
	s32 value;

	if (adder_request_fails(name))
		return -fail_errno;
	if (copy_from_user(&value, argument, sizeof(value)))
		return -EFAULT;
	*operand = value;
	return 0;
}

static long adder_store_sum(const struct adder_operands *operands,
			    void __user *argument)
{
	/* Two's-complement wrap-around, without signed overflow. */
	s32 sum = (s32)((u32)operands->first + (u32)operands->second);

	if (adder_request_fails("sum"))
		return -fail_errno;
	if (copy_to_user(argument, &sum, sizeof(sum)))
		return -EFAULT;
	return 0;
}

static long adder_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct adder_operands *operands = file->private_data;
	void __user *argument = (void __user *)arg;

	switch (cmd) {
	case ADDER_FIRST_VALUE:
		return adder_read_operand(&operands->first, argument, "first");
	case ADDER_SECOND_VALUE:
		return adder_read_operand(&operands->second, argument, "second");
	case ADDER_SUM:
		return adder_store_sum(operands, argument);
	default:
		return -ENOTTY;
	}
}

static const struct file_operations adder_fops = {
	.owner = THIS_MODULE,
	.open = adder_open,
	.release = adder_release,
	.unlocked_ioctl = adder_ioctl,
	/* The arguments are plain pointers to 32-bit integers. */
	.compat_ioctl = compat_ptr_ioctl,
	.llseek = noop_llseek,
};

static int __init adder_init(void)
{
	dev_t device = MKDEV(major, ADDER_MINOR);
	int ret;

	if (fail_errno <= 0 || fail_errno >= MAX_ERRNO)
		return -EINVAL;
	ret = register_chrdev_region(device, 1, "adder");
	if (ret)
		return ret;
	cdev_init(&adder_cdev, &adder_fops);
	ret = cdev_add(&adder_cdev, device, 1);
	if (ret) {
		unregister_chrdev_region(device, 1);
		return ret;
	}
	return 0;
}

static void __exit adder_exit(void)
{
	cdev_del(&adder_cdev);
	unregister_chrdev_region(MKDEV(major, ADDER_MINOR), 1);
}

module_init(adder_init);
module_exit(adder_exit);

MODULE_DESCRIPTION("Adder: a character device that adds two integers");
MODULE_LICENSE("GPL");
