#!/usr/bin/env python3
"""Writes the pages whose encoding is declared twice (tests/fixtures/pages/charset-*).

Live, the HTTP charset beats what a document or stylesheet says of itself;
an opened archive reads its page by the page's own bytes instead (its BOM,
else its first <meta> or <?xml?> declaration, else a guess), and frames and
stylesheets by their part's charset. Each page here declares one encoding in
its Content-Type and another (or none) in its bytes, and shows text whose
bytes read differently in the two, so a copy read the wrong way is seen.
The bytes are not UTF-8, so they are generated here and the output is
committed; rerun this after changing a page below.

    python3 tests/browser/make-charset-fixtures.py
"""
import json
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, '..', 'fixtures', 'pages')

STYLE = ('body { margin: 20px; background: #fffff0; font: 24px serif; color: #301000; }\n'
         'iframe { width: 560px; height: 70px; border: 2px solid #333; display: block; margin: 6px 0; }\n')
LATIN = 'Crème brûlée – “déjà vu” à 5 €'


def png(w, h, a, b):
    """A PNG whose top and bottom halves have two colours."""
    rows = b''.join(b'\x00' + (bytes.fromhex(a) if y < h / 2 else bytes.fromhex(b)) * w for y in range(h))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def html(head, body):
    return f'<!DOCTYPE html>\n<html>\n<head>\n{head}<title>t</title>\n<style>\n{STYLE}</style>\n</head>\n<body>\n{body}</body>\n</html>\n'


def html_type(charset=None):
    return {'Content-Type': 'text/html' + (f'; charset={charset}' if charset else '')}


def css_type(charset=None):
    return {'Content-Type': 'text/css' + (f'; charset={charset}' if charset else '')}


