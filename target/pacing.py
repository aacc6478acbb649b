"""--rate N: the whole server lets at most N answers a second leave, as a target with little capacity does."""

import threading
import time


class Pacer:
    """Hands out answer slots 1/rate apart, in the order answers are ready; each answer waits for its slot.

    An idle spell earns no credit: the first answer after it leaves at once, the next one a slot later."""

    def __init__(self, rate, clock=time.monotonic, sleep=time.sleep):
        if rate <= 0:
            raise ValueError("the rate must be a positive number of answers a second")
        self.interval = 1.0 / rate
        self._clock, self._sleep = clock, sleep
        self._lock = threading.Lock()
        self._next = None  # the first free slot

    def wait(self):
        """Blocks until the calling answer's slot; returns the seconds it waited."""
        with self._lock:
            now = self._clock()
            slot = now if self._next is None or self._next < now else self._next
            self._next = slot + self.interval
        wait = slot - now
        if wait > 0:
            self._sleep(wait)
        return wait
