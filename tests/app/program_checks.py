"""What the tests that start the real program share: failures collected as they happen, a bounded
wait for a condition, and reading a file that may not exist yet."""

import sys
import time

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def wait_for(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def finish():
    if failures:
        sys.exit(1)
    print("ok")
