#!/usr/bin/env python3
"""Counts test cases over the given build trees and prints "N passed, N failed".

CTest runs each test program as one test. A program that writes an XML report
(GoogleTest, or a script writing JUnit-style XML) into the tree's
test-results folder is counted case by case; any other test counts as one
case. A test that CTest saw fail but whose report shows no failure (a crash
after the report, a wrapper that failed) adds one failure.
Exit status: 0 when something ran and nothing failed.
"""
import os
import sys
import xml.etree.ElementTree as ET


def report_counts(path):
    root = ET.parse(path).getroot()
    suites = [root] if root.tag == "testsuite" else root.findall("testsuite")
    tests = failed = 0
    for s in suites:
        for case in s.iter("testcase"):
            if case.get("status") == "notrun" or case.find("skipped") is not None:
                continue
            tests += 1
            if case.find("failure") is not None or case.find("error") is not None:
                failed += 1
    return tests, failed


def tree_counts(tree):
    junit = os.path.join(tree, "ctest-junit.xml")
    if not os.path.exists(junit):
        print(f"{tree}: no test results (the tests did not run)")
        return 0, 1
    passed = failed = 0
    for case in ET.parse(junit).getroot().iter("testcase"):
        name = case.get("name")
        ctest_failed = case.get("status") not in ("run", None) or case.find("failure") is not None
        report = os.path.join(tree, "test-results", f"{name}.xml")
        if os.path.exists(report):
            try:
                tests, bad = report_counts(report)
            except ET.ParseError:
                tests, bad = 1, 1
            if ctest_failed and bad == 0:
                bad += 1
                tests += 1
            passed += tests - bad
            failed += bad
        elif ctest_failed:
            failed += 1
        else:
            passed += 1
    print(f"{os.path.basename(tree)}: {passed} passed, {failed} failed")
    return passed, failed


def main():
    passed = failed = 0
    for tree in sys.argv[1:]:
        p, f = tree_counts(tree)
        passed += p
        failed += f
    print(f"{passed} passed, {failed} failed")
    return 0 if passed > 0 and failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
