#!/usr/bin/env python3
"""The build's ctest entries as scripts/test.sh schedules them: every entry takes one of the
run's `cores` (RESOURCE_GROUPS cores:1) but those that only wait (VELKO_WAITING_TESTS), and
every entry named as waiting exists. An entry registered some other way without a core would
run beyond the jobs on every core-bound CI run; a waiting entry renamed would hold a core idle
again without a word.

    check_test_entries.py CTEST BUILD_FOLDER WAITING_ENTRY...
"""
import json
import subprocess
import sys


def main():
    ctest, build, waiting = sys.argv[1], sys.argv[2], set(sys.argv[3:])
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"], check=True,
                             capture_output=True, text=True).stdout
    faults, seen = [], set()
    tests = json.loads(listing)["tests"]
    for test in tests:
        name = test["name"]
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        groups = properties.get("RESOURCE_GROUPS", [])
        takes_core = groups == [{"requirements": [{".type": "cores", "slots": 1}]}]
        if name in waiting:
            seen.add(name)
            if groups:
                faults.append(f"{name} waits but takes {groups}")
        elif not takes_core:
            faults.append(f"{name} takes {groups or 'no core'}")
    faults += [f"{name} is listed as waiting but is no entry" for name in sorted(waiting - seen)]
    if faults:
        print("test entries:\n  " + "\n  ".join(faults))
        return 1
    print(f"{len(tests)} entries: each takes a core but the {len(waiting)} that wait")
    return 0


if __name__ == "__main__":
    sys.exit(main())
