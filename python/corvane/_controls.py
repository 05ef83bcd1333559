"""The level and placement of SECOND as keyword arguments: their types
checked here, their values handed to the library as the decimal text its
plan reads exactly, so that it refuses a value out of range in the tool's
words and every face makes the same bytes."""

import decimal
import numbers
import re
from typing import Any, Mapping, NamedTuple, Optional, Tuple, Union

Number = Union[int, float]
# The keywords that take more than a number: snr_db decibels or a (low,
# high) range to draw from, offset seconds or "random".
SnrArgument = Union[None, Number, Tuple[Number, Number]]
OffsetArgument = Union[None, Number, str]

# The names of the keywords, which a pair of a batch may give as a mapping.
KEYWORDS = ("gain_db", "snr_db", "at", "offset", "loop", "seed", "rule")

_RULES = {"headroom": 0, "add": 1}  # enum CorvaneRule
_SEEDS = 2**64

# The library reads at most this many characters of a number.
_LONGEST_TEXT = 64


class Controls(NamedTuple):
    """The plan's fields of the controls: text (None: not asked) and values."""

    gain: Optional[bytes] = None
    snr: Optional[bytes] = None
    at: Optional[bytes] = None
    offset: Optional[bytes] = None
    loop: int = 0
    seed: int = 0
    rule: int = 0


NONE = Controls()


def _decimal_text(name: str, value: Any) -> bytes:
    # bool is an int to Python, but at=True is a mistake, not 1 s.
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be an int or a float, not {type(value).__name__} {value!r}")
    if isinstance(value, numbers.Integral):
        return str(int(value)).encode("ascii")
    # repr gives the shortest digits that read back as the same float; the
    # library takes them without an exponent. -0.0 is 0, not a negative time.
    number = float(value) + 0.0
    text = format(decimal.Decimal(repr(number)), "f")
    if len(text) > _LONGEST_TEXT and abs(number) < 1:
        # Below 10^-40, far under the library's finest step (2^-32 dB, a
        # frame at 4 GHz): the same result as its exact text.
        text = "-0" if number < 0 else "0"
    # Not finite or too long: the library refuses the text in its words.
    return text.encode("ascii")


def _snr_text(value: Any) -> bytes:
    if isinstance(value, (tuple, list)):
        if len(value) != 2:
            raise TypeError(f"snr_db must be decibels or a (low, high) pair, not {len(value)} values {value!r}")
        low, high = value
        return _decimal_text("snr_db's low", low) + b":" + _decimal_text("snr_db's high", high)
    return _decimal_text("snr_db", value)


def _offset_text(value: Any) -> bytes:
    if isinstance(value, str):
        if value != "random":
            raise ValueError(f"offset takes seconds from 0, such as 1.5, or random, not {value!r}")
        return b"random"
    return _decimal_text("offset", value)


def _loop(value: Any) -> int:
    if not isinstance(value, bool):
        raise TypeError(f"loop must be True or False, not {type(value).__name__} {value!r}")
    return int(value)


def _seed(value: Any) -> int:
    if value is None:
        return 0
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"seed must be an int or None, not {type(value).__name__} {value!r}")
    if not 0 <= value < _SEEDS:
        raise ValueError(f"seed takes a whole number from 0 to {_SEEDS - 1}, not {value!r}")
    return int(value)


def _rule(value: Any) -> int:
    if not isinstance(value, str):
        raise TypeError(f"rule must be 'headroom' or 'add', not {type(value).__name__} {value!r}")
    if value not in _RULES:
        raise ValueError(f"rule takes headroom or add, not {value!r}")
    return _RULES[value]


def controls(
    gain_db: Optional[Number] = None,
    snr_db: SnrArgument = None,
    at: Optional[Number] = None,
    offset: OffsetArgument = None,
    loop: bool = False,
    seed: Optional[int] = None,
    rule: str = "headroom",
) -> Controls:
    """The plan's fields for the keywords; TypeError for a value of the
    wrong type, ValueError for what the plan's fields cannot carry (the
    words are the library's). The library checks the rest."""
    if gain_db is not None and snr_db is not None:
        raise ValueError("gain_db and snr_db cannot both be given: snr_db chooses the gain")
    return Controls(
        None if gain_db is None else _decimal_text("gain_db", gain_db),
        None if snr_db is None else _snr_text(snr_db),
        None if at is None else _decimal_text("at", at),
        None if offset is None else _offset_text(offset),
        _loop(loop),
        _seed(seed),
        _rule(rule),
    )


# What a batch pair's plan leaves to the batch's: a null text, a zero.
_LEFT_TO_THE_BATCH = {"gain_db": (None,), "snr_db": (None,), "at": (None,), "offset": (None,), "loop": (False,),
               "seed": (None, 0), "rule": ("headroom",)}


def pair_controls(batch: Mapping[str, Any], own: Mapping[str, Any]) -> Controls:
    """A batch pair's own controls, which the library takes over the
    batch's wherever they are set. One that would unset a control of the
    batch's (loop=False under loop=True) cannot be told it, so it is
    refused rather than mixed otherwise than asked."""
    merged = {**batch, **own}
    # A pair's SNR replaces the batch's gain, and its gain the batch's SNR.
    for given, replaced in (("snr_db", "gain_db"), ("gain_db", "snr_db")):
        if own.get(given) is not None and replaced not in own:
            merged[replaced] = None
    controls(**merged)  # the types, and the pair's values with the batch's
    for key, value in own.items():
        if value in _LEFT_TO_THE_BATCH[key] and batch[key] not in _LEFT_TO_THE_BATCH[key]:
            raise ValueError(f"{key}={value!r} cannot undo the batch's {key}={batch[key]!r}: "
                             f"give {key} to the pairs that take it instead")
    return controls(**own)


# The library names a plan's field where Python takes a keyword.
_KEYWORD_OF_FIELD = {"gain": "gain_db", "snr": "snr_db", "at": "at", "offset": "offset"}
_FIELDS = re.compile(r"\bCorvanePlan\.(gain|snr|at|offset)\b")


def in_keywords(message: str) -> str:
    """The library's words for a refused plan, naming the keywords."""
    return _FIELDS.sub(lambda found: _KEYWORD_OF_FIELD[found[1]], message)


def keywords_of(given: Any) -> dict:
    """The keywords of a batch pair's fourth item; TypeError for one that
    is not a mapping, or for a name that is not a keyword of the controls."""
    if not isinstance(given, Mapping):
        raise TypeError(f"the fourth item must be a mapping of keywords, not {type(given).__name__} {given!r}")
    unknown = [key for key in given if key not in KEYWORDS]
    if unknown:
        raise TypeError(f"{unknown[0]!r} is not one of the keywords {', '.join(KEYWORDS)}")
    return dict(given)
