#!/usr/bin/env python3
"""Writes the sites the batch benchmark archives: SITES sites of PAGES pages
each, every page of a site sharing that site's two stylesheets (main.css
@imports theme.css, which brings in a font file and a background image),
two scripts and two woff2 fonts, and showing one to three images of its
own. Sizes are those of ordinary article pages: 20-60 KB of HTML.

Writes OUTDIR/site-NN/... and OUTDIR/list.txt, one "Title<TAB>URL" line per
page, grouped by site as a bookmarks folder is. The URLs name their host as
@SITE-NN@ (e.g. http://@SITE-03@/page-017.html); the benchmark puts in
127.0.0.1:PORT once the site's server listens.

usage: gen_sites.py OUTDIR [--sites 20] [--pages 50] [--seed N]
"""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_site import filler_js as shared_filler_js  # noqa: E402
from gen_site import png as noise_png  # noqa: E402

KB = 1024
WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua enim ad minim veniam quis nostrud "
         "exercitation ullamco laboris nisi aliquip ex ea commodo consequat").split()
TOPICS = ("gardening", "compilers", "sourdough", "tidal power", "chess openings", "bicycles",
          "typography", "beekeeping", "rail timetables", "glaciers", "film cameras", "knots")


def host_of(site):
    """The placeholder the benchmark replaces with the site's address."""
    return f"@SITE-{site:02d}@"


def png(rng, nbytes):
    """A real PNG of noise of about `nbytes`."""
    side = max(4, int((nbytes / 3) ** 0.5))
    return noise_png(side, side, rng)


def filler_css(rng, nbytes, prefix):
    rules, size, i = [], 0, 0
    while size < nbytes:
        r = (f".{prefix}-{i} {{ margin: {i % 17}px {i % 5}px; padding: {i % 11}px; "
             f"color: #{rng.randrange(0xffffff):06x}; line-height: 1.{i % 9}; }}\n")
        rules.append(r)
        size += len(r)
        i += 1
    return "".join(rules)


def filler_js(rng, nbytes, name):
    return shared_filler_js(nbytes, name, rng)


def filler_html(rng, nbytes):
    out, size, i = [], 0, 0
    while size < nbytes:
        p = (f"<section id=\"s{i}\"><h2>Section {i}</h2><p>"
             + " ".join(rng.choices(WORDS, k=80)) + "</p></section>\n")
        out.append(p)
        size += len(p)
        i += 1
    return "".join(out)


def write(path, body):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = body.encode() if isinstance(body, str) else body
    with open(path, "wb") as f:
        f.write(data)
    return len(data)


def shared_files(rng):
    """What every page of one site uses: {path: bytes}."""
    return {
        "css/main.css": ("@import url(theme.css);\n"
                         "@font-face { font-family: Body; src: url(../fonts/body.woff2) format('woff2'); }\n"
                         "body { font-family: Body, sans-serif; }\n"
                         + filler_css(rng, rng.randrange(16, 30) * KB, "m")),
        "css/theme.css": ("@font-face { font-family: Heading; "
                          "src: url(../fonts/heading.woff2) format('woff2'); }\n"
                          "h1, h2 { font-family: Heading, serif; }\n"
                          "body { background: #fafafa url(../img/background.png) repeat-x; }\n"
                          + filler_css(rng, rng.randrange(6, 12) * KB, "t")),
        "js/vendor.js": filler_js(rng, rng.randrange(70, 110) * KB, "vendor"),
        "js/app.js": filler_js(rng, rng.randrange(12, 30) * KB, "app"),
        "fonts/body.woff2": b"wOF2" + rng.randbytes(rng.randrange(30, 60) * KB),
        "fonts/heading.woff2": b"wOF2" + rng.randbytes(rng.randrange(20, 45) * KB),
        "img/background.png": png(rng, rng.randrange(15, 40) * KB),
    }


def page_html(rng, site, page, pages, title, images):
    nav = " ".join(f"<a href=\"page-{(page + d) % pages:03d}.html\">next {d}</a>" for d in (1, 2, 3))
    imgs = "\n".join(f"<figure><img src=\"{src}\" alt=\"figure {j}\" width=\"480\"></figure>"
                     for j, src in enumerate(images))
    head = ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
            f"<title>{title}</title>\n"
            "<link rel=\"stylesheet\" href=\"css/main.css\">\n"
            "<script src=\"js/vendor.js\"></script>\n"
            "<script src=\"js/app.js\" defer></script>\n"
            f"</head><body>\n<header><h1>{title}</h1><nav>{nav}</nav></header>\n<main>\n{imgs}\n")
    tail = f"</main><footer>site {site}, page {page}</footer></body></html>\n"
    body = filler_html(rng, rng.randrange(20, 60) * KB - len(head) - len(tail))
    return head + body + tail


def build_site(root, site, pages, rng):
    """Writes one site; returns its list lines and its total bytes."""
    total = sum(write(os.path.join(root, p), b) for p, b in shared_files(rng).items())
    lines = []
    for page in range(pages):
        title = f"Site {site:02d} - {rng.choice(TOPICS).capitalize()} notes {page:03d}"
        images = []
        for j in range(rng.randrange(1, 4)):
            src = f"img/page-{page:03d}-{j}.png"
            total += write(os.path.join(root, src), png(rng, rng.randrange(8, 70) * KB))
            images.append(src)
        total += write(os.path.join(root, f"page-{page:03d}.html"),
                       page_html(rng, site, page, pages, title, images))
        lines.append(f"{title}\thttp://{host_of(site)}/page-{page:03d}.html\n")
    return lines, total


def build(outdir, sites, pages, seed=20240917):
    """Writes every site and list.txt; returns (list path, total bytes)."""
    # Fixed seed: every run of the benchmark serves the same bytes.
    rng = random.Random(seed)
    lines, total = [], 0
    for site in range(sites):
        site_lines, site_bytes = build_site(os.path.join(outdir, f"site-{site:02d}"), site, pages, rng)
        lines += site_lines
        total += site_bytes
    listing = os.path.join(outdir, "list.txt")
    with open(listing, "w") as f:
        f.writelines(lines)
    return listing, total


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("outdir")
    ap.add_argument("--sites", type=int, default=20)
    ap.add_argument("--pages", type=int, default=50, help="pages per site")
    ap.add_argument("--seed", type=int, default=20240917)
    a = ap.parse_args()
    if a.sites < 1 or a.pages < 1 or a.sites > 100:
        ap.error("--sites must be 1-100 and --pages at least 1")
    listing, total = build(a.outdir, a.sites, a.pages, a.seed)
    print(f"{a.sites} sites x {a.pages} pages, {total / (1 << 20):.1f} MiB, list: {listing}")


if __name__ == "__main__":
    main()
