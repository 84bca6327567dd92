"""The similarity pass's pair budget, end to end: a generated repository where every file defines the
same function, read back with sqlite3."""
import json

import veltra_py
from support import StoredGraph


def similar_pairs(graph: StoredGraph) -> set:
    return {(graph.by_id[e.source_id].qualified_name, graph.by_id[e.target_id].qualified_name)
            for e in graph.edges if e.edge_type == "SIMILAR_TO"}


def test_a_name_defined_in_every_file_is_left_out_whole(new_repo):
    # 1,500 files defining run: 1,124,250 cross-file pairs against a budget of 1,000,000 (1,505
    # candidates). The run group is left out entirely; the small groups are linked as always.
    files = {f"pkg/m{index:04}.py": "def run():\n    pass\n" for index in range(1500)}
    files.update({"src/io.py": "def load():\n    pass\n\ndef Save():\n    pass\n",
                  "tests/test_io.py": "def test_load():\n    pass\n\ndef save():\n    pass\n",
                  "src/one.py": "def solo():\n    pass\n"})
    repo = new_repo(files)
    result = json.loads(veltra_py.index_repository(str(repo.root)))
    graph = StoredGraph(str(repo.db_path))
    assert result["edge_count"] == len(graph.edges)
    p = repo.project
    assert similar_pairs(graph) == {(f"{p}::src/io.py::load", f"{p}::tests/test_io.py::test_load"),
                                    (f"{p}::src/io.py::Save", f"{p}::tests/test_io.py::save")}

