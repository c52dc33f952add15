#!/usr/bin/env bash
# Prints the framework's layer order and checks every #include "..." under src/
# against it. The order is the one list in src/CMakeLists.txt (TARN_LAYERS),
# bottom first; folders of one entry sit side by side.
#
# A framework folder (src/<folder>) may include its own headers, the headers
# of folders in earlier entries and host headers. A host folder
# (src/platform/<part>) may include host headers only. The program (src/tarn)
# may include anything. A framework folder missing from the list is an error
# too, so a new folder cannot escape the order. Angle-bracket includes are
# system headers (<net/if.h> is not our net) and are not checked.
#
# Exits 1 and names each offending line when the rule is broken; run by
# `make layers` and by the CTest test "layers".
#
#   scripts/check-layers.sh [SOURCE_DIR]    (default: the repository root)
set -euo pipefail

root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
src="$root/src"
list="$src/CMakeLists.txt"

# The entries of set(TARN_LAYERS ...), one per line: `core`, `net sdk`, ...
entries=$(awk '
  /^set\(TARN_LAYERS/ { inside = 1; sub(/^set\(TARN_LAYERS/, "") }
  inside {
    line = $0
    done = sub(/\).*$/, "", line)
    while (match(line, /"[^"]*"|[A-Za-z0-9_]+/)) {
      token = substr(line, RSTART, RLENGTH)
      gsub(/"/, "", token)
      print token
      line = substr(line, RSTART + RLENGTH)
    }
    if (done) exit
  }' "$list")
if [ -z "$entries" ]; then
  echo "check-layers: no set(TARN_LAYERS ...) in $list" >&2
  exit 1
fi

echo "Layer order, bottom first (a folder uses only folders listed before it):"
rank=0
while IFS= read -r entry; do
  rank=$((rank + 1))
  built=""
  for folder in $entry; do
    if [ -f "$src/$folder/CMakeLists.txt" ]; then built="$built $folder"; else built="$built ($folder)"; fi
  done
  printf '  %2d %s\n' "$rank" "${built# }"
done <<<"$entries"
echo "  (a folder in parentheses is not built yet); then src/tarn, the program."
echo "Host (src/platform, uses no framework folder): $(cd "$src/platform" && ls -d */ | tr -d / | tr '\n' ' ')"

hosts=$(cd "$src/platform" && ls -d */ | tr -d / | tr '\n' ' ')
files=$(cd "$src" && find . -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' \) | sed 's|^\./||' | sort)

set +e
# shellcheck disable=SC2086
(cd "$src" && awk -v entries="$entries" -v hosts="$hosts" '
  BEGIN {
    n = split(entries, lines, "\n")
    for (i = 1; i <= n; i++) {
      m = split(lines[i], folders, " ")
      for (j = 1; j <= m; j++) rank[folders[j]] = i
    }
    split(hosts, hostList, " ")
    for (h in hostList) host[hostList[h]] = 1
    bad = 0
  }
  FNR == 1 {
    split(FILENAME, parts, "/")
    if (parts[1] == "platform") { kind = "host"; owner = parts[2] }
    else if (parts[1] == "tarn") { kind = "program"; owner = "tarn" }
    else if (parts[1] in rank) { kind = "layer"; owner = parts[1] }
    else {
      kind = "unlisted"; owner = parts[1]
      printf "src/%s: the folder %s is not in the layer order of src/CMakeLists.txt\n", FILENAME, owner
      bad = 1
    }
  }
  /^[ \t]*#[ \t]*include[ \t]*"/ {
    target = $0
    sub(/^[^"]*"/, "", target)
    sub(/".*$/, "", target)
    if (index(target, "/") == 0) next  # a file beside this one
    to = substr(target, 1, index(target, "/") - 1)
    why = ""
    if (kind == "host") {
      if (!(to in host)) why = "host code includes a framework header"
    } else if (kind == "layer") {
      if (to == owner || (to in host)) next
      if (to == "tarn") why = "the program is above every layer"
      else if (!(to in rank)) why = "\"" to "\" is not a layer"
      else if (rank[to] == rank[owner]) why = to " sits beside " owner " in the order"
      else if (rank[to] > rank[owner]) why = to " is above " owner " in the order"
    }
    if (why != "") {
      printf "src/%s:%d: #include \"%s\": %s\n", FILENAME, FNR, target, why
      bad = 1
    }
  }
  END { exit bad }' $files)
status=$?
set -e
if [ $status -ne 0 ]; then
  echo "check-layers: includes break the layer order (see above)" >&2
  exit 1
fi
echo "Every #include under src/ keeps the order."
