"""Veltra: a code-knowledge graph of Python, JavaScript and TypeScript repositories."""

from veltra_py import __version__

from veltra._engine import Cancelled

__all__ = ["Cancelled", "__version__"]
