#!/usr/bin/env python3
"""Writes the legacy-encoded fidelity pages (tests/fixtures/pages/encoding-*).

Each page, its stylesheets and its frame are written byte for byte in their
encodings, which a UTF-8 editor would destroy, so they are generated here and
the output is committed; rerun this after changing the table below.

    python3 tests/browser/make-encoding-fixtures.py

Every reference carries non-ASCII characters in its path and in its query.
The manifest lists each resource the way chromium 156 asks for it:

- the path is always UTF-8, percent-encoded;
- the query is percent-encoded in the referrer's encoding for element
  attributes, <style> url(), and url() in a linked stylesheet (whose encoding
  is its HTTP charset, else its @charset, else the page's); bytes below 0x80,
  the 0x5C trail byte of Shift_JIS included, stay as they are, and a
  character the encoding lacks becomes %26%23N%3B (&#N;);
- the query of @import (anywhere) and of url() in a style attribute is
  UTF-8, whatever the encoding. The preload scanner also asks for an
  @import in <style> (one without escapes) with its query in the page's
  encoding; nothing uses that response, so it is listed as live_only.

The runner checks these against what the live page requests.
"""
import json
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, '..', 'fixtures', 'pages')


def png(w, h, a, b, pattern='halves', cell=4):
    """A two-colour PNG laid out so that a wrong or scaled image shows."""
    ca, cb = bytes.fromhex(a[1:]), bytes.fromhex(b[1:])
    rows = []
    for y in range(h):
        row = bytearray(b'\x00')
        for x in range(w):
            if pattern == 'halves':
                first = y < h / 2
            elif pattern == 'checker':
                first = (x // cell + y // cell) % 2 == 0
            else:
                first = (x // cell) % 2 == 0
            row += ca if first else cb
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b''))


def query(text, codec):
    """`text` as chromium puts it in a query encoded with `codec`."""
    out = []
    for ch in text:
        try:
            data = ch.encode(codec)
        except UnicodeEncodeError:
            out.append('%26%23' + str(ord(ch)) + '%3B')
            continue
        out.append(''.join(chr(x) if x < 0x80 else '%%%02X' % x for x in data))
    return ''.join(out)


def html_ref(ch):
    return '&#%d;' % ord(ch)


def css_ref(ch):
    return '\\%X ' % ord(ch)


# One page per encoding. `decl` is how the page declares it: "meta" (<meta
# charset>), "equiv" (<meta http-equiv>) or "http" (the Content-Type header),
# with `label` as written there. `text` is the page's characters, `missing` one
# its encoding cannot write (None: it writes them all), given as a character
# reference. `own` is a stylesheet declaring another encoding by @charset;
# `served` one whose Content-Type charset names another encoding (and, where
# `served_claims` is set, whose @charset names a third, which the header beats).
TABLE = [
    dict(name='encoding-windows-1252', codec='cp1252', decl='equiv', label='windows-1252',
         text='café€', missing='表', heading='Crème brûlée – “déjà vu” à 5 €',
         own=('iso8859_2', 'ISO-8859-2', 'čřž'), served=('utf-8', 'utf-8', 'ñandú'), served_claims=None),
    dict(name='encoding-shift-jis', codec='shift_jis', decl='meta', label='Shift_JIS',
         text='表ソ能', missing='😀', heading='日本語の表示能力 ソフト',
         own=('euc_jp', 'EUC-JP', '表ソ能'), served=('cp1252', 'windows-1252', 'déjà'), served_claims=None),
    dict(name='encoding-euc-jp', codec='euc_jp', decl='http', label='EUC-JP',
         text='日本語表', missing='😀', heading='日本語のページ 表示 ソ',
         own=('shift_jis', 'shift_jis', '表ソ能'), served=('utf-8', 'UTF-8', '表ソ能'), served_claims='EUC-JP'),
    dict(name='encoding-gbk', codec='gbk', decl='meta', label='gb2312',
         text='中文表', missing='😀', heading='简体中文页面 表格',
         own=('gb18030', 'GB18030', '中€'), served=('euc_kr', 'EUC-KR', '한글'), served_claims=None),
    dict(name='encoding-gb18030', codec='gb18030', decl='http', label='GB18030',
         text='中文€', missing=None, heading='中文页面 € 😀',
         own=('utf-8', 'UTF-8', '中文'), served=('gbk', 'GBK', '表格'), served_claims=None),
    dict(name='encoding-euc-kr', codec='euc_kr', decl='equiv', label='ks_c_5601-1987',
         text='한글', missing='😀', heading='한국어 페이지 한글',
         own=('cp1252', 'windows-1252', 'ü€'), served=('shift_jis', 'Shift_JIS', '表ソ能'), served_claims=None),
]

