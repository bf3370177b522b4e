#!/usr/bin/env bash
# The properties zk_add_test gives reach each discovered case whole: a
# declaration with two labels keeps both, and the properties after them.
# Arguments: ctest; run in the build folder.
set -euo pipefail
"$1" --show-only=json-v1 | /usr/bin/python3 -c '
import json, sys
tests = json.load(sys.stdin)["tests"]
cases = [t for t in tests if t["name"].startswith("windows/online_look_test.")]
if not cases:
    sys.exit("test properties: no case of the online pages look test")
bad = 0
for t in cases:
    p = {q["name"]: q["value"] for q in t.get("properties", [])}
    if sorted(p.get("LABELS", [])) != ["menu", "online"] or p.get("COST") != 70:
        print("test properties: %s has labels %s and cost %s, not menu and online and 70"
              % (t["name"], p.get("LABELS"), p.get("COST")), file=sys.stderr)
        bad = 1
        break
sys.exit(bad)
'