# name -> {path: (bytes, headers or None)}, and the manifest's other keys.
def pages():
    out = {}

    # The page served as UTF-8 whose <meta> says gb2312: live the header
    # wins. Its image's query is written in the page's encoding, so a copy
    # read as GBK would also ask for another address.
    text = LATIN + ' 中文'
    out['charset-http-over-meta'] = ({
        'index.html': (html('<meta charset="gb2312">\n',
                            f'<h1>{text}</h1>\n<p>Ä Ö Ü ä ö ü ñ ç ø å © ® ± ° µ</p>\n'
                            '<img src="img/mark.png?q=é" width="40" height="40" alt="">\n').encode('utf-8'),
                       html_type('utf-8')),
        'img/mark.png': (png(40, 40, '2060c0', 'e0a020'), None),
    }, {'resources': ['img/mark.png?q=%C3%A9']})

    # Served as windows-1252 without a <meta>, holding UTF-8 bytes (text
    # encoded twice, as on many real pages): a guess would read them as UTF-8.
    out['charset-http-without-meta'] = ({
        'index.html': (html('', f'<h1>{LATIN}</h1>\n<p>naïve façade, Ærø, ¿Qué?</p>\n').encode('utf-8'),
                       html_type('windows-1252')),
    }, {'resources': []})

    # XHTML served as windows-1252 whose <?xml?> says utf-8: read as UTF-8,
    # its bytes are not even well-formed.
    xhtml = ('<?xml version="1.0" encoding="utf-8"?>\n'
             '<html xmlns="http://www.w3.org/1999/xhtml">\n<head><title>t</title>\n'
             f'<style>\n{STYLE}</style>\n</head>\n<body>\n<h1>{LATIN}</h1>\n<p>naïve façade</p>\n</body>\n</html>\n')
    out['charset-xhtml'] = ({
        'index.html': (xhtml.encode('cp1252'), {'Content-Type': 'application/xhtml+xml; charset=windows-1252'}),
    }, {'resources': []})

    # UTF-16 named by the header alone, without a byte-order mark.
    out['charset-utf16'] = ({
        'index.html': (html('', f'<h1>{LATIN}</h1>\n<p>Ελληνικά, кириллица</p>\n').encode('utf-16-le'),
                       html_type('utf-16le')),
    }, {'resources': []})

    # Frames read by their part's charset: one whose <meta> the header beats,
    # one that declares nothing and takes its parent's encoding, and one
    # whose header beats a <meta> saying utf-8.
    frame = lambda head, what: html(head, f'<p>{what}: {LATIN}</p>\n')
    out['charset-frames'] = ({
        'index.html': (html('', f'<h1>{LATIN}</h1>\n'
                                '<iframe src="frame/served-utf8.html"></iframe>\n'
                                '<iframe src="frame/inherits.html"></iframe>\n'
                                '<iframe src="frame/served-1252.html"></iframe>\n').encode('cp1252'),
                       html_type('windows-1252')),
        'frame/served-utf8.html': (frame('<meta charset="windows-1252">\n', 'utf-8').encode('utf-8'), html_type('utf-8')),
        'frame/inherits.html': (frame('', 'parent').encode('cp1252'), html_type()),
        'frame/served-1252.html': (frame('<meta charset="utf-8">\n', '1252').encode('cp1252'), html_type('windows-1252')),
    }, {'resources': ['frame/served-utf8.html', 'frame/inherits.html', 'frame/served-1252.html']})

    # Stylesheets whose @charset the header beats, one with no header and an
    # @charset, one that takes the encoding of the sheet importing it, and
    # one whose byte-order mark beats the header.
    rule = lambda cls, what: f'.{cls}::before {{ content: "{what}: {LATIN}"; }}\n'
    out['charset-stylesheets'] = ({
        'index.html': (html('<meta charset="utf-8">\n'
                            '<link rel="stylesheet" href="css/served-utf8.css">\n'
                            '<link rel="stylesheet" href="css/served-1252.css">\n'
                            '<link rel="stylesheet" href="css/own.css">\n'
                            '<link rel="stylesheet" href="css/bom.css">\n',
                            ''.join(f'<p class="{c}"></p>\n' for c in ('a', 'b', 'c', 'd', 'e'))).encode('utf-8'),
                       html_type('utf-8')),
        'css/served-utf8.css': (('@charset "windows-1252";\n' + rule('a', 'utf-8')).encode('utf-8'), css_type('utf-8')),
        'css/served-1252.css': (('@charset "utf-8";\n' + rule('b', '1252')).encode('cp1252'), css_type('windows-1252')),
        'css/own.css': (('@charset "windows-1252";\n@import "imported.css";\n' + rule('c', 'own')).encode('cp1252'),
                        css_type()),
        'css/imported.css': (rule('d', 'importer').encode('cp1252'), css_type()),
        'css/bom.css': (b'\xef\xbb\xbf' + rule('e', 'bom').encode('utf-8'), css_type('windows-1252')),
    }, {'resources': ['css/served-utf8.css', 'css/served-1252.css', 'css/own.css', 'css/imported.css', 'css/bom.css']})

    # ISO-2022-JP named by the header alone: the <meta> goes where the
    # document is still reading ASCII.
    out['charset-iso-2022-jp'] = ({
        'index.html': (html('', '<h1>ISO-2022-JP: こんにちは、世界</h1>\n<p>日本語のページ</p>\n').encode('iso2022_jp'),
                       html_type('iso-2022-jp')),
    }, {'resources': []})
    return out


def main():
    written = pages()
    for name, (files, manifest) in written.items():
        headers = {}
        for rel, (data, h) in files.items():
            file = os.path.join(PAGES, name, rel)
            os.makedirs(os.path.dirname(file), exist_ok=True)
            with open(file, 'wb') as f:
                f.write(data)
            if h:
                headers[rel] = h
        full = {'title': name, 'headers': headers, **manifest}
        with open(os.path.join(PAGES, name, 'manifest.json'), 'w', encoding='utf-8') as f:
            f.write(json.dumps(full, ensure_ascii=False, indent=2) + '\n')
    print(f'wrote {len(written)} charset pages under {os.path.normpath(PAGES)}')


if __name__ == '__main__':
    main()
