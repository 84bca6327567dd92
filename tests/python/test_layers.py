"""The include-order check: passes on this checkout, fails on includes that point up or sideways."""
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check_layers.py"


def run_check(root: Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True)


def test_this_checkout_points_down():
    result = run_check(ROOT)
    assert result.returncode == 0, result.stderr


@pytest.mark.parametrize(
    "file, include, complaint",
    [
        ("src/common/utf8.cc", "model/node.h", 'common includes "model/node.h" from a higher layer (model)'),
        ("src/store/codec.cc", "extract/discovery.h", 'store includes "extract/discovery.h" from a sibling (extract)'),
        ("src/query/snippet.cc", "index/index_request.h", "from a sibling (index)"),
        ("src/graph/code_graph.cc", "enrich/similarity.h", "from a higher layer (enrich)"),
        ("src/model/node.cc", "store/codec.h", "from a higher layer (store)"),
    ],
)
def test_a_wrong_way_include_fails(tmp_path, file, include, complaint):
    shutil.copytree(ROOT / "src", tmp_path / "src")
    shutil.copytree(ROOT / "module", tmp_path / "module")
    target = tmp_path / file
    target.write_text(f'#include "{include}"\n' + target.read_text())
    result = run_check(tmp_path)
    assert result.returncode == 1
    assert complaint in result.stderr
