"""The installed package against the real library: every status, the error,
names that are bytes, batch on threads, calls at once, and the same bytes
and words as `corvane write` (the tool named by CORVANE_TOOL)."""

import faulthandler
import importlib.metadata
import os
import struct
import subprocess
import sys
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import corvane
from waves import LOUD, MIXED, OTHER, TOOL, data_of, samples, sound, tool, tool_said


def test_the_package_is_the_installed_wheel():
    assert Path(corvane.__file__).resolve().is_relative_to(Path(sys.prefix).resolve())
    assert (Path(corvane.__file__).parent / "py.typed").exists()


def test_mixed(tmp_path):
    first = sound(tmp_path / "first.wav", LOUD)
    second = sound(tmp_path / "second.wav", OTHER)
    result = corvane.write(first, second, tmp_path / "out.wav")
    assert (result.status, result.mixed, result.message) == (0, True, "")
    assert (result.file, result.reason) == (corvane.File.NONE, corvane.Reason.NONE)
    assert data_of(tmp_path / "out.wav") == MIXED


@pytest.mark.parametrize(
    "second, message, reason",
    [
        (None, "cannot open {second}: No such file or directory; {first} is written unmixed", "MISSING"),
        (
            "stereo",
            "{second} is 44100 Hz stereo 16-bit, {first} is 44100 Hz mono 16-bit; --convert brings it to {first}'s "
            "format for the mix, or sox {second} -r 44100 -c 1 -b 16 {second_stem}-mono.wav writes a copy in that "
            "format; {first} is written unmixed",
            "FORMATS_DIFFER",
        ),
    ],
)
def test_unmixed_writes_first_alone_and_says_why(tmp_path, second, message, reason):
    first = sound(tmp_path / "first.wav", LOUD)
    second_path = tmp_path / "second.wav"
    if second == "stereo":
        sound(second_path, OTHER, channels=2)
    result = corvane.write(first, second_path, tmp_path / "out.wav")
    assert (result.status, result.mixed) == (corvane.UNMIXED, False)
    assert (result.file, result.reason) == (corvane.File.SECOND, corvane.Reason[reason])
    stem = second_path.with_suffix("")
    assert result.message == message.format(first=first, second=second_path, second_stem=stem)
    assert data_of(tmp_path / "out.wav") == LOUD


@pytest.mark.parametrize("kind", ["missing", "not wave"])
def test_failed_raises_and_keeps_output(tmp_path, kind):
    first = tmp_path / "first.wav"
    if kind == "not wave":
        first.write_bytes(b"not a sound at all")
    second = sound(tmp_path / "second.wav", OTHER)
    output = tmp_path / "out.wav"
    output.write_bytes(b"the old output")
    with pytest.raises(corvane.Error) as raised:
        corvane.write(first, second, output)
    assert raised.value.status == corvane.FAILED
    reason = corvane.Reason.MISSING if kind == "missing" else corvane.Reason.NOT_WAVE
    assert (raised.value.file, raised.value.reason) == (corvane.File.FIRST, reason)
    expected = (
        f"cannot open {first}: No such file or directory"
        if kind == "missing"
        else f"{first} is not a PCM WAVE file: not a RIFF WAVE file"
    )
    assert str(raised.value) == raised.value.message == expected
    assert output.read_bytes() == b"the old output"


@pytest.mark.skipif(not TOOL, reason="CORVANE_TOOL names no tool to compare with")
@pytest.mark.parametrize(
    "first, file, reason",
    [
        ("first.wav", corvane.File.DEVICE, corvane.Reason.NO_DEVICE),
        ("none.wav", corvane.File.FIRST, corvane.Reason.MISSING),
    ],
)
def test_play_without_an_output_raises_the_tools_words(tmp_path, first, file, reason):
    sound(tmp_path / "first.wav", LOUD)
    ran = tool("play", first, "first.wav", cwd=tmp_path)
    os.chdir(tmp_path)
    with pytest.raises(corvane.Error) as raised:
        corvane.play(first, "first.wav")
    assert (raised.value.status, raised.value.message) == (ran.returncode, tool_said(ran))
    assert (raised.value.file, raised.value.reason) == (file, reason)


