#!/usr/bin/env python3
"""Writes the benchmark site: one page whose references form a graph four
requests deep (page -> stylesheet -> @import -> image), with bodies of
realistic sizes, plus manifest.json naming every resource and its depth.

Depth counts requests on the chain from the root page, the page itself
being 1, so the deepest resource is the number of sequential round trips a
capture cannot avoid.

usage: gen_site.py OUTDIR
"""
import json
import os
import random
import struct
import sys
import zlib

# Fixed so every run of the benchmark fetches the same bytes.
RNG = random.Random(20240601)


def png(width, height, rng=RNG):
    """A real PNG of noise: noise does not compress, so the size follows
    from the dimensions."""
    raw = b"".join(b"\x00" + rng.randbytes(width * 3) for _ in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 1))
            + chunk(b"IEND", b""))


def png_of_size(nbytes):
    side = max(4, int((nbytes / 3) ** 0.5))
    return png(side, side)


def filler_css(nbytes, prefix):
    rules = []
    size = 0
    i = 0
    while size < nbytes:
        r = (f".{prefix}-{i} {{ margin: {i % 17}px {i % 5}px; padding: {i % 11}px; "
             f"color: #{RNG.randrange(0xffffff):06x}; border: 1px solid #{RNG.randrange(0xffffff):06x}; "
             f"line-height: 1.{i % 9}; }}\n")
        rules.append(r)
        size += len(r)
        i += 1
    return "".join(rules)


def filler_js(nbytes, name, rng=RNG):
    parts = [f"/* {name} */\n(function () {{\n  'use strict';\n"]
    size = len(parts[0])
    i = 0
    while size < nbytes:
        s = (f"  function f{i}(a, b) {{ var x = a * {i} + b; if (x > {rng.randrange(1000)}) "
             f"{{ return 'v{i}:' + x.toString(16); }} return x; }}\n")
        parts.append(s)
        size += len(s)
        i += 1
    parts.append("})();\n")
    return "".join(parts)


def filler_html(nbytes):
    words = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod "
             "tempor incididunt ut labore et dolore magna aliqua").split()
    out = []
    size = 0
    i = 0
    while size < nbytes:
        p = (f"<section id=\"s{i}\"><h2>Section {i}</h2><p>"
             + " ".join(RNG.choice(words) for _ in range(60)) + "</p></section>\n")
        out.append(p)
        size += len(p)
        i += 1
    return "".join(out)


class Site:
    def __init__(self, root):
        self.root = root
        self.depth = {}
        self.size = {}

    def add(self, path, body, depth):
        data = body.encode() if isinstance(body, str) else body
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        # A resource reached by two paths is fetched as soon as the shorter
        # one finds it.
        self.depth[path] = min(depth, self.depth.get(path, depth))
        self.size[path] = len(data)


