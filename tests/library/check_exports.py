#!/usr/bin/env python3
"""Every function the public headers declare, and that no header defines, must be exported by the
shared library: a client program that calls it would otherwise fail to link.

    check_exports.py --clang clang++ --include <dir> --nm nm --library libOWUtils.so

clang parses one translation unit that includes every public header and lists the declarations
(with their decorated names) of those headers; nm lists what the library exports. Declarations
with a body in a header (inline, constexpr, defined in the class), templates, deleted and pure
functions and those with internal linkage need no export and are skipped.
"""
import argparse
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

FUNCTION_KINDS = {"FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl",
                  "CXXConversionDecl"}
SKIP_SUBTREES = {"FunctionTemplateDecl", "ClassTemplateDecl", "ClassTemplatePartialSpecializationDecl",
                 "TypeAliasTemplateDecl", "VarTemplateDecl"}


class Walker:
    """Walks clang's JSON dump in the order it was written, following the file a location names:
    the dump names a file only where it changes from the location written before."""

    def __init__(self, header_dir):
        self.header_dir = os.path.realpath(header_dir)
        self.current_file = ""
        self.declared = {}     # decorated name -> "file: name"
        self.defined = set()   # decorated names that some header gives a body

    def note_location(self, value):
        if isinstance(value, dict):
            if "file" in value:
                self.current_file = value["file"]
            for key in ("spellingLoc", "expansionLoc", "begin", "end"):
                if key in value:
                    self.note_location(value[key])

    def skip(self, text):
        """Follows the file of a declaration that is not parsed: the last file it names, other
        than in the include stack of a location."""
        last = None
        for match in FILE_ATTRIBUTE.finditer(text):
            if not text[max(0, match.start() - 64):match.start()].rstrip().endswith('"includedFrom": {'):
                last = match
        if last is not None:
            self.current_file = json.loads('"%s"' % last.group(1))

    def in_public_header(self):
        return os.path.realpath(self.current_file).startswith(self.header_dir + os.sep)

    def walk(self, node, inside_template=False):
        if not isinstance(node, dict):
            return
        kind = node.get("kind")
        # "loc" is written before "range" and before the children: follow them in that order.
        self.note_location(node.get("loc"))
        public = self.in_public_header()
        self.note_location(node.get("range"))
        skip = inside_template or kind in SKIP_SUBTREES
        if kind in FUNCTION_KINDS and not skip and public and not node.get("isImplicit"):
            self.consider(node)
        for child in node.get("inner", []):
            self.walk(child, skip)

    def consider(self, node):
        mangled = node.get("mangledName")
        if not mangled or not mangled.startswith("_Z"):
            return
        has_body = any(c.get("kind") == "CompoundStmt" for c in node.get("inner", []))
        if has_body or node.get("inline") or node.get("constexpr") or node.get("explicitlyDefaulted") \
                or node.get("explicitlyDeleted") or node.get("pure"):
            self.defined.add(mangled)
            return
        if node.get("storageClass") == "static" and node.get("kind") == "FunctionDecl":
            return
        if "_GLOBAL__N_" in mangled:
            return
        name = os.path.basename(self.current_file) + ": " + node.get("name", "?")
        self.declared.setdefault(mangled, name)


FILE_ATTRIBUTE = re.compile(r'"file": "((?:[^"\\\\]|\\\\.)*)"')


def top_level_elements(lines):
    """The declarations directly inside the translation unit, one JSON text each (clang writes
    them indented by four blanks)."""
    buffer = None
    for line in lines:
        if buffer is None:
            if line.rstrip() == "    {":
                buffer = [line]
        else:
            buffer.append(line)
            if line.rstrip() in ("    }", "    },"):
                yield "".join(buffer).rstrip().rstrip(",")
                buffer = None


def alternatives(mangled):
    """A constructor or destructor may be emitted as its base-object variant only."""
    yield mangled
    for complete, base in (("C1E", "C2E"), ("D1E", "D2E"), ("C1I", "C2I")):
        if complete in mangled:
            yield mangled.replace(complete, base)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clang", required=True)
    parser.add_argument("--include", required=True)
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--library", required=True)
    args = parser.parse_args()

    headers = sorted(glob.glob(os.path.join(args.include, "owutils", "*.h")))
    if not headers:
        sys.exit("no public headers under " + args.include)
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as tu:
        for header in headers:
            tu.write('#include "owutils/%s"\n' % os.path.basename(header))
        tu_name = tu.name
    walker = Walker(os.path.join(args.include, "owutils"))
    try:
        # The dump of the standard headers runs to hundreds of megabytes: it is read as a stream
        # of top-level declarations, and only those that mention the public headers are parsed.
        clang = subprocess.Popen([args.clang, "-std=c++20", "-fsyntax-only", "-I", args.include,
                                  "-Xclang", "-ast-dump=json", tu_name],
                                 stdout=subprocess.PIPE, universal_newlines=True)
        for element in top_level_elements(clang.stdout):
            if walker.header_dir in element or "/owutils/" in element:
                walker.walk(json.loads(element))
            else:
                walker.skip(element)
        if clang.wait() != 0:
            sys.exit("clang failed on the public headers")
    finally:
        os.unlink(tu_name)

    exported = set()
    nm = subprocess.run([args.nm, "-D", "--defined-only", args.library], check=True, stdout=subprocess.PIPE,
                        universal_newlines=True).stdout
    for line in nm.splitlines():
        fields = line.split()
        if len(fields) >= 3:
            exported.add(fields[2].split("@")[0])

    missing = sorted((where, mangled) for mangled, where in walker.declared.items()
                     if mangled not in walker.defined and not any(m in exported for m in alternatives(mangled)))
    checked = len(walker.declared)
    if checked < 100:
        sys.exit("only %d declarations found: the header walk is broken" % checked)
    for where, mangled in missing:
        print("not exported: %s (%s)" % (where, mangled))
    print("%d declared functions, %d not exported" % (checked, len(missing)))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
