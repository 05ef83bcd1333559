#!/usr/bin/env bash
# The share of the .wav files Debian's packages ship that corvane mixes,
# without and with --convert: a sample of the packages that hold one
# (apt-file), downloaded and unpacked, and each file mixed with itself
# (`write F F`, status 0 when mixed), sox's words for what it holds beside.
# Usage: bench/debian_wav_share.sh [PACKAGES [path/to/corvane]]: PACKAGES
# (45) packages of under 15 MB, drawn with a fixed seed. Not part of the
# suite: it downloads some 150 MB.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need_groups build bench debian-sounds

count=${1:-45}
tool=$(given_or_release "${2:-}" corvane_tool -DCORVANE_BENCHMARKS=OFF -DCORVANE_MANUAL=OFF)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
apt-file update >/dev/null
apt-file search -x '\.wav$' | cut -d: -f1 | sort -u >"$work/packages"
python3 - "$work" "$count" <<'PY'
import random, subprocess, sys
work, count = sys.argv[1], int(sys.argv[2])
packages = open(f"{work}/packages").read().split()
shown = subprocess.run(["apt-cache", "show", "--no-all-versions", *packages], capture_output=True, text=True).stdout
sizes, name = {}, None
for line in shown.splitlines():
    if line.startswith("Package: "):
        name = line[9:]
    elif line.startswith("Size: ") and name:
        sizes[name] = int(line[6:])
small = sorted(p for p in packages if sizes.get(p, 1 << 40) < 15_000_000)
random.seed(33)
open(f"{work}/sample", "w").write("\n".join(random.sample(small, min(count, len(small)))) + "\n")
PY
# apt says it downloads as root into a folder its own user cannot enter: it does.
(cd "$work" && xargs -a sample apt-get download -qq 2>&1 | { grep -v "^W: Download is performed unsandboxed" || true; } >&2)
for deb in "$work"/*.deb; do
  name=$(basename "${deb%%_*}")
  mkdir -p "$work/x/$name" && dpkg-deb -x "$deb" "$work/x/$name"
done
python3 - "$work" "$tool" <<'PY'
import collections, concurrent.futures, subprocess, sys
work, tool = sys.argv[1:]
files = sorted(subprocess.run(["find", f"{work}/x", "-iname", "*.wav", "-type", "f"], capture_output=True,
                              text=True).stdout.split("\n")[:-1])

def judge(indexed):
    index, name = indexed
    mixed = [subprocess.run([tool, "write", *options, name, name, f"{work}/out-{index}.wav"],
                            capture_output=True).returncode == 0 for options in ([], ["--convert"])]
    holds = " ".join(subprocess.run(["soxi", option, name], capture_output=True, text=True).stdout.strip()
                     for option in ("-t", "-e", "-b")).strip()
    return mixed, holds or "nothing sox reads"

with concurrent.futures.ThreadPoolExecutor(4) as pool:
    results = list(pool.map(judge, enumerate(files)))
total = len(results)
plain = sum(mixed[0] for mixed, _ in results)
converted = sum(mixed[1] for mixed, _ in results)
print(f"{total} files: {plain} mix ({100 * plain / total:.1f}%), {converted} with --convert "
      f"({100 * converted / total:.1f}%)")
for (holds, (a, b)), n in collections.Counter((h, tuple(m)) for m, h in results).most_common():
    print(f"{n:6d}  {holds:40s} {'mixes' if a else 'not mixed'}, with --convert {'mixes' if b else 'not mixed'}")
PY