def build(root):
    s = Site(root)
    kb = 1024

    # Depth 4: what @imported stylesheets and the frame's stylesheet use.
    deep_imgs = {
        "img/reset-bg.png": 24 * kb, "img/heading-bg.png": 40 * kb,
        "img/card-bg1.png": 12 * kb, "img/card-bg2.png": 18 * kb,
        "img/grid-bg.png": 30 * kb, "img/col-shadow.png": 4 * kb,
        "img/frame-bg.png": 60 * kb, "img/quote-bg.png": 8 * kb,
    }
    for p, n in deep_imgs.items():
        s.add(p, png_of_size(n), 4)
    for p, n in {"fonts/mono.woff2": 38 * kb, "fonts/display.woff2": 52 * kb,
                 "fonts/frame-font.woff2": 30 * kb}.items():
        s.add(p, RNG.randbytes(n), 4)

    # Depth 3: @imports, fonts and backgrounds of the page's stylesheets,
    # and everything the frame document uses.
    s.add("css/base.css",
          "body { background: url(../img/reset-bg.png) repeat-x; }\n"
          "@font-face { font-family: Mono; src: url(\"../fonts/mono.woff2\") format(\"woff2\"); }\n"
          ".card { background-image: url('../img/card-bg1.png'); }\n"
          + filler_css(14 * kb, "base"), 3)
    s.add("css/typography.css",
          "h1, h2 { background: url(../img/heading-bg.png) no-repeat; font-family: Display; }\n"
          "@font-face { font-family: Display; src: url(../fonts/display.woff2) format('woff2'); }\n"
          ".card:hover { background-image: url(../img/card-bg2.png); }\n"
          "blockquote { background: url(/img/quote-bg.png); }\n"
          + filler_css(9 * kb, "type"), 3)
    s.add("css/grid.css",
          ".grid { background: url(../img/grid-bg.png); }\n"
          ".col { box-shadow: none; background: url(\"../img/col-shadow.png\") right repeat-y; }\n"
          + filler_css(6 * kb, "grid"), 3)
    s.add("frame/frame.css",
          "body { background: #fff url(../img/frame-bg.png); font-family: FrameFont; }\n"
          "@font-face { font-family: FrameFont; src: url(../fonts/frame-font.woff2); }\n"
          + filler_css(5 * kb, "fr"), 3)
    s.add("frame/frame.js", filler_js(7 * kb, "frame"), 3)
    for p, n in {"img/bg-header.png": 70 * kb, "img/bg-pattern.png": 6 * kb,
                 "img/sprite.png": 28 * kb, "img/divider.png": 3 * kb,
                 "img/texture.png": 45 * kb, "frame/frame-img1.png": 20 * kb,
                 "frame/frame-img2.png": 35 * kb, "frame/thumb-1x.png": 9 * kb,
                 "frame/thumb-2x.png": 33 * kb}.items():
        s.add(p, png_of_size(n), 3)
    for p, n in {"fonts/sans-regular.woff2": 64 * kb, "fonts/sans-bold.woff2": 66 * kb,
                 "fonts/icons.woff2": 22 * kb, "fonts/serif.woff2": 48 * kb}.items():
        s.add(p, RNG.randbytes(n), 3)
    frame_html = (
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Frame</title>\n"
        "<link rel=\"stylesheet\" href=\"frame.css\">\n"
        "<script src=\"frame.js\"></script></head><body>\n"
        "<img src=\"frame-img1.png\" alt=\"\">\n"
        "<img src=\"frame-img2.png\" alt=\"\">\n"
        "<img src=\"thumb-1x.png\" srcset=\"thumb-1x.png 1x, thumb-2x.png 2x\" alt=\"\">\n"
        # Also on the page: must be fetched and stored once.
        "<img src=\"../img/logo.png\" alt=\"\">\n"
        + filler_html(6 * kb) + "</body></html>\n")

    # Depth 2: what the page references directly.
    s.add("frame/frame.html", frame_html, 2)
    s.add("css/main.css",
          "@import url(\"base.css\");\n@import 'typography.css';\n"
          "@font-face { font-family: Sans; font-weight: 400; src: url(../fonts/sans-regular.woff2) format('woff2'); }\n"
          "@font-face { font-family: Sans; font-weight: 700; src: url(../fonts/sans-bold.woff2) format('woff2'); }\n"
          "header { background: url(../img/bg-header.png) center / cover; }\n"
          "main { background: url(../img/bg-pattern.png); font-family: Sans, sans-serif; }\n"
          + filler_css(22 * kb, "main"), 2)
    s.add("css/layout.css",
          "@import url(grid.css) screen;\n"
          ".icon { background: url(../img/sprite.png) 0 0 no-repeat; }\n"
          "hr { background: url(../img/divider.png); }\n"
          + filler_css(12 * kb, "lay"), 2)
    s.add("css/theme.css",
          "@font-face { font-family: Icons; src: url(../fonts/icons.woff2) format('woff2'); }\n"
          "@font-face { font-family: Serif; src: url(../fonts/serif.woff2) format('woff2'); }\n"
          "article { background: url(../img/texture.png); font-family: Serif; }\n"
          + filler_css(8 * kb, "thm"), 2)
    for p, n in {"js/vendor.js": 96 * kb, "js/app.js": 38 * kb,
                 "js/analytics.js": 11 * kb, "js/widgets.js": 24 * kb}.items():
        s.add(p, filler_js(n, p), 2)
    direct_imgs = {
        "img/hero.png": 98 * kb, "img/logo.png": 5 * kb, "img/favicon.png": 2 * kb,
        "img/photo1.png": 42 * kb, "img/photo2.png": 55 * kb, "img/photo3.png": 31 * kb,
        "img/photo4.png": 64 * kb, "img/photo5.png": 27 * kb, "img/photo6.png": 80 * kb,
        "img/thumb1.png": 6 * kb, "img/thumb2.png": 7 * kb, "img/thumb3.png": 5 * kb,
        "img/thumb4.png": 8 * kb, "img/avatar.png": 3 * kb,
        "img/pic-a-480w.png": 20 * kb, "img/pic-a-800w.png": 48 * kb,
        "img/pic-a-1200w.png": 92 * kb, "img/pic-b-1x.png": 15 * kb,
        "img/pic-b-2x.png": 52 * kb, "img/art-small.png": 16 * kb, "img/art-large.png": 70 * kb,
    }
    for p, n in direct_imgs.items():
        s.add(p, png_of_size(n), 2)

    # Depth 1: the page.
    imgs = "\n".join(f"<img src=\"img/{n}.png\" alt=\"{n}\" width=\"200\">"
                     for n in ("photo1", "photo2", "photo3", "photo4", "photo5", "photo6",
                               "thumb1", "thumb2", "thumb3", "thumb4"))
    index = (
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<title>Bench page</title>\n"
        "<link rel=\"icon\" href=\"img/favicon.png\">\n"
        "<link rel=\"stylesheet\" href=\"css/main.css\">\n"
        "<link rel=\"stylesheet\" href=\"/css/layout.css\">\n"
        "<link rel=\"stylesheet\" href=\"css/theme.css\" media=\"screen\">\n"
        "<script src=\"js/vendor.js\"></script>\n"
        "<script src=\"js/app.js\" defer></script>\n"
        "</head><body>\n"
        "<header><img src=\"img/logo.png\" alt=\"logo\"><img src=\"img/hero.png\" alt=\"hero\"></header>\n"
        "<main>\n"
        "<img src=\"img/pic-a-480w.png\" srcset=\"img/pic-a-480w.png 480w, img/pic-a-800w.png 800w,\n"
        "     img/pic-a-1200w.png 1200w\" sizes=\"(max-width: 600px) 480px, 800px\" alt=\"a\">\n"
        "<img src=\"img/pic-b-1x.png\" srcset=\"img/pic-b-2x.png 2x\" alt=\"b\">\n"
        "<picture><source srcset=\"img/art-large.png\" media=\"(min-width: 900px)\">"
        "<img src=\"img/art-small.png\" alt=\"art\"></picture>\n"
        "<div style=\"background-image: url('img/avatar.png')\"></div>\n"
        + imgs + "\n"
        "<iframe src=\"frame/frame.html\" width=\"400\" height=\"300\"></iframe>\n"
        + filler_html(30 * kb) +
        "</main>\n"
        "<script src=\"js/analytics.js\" async></script>\n"
        "<script src=\"js/widgets.js\"></script>\n"
        "</body></html>\n")
    s.add("index.html", index, 1)

    resources = [{"path": p, "depth": s.depth[p], "bytes": s.size[p]}
                 for p in sorted(s.depth, key=lambda p: (s.depth[p], p))]
    manifest = {"root": "index.html",
                "max_depth": max(s.depth.values()),
                "total_bytes": sum(s.size.values()),
                "resources": resources}
    with open(os.path.join(root, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)
    return manifest


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: gen_site.py OUTDIR")
    m = build(sys.argv[1])
    print(f"{len(m['resources'])} resources, {m['total_bytes'] // 1024} KiB, depth {m['max_depth']}")
