"""The keywords of level and placement (gain_db, snr_db, at, offset, loop,
seed, rule) against a numpy reference of each, the Result's account of what
the mix did, the pairs that go out unmixed, and every value refused."""

import os
import wave

import pytest

import corvane
from waves import LOUD, OTHER, TOOL, data_of, sound, tool, tool_said

np = pytest.importorskip("numpy", reason="numpy is not installed (Debian: python3-numpy), the controls' reference")

RATE = 8000


def pcm(path, values, channels=1, width=2, rate=RATE):
    """A WAVE file of the samples (frames by channels), 16- or 8-bit."""
    kind = "<i2" if width == 2 else "u1"
    return sound(path, np.asarray(values).astype(kind).tobytes(), channels, rate, width)


def samples_of(path):
    with wave.open(os.fsdecode(path), "rb") as file:
        kind = "<i2" if file.getsampwidth() == 2 else "u1"
        data = np.frombuffer(file.readframes(file.getnframes()), kind).astype(np.int64)
        return data.reshape(-1, file.getnchannels())


def noise(frames, channels=1, level=8000, seed=1):
    return np.random.default_rng(seed).integers(-level, level, (frames, channels))


def speech(frames, channels=1, seed=2):
    # A voice-like sound: a tone whose loudness swells and fades.
    time = np.arange(frames)[:, None] / RATE
    swell = 0.2 + 0.8 * np.sin(np.pi * time * 3) ** 2
    tone = np.sin(2 * np.pi * (200 + 50 * np.arange(channels)) * time)
    return np.rint(10000 * swell * tone).astype(np.int64)


def as_width(values, width):
    # 8-bit samples lie around their midpoint, 128.
    return values if width == 2 else values // 256 + 128


def centred(values, width):
    return values if width == 2 else values - 128


# The plain sum saturates at these; 8-bit around its midpoint.
FULL_SCALE = {2: (-32768, 32767), 1: (0, 255)}
CENTRED_SCALE = {2: (-32768, 32767), 1: (-128, 127)}


@pytest.mark.parametrize("width", [2, 1], ids=["16-bit", "8-bit"])
@pytest.mark.parametrize("channels", [1, 2], ids=["mono", "stereo"])
@pytest.mark.parametrize("gain", [-6, -0.5, 0.1, 3.5, 12], ids=str)
def test_gain_is_within_one_step_of_the_reference(tmp_path, gain, channels, width):
    first = as_width(speech(4000, channels), width)
    second = as_width(noise(4000, channels, level=16000), width)
    a, b = pcm(tmp_path / "a.wav", first, channels, width), pcm(tmp_path / "b.wav", second, channels, width)
    result = corvane.write(a, b, tmp_path / "out.wav", gain_db=gain, rule="add")
    # SECOND is scaled and held to full scale, then added and held again.
    scaled = np.rint(centred(second, width) * 10 ** (gain / 20))
    held = np.clip(scaled, *CENTRED_SCALE[width])
    unclipped = first + held
    low, high = FULL_SCALE[width]
    assert np.max(np.abs(samples_of(tmp_path / "out.wav") - np.clip(unclipped, low, high))) <= 1
    assert result.mixed and result.gain_db == pytest.approx(gain, abs=1e-6)
    # A sample held in either step counts once.
    clipped = np.count_nonzero((held != scaled) | (unclipped < low) | (unclipped > high))
    # Those that a step's difference could carry over full scale, or back.
    borderline = sum(np.count_nonzero(np.minimum(np.abs(values - bottom), np.abs(values - top)) <= 1)
                     for values, (bottom, top) in [(scaled, CENTRED_SCALE[width]), (unclipped, (low, high))])
    assert abs(result.saturated - clipped) <= borderline
    assert result.snr_db is None  # no SNR was asked


@pytest.mark.parametrize("gain", [None, 0, 0.0, -0.0])
def test_no_gain_and_a_gain_of_zero_give_todays_bytes(tmp_path, gain):
    first, second = sound(tmp_path / "a.wav", LOUD * 50), sound(tmp_path / "b.wav", OTHER * 40)
    corvane.write(first, second, tmp_path / "today.wav")
    result = corvane.write(first, second, tmp_path / "out.wav", gain_db=gain)
    assert (tmp_path / "out.wav").read_bytes() == (tmp_path / "today.wav").read_bytes()
    assert (result.gain_db, result.saturated, result.loops) == (0, 0, 0)
    corvane.batch([(first, second, tmp_path / "batch.wav")], gain_db=gain)
    assert (tmp_path / "batch.wav").read_bytes() == (tmp_path / "today.wav").read_bytes()


