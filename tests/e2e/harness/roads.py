"""Checks that name the road they belong to, and polling with a deadline (never a blind sleep).

Every failure reads "[road] what went wrong", so a red test says which road broke.
"""

import time


class RoadFailure(AssertionError):
    pass


def fail(road, message):
    raise RoadFailure(f"[{road}] {message}")


def check(condition, road, message):
    if not condition:
        fail(road, message)


def expect_equal(actual, expected, road, what):
    if actual != expected:
        fail(road, f"{what}: expected {expected!r}, got {actual!r}")


def wait_until(probe, timeout, road, what, interval=0.1):
    """Calls `probe` until it returns something true and returns that; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() >= deadline:
            fail(road, f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)
