# SPDX-License-Identifier: MIT
# The lab's objects in lava-server's database, for board/lava/lab.sh (run
# by "lava-server manage shell -c"): its user (LAB_USER, a superuser) and
# an API token of it, its worker (LAB_WORKER), the device type qemu with
# no health check, and DEVICES QEMU devices adder-qemu-NN on that worker.
# Made once and kept; prints the user's token and the worker's.

import os

from django.contrib.auth.models import User
from lava_scheduler_app.models import Device, DeviceType, Worker
from linaro_django_xmlrpc.models import AuthToken

user, _ = User.objects.get_or_create(username=os.environ["LAB_USER"])
user.is_superuser = True
user.is_staff = True
user.save()
token = AuthToken.objects.filter(user=user).first()
if token is None:
    token = AuthToken.objects.create(user=user, description="make lava-lab")

worker, _ = Worker.objects.get_or_create(hostname=os.environ["LAB_WORKER"])
worker.health = Worker.HEALTH_ACTIVE
worker.save()

device_type, _ = DeviceType.objects.get_or_create(name="qemu")
device_type.disable_health_check = True
device_type.save()
for number in range(1, int(os.environ["DEVICES"]) + 1):
    device, _ = Device.objects.get_or_create(
        hostname="adder-qemu-%02d" % number,
        defaults={"device_type": device_type, "worker_host": worker,
                  "state": Device.STATE_IDLE})
    device.health = Device.HEALTH_GOOD
    device.worker_host = worker
    device.save()

print(token.secret, worker.token)
