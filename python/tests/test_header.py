"""The package's statuses, files and reasons are the header's: the values
of include/corvane.h, read from it, name for name."""

import re
from pathlib import Path

import pytest

import corvane

HEADER = (Path(__file__).resolve().parents[2] / "include" / "corvane.h").read_text()


def defined_values():
    return {name: int(value) for name, value in re.findall(r"#define CORVANE_(\w+) (\d+)\b", HEADER)}


def enum_values(name, prefix):
    body = re.search(rf"enum {name} \{{(.*?)\}};", HEADER, re.S).group(1)
    return {member: int(value) for member, value in re.findall(rf"\b{prefix}(\w+) = (\d+)", body)}


@pytest.mark.parametrize(
    "mirror, values",
    [
        (corvane.Status, defined_values()),
        (corvane.File, enum_values("CorvaneFile", "CORVANE_FILE_")),
        (corvane.Reason, enum_values("CorvaneReason", "CORVANE_REASON_")),
    ],
    ids=["statuses", "files", "reasons"],
)
def test_the_values_are_the_headers(mirror, values):
    assert len(values) > 3  # the header was read
    assert {member.name: member.value for member in mirror} == values
