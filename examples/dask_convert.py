"""Converts a folder of notation files to JSON documents, or back, on a dask.distributed cluster.

    python3 examples/dask_convert.py SOURCE OUT                      # *.twk -> OUT/*.json
    python3 examples/dask_convert.py --back SOURCE OUT               # *.json -> OUT/*.twk
    python3 examples/dask_convert.py --scheduler tcp://host:8786 SOURCE OUT

Without --scheduler it starts a LocalCluster of two worker processes on this machine. With a
scheduler's address it runs unchanged on that cluster; every worker then needs the tarnwick module
installed, and SOURCE and OUT on a file system they all see. Each task is one file: the worker
reads it, converts it with tarnwick.to_json (or from_json) and writes the result itself, so only
file names travel between the machines. The tarnwick functions pickle by reference and keep no
state, so each worker process simply imports the module.

Prints one line per file ("name: ok" or "name: the error"); exit status 1 when any file failed.
"""
import argparse
import json
import sys
from pathlib import Path

from dask.distributed import Client, LocalCluster


def convert_file(source, target, back):
    """Runs on a worker: one file in, one file out. Returns None, or the reason it failed."""
    import tarnwick

    try:
        text = Path(source).read_text(encoding="utf-8")
        if back:
            result = tarnwick.from_json(json.loads(text))
        else:
            result = json.dumps(tarnwick.to_json(text), ensure_ascii=False, separators=(",", ":")) + "\n"
    except (ValueError, UnicodeDecodeError) as error:  # json.JSONDecodeError is a ValueError
        return f"{type(error).__name__}: {error}"
    Path(target).write_text(result, encoding="utf-8")
    return None


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("source", type=Path)
    parser.add_argument("out", type=Path)
    parser.add_argument("--back", action="store_true", help="JSON documents to notation")
    parser.add_argument("--scheduler", help="address of a running scheduler, e.g. tcp://host:8786")
    args = parser.parse_args(argv)

    suffix_in, suffix_out = (".json", ".twk") if args.back else (".twk", ".json")
    sources = sorted(args.source.glob("*" + suffix_in))
    args.out.mkdir(parents=True, exist_ok=True)
    targets = [args.out / (path.stem + suffix_out) for path in sources]

    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
        client = Client(cluster)
    try:
        futures = client.map(convert_file, [str(p) for p in sources], [str(p) for p in targets],
                             [args.back] * len(sources), pure=False)
        failures = client.gather(futures)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    for path, failure in zip(sources, failures):
        print(f"{path.name}: {failure or 'ok'}")
    return 1 if any(failures) else 0


if __name__ == "__main__":
    sys.exit(main())
