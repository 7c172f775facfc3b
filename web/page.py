# SPDX-License-Identifier: MIT
"""Writes the web page, one file that a single request brings whole.

    page.py TEMPLATE STYLESHEET SCRIPT ICON_SVG ICON_PNG32 ICON_PNG16 OUTPUT

The template's @NAME@ markers are filled in: the stylesheet and the script
inline, the icons as data: URLs, and the Content-Security-Policy that the
page declares. The policy lets run nothing but this stylesheet and this
script, named by their SHA-256 hashes, and WebAssembly made from the script;
it allows no other source, no eval, and no inline code of any other kind.
"""
import base64
import hashlib
import re
import sys


def digest(text):
    """The policy's name for an inline element whose content is `text`."""
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def read(path):
    with open(path, encoding="utf-8") as source:
        return source.read()


def data(path):
    with open(path, "rb") as source:
        return base64.b64encode(source.read()).decode()


def main(template, stylesheet, script, svg, png32, png16, output):
    # The stylesheet's comments stay in its source; the page has its licence.
    style = re.sub(r"/\*.*?\*/\n?", "", read(stylesheet), flags=re.DOTALL)
    code = read(script)
    # Inline, a script or style ends at the first "</" of its closing tag,
    # and "<!--" in a script changes how the parser reads on.
    for name, text, closing in ((script, code, "</script"), (stylesheet, style, "</style")):
        if closing in text.lower() or "<!--" in text:
            sys.exit(f"{name} cannot be inlined: it holds {closing!r} or '<!--'")
    policy = ("default-src 'none'; "
              f"script-src {digest(code)} 'wasm-unsafe-eval'; "
              f"style-src {digest(style)}; "
              "img-src data:; base-uri 'none'; form-action 'none'")
    page = read(template)
    for marker, value in (("POLICY", policy), ("ICON_SVG", data(svg)),
                          ("ICON_PNG32", data(png32)), ("ICON_PNG16", data(png16)),
                          # Last, so that nothing in them is taken for a marker.
                          ("STYLE", style), ("SCRIPT", code)):
        if f"@{marker}@" not in page:
            sys.exit(f"{template} has no @{marker}@")
        page = page.replace(f"@{marker}@", value)
    with open(output, "w", encoding="utf-8", newline="\n") as out:
        out.write(page)


if __name__ == "__main__":
    if len(sys.argv) != 8:
        sys.exit(__doc__)
    main(*sys.argv[1:])
