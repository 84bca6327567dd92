"""Veltra: index a repository into a code graph and ask it questions.

    import veltra

    project = veltra.Project("/src/shop")
    project.index()
    for entry in project.callers("checkout", depth=2)[1:]:
        print(entry.depth, entry.node.qualified_name)
"""
import pkgutil

# In a build tree the native module lies in another directory than these sources.
__path__ = pkgutil.extend_path(__path__, __name__)

from . import _engine  # noqa: E402
from ._engine import Cancelled  # noqa: E402
from ._project import (CACHE_DIR, AmbiguousName, DatabaseLocked, NotIndexed, Project,  # noqa: E402
                       list_projects, project_name_from_path)
from ._records import (Architecture, CodeMatch, Edge, FanEntry, FileChange, GraphSchema,  # noqa: E402
                       IndexResult, IndexStatus, Node, ProjectEntry, Snippet)

__version__: str = _engine.__version__

__all__ = [
    "CACHE_DIR", "AmbiguousName", "Architecture", "Cancelled", "CodeMatch", "DatabaseLocked", "Edge", "FanEntry",
    "FileChange", "GraphSchema", "IndexResult", "IndexStatus", "Node", "NotIndexed", "Project", "ProjectEntry",
    "Snippet", "list_projects", "project_name_from_path", "__version__",
]
