"""Runs `veltra mcp` as a subprocess and talks to it with the MCP SDK's own stdio client. Each test gets
a cache directory of its own, so nothing lands in the machine's shared one."""
from __future__ import annotations

import json
import os
import sys
from contextlib import asynccontextmanager
from pathlib import Path
from typing import Any, AsyncIterator, Dict, List, Optional, Sequence

import mcp_types as types
from mcp import Client
from mcp.client.stdio import StdioServerParameters, stdio_client

from support import distances, stored_edge_triples


def server_parameters(cache_dir: Path) -> StdioServerParameters:
    # The child imports the same `veltra` and `veltra_py` as this test process.
    env = {"PYTHONPATH": os.pathsep.join(p for p in sys.path if p), "VELTRA_CACHE_DIR": str(cache_dir)}
    return StdioServerParameters(command=sys.executable, args=["-m", "veltra", "mcp"], env=env)


@asynccontextmanager
async def connect(cache_dir: Path, roots: Optional[Sequence[Path]] = None, mode: str = "auto",
                  errlog: Any = None) -> AsyncIterator[Client]:
    """A client session with the server; `roots` declares the roots capability with those folders."""
    async def list_roots(context: Any) -> types.ListRootsResult:
        return types.ListRootsResult(roots=[types.Root(uri=Path(root).as_uri()) for root in roots or ()])

    callback = list_roots if roots is not None else None

    transport = stdio_client(server_parameters(cache_dir), errlog=errlog or sys.stderr)
    async with Client(transport, list_roots_callback=callback, mode=mode, read_timeout_seconds=300) as client:
        yield client


async def call(client: Client, name: str, arguments: Optional[Dict[str, Any]] = None, **options: Any) -> Any:
    """A successful call's structured answer, checked against its text content."""
    result = await client.call_tool(name, arguments or {}, **options)
    assert not result.is_error, (name, arguments, result.content)
    assert len(result.content) == 1 and result.content[0].type == "text"
    assert json.loads(result.content[0].text) == result.structured_content
    return result.structured_content


async def call_error(client: Client, name: str, arguments: Optional[Dict[str, Any]] = None) -> str:
    result = await client.call_tool(name, arguments or {})
    assert result.is_error, (name, arguments, result.structured_content)
    return result.content[0].text


class CallGraph:
    """The CALLS rows of a database read with sqlite3, and a plain breadth-first search over them."""

    def __init__(self, db_path: str, nodes: List[dict]):
        self.nodes = {node["id"]: node for node in nodes}
        self.by_qn = {node["qualified_name"]: node for node in nodes}
        self.out: Dict[int, List[int]] = {}
        self.into: Dict[int, List[int]] = {}
        self.rows = set()
        for source, target, store_name in stored_edge_triples(db_path):
            if store_name == "CALLS":
                self.rows.add((source, target))
                self.out.setdefault(source, []).append(target)
                self.into.setdefault(target, []).append(source)

    def bfs(self, start: int, direction: str, depth: int) -> Dict[int, int]:
        """Node id -> distance in calls, the start excluded."""
        found = distances(self.out if direction == "outbound" else self.into, start, depth)
        del found[start]
        return found
