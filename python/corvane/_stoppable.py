"""A blocking call of the library that Ctrl-C can end.

Python runs its signal handlers in the main thread only, between two steps
of Python code: while that thread waits inside the library, Ctrl-C is not
seen until the call returns. So the call runs on a helper thread, and the
caller waits for it in short waits, between which the handler does run."""

import ctypes
import threading
from typing import Callable, Optional, Tuple, TypeVar

Value = TypeVar("Value")

# Short enough that a stop is asked well within half a second of Ctrl-C.
_WAIT_SECONDS = 0.05


def run(call: Callable[[ctypes.c_int], Value]) -> Tuple[Value, Optional[BaseException]]:
    """Runs call(stop), where `stop` is the flag the library's plan points
    at. An exception raised in the waiting thread (KeyboardInterrupt from
    Ctrl-C) sets the flag; the call is still waited for, so that nothing it
    uses goes away under it, and the exception is returned beside the
    call's value for the caller to raise."""
    stop = ctypes.c_int(0)
    ended = []
    done = threading.Event()

    def helper() -> None:
        try:
            ended.append((True, call(stop)))
        except BaseException as error:  # raised in the caller's thread below
            ended.append((False, error))
        finally:
            done.set()

    threading.Thread(target=helper, name="corvane").start()
    interrupt: Optional[BaseException] = None
    # An Event, not Thread.join: a join that Ctrl-C interrupts can take the
    # thread for ended while it runs on (CPython 3.11).
    while not done.is_set():
        try:
            done.wait(_WAIT_SECONDS)
        except BaseException as caught:
            interrupt = interrupt or caught
            stop.value = 1
    returned, value = ended[0]
    if not returned:
        raise value
    return value, interrupt
