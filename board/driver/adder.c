// SPDX-License-Identifier: GPL-2.0
/*
 * A stand-in for the adder device: a character device that adds two
 * integers (its numbers and request codes are in include/adder.h).  Each
 * open file keeps its own pair of operands.
 *
 *   ADDER_FIRST_VALUE   read the first operand (a 32-bit integer) from the
 *                       argument
 *   ADDER_SECOND_VALUE  read the second operand from the argument
 *   ADDER_SUM           store the 32-bit sum of the operands at the argument
 *
 * Any other request fails with ENOTTY; read and write fail with EINVAL.
 * Threads may share an open file: the file's lock makes each request see
 * both operands as they stood at one moment.  (Without it a sum reads them
 * while another thread writes one: a data race, which the compiler may
 * turn into torn or re-read values.)
 * The device registers as "adder" in the class "adder", so that devtmpfs
 * (or mdev, or udev) makes /dev/adder by itself, open to every user.
 *
 * For tests: fail_request names one request ("first", "second" or "sum")
 * that then fails with fail_errno, and no_compat_ioctl leaves out the
 * entry that 32-bit programs on a 64-bit kernel go through.
 *
 * Major 246 lies in the range the kernel hands out to drivers that ask for
 * any free major (234 to 254), so a distribution's kernel often holds it
 * already.  The driver then refuses to load, as a fixed-major driver does,
 * and says so; major=0 takes a free one instead.
 */

#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/cdev.h>
#include <linux/compat.h>
#include <linux/device.h>
#include <linux/errno.h>
#include <linux/fs.h>
#include <linux/kdev_t.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "adder.h"

static int major = ADDER_MAJOR;
module_param(major, int, 0444);
MODULE_PARM_DESC(major, "major device number (default 246; 0 takes a free one)");

static bool no_compat_ioctl;
module_param(no_compat_ioctl, bool, 0444);
MODULE_PARM_DESC(no_compat_ioctl,
		 "for tests: no compat_ioctl entry, 32-bit programs on a 64-bit kernel get ENOTTY");

enum adder_request {
	REQUEST_NONE,
	REQUEST_FIRST,
	REQUEST_SECOND,
	REQUEST_SUM,
};

static const char * const request_names[] = {
	[REQUEST_NONE] = "none",
	[REQUEST_FIRST] = "first",
	[REQUEST_SECOND] = "second",
	[REQUEST_SUM] = "sum",
};

static int fail_request = REQUEST_NONE;
static int fail_errno = EIO;

/*
 * The fault-injection parameters are checked on every write, at load
 * time and through sysfs alike: a bad value is refused and the old one
 * stays.  The requests read them without a lock; each is a single int.
 */
static int fail_request_set(const char *value, const struct kernel_param *kp)
{
	int request = sysfs_match_string(request_names, value);

	if (request < 0)
		return -EINVAL;
	WRITE_ONCE(*(int *)kp->arg, request);
	return 0;
}

static int fail_request_get(char *buffer, const struct kernel_param *kp)
{
	return scnprintf(buffer, PAGE_SIZE, "%s\n",
			 request_names[READ_ONCE(*(int *)kp->arg)]);
}

static const struct kernel_param_ops fail_request_ops = {
	.set = fail_request_set,
	.get = fail_request_get,
};

module_param_cb(fail_request, &fail_request_ops, &fail_request, 0644);
MODULE_PARM_DESC(fail_request, "request that fails: none, first, second or sum");

/* Only numbers that user space reads as an error code. */
static int fail_errno_set(const char *value, const struct kernel_param *kp)
{
	int number;

	if (kstrtoint(value, 10, &number) || number < 1 || number > EHWPOISON)
		return -EINVAL;
	WRITE_ONCE(*(int *)kp->arg, number);
	return 0;
}

static const struct kernel_param_ops fail_errno_ops = {
	.set = fail_errno_set,
	.get = param_get_int,
};

module_param_cb(fail_errno, &fail_errno_ops, &fail_errno, 0644);
MODULE_PARM_DESC(fail_errno, "errno the failing request returns, 1 to 133 (default EIO)");

struct adder_operands {
	spinlock_t lock;	/* the operands, read and written together */
	s32 first;
	s32 second;
};

static dev_t adder_devt;
static struct cdev adder_cdev;

/* The error the request fails with, or 0. */
static int adder_injected_error(enum adder_request request)
{
	if (READ_ONCE(fail_request) != request)
		return 0;
	return -READ_ONCE(fail_errno);
}

static int adder_open(struct inode *inode, struct file *file)
{
	struct adder_operands *operands;

	operands = kzalloc(sizeof(*operands), GFP_KERNEL);
	if (!operands)
		return -ENOMEM;
	spin_lock_init(&operands->lock);
	file->private_data = operands;
	return 0;
}

static int adder_release(struct inode *inode, struct file *file)
{
	kfree(file->private_data);
	return 0;
}

