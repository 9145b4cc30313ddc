#!/usr/bin/env python3
"""Prints one line for each test that a ctest run skipped, with the reason the test gave.

    skipped.py JUNIT_XML...

Each file is the JUnit XML report of one test run. A unit test gives its reason after its
"Skipped" line; a script test that skips (by its skip exit code) is taken to give it in its
last line of output.
"""
import sys
import xml.etree.ElementTree as ElementTree


def reason(case):
    output = (case.findtext("system-out") or "").splitlines()
    for i, line in enumerate(output):
        if line.endswith(": Skipped"):
            lines = []
            for text in output[i + 1:]:
                if text.startswith("[  SKIPPED ]"):
                    break
                if text.strip():
                    lines.append(text.strip())
            if lines:
                return " ".join(lines)
    lines = [line.strip() for line in output if line.strip()]
    if lines:
        return lines[-1]
    skipped = case.find("skipped")
    return skipped.get("message", "no reason given") if skipped is not None else "no reason given"


def main():
    for report in sys.argv[1:]:
        for case in ElementTree.parse(report).getroot().iter("testcase"):
            if case.find("skipped") is not None:
                print(f"{case.get('name')}: {reason(case)}")


if __name__ == "__main__":
    main()