# The UTF-8 queries, in a Shift_JIS page with a frame that declares EUC-KR.
UTF8_TABLE = [
    dict(name='encoding-utf8-queries', codec='shift_jis', decl='meta', label='Shift_JIS',
         text='表ソ能', heading='UTF-8 の問い合わせ 表ソ能', frame=('euc_kr', 'EUC-KR', '한글')),
]

# Image kinds in page order: (suffix, width, height, colour a, colour b, pattern).
IMAGES = [
    ('img', 60, 40, '#1e64c8', '#f0a000', 'halves'),
    ('1x', 60, 40, '#c02040', '#40c020', 'halves'),
    ('2x', 120, 80, '#2040c0', '#c0c040', 'halves'),
    ('input', 60, 40, '#803000', '#ffd0a0', 'halves'),
    ('object', 60, 40, '#006060', '#c0ffff', 'checker'),
    ('style', 20, 20, '#e06000', '#ffd0a0', 'checker'),
    ('attr', 20, 20, '#20a040', '#c0f0c0', 'stripes'),
    ('sheet', 20, 20, '#4060e0', '#c0d0ff', 'checker'),
    ('import', 20, 20, '#a05000', '#ffe080', 'stripes'),
    ('own', 20, 20, '#606000', '#e0e080', 'checker'),
    ('served', 20, 20, '#800040', '#ffa0d0', 'stripes'),
    ('nested', 20, 20, '#3070b0', '#b0d0f0', 'checker'),
    ('frameimport', 20, 20, '#c04000', '#ffe0c0', 'checker'),
    ('frameattr', 20, 20, '#204020', '#80c080', 'stripes'),
    ('frame', 60, 40, '#402080', '#c0a0ff', 'halves'),
    ('framestyle', 20, 20, '#008080', '#a0ffff', 'checker'),
]

BOX_CSS = """body { margin: 16px; background: #fffff0; font: 16px sans-serif; color: #301000; }
.box { display: inline-block; width: 60px; height: 40px; margin: 4px; border: 2px solid #333; }
"""


class Page:
    """The files, listed resources and headers of one page as they are built."""

    def __init__(self):
        self.files, self.resources, self.headers, self.live_only = {}, [], {}, []

    def img(self, kind, chars):
        self.files[f'img/{chars}-{kind}.png'] = ('png', kind)
        return f'{chars}-{kind}.png'

    def listed(self, rel, q, codec_of_query, where=None):
        name, value = q.split('=', 1)
        (self.resources if where is None else where).append(f'{rel}?{name}={query(value, codec_of_query)}')


def declaration(how, label):
    if how == 'meta':
        return f'<meta charset="{label}">\n'
    if how == 'equiv':
        return f'<meta http-equiv="Content-Type" content="text/html; charset={label}">\n'
    return ''