/* The user copies may fault and sleep: they stay outside the lock. */
static long adder_read_operand(struct adder_operands *operands, s32 *operand,
			       void __user *argument, enum adder_request request)
{
	int error = adder_injected_error(request);
	s32 value;

	if (error)
		return error;
	if (copy_from_user(&value, argument, sizeof(value)))
		return -EFAULT;
	spin_lock(&operands->lock);
	*operand = value;
	spin_unlock(&operands->lock);
	return 0;
}

static long adder_store_sum(struct adder_operands *operands,
			    void __user *argument)
{
	int error = adder_injected_error(REQUEST_SUM);
	s32 sum;

	if (error)
		return error;
	spin_lock(&operands->lock);
	/* Two's-complement wrap-around, without signed overflow. */
	sum = (s32)((u32)operands->first + (u32)operands->second);
	spin_unlock(&operands->lock);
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
		return adder_read_operand(operands, &operands->first, argument,
					  REQUEST_FIRST);
	case ADDER_SECOND_VALUE:
		return adder_read_operand(operands, &operands->second, argument,
					  REQUEST_SECOND);
	case ADDER_SUM:
		return adder_store_sum(operands, argument);
	default:
		return -ENOTTY;
	}
}

/* No read or write: the VFS answers both with EINVAL. */
static const struct file_operations adder_fops = {
	.owner = THIS_MODULE,
	.open = adder_open,
	.release = adder_release,
	.unlocked_ioctl = adder_ioctl,
	/* The arguments are plain pointers to 32-bit integers. */
	.compat_ioctl = compat_ptr_ioctl,
	.llseek = noop_llseek,
};

static const struct file_operations adder_fops_without_compat = {
	.owner = THIS_MODULE,
	.open = adder_open,
	.release = adder_release,
	.unlocked_ioctl = adder_ioctl,
	.llseek = noop_llseek,
};

/*
 * The device holds no secret and no state beyond each open file's own, so
 * that every user may open it, as /dev/null: devtmpfs makes the node
 * crw-rw-rw- instead of root's 0600.  A udev rule can still narrow it.
 */
static char *adder_devnode(const struct device *dev, umode_t *mode)
{
	if (mode)
		*mode = 0666;
	return NULL;
}

/* Before Linux 6.2 a class's devnode was handed a device it could change. */
static char *adder_devnode_before_6_2(struct device *dev, umode_t *mode)
{
	return adder_devnode(dev, mode);
}

/*
 * The class is the driver's own, registered at load: since Linux 6.4
 * class_create takes no owner, and a static class reads the same on every
 * kernel.  Which of the two devnode functions this kernel calls follows
 * from the type of the class's callback, not from a version number.
 */
static struct class adder_class = {
	.name = "adder",
	.devnode = __builtin_choose_expr(__same_type(adder_class.devnode,
						     &adder_devnode),
					 adder_devnode,
					 adder_devnode_before_6_2),
};

/*
 * Takes the device number: major 0 asks the kernel for a free one.  The
 * kernel keeps the name of a major's holder to itself; /proc/devices shows
 * it.
 */
static int adder_take_devt(void)
{
	int ret;

	if (major < 0 || major >= CHRDEV_MAJOR_MAX)
		return -EINVAL;
	if (major == 0)
		return alloc_chrdev_region(&adder_devt, ADDER_MINOR, 1, "adder");
	adder_devt = MKDEV(major, ADDER_MINOR);
	ret = register_chrdev_region(adder_devt, 1, "adder");
	if (ret == -EBUSY)
		pr_err("major %d is taken by another driver (its name is in /proc/devices); load with major=0 for a free one\n",
		       major);
	return ret;
}

static int __init adder_init(void)
{
	struct device *device;
	int ret;

	ret = adder_take_devt();
	if (ret)
		return ret;
	cdev_init(&adder_cdev, no_compat_ioctl ? &adder_fops_without_compat :
						 &adder_fops);
	/*
	 * The cdev lives in the module: an open holds the module from its
	 * lookup of the cdev on, or an unload between the two frees the cdev
	 * under it.
	 */
	adder_cdev.owner = THIS_MODULE;
	ret = cdev_add(&adder_cdev, adder_devt, 1);
	if (ret)
		goto release_devt;
	ret = class_register(&adder_class);
	if (ret)
		goto delete_cdev;
	/* Last: the node appears only once the device can be opened. */
	device = device_create(&adder_class, NULL, adder_devt, NULL, "adder");
	if (IS_ERR(device)) {
		ret = PTR_ERR(device);
		goto unregister_class;
	}
	return 0;

unregister_class:
	class_unregister(&adder_class);
delete_cdev:
	cdev_del(&adder_cdev);
release_devt:
	unregister_chrdev_region(adder_devt, 1);
	return ret;
}

static void __exit adder_exit(void)
{
	device_destroy(&adder_class, adder_devt);
	class_unregister(&adder_class);
	cdev_del(&adder_cdev);
	unregister_chrdev_region(adder_devt, 1);
}

module_init(adder_init);
module_exit(adder_exit);

MODULE_DESCRIPTION("Adder: a character device that adds two integers");
MODULE_LICENSE("GPL");
