"""What a mix tells its caller: a Result, a BatchResult, or an Error."""

from dataclasses import dataclass, field
from typing import List, Mapping, Optional, Tuple, Union

from ._library import File, PathArgument, Reason, Status

# (first, second, output), or with a mapping of that pair's own keywords.
Pair = Union[Tuple[PathArgument, PathArgument, PathArgument],
             Tuple[PathArgument, PathArgument, PathArgument, Mapping[str, object]]]


class Error(Exception):
    """Nothing was written or played. The text is the tool's message;
    `status` is the tool's exit status (FAILED), `file` which file it is
    about and `reason` why, as the library tells them."""

    def __init__(self, message: str, status: Status = Status.FAILED, file: File = File.NONE,
                 reason: Reason = Reason.NONE) -> None:
        super().__init__(message)
        self.message = message
        self.status = status
        self.file = file
        self.reason = reason


@dataclass(frozen=True)
class Result:
    """What went out: status MIXED (0) when SECOND was mixed in, UNMIXED
    (3) when FIRST went out alone, with the tool's message saying why and
    the `file` and `reason` of its first problem; the message is empty, and
    file and reason NONE, when mixed.

    What the mix did with SECOND: `gain_db` the gain applied (0.0 when
    none), `snr_db` the signal-to-noise ratio measured where SECOND sounds
    (None when no SNR was asked), `at_frame` where in FIRST it started,
    `offset_frame` where in SECOND it was read from, `loops` how often it
    started again from its first frame, `saturated` the samples held at
    full scale."""

    status: Status
    message: str = ""
    file: File = File.NONE
    reason: Reason = Reason.NONE
    gain_db: float = 0.0
    snr_db: Optional[float] = None
    at_frame: int = 0
    offset_frame: int = 0
    loops: int = 0
    saturated: int = 0

    @property
    def mixed(self) -> bool:
        return self.status == Status.MIXED


@dataclass
class BatchResult:
    """How the pairs of a batch went, as `corvane batch` counts them;
    `problems` holds each unmixed or failed pair with the tool's message,
    in the order of the pairs (`progress` is told each pair's Result)."""

    written: int = 0
    unmixed: int = 0
    failed: int = 0
    up_to_date: int = 0
    problems: List[Tuple[Pair, str]] = field(default_factory=list)


class BatchInterrupted(KeyboardInterrupt):
    """Ctrl-C stopped a batch: the pairs in flight were finished and no new
    one begun. `result` is the BatchResult of the pairs done so far."""

    def __init__(self, result: BatchResult) -> None:
        super().__init__(
            f"interrupted after {result.written} written, {result.unmixed} unmixed, {result.failed} failed, "
            f"{result.up_to_date} up to date"
        )
        self.result = result
