"""Fixtures of the Python tests; the helpers they build on are in support.py."""
import pytest

from support import Repos


@pytest.fixture
def new_repo(tmp_path):
    """new_repo(files) -> a Repo holding `files`, not yet indexed."""
    repos = Repos(tmp_path, "vtpipe_")
    yield repos.new
    repos.close()


@pytest.fixture
def index_tree(tmp_path):
    """index_tree(files, mode="full") -> (repo path, db path) of a new repository, indexed."""
    repos = Repos(tmp_path, "q")
    yield repos.indexed
    repos.close()


@pytest.fixture(scope="module")
def module_indexer(tmp_path_factory):
    """index_tree for the fixtures that a whole test module shares."""
    repos = Repos(tmp_path_factory.mktemp("indexed"), "q")
    yield repos.indexed
    repos.close()