def page(p):
    """Every reference whose query chromium writes in the referrer's encoding."""
    codec, t = p['codec'], p['text']
    own_codec, own_label, own_text = p['own']
    served_codec, served_label, served_text = p['served']
    # GB18030 writes every character, so there the emoji is written as bytes in the query.
    page_miss = p['missing'] or '😀'
    miss_html, miss_css = html_ref(page_miss), css_ref(page_miss)
    out = Page()
    files, headers, img, listed = out.files, out.headers, out.img, out.listed

    decl = declaration(p['decl'], p['label'])
    headers['index.html'] = {'Content-Type': f'text/html; charset={p["label"]}' if p['decl'] == 'http' else 'text/html'}

    # The stylesheet that inherits the page's encoding, with a character it cannot write.
    sheet = f'css/{t}.css'
    files[sheet] = ('text', codec,
                    f'.sheet {{ background: url("../img/{img("sheet", t)}?s={t}{miss_css}") 0 0 / 20px 20px; }}\n')
    listed(f'img/{t}-sheet.png', f's={t}{page_miss}', codec)
    listed(sheet, f'v={t}', codec)

    own = f'css/{t}-own.css'
    files[own] = ('text', own_codec,
                  f'@charset "{own_label}";\n.own {{ background: url("../img/{img("own", own_text)}?s={own_text}") 0 0 / 20px 20px; }}\n')
    listed(f'img/{own_text}-own.png', f's={own_text}', own_codec)
    listed(own, f'v={t}', codec)

    served = f'css/{t}-served.css'
    claim = f'@charset "{p["served_claims"]}";\n' if p['served_claims'] else ''
    files[served] = ('text', served_codec,
                     claim + f'.served {{ background: url("../img/{img("served", served_text)}?s={served_text}") 0 0 / 20px 20px; }}\n')
    headers[served] = {'Content-Type': f'text/css; charset={served_label}'}
    listed(f'img/{served_text}-served.png', f's={served_text}', served_codec)
    listed(served, f'v={t}', codec)

    frame = f'frame/{t}.html'
    files[frame] = ('text', codec, f"""<!DOCTYPE html>
<html><head><title>{t}</title>
<style>
body {{ margin: 4px; background: #f0f8ff; font: 14px sans-serif; }}
.framestyle {{ display: inline-block; width: 60px; height: 40px; background: url("../img/{img("framestyle", t)}?s={t}") 0 0 / 20px 20px; }}
</style></head>
<body><p>{t}</p><img src="../img/{img("frame", t)}?q={t}{miss_html}" width="60" height="40" alt=""> <span class="framestyle"></span></body></html>
""")
    headers[frame] = {'Content-Type': 'text/html'}
    listed(f'img/{t}-framestyle.png', f's={t}', codec)
    listed(f'img/{t}-frame.png', f'q={t}{page_miss}', codec)
    listed(frame, f'f={t}', codec)

    for name in (sheet, own):
        headers[name] = {'Content-Type': 'text/css'}

    listed(f'img/{t}-img.png', f'q={t}{page_miss}', codec)
    listed(f'img/{t}-1x.png', f'x={t}', codec)
    listed(f'img/{t}-2x.png', f'x={t}', codec)
    listed(f'img/{t}-input.png', f'q={t}', codec)
    listed(f'img/{t}-object.png', f'q={t}', codec)
    listed(f'img/{t}-style.png', f's={t}', codec)

    index = f"""<!DOCTYPE html>
<html>
<head>
{decl}<title>{p['heading']}</title>
<link rel="stylesheet" href="{sheet}?v={t}">
<link rel="stylesheet" href="{own}?v={t}">
<link rel="stylesheet" href="{served}?v={t}">
<style>
{BOX_CSS}.style {{ background: url("img/{img("style", t)}?s={t}") 0 0 / 20px 20px; }}
iframe {{ width: 300px; height: 90px; border: 2px solid #333; }}
</style>
</head>
<body>
<h1>{p['heading']}</h1>
<p>{t}: inherited, @charset {own_label}, served as {served_label}, &lt;style&gt;</p>
<div>
<span class="box sheet"></span><span class="box own"></span><span class="box served"></span>
<span class="box style"></span>
</div>
<p>{t}: img, srcset, input, object</p>
<div>
<img src="img/{img("img", t)}?q={t}{miss_html}" width="60" height="40" alt="">
<img srcset="img/{img("1x", t)}?x={t} 1x, img/{img("2x", t)}?x={t} 2x" width="60" height="40" alt="">
<input type="image" src="img/{img("input", t)}?q={t}" width="60" height="40" alt="">
<object data="img/{img("object", t)}?q={t}" type="image/png" width="60" height="40"></object>
</div>
<iframe src="{frame}?f={t}"></iframe>
</body>
</html>
"""
    files['index.html'] = ('text', codec, index)
    return out


