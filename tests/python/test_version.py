"""The version is written once, as the CMake project version; every other place carries the same one."""

import json
import pathlib
import re
import tomllib

import veltra_py

ROOT = pathlib.Path(__file__).resolve().parents[2]


def cmake_project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(veltra VERSION ([0-9.]+)", text)
    assert match, "CMakeLists.txt names no project version"
    return match.group(1)


def test_every_place_carries_the_cmake_project_version():
    version = cmake_project_version()
    package = json.loads((ROOT / "package.json").read_text())
    lock = json.loads((ROOT / "package-lock.json").read_text())
    assert package["version"] == version
    assert lock["version"] == version
    assert lock["packages"][""]["version"] == version
    assert veltra_py.__version__ == version


def test_pyproject_reads_the_version_from_cmake():
    pyproject = tomllib.loads((ROOT / "pyproject.toml").read_text())
    assert "version" not in pyproject["project"]
    assert "version" in pyproject["project"]["dynamic"]
    [provider] = [entry for entry in pyproject["tool"]["dynamic-metadata"] if entry["field"] == "version"]
    assert provider["provider"] == "scikit_build_core.metadata.regex"
    text = (ROOT / provider["input"]).read_text()
    assert re.search(provider["regex"], text).group("value") == cmake_project_version()


def test_python_requirements_are_pinned_exactly():
    for listing in ("requirements-dev.txt", "bench/pins/site-packages.txt"):
        for line in (ROOT / listing).read_text().splitlines():
            requirement = line.split("#", 1)[0].strip()
            if requirement:
                assert re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9._-]*(\[[a-z0-9,_-]+\])?==[0-9][0-9A-Za-z.+!-]*",
                                    requirement), f"{listing}: {line!r} is not pinned as name==version"
