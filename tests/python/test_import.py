import veltra_py


def test_module_imports():
    assert veltra_py.__name__ == "veltra_py"