def floating_point_sound(path):
    data = struct.pack("<4f", 0.1, 0.2, -0.3, 0.4)
    form = struct.pack("<HHIIHH", 3, 1, 44100, 44100 * 4, 4, 32)  # format tag 3: floating-point
    chunks = b"fmt " + struct.pack("<I", len(form)) + form + b"data" + struct.pack("<I", len(data)) + data
    path.write_bytes(b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks)
    return path


@pytest.mark.skipif(not TOOL, reason="CORVANE_TOOL names no tool to compare with")
@pytest.mark.parametrize(
    "first, second, output, status, file, reason",
    [
        ("float.wav", "plain.wav", "out.wav", "FAILED", "FIRST", "NOT_PCM"),
        ("plain.wav", "float.wav", "out.wav", "UNMIXED", "SECOND", "NOT_PCM"),
        ("wide.wav", "wide.wav", "out.wav", "UNMIXED", "FIRST", "WIDTH_NOT_MIXED"),
        ("plain.wav", "folder", "out.wav", "UNMIXED", "SECOND", "READ_ERROR"),
        ("plain.wav", "plain.wav", "none/out.wav", "FAILED", "OUTPUT", "WRITE_ERROR"),
        ("plain.wav", "plain.wav", "folder", "FAILED", "OUTPUT", "WRITE_ERROR"),
    ],
)
def test_each_problem_names_its_file_and_reason_with_the_tools_words(tmp_path, first, second, output, status, file,
                                                                      reason):
    sound(tmp_path / "plain.wav", LOUD)
    sound(tmp_path / "wide.wav", LOUD[:12], width=3)
    floating_point_sound(tmp_path / "float.wav")
    (tmp_path / "folder").mkdir()
    ran = tool("write", first, second, output, cwd=tmp_path)
    os.chdir(tmp_path)
    try:
        told = corvane.write(first, second, output)
    except corvane.Error as error:
        told = error
    assert (told.status, told.message) == (ran.returncode, tool_said(ran))
    assert (told.status, told.file, told.reason) == (
        corvane.Status[status], corvane.File[file], corvane.Reason[reason]
    )


@pytest.mark.parametrize(
    "call",
    [
        lambda first, second, out: corvane.write(first + "\0.bak", second, out),
        lambda first, second, out: corvane.write(first, second.encode() + b"\0", out),
        lambda first, second, out: corvane.write(first, second, out + "\0.bak"),
        lambda first, second, out: corvane.play(first, Path(second + "\0")),
        lambda first, second, out: corvane.batch([(first, second, out + "\0.bak")]),
    ],
    ids=["write's first", "write's second", "write's output", "play's second", "batch's output"],
)
def test_a_nul_in_any_name_raises_as_open_does(tmp_path, call):
    first = str(sound(tmp_path / "first.wav", LOUD))
    second = str(sound(tmp_path / "second.wav", OTHER))
    with pytest.raises(ValueError, match="embedded null byte"):
        call(first, second, str(tmp_path / "out.wav"))
    assert not (tmp_path / "out.wav").exists()


@pytest.mark.parametrize(
    "pair, error, words",
    [
        ("abc", TypeError, r"pair 2 is 'abc', not \(first, second, output\)"),
        (b"abc", TypeError, r"pair 2 is b'abc', not"),
        (Path("abc"), TypeError, r"pair 2 is PosixPath\('abc'\), not"),
        (3, TypeError, r"pair 2 is 3, not"),
        (("a.wav", "b.wav"), TypeError, r"pair 2 has 2 items, not three names \(first, second, output\)"),
        (("a.wav", "b.wav", "c.wav", {}, {}), TypeError, r"pair 2 has 5 items, not three names"),
        (("a.wav", "b.wav", "c.wav", "d.wav"), TypeError,
         r"pair 2: the fourth item must be a mapping of keywords, not str 'd.wav'"),
        (("a.wav", "b.wav", 3), TypeError, r"pair 2: expected str, bytes or os.PathLike object, not int"),
        (("a.wav", "b\0.wav", "c.wav"), ValueError, r"pair 2: embedded null byte"),
    ],
)
def test_batch_takes_only_pairs_of_three_names_and_a_mapping(tmp_path, pair, error, words):
    bed = sound(tmp_path / "bed.wav", OTHER)
    good = (sound(tmp_path / "first.wav", LOUD), bed, tmp_path / "out.wav")
    with pytest.raises(error, match=words):
        corvane.batch([good, pair])
    assert not (tmp_path / "out.wav").exists()


