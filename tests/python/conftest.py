# Shared helpers for the Python tests. The module under test is whatever `import tarnwick`
# finds first: scripts/test_python.sh puts the build directory on PYTHONPATH.
import contextlib
import os
import subprocess
import sys
from pathlib import Path


BUILD_DIR = Path(os.environ.get("TARNWICK_BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))


def run_python(code, **env):
    """Runs code in a fresh interpreter (the same one, same path); returns the completed process."""
    return subprocess.run(
        [sys.executable, "-c", code],
        capture_output=True,
        text=True,
        env={**os.environ, **env},
        timeout=120,
    )


@contextlib.contextmanager
def collect_unraisable():
    """Collects what is reported through sys.unraisablehook inside the block (pytest installs its
    own hook around each test, so a fixture would be too early)."""
    seen = []
    previous = sys.unraisablehook
    sys.unraisablehook = seen.append
    try:
        yield seen
    finally:
        sys.unraisablehook = previous
