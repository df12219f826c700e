# SPDX-License-Identifier: MIT
# The lab's objects in lava-server's database, for board/lava/lab.sh (run
# by "lava-server manage shell -c"): its user (LAB_USER, a superuser) and
# an API token of it; WORKERS workers LAB_WORKER-N, each with a token of
# its own and DEVICES QEMU devices adder-qemu-N-M; the device type qemu,
# with its health check on unless HEALTH_CHECKS is 0.  Every device of the
# lab is set to health Unknown, so that its health check runs before any
# job; the lab's devices of an earlier run that this one does not have
# are retired, so that no job goes to them.  Made once and kept.  Prints
# "user TOKEN", then "WORKER TOKEN" for each worker.

import os

from django.contrib.auth.models import User
from lava_scheduler_app.models import Device, DeviceType, Worker
from linaro_django_xmlrpc.models import AuthToken

prefix = os.environ["LAB_WORKER"]
workers = int(os.environ["WORKERS"])
devices = int(os.environ["DEVICES"])
health_checks = os.environ.get("HEALTH_CHECKS", "1") != "0"

user, _ = User.objects.get_or_create(username=os.environ["LAB_USER"])
user.is_superuser = True
user.is_staff = True
user.save()
token = AuthToken.objects.filter(user=user).first()
if token is None:
    token = AuthToken.objects.create(user=user, description="make lava-lab")
print("user", token.secret)

device_type, _ = DeviceType.objects.get_or_create(name="qemu")
device_type.disable_health_check = not health_checks
device_type.save()

wanted = set()
for number in range(1, workers + 1):
    worker, _ = Worker.objects.get_or_create(hostname="%s-%d" % (prefix, number))
    worker.health = Worker.HEALTH_ACTIVE
    worker.save()
    for place in range(1, devices + 1):
        hostname = "adder-qemu-%d-%d" % (number, place)
        wanted.add(hostname)
        device, _ = Device.objects.get_or_create(
            hostname=hostname,
            defaults={"device_type": device_type, "worker_host": worker,
                      "state": Device.STATE_IDLE})
        device.worker_host = worker
        device.health = (Device.HEALTH_UNKNOWN if health_checks
                         else Device.HEALTH_GOOD)
        device.save()
    print(worker.hostname, worker.token)

for device in Device.objects.filter(hostname__startswith="adder-qemu-"):
    if device.hostname not in wanted and device.health != Device.HEALTH_RETIRED:
        device.health = Device.HEALTH_RETIRED
        device.save()
