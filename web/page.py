# SPDX-License-Identifier: MIT
"""Writes the web page, one file that a single request brings whole.

    page.py script MODULE WINDOW_JS PAGE_JS OUTPUT
    page.py page TEMPLATE STYLESHEET SCRIPT ICON_SVG ICON_PNG32 ICON_PNG16 OUTPUT

The first makes the page's script: the program's WebAssembly module as
MODULE, in base64, and the two scripts after it, in one function of their
own in strict mode. The second makes the page: the template's @NAME@ markers
are filled in: the stylesheet and the script inline (the script with V8's
hint to compile it whole), the icons as data: URLs, and the
Content-Security-Policy that the page declares. The policy lets run nothing
but this stylesheet and this script, named by their SHA-256 hashes, and
WebAssembly made from the script; it allows no other source, no eval,
and no inline code of any other kind.
"""
import base64
import hashlib
import re
import sys
import urllib.parse


def digest(text):
    """The policy's name for an inline element whose content is `text`."""
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def read(path):
    with open(path, encoding="utf-8") as source:
        return source.read()


def data(path):
    with open(path, "rb") as source:
        return base64.b64encode(source.read()).decode()


def svg_text(path):
    """The SVG file as the text of a data: URL in a double-quoted attribute:
    without its declaration, its comments and the blanks between its
    elements, its attributes single-quoted, and percent-encoded where such
    a URL needs it ("#" would begin a fragment)."""
    svg = re.sub(r"<\?xml.*?\?>|<!--.*?-->", "", read(path), flags=re.DOTALL)
    svg = re.sub(r">\s+<", "><", svg.strip()).replace('"', "'")
    return urllib.parse.quote(svg, safe=" /=:;,.-'<>")


def make_script(module, window_js, page_js, output):
    with open(output, "w", encoding="utf-8", newline="\n") as out:
        out.write(f"(function () {{\n'use strict';\nvar MODULE = '{data(module)}';\n"
                  f"{read(window_js)}{read(page_js)}}})();\n")


def make_page(template, stylesheet, script, svg, png32, png16, output):
    # The stylesheet's comments stay in its source, the page has its
    # licence; the blanks around its punctuation go too.
    style = re.sub(r"/\*.*?\*/", "", read(stylesheet), flags=re.DOTALL)
    style = re.sub(r"\s*([{}:;,])\s*", r"\1", style).replace(";}", "}").strip()
    # Most of the script's functions run before the first frame, so the
    # script's first line asks V8 to compile them all with the script,
    # rather than skim each and parse it again when it is first called. It
    # is added here, after shrinking, which drops comments; to other
    # browsers it is a comment.
    code = "//# allFunctionsCalledOnLoad\n" + read(script)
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
    for marker, value in (("POLICY", policy), ("ICON_SVG", svg_text(svg)),
                          ("ICON_PNG32", data(png32)), ("ICON_PNG16", data(png16)),
                          # Last, so that nothing in them is taken for a marker.
                          ("STYLE", style), ("SCRIPT", code)):
        if f"@{marker}@" not in page:
            sys.exit(f"{template} has no @{marker}@")
        page = page.replace(f"@{marker}@", value)
    with open(output, "w", encoding="utf-8", newline="\n") as out:
        out.write(page)


if __name__ == "__main__":
    makers = {"script": (make_script, 4), "page": (make_page, 7)}
    if len(sys.argv) < 2 or sys.argv[1] not in makers or len(sys.argv) != makers[sys.argv[1]][1] + 2:
        sys.exit(__doc__)
    maker = makers[sys.argv[1]][0]
    maker(*sys.argv[2:])
