#!/bin/sh
# The baselines of BM_Sha256: sha256sum and Python's hashlib over the same 16 MB of random bytes,
# each on one core (all three are single-threaded), in MB/s (best of five).
set -e
file=$(mktemp)
trap 'rm -f "$file"' EXIT
head -c 16777216 /dev/urandom > "$file"
/usr/bin/python3 - "$file" <<'PY'
import hashlib, subprocess, sys, time
path = sys.argv[1]
data = open(path, "rb").read()
mb = len(data) / (1024 * 1024)

def best(run):
    times = []
    for _ in range(5):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)

tool = best(lambda: subprocess.run(["sha256sum", path], check=True, capture_output=True))
lib = best(lambda: hashlib.sha256(data).hexdigest())
print(f"sha256sum       {mb / tool:8.1f} MB/s  ({tool * 1000:.1f} ms, process start included)")
print(f"python hashlib  {mb / lib:8.1f} MB/s  ({lib * 1000:.1f} ms)")
PY
