# examples/dask_convert.py on a LocalCluster of two worker processes: a folder of notation files
# becomes JSON documents equal to to_json's, and those come back as from_json's notation; a file
# that does not read is reported and fails the run without stopping the others. It runs under
# Debian's interpreter, where python3-dask and python3-distributed are installed.
import json
import os
import subprocess
from pathlib import Path

import pytest
import tarnwick

from conftest import BUILD_DIR

ROOT = Path(__file__).resolve().parents[2]
DEBIAN_PYTHON = "/usr/bin/python3"

FILES = {
    "conversation.twk": (ROOT / "examples" / "conversation.twk").read_text(encoding="utf-8"),
    "table.twk": "[SCHEMA:City]\nID:int|name:str\n[DATA]\n" + "".join(f"{i}|Zürich {i}\n" for i in range(1, 500)),
    "call.twk": "[CALL]\n[get_weather]\ncity:Oslo\n",
}


def has_distributed():
    if not os.access(DEBIAN_PYTHON, os.X_OK):
        return False
    probe = subprocess.run([DEBIAN_PYTHON, "-c", "import dask.distributed"], capture_output=True, timeout=60)
    return probe.returncode == 0


pytestmark = pytest.mark.skipif(not has_distributed(), reason="python3-distributed is not installed")


def run_example(*args):
    env = {**os.environ, "PYTHONPATH": str(BUILD_DIR / "python"), "PYTHONDONTWRITEBYTECODE": "1"}
    return subprocess.run([DEBIAN_PYTHON, str(ROOT / "examples" / "dask_convert.py"), *map(str, args)],
                          capture_output=True, text=True, env=env, timeout=300)


def test_converts_a_folder_there_and_back(tmp_path):
    source, documents, notation = tmp_path / "source", tmp_path / "documents", tmp_path / "notation"
    source.mkdir()
    for name, text in FILES.items():
        (source / name).write_text(text, encoding="utf-8")
    (source / "broken.twk").write_text("[CALL]\nget_weather\n", encoding="utf-8")

    there = run_example(source, documents)
    assert there.returncode == 1, there.stderr
    assert there.stdout.splitlines() == [
        "broken.twk: Error: Malformed line: Expected [FunctionName], found: get_weather",
        "call.twk: ok", "conversation.twk: ok", "table.twk: ok",
    ]
    for name, text in FILES.items():
        document = json.loads((documents / name.replace(".twk", ".json")).read_text(encoding="utf-8"))
        assert document == tarnwick.to_json(text)

    back = run_example("--back", documents, notation)
    assert back.returncode == 0, back.stderr
    for name, text in FILES.items():
        assert (notation / name).read_text(encoding="utf-8") == tarnwick.from_json(tarnwick.to_json(text))