@pytest.mark.parametrize(
    "jobs, error, words",
    [
        ("2", TypeError, "jobs must be a positive int or None, not str '2'"),
        (2.5, TypeError, "jobs must be a positive int or None, not float 2.5"),
        (True, TypeError, "jobs must be a positive int or None, not bool True"),
        (0, ValueError, "jobs must be at least 1, not 0"),
        (-1, ValueError, "jobs must be at least 1, not -1"),
    ],
)
def test_jobs_is_a_positive_int(tmp_path, jobs, error, words):
    bed = sound(tmp_path / "bed.wav", OTHER)
    with pytest.raises(error, match=f"^{words}$"):
        corvane.batch([(sound(tmp_path / "first.wav", LOUD), bed, tmp_path / "out.wav")], jobs=jobs)
    assert not (tmp_path / "out.wav").exists()


def test_the_namespace_holds_what_all_names():
    public = {name for name in dir(corvane) if not name.startswith("_")}
    assert public == set(corvane.__all__)
    space = {}
    exec("from corvane import *", space)
    assert set(space) - {"__builtins__"} == public


def test_names_as_str_bytes_and_pathlike_and_not_utf8(tmp_path):
    folder = os.fsencode(tmp_path)
    first = sound(folder + b"/caf\xe9.wav", LOUD)
    second = sound(tmp_path / "second.wav", OTHER)
    for output in (folder + b"/out\xff.wav", str(tmp_path / "out.wav"), tmp_path / "out2.wav"):
        assert corvane.write(first, os.fspath(second), output).mixed
        assert data_of(output) == MIXED
    result = corvane.write(first, folder + b"/n\xe9.wav", tmp_path / "out.wav")
    assert result.message == f"cannot open {tmp_path}/n\\xE9.wav: No such file or directory; {tmp_path}/caf\\xE9.wav is written unmixed"


@pytest.mark.skipif(not TOOL, reason="CORVANE_TOOL names no tool to compare with")
@pytest.mark.parametrize("case", ["mixed", "second missing", "formats differ", "first missing", "no folder"])
def test_same_bytes_words_and_status_as_the_tool(tmp_path, case):
    if case != "first missing":
        sound(tmp_path / "first.wav", LOUD + OTHER)
    if case == "formats differ":
        sound(tmp_path / "second.wav", OTHER, rate=22050)
    elif case != "second missing":
        sound(tmp_path / "second.wav", OTHER)
    output = "none/out.wav" if case == "no folder" else "out.wav"
    ran = tool("write", "first.wav", "second.wav", output, cwd=tmp_path)
    said = tool_said(ran)
    tool_bytes = (tmp_path / output).read_bytes() if ran.returncode != 1 else None
    (tmp_path / output).unlink(missing_ok=True)
    os.chdir(tmp_path)  # undone by conftest's keep_the_folder
    try:
        result = corvane.write("first.wav", "second.wav", output)
        status, message = result.status, result.message
    except corvane.Error as error:
        status, message = error.status, error.message
    assert (status, message) == (ran.returncode, said)
    if tool_bytes is not None:
        assert (tmp_path / output).read_bytes() == tool_bytes


def pairs_in(tmp_path, count, second):
    pairs = []
    for index in range(count):
        first = sound(tmp_path / f"utt{index}.wav", samples(*[(index * 37 + k) % 20000 for k in range(64)]))
        pairs.append((first, second, tmp_path / "out" / f"utt{index}.wav"))
    (tmp_path / "out").mkdir()
    return pairs


def test_batch_on_threads_writes_what_write_writes(tmp_path):
    bed = sound(tmp_path / "bed.wav", samples(*range(0, 6400, 100)))
    pairs = pairs_in(tmp_path, 200, bed)
    told = []
    result = corvane.batch(pairs, jobs=4, progress=lambda pair, outcome: told.append((pair, outcome)))
    assert (result.written, result.unmixed, result.failed, result.up_to_date) == (200, 0, 0, 0)
    assert sorted(str(pair[2]) for pair, _ in told) == sorted(str(pair[2]) for pair in pairs)
    assert all(outcome.mixed for _, outcome in told)
    for first, second, output in pairs[::37]:
        corvane.write(first, second, tmp_path / "one.wav")
        assert Path(output).read_bytes() == (tmp_path / "one.wav").read_bytes()
    again = corvane.batch(pairs, jobs=4, update=True)
    assert (again.written, again.up_to_date) == (0, 200)


