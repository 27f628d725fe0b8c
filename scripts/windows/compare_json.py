#!/usr/bin/env python3
"""Compares kelvast.exe's --json of a tree (under Wine) with the Linux
build's of the same tree: the same records with the same figures; each
folder's entries in the order its own system listed them, folders first,
so they are compared by name. The top's name is the path each was given.
With --no-folder-blocks, the Linux folders' own blocks are taken out first:
Wine gives a folder no allocation size (NTFS gives its index's).
Usage: compare_json.py [--no-folder-blocks] WINDOWS.json LINUX.json WINDOWS_ROOT"""
import json
import sys


def normalized(node):
    children = node.get("children")
    if children is not None:
        node["children"] = sorted((normalized(c) for c in children),
                                  key=lambda c: (not c["folder"], c["name"]))
    return node


def folders_first(node, path=""):
    """Every folder whose listing does not give its folders first."""
    bad = []
    kinds = [c["folder"] for c in node.get("children", [])]
    if kinds != sorted(kinds, reverse=True):
        bad.append(path or "/")
    for c in node.get("children", []):
        bad += folders_first(c, path + "/" + c["name"])
    return bad


def without_folder_blocks(node):
    """The folder's bytes as the sum of its entries', recursively."""
    if node["folder"]:
        node["bytes"] = sum(without_folder_blocks(c) for c in node.get("children", []))
    return node["bytes"]


def differences(a, b, path=""):
    out = []
    for key in sorted(set(a) | set(b)):
        if key != "children" and a.get(key) != b.get(key):
            out.append(f"{path or '/'}: {key} {a.get(key)!r} on Windows, {b.get(key)!r} on Linux")
    ac, bc = a.get("children", []), b.get("children", [])
    if [c["name"] for c in ac] != [c["name"] for c in bc]:
        out.append(f"{path or '/'}: entries {[c['name'] for c in ac]} on Windows, {[c['name'] for c in bc]} on Linux")
    else:
        for x, y in zip(ac, bc):
            out += differences(x, y, path + "/" + x["name"])
    return out


def main():
    args = sys.argv[1:]
    no_folder_blocks = args[0] == "--no-folder-blocks"
    if no_folder_blocks:
        args = args[1:]
    with open(args[0], encoding="utf-8") as f:
        windows = json.load(f)
    with open(args[1], encoding="utf-8") as f:
        linux = json.load(f)
    if no_folder_blocks:
        without_folder_blocks(linux)
    problems = []
    if windows["name"] != args[2]:
        problems.append(f"the top is named {windows['name']!r}, not {args[2]!r}")
    problems += [f"{p}: folders are not listed first" for p in folders_first(windows)]
    windows["name"] = linux["name"] = "TOP"
    problems += differences(normalized(windows), normalized(linux))
    for p in problems:
        print("compare_json:", p, file=sys.stderr)
    sys.exit(1 if problems else 0)


main()