def where_second_sounds(first_frames, second_frames, at, offset, loop):
    end = first_frames if loop else min(first_frames, at + second_frames - offset)
    return slice(at, end)


@pytest.mark.parametrize(
    "snr, placement",
    [
        (0, {}),
        (7.5, {}),
        (20, {"channels": 2}),
        (-3, {"at": 0.1}),
        (12.25, {"offset": 0.2, "loop": True}),
        (3, {"at": 0.5, "offset": 0.05}),
        (3, {"width": 1}),
        (10, {"width": 1, "channels": 2, "at": 0.25}),
    ],
    ids=["0 dB", "7.5 dB", "20 dB stereo", "-3 dB at 0.1 s", "offset and loop", "at and offset", "8-bit",
         "8-bit stereo at 0.25 s"],
)
def test_the_snr_measured_on_the_output_is_within_005_db(tmp_path, snr, placement):
    placement = dict(placement)
    channels, width = placement.pop("channels", 1), placement.pop("width", 2)
    # Quiet enough that nothing saturates, so the plain sum holds; 8-bit
    # loud enough that rounding to its steps stays far below 0.05 dB.
    first = speech(8000, channels) // 2 if width == 2 else speech(8000, channels) * 2 // 256 + 128
    second = as_width(noise(3000, channels, level=4000), width)
    a, b = pcm(tmp_path / "a.wav", first, channels, width), pcm(tmp_path / "b.wav", second, channels, width)
    result = corvane.write(a, b, tmp_path / "out.wav", snr_db=snr, rule="add", **placement)
    assert result.mixed and result.saturated == 0
    frames = where_second_sounds(8000, 3000, round(placement.get("at", 0) * RATE),
                                 round(placement.get("offset", 0) * RATE), placement.get("loop", False))
    clean = centred(first, width)[frames].astype(float)
    added = (samples_of(tmp_path / "out.wav") - first)[frames].astype(float)
    measured = 10 * np.log10(np.sum(clean**2) / np.sum(added**2))
    assert measured == pytest.approx(snr, abs=0.05)
    assert result.snr_db == pytest.approx(snr, abs=0.05)
    # Outside those frames FIRST is as it was.
    untouched = np.ones(8000, bool)
    untouched[frames] = False
    assert np.array_equal(samples_of(tmp_path / "out.wav")[untouched], first[untouched])


