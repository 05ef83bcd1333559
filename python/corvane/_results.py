"""What a mix tells its caller: a Result, a BatchResult, or an Error."""

from dataclasses import dataclass, field
from typing import List, Tuple

from ._library import FAILED, MIXED, PathArgument

Pair = Tuple[PathArgument, PathArgument, PathArgument]


class Error(Exception):
    """Nothing was written or played. The text is the tool's message;
    `status` is 1, the tool's exit status."""

    def __init__(self, message: str, status: int = FAILED) -> None:
        super().__init__(message)
        self.message = message
        self.status = status


@dataclass(frozen=True)
class Result:
    """What went out: status 0 (MIXED) when SECOND was mixed in, 3
    (UNMIXED) when FIRST went out alone, with the tool's message saying
    why; the message is empty when mixed."""

    status: int
    message: str = ""

    @property
    def mixed(self) -> bool:
        return self.status == MIXED


@dataclass
class BatchResult:
    """How the pairs of a batch went, as `corvane batch` counts them;
    `problems` holds each unmixed or failed pair with the tool's message."""

    written: int = 0
    unmixed: int = 0
    failed: int = 0
    up_to_date: int = 0
    problems: List[Tuple[Pair, str]] = field(default_factory=list)