def test_unmixed_skip_writes_nothing_and_update_redoes_what_was_not_mixed(tmp_path):
    bed = sound(tmp_path / "bed.wav", OTHER, channels=2)  # converted in every build
    first = sound(tmp_path / "first.wav", LOUD)
    skipped = corvane.write(first, bed, tmp_path / "one.wav", unmixed="skip")
    assert skipped.status == corvane.UNMIXED and skipped.message.endswith("; nothing is written for it")
    assert not (tmp_path / "one.wav").exists()
    with pytest.raises(ValueError, match='unmixed must be "copy" or "skip"'):
        corvane.write(first, bed, tmp_path / "one.wav", unmixed="keep")
    pairs = [(first, bed, tmp_path / "out" / "a.wav")]
    (tmp_path / "out").mkdir()
    result = corvane.batch(pairs, unmixed="skip", ledger=tmp_path / "ledger")
    assert (result.written, result.unmixed) == (0, 1)
    assert list((tmp_path / "out").iterdir()) == []
    converted = corvane.batch(pairs, update=True, convert=True, ledger=tmp_path / "ledger")
    assert (converted.written, converted.unmixed, converted.up_to_date) == (1, 0, 0)
    again = corvane.batch(pairs, update=True, convert=True, ledger=tmp_path / "ledger")
    assert (again.written, again.up_to_date) == (0, 1)


def test_batch_counts_each_pair_that_failed_or_went_out_unmixed(tmp_path):
    bed = sound(tmp_path / "bed.wav", OTHER)
    pairs = pairs_in(tmp_path, 3, bed)
    pairs.append((tmp_path / "missing.wav", bed, tmp_path / "out" / "missing.wav"))
    pairs.append((sound(tmp_path / "stereo.wav", LOUD, channels=2), bed, tmp_path / "out" / "stereo.wav"))
    told = {}
    result = corvane.batch(pairs, jobs=2, progress=lambda pair, outcome: told.update({pair[2]: outcome}))
    assert (result.written, result.unmixed, result.failed) == (3, 1, 1)
    # In the order of the pairs, whichever finished first.
    assert [(pair, message.split(" ")[0]) for pair, message in result.problems] == [
        (pairs[3], "cannot"), (pairs[4], str(bed))
    ]
    missing, stereo = told[pairs[3][2]], told[pairs[4][2]]
    assert (missing.status, missing.file, missing.reason) == (
        corvane.FAILED, corvane.File.FIRST, corvane.Reason.MISSING
    )
    assert (stereo.status, stereo.file, stereo.reason) == (
        corvane.UNMIXED, corvane.File.SECOND, corvane.Reason.FORMATS_DIFFER
    )
    assert (missing.message, stereo.message) == (result.problems[0][1], result.problems[1][1])


def test_batch_without_progress_hears_only_of_pairs_not_mixed(tmp_path):
    # Each pair told costs a call under the interpreter's lock: without
    # `progress`, the library tells only what the result needs.
    bed = sound(tmp_path / "bed.wav", OTHER)
    pairs = pairs_in(tmp_path, 4, bed)
    pairs.append((tmp_path / "missing.wav", bed, tmp_path / "out" / "missing.wav"))
    names = [tuple(corvane._library.name(path) for path in pair) + (None,) for pair in pairs]
    for every_pair, told in [(False, [4]), (True, [0, 1, 2, 3, 4])]:
        heard = []
        (status, *_), counts = corvane._library.batch(
            names, corvane._library.plan(False), 2, False, lambda index, *_: heard.append(index), every_pair
        )
        assert (status, counts.written, counts.failed) == (corvane.FAILED, 4, 1)
        assert sorted(heard) == told
    quiet = corvane.batch(pairs, jobs=2)
    assert quiet.problems == corvane.batch(pairs, jobs=2, progress=lambda pair, outcome: None).problems
    assert [pair for pair, _ in quiet.problems] == [pairs[4]]


