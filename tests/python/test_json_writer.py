"""The engine's JSON writer checked byte for byte against Python's own encoder.

The writer is driven through the json_echo tool built beside the module (<build>/tools), one value
per line; Python's json.dumps(..., ensure_ascii=False, separators=(",", ":")) is the oracle for
strings, integers and floats, except where the engine deliberately differs: NaN and infinities are
written null, and floats of magnitude in [1e-5, 1e-4) are written positionally (0.00001), where
NumPy's shortest positional formatting is the oracle.
"""

import json
import math
import random
import struct
import subprocess
from pathlib import Path

import numpy
import pytest
import veltra_py

ECHO = Path(veltra_py.__file__).resolve().parent.parent / "tools" / "json_echo"


def python_json(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def echo(requests):
    if not ECHO.exists():
        pytest.skip(f"{ECHO} is not built")
    completed = subprocess.run(
        [str(ECHO)], input=b"".join(request + b"\n" for request in requests), capture_output=True, check=True
    )
    lines = completed.stdout.split(b"\n")
    assert lines[-1] == b""
    assert len(lines) - 1 == len(requests)
    return [line.decode("utf-8") for line in lines[:-1]]


def encode_strings(texts):
    return echo([b"s" + text.encode("utf-8", "surrogatepass").hex().encode() for text in texts])


def encode_floats(numbers):
    return echo([b"d" + float(number).hex().encode() for number in numbers])


STRINGS = [
    "",
    "plain text",
    '"',
    "\\",
    'a\tb"c\\d',
    "/",
    "\x7f",
    "é",
    "\u2028",
    "\u2029",
    "\U0001f600",
    "\U0010ffff",
    "\uffff",
    "name\x01with\x1fcontrols\x00",
    "line\r\nbreak",
    "".join(chr(code) for code in range(128)),
    "mixé\u2028\U0001f600\"\\/\x7f\x08\x0c" * 50,
    *[chr(code) for code in range(0x20)],
    *[f"a{chr(code)}b" for code in range(0x20)],
]


def test_strings_match_python_json():
    assert encode_strings(STRINGS) == [python_json(text) for text in STRINGS]


def test_control_characters_use_the_short_escapes_and_lower_case_hex():
    assert encode_strings(["\x1f", "\x0b", "\x08\t\n\x0c\r"]) == ['"\\u001f"', '"\\u000b"', '"\\b\\t\\n\\f\\r"']


def test_unsigned_integers_match_python_json():
    numbers = [0, 1, 9, 10, 4294967295, 4294967296, 2**53 + 1, 18446744073709551615]
    assert echo([b"u" + str(number).encode() for number in numbers]) == [python_json(n) for n in numbers]


def random_doubles(count, seed=20):
    generator = random.Random(seed)
    numbers = []
    while len(numbers) < count:
        (number,) = struct.unpack("<d", generator.getrandbits(64).to_bytes(8, "little"))
        if math.isfinite(number):
            numbers.append(number)
    # Also values spread evenly over the magnitudes that results actually carry.
    numbers += [generator.uniform(-1, 1) * 10.0 ** generator.randint(-7, 17) for _ in range(count)]
    numbers += [round(generator.random(), generator.randint(1, 6)) for _ in range(count)]
    return numbers


FIXED_FLOATS = [
    0.0, -0.0, 1.0, -1.0, 0.85, 0.95, 0.5, 0.1 + 0.2, 1 / 3, 123.456, 2.0**53, 1e15, 9999999999999998.0,
    0.0001, 0.00012, 1e16, 1.5e16, 1e-6, 9.9e-6, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
]  # fmt: skip


def test_floats_match_python_json_outside_the_small_range():
    numbers = [x for x in FIXED_FLOATS + random_doubles(2000) if not 1e-5 <= abs(x) < 1e-4]
    assert encode_floats(numbers) == [python_json(x) for x in numbers]


def test_floats_from_1e_minus_5_to_1e_minus_4_are_positional():
    by_hand = {0.00001: "0.00001", 0.000012345: "0.000012345", 0.00009999: "0.00009999", -0.00005: "-0.00005"}
    assert encode_floats(list(by_hand)) == list(by_hand.values())
    generator = random.Random(7)
    numbers = [generator.uniform(1e-5, 1e-4) * generator.choice([1, -1]) for _ in range(1000)]
    written = encode_floats(numbers)
    assert written == [numpy.format_float_positional(x, unique=True, trim="0") for x in numbers]
    assert [float(text) for text in written] == numbers


def test_non_finite_floats_are_null():
    assert encode_floats([math.nan, math.inf, -math.inf]) == ["null", "null", "null"]


def test_every_float_reads_back_and_has_a_fraction_part():
    numbers = FIXED_FLOATS + random_doubles(500, seed=3)
    for number, text in zip(numbers, encode_floats(numbers)):
        assert float(text) == number and math.copysign(1, float(text)) == math.copysign(1, number)
        assert "." in text or "e" in text, text
