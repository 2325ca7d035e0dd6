"""The in-tree PEP 517 build backend: CMake builds the extension, zipfile packs the wheel.

Standard library only, so `pip install .` needs no download. The module goes into the wheel as
the package tarnwick (tarnwick/__init__.abi3.so) so that its stubs and py.typed can sit beside
it as PEP 561 asks; `import tarnwick` gives the same module either way.
"""

import base64
import hashlib
import os
import re
import subprocess
import sys
import sysconfig
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
NAME = "tarnwick"
# Built against the 3.10 stable ABI: one wheel for CPython 3.10 and every later 3.x.
PYTHON_TAG = "cp310-abi3"
PACKAGE_SOURCES = ROOT / "src" / "python" / "tarnwick"
# Fixed times and modes make the same sources give the same wheel bytes.
ZIP_TIME = (1980, 1, 1, 0, 0, 0)


def _version():
    match = re.search(r"project\(tarnwick VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    if match is None:
        raise RuntimeError("no project version in CMakeLists.txt")
    return match.group(1)


def _wheel_tag():
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{PYTHON_TAG}-{platform}"


def _dist_info():
    return f"{NAME}-{_version()}.dist-info"


def _metadata():
    return (
        "Metadata-Version: 2.1\n"
        f"Name: {NAME}\n"
        f"Version: {_version()}\n"
        "Summary: A compact line-oriented notation for tool definitions, calls, results and tables\n"
        "Requires-Python: >=3.10\n"
    )


def _wheel_file():
    return (
        "Wheel-Version: 1.0\n"
        "Generator: tarnwick_build\n"
        "Root-Is-Purelib: false\n"
        f"Tag: {_wheel_tag()}\n"
    )


def _build_extension():
    """Configures and builds the module target; returns the path of the built extension."""
    build_dir = ROOT / "build-wheel"
    jobs = str(min(2, os.cpu_count() or 1))
    subprocess.run(
        [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DTARNWICK_BUILD_TESTS=OFF",
            "-DTARNWICK_BUILD_PYTHON=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ],
        check=True,
    )
    subprocess.run(["cmake", "--build", str(build_dir), "--target", "tarnwick_python", "-j", jobs], check=True)
    return build_dir / "python" / NAME / "__init__.abi3.so"


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{path},sha256={digest},{len(data)}\n"


def _write_entry(archive, path, data, mode=0o644):
    info = zipfile.ZipInfo(path, date_time=ZIP_TIME)
    info.external_attr = (0o100000 | mode) << 16  # a regular file with these permissions
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data)


# MARK: - PEP 517 hooks


def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    target = Path(metadata_directory) / _dist_info()
    target.mkdir(parents=True, exist_ok=True)
    (target / "METADATA").write_text(_metadata())
    (target / "WHEEL").write_text(_wheel_file())
    return target.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    module = _build_extension()
    # The extension, and the package's Python modules and stubs from the source tree.
    files = [(f"{NAME}/__init__.abi3.so", module.read_bytes(), 0o755)] + [
        (f"{NAME}/{path.name}", path.read_bytes(), 0o644) for path in sorted(PACKAGE_SOURCES.iterdir())
    ] + [
        (f"{_dist_info()}/METADATA", _metadata().encode(), 0o644),
        (f"{_dist_info()}/WHEEL", _wheel_file().encode(), 0o644),
    ]
    record_path = f"{_dist_info()}/RECORD"
    record = "".join(_record_line(path, data) for path, data, _ in files) + f"{record_path},,\n"

    wheel_name = f"{NAME}-{_version()}-{_wheel_tag()}.whl"
    with zipfile.ZipFile(Path(wheel_directory) / wheel_name, "w") as archive:
        for path, data, mode in files:
            _write_entry(archive, path, data, mode)
        _write_entry(archive, record_path, record.encode())
    return wheel_name