def test_batch_checks_what_the_pairs_share_before_any_pair(tmp_path, monkeypatch):
    pairs = pairs_in(tmp_path, 5, tmp_path / "nosie.wav")
    refusal = "^cannot open .*nosie.wav: No such file or directory; nothing is mixed$"
    with pytest.raises(corvane.Error, match=refusal) as raised:
        corvane.batch(pairs)
    assert (raised.value.file, raised.value.reason) == (corvane.File.SECOND, corvane.Reason.MISSING)
    assert list((tmp_path / "out").iterdir()) == []
    bed = sound(tmp_path / "bed.wav", OTHER)
    monkeypatch.chdir(tmp_path)  # some names below are relative
    (tmp_path / "linked").symlink_to(tmp_path / "out")
    (tmp_path / "out" / "there.wav").write_bytes(b"")
    for one, other in [
        ("out/same.wav", "out/same.wav"),
        ("out/same.wav", "out//./same.wav"),
        (tmp_path / "out" / "new.wav", "linked/new.wav"),
        ("out/there.wav", tmp_path / "linked" / "there.wav"),
    ]:
        twice = [(pairs[0][0], bed, one), (pairs[1][0], bed, other)]
        with pytest.raises(corvane.Error, match="both write") as raised:
            corvane.batch(twice)
        assert (raised.value.file, raised.value.reason) == (corvane.File.LIST, corvane.Reason.DUPLICATE_OUTPUT)
    assert sorted(path.name for path in (tmp_path / "out").iterdir()) == ["there.wav"]


def test_calls_at_once_from_many_threads(tmp_path):
    def one(index):
        rate = 8000 + 1000 * index
        first = sound(tmp_path / f"first{index}.wav", LOUD * (index + 1), rate=rate)
        second = sound(tmp_path / f"second{index}.wav", OTHER, rate=rate if index % 2 == 0 else 11025 + index)
        statuses = set()
        for _ in range(25):
            statuses.add(corvane.write(first, second, tmp_path / f"out{index}.wav").status)
        return statuses, data_of(tmp_path / f"out{index}.wav")

    with ThreadPoolExecutor(8) as pool:
        outcomes = list(pool.map(one, range(8)))
    for index, (statuses, data) in enumerate(outcomes):
        assert statuses == ({0} if index % 2 == 0 else {3})
        expected = MIXED + LOUD * index if index % 2 == 0 else LOUD * (index + 1)
        assert data == expected


def test_threads_run_at_once(tmp_path):
    # The interpreter's lock is let go during a call: a thread that waits in
    # the library (here on a FIFO for FIRST) does not stop another.
    # Were the lock held, this would hang: the watchdog ends it with a trace.
    faulthandler.dump_traceback_later(30, exit=True)
    fifo = tmp_path / "fifo.wav"
    os.mkfifo(fifo)
    first = sound(tmp_path / "first.wav", LOUD)
    waiting = threading.Thread(target=lambda: corvane.write(fifo, first, tmp_path / "fifo-out.wav"))
    waiting.start()
    assert corvane.write(first, first, tmp_path / "out.wav").status == 0
    with open(fifo, "wb") as writer:
        writer.write((tmp_path / "first.wav").read_bytes())
    waiting.join(10)
    faulthandler.cancel_dump_traceback_later()
    assert not waiting.is_alive()


def test_the_data_set_example(tmp_path):
    script = Path(__file__).resolve().parents[2] / "examples" / "python" / "mix_dataset.py"
    for speaker in ("a", "b"):
        (tmp_path / "clean" / speaker).mkdir(parents=True)
        for index in range(3):
            sound(tmp_path / "clean" / speaker / f"{index}.wav", LOUD * (index + 1))
    # An utterance named in capitals is one; a folder named like a sound is not.
    (tmp_path / "clean" / "a" / "2.wav").rename(tmp_path / "clean" / "a" / "TWO.WAV")
    (tmp_path / "clean" / "b" / "a_folder.wav").mkdir()
    (tmp_path / "clean" / "notes.txt").write_text("not a sound")
    noise = sound(tmp_path / "noise.wav", OTHER)
    run = [sys.executable, str(script), str(tmp_path / "clean"), str(noise), str(tmp_path / "noisy")]
    first = subprocess.run(run, capture_output=True, text=True)
    assert first.returncode == 0, first.stderr
    assert first.stderr.endswith("6 written, 0 unmixed, 0 failed, 0 up to date\n")
    assert "6/6 mixed" in first.stderr  # text mode reads the \r as a line end
    assert data_of(tmp_path / "noisy" / "b" / "2.wav") == MIXED + LOUD * 2
    assert data_of(tmp_path / "noisy" / "a" / "TWO.WAV") == MIXED + LOUD * 2
    again = subprocess.run(run, capture_output=True, text=True)
    assert again.stderr.endswith("0 written, 0 unmixed, 0 failed, 6 up to date\n")
    missing = subprocess.run(run[:3] + [str(tmp_path / "nosie.wav"), run[4]], capture_output=True, text=True)
    assert (missing.returncode, missing.stderr) == (
        1, f"mix_dataset: cannot open {tmp_path}/nosie.wav: No such file or directory; nothing is mixed\n"
    )


