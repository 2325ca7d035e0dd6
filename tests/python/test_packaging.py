# The in-tree build backend: the wheel it packs must install by pip's rules (tag, WHEEL, METADATA,
# a RECORD whose hashes hold) and the module must import from it with its stubs beside it.
# The module built for this run stands in for the backend's own CMake build.
import base64
import csv
import hashlib
import importlib.util
import io
import os
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

from conftest import BUILD_DIR

ROOT = Path(__file__).resolve().parents[2]


@pytest.fixture
def backend(monkeypatch):
    spec = importlib.util.spec_from_file_location("tarnwick_build", ROOT / "build_backend" / "tarnwick_build.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    monkeypatch.setattr(module, "_build_extension", lambda: BUILD_DIR / "python" / "tarnwick" / "__init__.abi3.so")
    return module


def test_wheel_contents(backend, tmp_path):
    assert backend.get_requires_for_build_wheel() == []
    name = backend.build_wheel(str(tmp_path))
    assert name.startswith("tarnwick-") and name.endswith("-cp310-abi3-linux_x86_64.whl")
    version = name.split("-")[1]
    dist_info = f"tarnwick-{version}.dist-info"
    with zipfile.ZipFile(tmp_path / name) as wheel:
        names = wheel.namelist()
        assert sorted(names) == sorted([
            "tarnwick/__init__.abi3.so", "tarnwick/__init__.pyi", "tarnwick/py.typed", "tarnwick/__main__.py",
            "tarnwick/describe.py", "tarnwick/mcp.py", "tarnwick/_mcp_pipes.py", "tarnwick/toolbox.py",
            f"{dist_info}/METADATA", f"{dist_info}/WHEEL", f"{dist_info}/RECORD"])
        wheel_file = wheel.read(f"{dist_info}/WHEEL").decode()
        assert "Root-Is-Purelib: false\n" in wheel_file
        assert "Tag: cp310-abi3-linux_x86_64\n" in wheel_file
        metadata = wheel.read(f"{dist_info}/METADATA").decode()
        assert metadata.startswith("Metadata-Version: 2.1\nName: tarnwick\n")
        assert f"Version: {version}\n" in metadata
        rows = list(csv.reader(io.StringIO(wheel.read(f"{dist_info}/RECORD").decode())))
        assert sorted(row[0] for row in rows) == sorted(names)
        for path, digest, size in rows:
            if path.endswith("RECORD"):
                assert (digest, size) == ("", "")
                continue
            data = wheel.read(path)
            expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            assert (digest, int(size)) == (f"sha256={expected}", len(data))
        assert wheel.read("tarnwick/__init__.pyi") == (ROOT / "src" / "python" / "tarnwick" / "__init__.pyi").read_bytes()
        wheel.extractall(tmp_path / "site")

    code = ("import tarnwick; print(tarnwick.__file__); print(tarnwick.__all__); print(tarnwick.parse('[DATA]\\n'));"
            "print(tarnwick.Toolbox.__name__, tarnwick.toolbox.__file__)")
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=tmp_path,
                            env={**os.environ, "PYTHONPATH": str(tmp_path / "site")})
    assert result.returncode == 0, result.stderr
    file, names, parsed, toolbox = result.stdout.splitlines()
    assert file == str(tmp_path / "site" / "tarnwick" / "__init__.abi3.so")
    assert names == "['parse', 'serialize', 'to_json', 'from_json', 'tool', 'serialize_result', 'extract', 'Toolbox', 'Call', 'CallError', 'CallStream', 'from_json_schema', 'read_answers', 'Answer', 'Reader', 'Error']"
    assert parsed == "[{'Data': {'schema_label': None, 'records': []}}]"
    assert toolbox == "Toolbox " + str(tmp_path / "site" / "tarnwick" / "toolbox.py")

    # The installed package also runs as a command.
    result = subprocess.run([sys.executable, "-m", "tarnwick", "to-json"], input="[CALL]\n[f]\nk:1\n",
                            capture_output=True, text=True, cwd=tmp_path,
                            env={**os.environ, "PYTHONPATH": str(tmp_path / "site")})
    assert result.returncode == 0, result.stderr
    assert result.stdout == '{"call":{"arguments":{"k":"1"},"function":"f"}}\n'


def test_metadata_hook_agrees_with_the_wheel(backend, tmp_path):
    directory = backend.prepare_metadata_for_build_wheel(str(tmp_path))
    assert (tmp_path / directory / "METADATA").read_text() == backend._metadata()
    assert (tmp_path / directory / "WHEEL").read_text() == backend._wheel_file()


def test_same_sources_give_the_same_wheel(backend, tmp_path):
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    name = backend.build_wheel(str(tmp_path / "a"))
    assert backend.build_wheel(str(tmp_path / "b")) == name
    assert (tmp_path / "a" / name).read_bytes() == (tmp_path / "b" / name).read_bytes()