def utf8_page(p):
    """The references whose query chromium writes in UTF-8 whatever the encoding:
    @import in <style> and in a linked sheet, url() in a style attribute; in the
    page and in a frame that declares an encoding of its own."""
    codec, t = p['codec'], p['text']
    frame_codec, frame_label, f = p['frame']
    out = Page()
    files, headers, img, listed = out.files, out.headers, out.img, out.listed
    headers['index.html'] = {'Content-Type': 'text/html'}

    def imported(chars, codec_of_sheet, kind):
        # The imported sheet inherits its importer's encoding.
        rel = f'css/{chars}-{kind}.css'
        files[rel] = ('text', codec_of_sheet,
                      f'.{kind} {{ background: url("../img/{img(kind, chars)}?s={chars}") 0 0 / 20px 20px; }}\n')
        headers[rel] = {'Content-Type': 'text/css'}
        listed(f'img/{chars}-{kind}.png', f's={chars}', codec_of_sheet)
        listed(rel, f'v={chars}', 'utf-8')
        return rel

    sheet = f'css/{t}.css'
    nested = imported(t, codec, 'nested')
    files[sheet] = ('text', codec, f'@import url("../{nested}?v={t}");\n')
    headers[sheet] = {'Content-Type': 'text/css'}
    listed(sheet, f'v={t}', codec)

    page_import = imported(t, codec, 'import')
    out.live_only.append(f'{page_import}?v={query(t, codec)}')
    listed(f'img/{t}-attr.png', f'a={t}😀', 'utf-8')

    frame = f'frame/{t}.html'
    frame_import = imported(f, frame_codec, 'frameimport')
    out.live_only.append(f'{frame_import}?v={query(f, frame_codec)}')
    listed(f'img/{f}-frameattr.png', f'a={f}😀', 'utf-8')
    files[frame] = ('text', frame_codec, f"""<!DOCTYPE html>
<html><head>
{declaration('meta', frame_label)}<title>{f}</title>
<style>
@import url("../{frame_import}?v={f}");
{BOX_CSS}body {{ margin: 4px; background: #f0f8ff; }}
</style></head>
<body><p>{f}</p><span class="box frameimport"></span>
<span class="box" style="background: url('../img/{img("frameattr", f)}?a={f}&#128512;') 0 0 / 20px 20px"></span></body></html>
""")
    headers[frame] = {'Content-Type': 'text/html'}
    listed(frame, f'f={t}', codec)

    files['index.html'] = ('text', codec, f"""<!DOCTYPE html>
<html>
<head>
{declaration(p['decl'], p['label'])}<title>{p['heading']}</title>
<link rel="stylesheet" href="{sheet}?v={t}">
<style>
@import url("{page_import}?v={t}");
{BOX_CSS}iframe {{ width: 300px; height: 90px; border: 2px solid #333; }}
</style>
</head>
<body>
<h1>{p['heading']}</h1>
<p>{t}: @import in a linked sheet, @import in &lt;style&gt;, style=""</p>
<div>
<span class="box nested"></span><span class="box import"></span>
<span class="box" style="background: url('img/{img("attr", t)}?a={t}&#128512;') 0 0 / 20px 20px"></span>
</div>
<iframe src="{frame}?f={t}"></iframe>
</body>
</html>
""")
    return out


def write(rel, data):
    file = os.path.join(PAGES, rel)
    os.makedirs(os.path.dirname(file), exist_ok=True)
    with open(file, 'wb') as f:
        f.write(data)


def main():
    looks = {kind: rest for kind, *rest in IMAGES}
    built = [(p, page(p)) for p in TABLE] + [(p, utf8_page(p)) for p in UTF8_TABLE]
    for p, out in built:
        for rel, spec in out.files.items():
            if spec[0] == 'png':
                w, h, a, b, pattern = looks[spec[1]]
                write(f'{p["name"]}/{rel}', png(w, h, a, b, pattern, 10 if pattern == 'checker' else 5))
            else:
                # strict: a character the encoding lacks is a bug in the table, not a '?'.
                write(f'{p["name"]}/{rel}', spec[2].encode(spec[1]))
        manifest = {'title': p['name'], 'dpr': [1, 2], 'headers': out.headers, 'resources': out.resources}
        if out.live_only:
            manifest['live_only'] = out.live_only
        if 'known_gap' in p:
            manifest['known_gap'] = p['known_gap']
        text = json.dumps(manifest, ensure_ascii=False, indent=2)
        text = text.replace('"dpr": [\n    1,\n    2\n  ]', '"dpr": [1, 2]')
        write(f'{p["name"]}/manifest.json', (text + '\n').encode('utf-8'))
    print(f'wrote {len(built)} encoding pages under {os.path.normpath(PAGES)}')


if __name__ == '__main__':
    main()
