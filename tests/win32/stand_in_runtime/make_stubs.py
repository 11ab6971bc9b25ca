#!/usr/bin/env python3
"""Writes, from the SDK's WebView2.h, a base class per named interface whose every method
(its own and its bases', IUnknown's aside) answers E_NOTIMPL; the stand-in runtime overrides
the methods it implements. usage: make_stubs.py WebView2.h OUT.h INTERFACE..."""
import re
import sys

header, out, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
text = open(header, encoding="utf-8", errors="replace").read()
text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)

interfaces = {}
for match in re.finditer(r"MIDL_INTERFACE\(\"[0-9a-fA-F-]+\"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:(.*?)\n\s*\};",
                         text, flags=re.S):
    name, base, body = match.groups()
    methods = []
    for method in re.finditer(r"virtual\s+(\w+)\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0\s*;", body, flags=re.S):
        result, method_name, params = method.groups()
        if result != "HRESULT":
            sys.exit(f"{name}::{method_name} returns {result}, not HRESULT")
        methods.append((method_name, " ".join(params.split())))
    interfaces[name] = (base, methods)


def chain(name):
    found = []
    while name != "IUnknown":
        if name not in interfaces:
            sys.exit(f"{name} is not in {header}")
        base, methods = interfaces[name]
        found = methods + found
        name = base
    return found


lines = ["// Made by make_stubs.py from the SDK's WebView2.h: do not edit.", "#pragma once", "",
         "#include <WebView2.h>", "", "namespace zelk::stand_in {", "",
         "#pragma GCC diagnostic push", "#pragma GCC diagnostic ignored \"-Wunused-parameter\"", ""]
for name in wanted:
    lines.append(f"class NotImplemented_{name} : public {name} {{")
    lines.append(" public:")
    for method_name, params in chain(name):
        lines.append(f"  HRESULT STDMETHODCALLTYPE {method_name}({params}) override {{ return E_NOTIMPL; }}")
    lines.append("};")
    lines.append("")
lines += ["#pragma GCC diagnostic pop", "", "}  // namespace zelk::stand_in", ""]
open(out, "w", encoding="utf-8").write("\n".join(lines))