def test_an_snr_range_draws_each_pair_its_own_value_from_the_seed(tmp_path):
    second = pcm(tmp_path / "bed.wav", noise(4000, level=3000))
    (tmp_path / "out").mkdir()
    pairs = [(pcm(tmp_path / f"{index}.wav", speech(4000, seed=index) // 2), second, tmp_path / "out" / f"{index}.wav")
             for index in range(40)]
    told = {}
    corvane.batch(pairs, snr_db=(0, 20), rule="add", progress=lambda pair, result: told.update({pair[2]: result}))
    drawn = [told[output].snr_db for _, _, output in pairs]
    assert all(-0.05 <= value <= 20.05 for value in drawn)
    assert max(drawn) - min(drawn) > 10  # drawn across the range, not one value
    for first, _, output in pairs[:3]:
        made = output.read_bytes()
        again = corvane.write(first, second, output, snr_db=(0, 20), rule="add")
        assert output.read_bytes() == made and again.snr_db == told[output].snr_db
        other = corvane.write(first, second, output, snr_db=(0, 20), rule="add", seed=9)
        assert other.snr_db != again.snr_db


@pytest.mark.parametrize(
    "at, frame",
    [(0, 0), (0.1, 800), (0.25, 2000), (1, 8000), (0.0000625, 1), (0.00006, 0), (1 / 3, 2667)],
    ids=["0", "0.1", "0.25", "1", "half a frame goes later", "under half", "a third"],
)
def test_at_starts_second_at_the_nearest_frame(tmp_path, at, frame):
    first, second = speech(12000) // 2, noise(1000)
    a, b = pcm(tmp_path / "a.wav", first), pcm(tmp_path / "b.wav", second)
    result = corvane.write(a, b, tmp_path / "out.wav", at=at, rule="add")
    expected = first.copy()
    expected[frame:frame + 1000] += second
    assert np.array_equal(samples_of(tmp_path / "out.wav"), expected)
    assert (result.at_frame, result.offset_frame, result.loops) == (frame, 0, 0)


@pytest.mark.parametrize("offset, frame", [(0.1, 800), (0.0125, 100), (0.0000625, 1)], ids=str)
def test_offset_reads_second_from_that_frame(tmp_path, offset, frame):
    first, second = speech(1000) // 2, noise(3000)
    a, b = pcm(tmp_path / "a.wav", first), pcm(tmp_path / "b.wav", second)
    result = corvane.write(a, b, tmp_path / "out.wav", offset=offset, rule="add")
    assert np.array_equal(samples_of(tmp_path / "out.wav"), first + second[frame:frame + 1000])
    assert (result.at_frame, result.offset_frame) == (0, frame)


@pytest.mark.parametrize(
    "at, offset, loops",
    [(0, 0, 3), (0, 0.0125, 3), (0.05, 0.0125, 2), (0.1125, 0, 0), (0.02, 0.03, 3)],
    ids=["from the start", "from an offset", "at and offset", "fits once", "a late offset"],
)
def test_loop_repeats_second_to_firsts_end(tmp_path, at, offset, loops):
    first, second = speech(1000) // 2, noise(300)
    a, b = pcm(tmp_path / "a.wav", first), pcm(tmp_path / "b.wav", second)
    result = corvane.write(a, b, tmp_path / "out.wav", at=at, offset=offset, loop=True, rule="add")
    start, read = round(at * RATE), round(offset * RATE)
    expected = first.copy()
    expected[start:] += np.take(second, np.arange(read, read + 1000 - start), axis=0, mode="wrap")
    assert np.array_equal(samples_of(tmp_path / "out.wav"), expected)
    assert (result.at_frame, result.offset_frame, result.loops) == (start, read, loops)


def test_a_random_offset_takes_a_slice_that_fills_the_mix(tmp_path):
    second = noise(5000)
    bed = pcm(tmp_path / "bed.wav", second)
    offsets = set()
    for index in range(20):
        first = speech(1000, seed=index) // 2
        a = pcm(tmp_path / f"{index}.wav", first)
        result = corvane.write(a, bed, tmp_path / "out.wav", offset="random", rule="add")
        assert 0 <= result.offset_frame <= 4000 and result.loops == 0
        offset = result.offset_frame
        assert np.array_equal(samples_of(tmp_path / "out.wav"), first + second[offset:offset + 1000])
        offsets.add(offset)
    assert len(offsets) > 10  # each pair's names draw their own


def silent_case(tmp_path, case):
    first = np.zeros((800, 1), int) if case == "silent first" else speech(800)
    second = np.zeros((800, 1), int) if case == "silent second" else noise(800)
    return pcm(tmp_path / "first.wav", first), pcm(tmp_path / "second.wav", second)


@pytest.mark.parametrize(
    "case, keywords, file, reason, words",
    [
        ("silent second", {"snr_db": 10}, "SECOND", "SILENT", "{second} is silent where it is mixed"),
        ("silent first", {"snr_db": 10}, "FIRST", "SILENT", "{first} is silent where {second} is mixed"),
        ("at the end", {"at": 0.1}, "FIRST", "NOT_PLACED", "at 0.1 s is at or past the end of {first}"),
        ("past the end", {"at": 5}, "FIRST", "NOT_PLACED", "at 5 s is at or past the end of {first}"),
        ("offset past", {"offset": 0.1}, "SECOND", "NOT_PLACED", "offset 0.1 s is at or past the end of {second}"),
    ],
)
def test_nothing_to_mix_writes_first_alone_and_says_why(tmp_path, case, keywords, file, reason, words):
    first, second = silent_case(tmp_path, case)
    result = corvane.write(first, second, tmp_path / "out.wav", **keywords)
    assert (result.status, result.file, result.reason) == (corvane.UNMIXED, corvane.File[file], corvane.Reason[reason])
    assert result.message.startswith(words.format(first=first, second=second))
    assert result.message.endswith(f"; {first} is written unmixed")
    assert data_of(tmp_path / "out.wav") == data_of(first)
    told = []
    batched = corvane.batch([(first, second, tmp_path / "batch.wav", keywords)],
                            progress=lambda pair, outcome: told.append(outcome))
    assert (batched.unmixed, told[0]) == (1, result)


# Every value refused, with its type's TypeError or the library's words.
GAIN_WORDS = "gain_db takes decibels from -120 to 60, such as -6 or 2.5"
SNR_WORDS = r"snr_db takes decibels from -120 to 120, or LOW:HIGH with LOW <= HIGH"
REFUSED = [
    ({"gain_db": 61}, ValueError, GAIN_WORDS),
    ({"gain_db": -120.5}, ValueError, GAIN_WORDS),
    ({"gain_db": float("nan")}, ValueError, GAIN_WORDS),
    ({"gain_db": float("inf")}, ValueError, GAIN_WORDS),
    ({"gain_db": 1e300}, ValueError, GAIN_WORDS),
    ({"snr_db": 121}, ValueError, SNR_WORDS),
    ({"snr_db": (20, 0)}, ValueError, SNR_WORDS),
    ({"snr_db": (0, float("nan"))}, ValueError, SNR_WORDS),
    ({"gain_db": -3, "snr_db": 10}, ValueError, "gain_db and snr_db cannot both be given: snr_db chooses the gain"),
    ({"at": -1}, ValueError, "at takes seconds from 0, such as 1.5"),
    ({"at": -0.5}, ValueError, "at takes seconds from 0, such as 1.5"),
    ({"offset": -0.25}, ValueError, r"offset takes seconds from 0, such as 1.5, or random"),
    ({"offset": "soon"}, ValueError, r"offset takes seconds from 0, such as 1.5, or random, not 'soon'"),
    ({"offset": "1.5"}, ValueError, r"offset takes seconds from 0, such as 1.5, or random, not '1.5'"),
    ({"seed": -1}, ValueError, "seed takes a whole number from 0 to 18446744073709551615, not -1"),
    ({"seed": 2**64}, ValueError, "seed takes a whole number from 0 to 18446744073709551615, not 184467"),
    ({"rule": "sum"}, ValueError, "rule takes headroom or add, not 'sum'"),
    ({"gain_db": "3"}, TypeError, "gain_db must be an int or a float, not str '3'"),
    ({"gain_db": True}, TypeError, "gain_db must be an int or a float, not bool True"),
    ({"snr_db": (1, 2, 3)}, TypeError, "snr_db must be decibels or a \\(low, high\\) pair"),
    ({"snr_db": (1, "2")}, TypeError, "snr_db's high must be an int or a float"),
    ({"at": [1]}, TypeError, "at must be an int or a float, not list"),
    ({"offset": b"random"}, TypeError, "offset must be an int or a float, not bytes"),
    ({"loop": 1}, TypeError, "loop must be True or False, not int 1"),
    ({"loop": None}, TypeError, "loop must be True or False"),
    ({"seed": 1.5}, TypeError, "seed must be an int or None, not float 1.5"),
    ({"seed": False}, TypeError, "seed must be an int or None, not bool"),
    ({"rule": 1}, TypeError, "rule must be 'headroom' or 'add', not int 1"),
]


@pytest.mark.parametrize("keywords, error, words", REFUSED, ids=[str(case[0]) for case in REFUSED])
@pytest.mark.parametrize("face", ["write", "play", "batch", "a pair of a batch"])
def test_every_value_out_of_range_or_of_the_wrong_type_is_refused(tmp_path, keywords, error, words, face):
    first, second = sound(tmp_path / "a.wav", LOUD), sound(tmp_path / "b.wav", OTHER)
    output = tmp_path / "out.wav"
    calls = {
        "write": lambda: corvane.write(first, second, output, **keywords),
        "play": lambda: corvane.play(first, second, **keywords),
        "batch": lambda: corvane.batch([(first, second, output)], **keywords),
        "a pair of a batch": lambda: corvane.batch([(first, second, tmp_path / "c.wav"),
                                                    (first, second, output, keywords)]),
    }
    with pytest.raises(error, match=words) as raised:
        calls[face]()
    if face == "a pair of a batch":
        assert str(raised.value).startswith("pair 2: ")
    assert not output.exists() and not (tmp_path / "c.wav").exists()


def test_a_pairs_mapping_names_only_the_keywords_and_sets_what_it_names(tmp_path):
    first, second = sound(tmp_path / "a.wav", LOUD), sound(tmp_path / "b.wav", OTHER)
    with pytest.raises(TypeError, match="^pair 1: 'gain' is not one of the keywords gain_db, snr_db"):
        corvane.batch([(first, second, tmp_path / "out.wav", {"gain": 3})])
    with pytest.raises(TypeError, match="^pair 1: 'convert' is not one of the keywords"):
        corvane.batch([(first, second, tmp_path / "out.wav", {"convert": True})])
    # A pair's plan can set a control over the batch's, not unset one.
    for batch_keywords, own in [({"loop": True}, {"loop": False}), ({"at": 0.5}, {"at": None}),
                                ({"rule": "add"}, {"rule": "headroom"}), ({"seed": 3}, {"seed": 0})]:
        key = next(iter(own))
        with pytest.raises(ValueError, match=f"^pair 1: {key}=.* cannot undo the batch's {key}="):
            corvane.batch([(first, second, tmp_path / "out.wav", own)], **batch_keywords)
    assert not (tmp_path / "out.wav").exists()


def test_each_pair_takes_its_own_values_over_the_batchs(tmp_path):
    bed = pcm(tmp_path / "bed.wav", noise(3000, level=3000))
    (tmp_path / "out").mkdir()
    firsts = [pcm(tmp_path / f"{index}.wav", speech(2000, seed=index) // 2) for index in range(4)]
    # A gain replaces the batch's SNR, as an SNR replaces a gain.
    own = [{"gain_db": -20}, {"snr_db": 3, "at": 0.0125}, {"offset": "random", "loop": True},
           {"snr_db": (0, 20), "seed": 4}]
    pairs = [(first, bed, tmp_path / "out" / f"{index}.wav", mine) for index, (first, mine) in enumerate(zip(firsts, own))]
    told = {}
    result = corvane.batch(pairs, snr_db=10, rule="add", progress=lambda pair, outcome: told.update({pair[2]: outcome}))
    assert result.written == 4
    for first, second, output, mine in pairs:
        made = output.read_bytes()
        alone = corvane.write(first, second, output, **{"snr_db": None if "gain_db" in mine else 10, "rule": "add",
                                                        **mine})
        assert output.read_bytes() == made and told[output] == alone
    assert told[pairs[1][2]].snr_db == pytest.approx(3, abs=0.05) and told[pairs[1][2]].at_frame == 100
    assert (told[pairs[0][2]].gain_db, told[pairs[0][2]].snr_db) == (pytest.approx(-20), None)


def test_the_same_seed_gives_the_same_bytes_whatever_the_jobs_and_order(tmp_path):
    bed = pcm(tmp_path / "bed.wav", noise(6000, level=3000))
    # The draws come from the names, OUTPUT's too: each run writes the same ones.
    (tmp_path / "out").mkdir()
    pairs = [(pcm(tmp_path / f"{index}.wav", speech(1500, seed=index) // 2), bed, tmp_path / "out" / f"{index}.wav")
             for index in range(60)]
    made = []
    for jobs, order in [(1, 1), (4, 1), (3, -1)]:
        for _, _, output in pairs:
            output.unlink(missing_ok=True)
        corvane.batch(pairs[::order], jobs=jobs, snr_db=(0, 20), offset="random", loop=True, seed=7)
        made.append([output.read_bytes() for _, _, output in pairs])
    assert made[0] == made[1] == made[2]
    assert len(set(made[0])) == len(pairs)
    first, second, output = pairs[5]
    corvane.write(first, second, output, snr_db=(0, 20), offset="random", loop=True, seed=7)
    assert output.read_bytes() == made[0][5]


@pytest.mark.skipif(not TOOL, reason="CORVANE_TOOL names no tool to compare with")
@pytest.mark.parametrize(
    "keywords, options",
    [
        ({"gain_db": 0.1}, ["--gain", "0.1"]),
        ({"gain_db": 1e-05}, ["--gain", "0.00001"]),
        ({"gain_db": -7.000000000000001}, ["--gain", "-7.000000000000001"]),
        ({"snr_db": (0, 20), "offset": "random", "loop": True, "seed": 5},
         ["--snr", "0:20", "--offset", "random", "--loop", "--seed", "5"]),
        ({"snr_db": 2.5, "at": 0.01, "rule": "add"}, ["--snr", "2.5", "--at", "0.01", "--rule", "add"]),
        ({"at": 2.0}, ["--at", "2.0"]),
        ({"at": 2}, ["--at", "2"]),
    ],
    ids=["0.1 dB", "1e-05 dB", "a float's last digit", "drawn", "snr at add", "past the end", "an int past the end"],
)
def test_same_bytes_and_words_as_the_tools_options(tmp_path, keywords, options):
    pcm(tmp_path / "first.wav", speech(4000))
    pcm(tmp_path / "second.wav", noise(1500))
    # One OUTPUT name for both: the draws come from the names.
    ran = tool("write", *options, "first.wav", "second.wav", "out.wav", cwd=tmp_path)
    made = (tmp_path / "out.wav").read_bytes()
    (tmp_path / "out.wav").unlink()
    os.chdir(tmp_path)
    result = corvane.write("first.wav", "second.wav", "out.wav", **keywords)
    assert (result.status, result.message) == (ran.returncode, tool_said(ran))
    assert (tmp_path / "out.wav").read_bytes() == made