@pytest.mark.skipif(not TOOL, reason="CORVANE_TOOL names no tool to compare with")
def test_the_version_is_the_librarys_and_the_wheels():
    ran = subprocess.run([TOOL, "--version"], capture_output=True, text=True, check=True)
    assert ran.stdout == f"corvane {corvane.__version__}\n"
    assert corvane.__version__ == importlib.metadata.version("corvane")


def some_sound(path, channels=1, rate=44100, width=2):
    count = 256 * channels
    if width == 1:
        data = bytes(index * 7 % 256 for index in range(count))
    else:
        data = samples(*[index * 997 % 40000 - 20000 for index in range(count)])
    return sound(path, data, channels, rate, width)


@pytest.mark.skipif(not TOOL, reason="CORVANE_TOOL names no tool to compare with")
@pytest.mark.parametrize(
    "first, second",
    [
        ({"channels": 2}, {"channels": 1}),
        ({"channels": 1}, {"channels": 2}),
        ({}, {"width": 1}),
        ({}, {"rate": 22050}),
        ({"channels": 2}, {"channels": 6}),  # by sox's channels rule, as the tool brings them
    ],
    ids=["mono into stereo", "stereo into mono", "8-bit into 16-bit", "a rate into another", "6 channels into 2"],
)
def test_convert_gives_the_bytes_and_words_of_the_tools_convert(tmp_path, first, second):
    some_sound(tmp_path / "first.wav", **first)
    some_sound(tmp_path / "second.wav", **second)
    ran = tool("write", "--convert", "first.wav", "second.wav", "tool.wav", cwd=tmp_path)
    os.chdir(tmp_path)
    result = corvane.write("first.wav", "second.wav", "write.wav", convert=True)
    assert (result.status, result.message) == (ran.returncode, tool_said(ran))
    if sys.platform == "linux":  # where libsoxr is loaded: every row mixes
        assert result.mixed, result.message
    batched = corvane.batch([("first.wav", "second.wav", "batch.wav")], convert=True)
    assert (batched.written, batched.unmixed) == ((1, 0) if result.mixed else (0, 1))
    made = (tmp_path / "tool.wav").read_bytes()
    assert (tmp_path / "write.wav").read_bytes() == made
    assert (tmp_path / "batch.wav").read_bytes() == made
    if result.mixed:  # and without convert, SECOND is left out
        assert corvane.write("first.wav", "second.wav", "plain.wav").reason == corvane.Reason.FORMATS_DIFFER


def long_folder(tmp_path):
    # Names near the system's limit of 4,096 bytes: the tool's words for
    # them run to some 24 KB.
    folder = tmp_path.joinpath(*[f"{index:02}" + "x" * 238 for index in range(15)])
    folder.mkdir(parents=True)
    return folder


@pytest.mark.skipif(not TOOL, reason="CORVANE_TOOL names no tool to compare with")
@pytest.mark.parametrize("room", [None, 64], ids=["as it comes", "asked again"])
def test_messages_are_whole_however_long(tmp_path, monkeypatch, room):
    folder = long_folder(tmp_path)
    first = sound(folder / "first.wav", LOUD)
    second = sound(folder / "second.wav", OTHER, channels=2)
    ran = tool("write", first, second, folder / "tool.wav", cwd=tmp_path)
    assert len(ran.stderr) > 20000
    if room is not None:  # a library message longer than the room it was given
        monkeypatch.setattr(corvane._library, "_room", lambda name_bytes: room)
    result = corvane.write(first, second, folder / "out.wav")
    assert (result.status, result.message) == (ran.returncode, tool_said(ran))
    told = []
    corvane.batch([(first, second, folder / "batch.wav")], progress=lambda pair, outcome: told.append(outcome))
    assert told[0].message == result.message
