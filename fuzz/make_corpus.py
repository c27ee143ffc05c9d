#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora under fuzz/corpus/, from the cases
of the unit tests and real files: signatures made by minisign with the
development key of tests/fixtures/update-dev-key and zip archives made here.

Usage: fuzz/make_corpus.py [TARGET...]   (run again after changing the cases;
minisign signatures differ on every run, so only rerun it when the seeds must
change, or name the targets whose seeds changed)
"""

import base64
import io
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
DEV_KEY = ROOT / "tests" / "fixtures" / "update-dev-key"


def seeds(target, items):
    folder = CORPUS / target
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for name, data in items:
        if isinstance(data, str):
            data = data.encode("utf-8")
        (folder / name).write_bytes(data)


def b64(data):
    return base64.b64encode(data).decode("ascii")


def base64_seeds():
    texts = ["", "QQ==", "QUI=", "QUJD", "+/+/", "QU*D", "QQ==QUJD", "Q", "QUJDR===", "QR==",
             "QUJ=", "QQ", "QUI==", "=",
             b64((DEV_KEY / "minisign.pub").read_bytes())]
    return [(f"text-{i:02d}", t) for i, t in enumerate(texts)]


def rfc3339_seeds():
    texts = ["2024-05-01T12:30:00Z", "2024-05-01t12:30:00z", "2024-02-29T00:00:00+00:00",
             "2016-12-31T23:59:60Z", "2024-05-01T09:30:00.123456789123-03:00",
             "2024-05-01T09:30:15.25-03:30", "2024-05-01", "2024-05-01 12:30:00Z",
             "2024-05-01T12:30:00", "2024-05-01T12:30:00+0300", "2024-05-01T12:30:00.Z",
             "2023-02-29T00:00:00Z", "2024-05-01T12:00:00+24:00", "2024-05-01T12:00:00Z "]
    return [(f"date-{i:02d}", t) for i, t in enumerate(texts)]


def semver_seeds():
    pairs = [("5.5.4", "v5.5.5"), ("1.2.3-alpha.1+build.007", "1.2.3-alpha.1+build.7"),
             ("1.0.0-0A.is.legal", "1.0.0+-"), ("18446744073709551615.0.0", "0.0.0"),
             ("1.0.0-alpha", "1.0.0-alpha.1"), ("1.0.0-beta.2", "1.0.0-beta.11"),
             ("1.0.0-rc.1", "1.0.0"), ("5.5.4+01", "5.5.4+1"), ("vvv5.6.0-rc.1", "5..4"),
             ("1.2.3-01", "1.2.3+a+b"), ("18446744073709551616.0.0", "1.2.3-a..b")]
    return [(f"pair-{i:02d}", f"{a}\n{b}") for i, (a, b) in enumerate(pairs)]


def manifest_texts():
    return [
        '{"version":"5.5.5","url":"https://updates.test/p.zip","signature":"c2ln"}',
        '{"version":"v5.6.0","notes":"Corre\u00e7\u00f5es","pub_date":"2024-05-01T12:00:00Z",'
        '"url":"https://updates.test/p.zip","signature":"c2ln","extra":[1,2]}',
        '{"version":"5.6.0","url":"https://updates.test/top.zip","signature":"dG9w",'
        '"platforms":{"windows-x86_64":{"url":"https://updates.test/win.zip","signature":"d2lu"},'
        '"linux-x86_64":{"url":"https://updates.test/linux.deb","signature":"bGlu"}}}',
        '{"name":"5.6.0-rc.1+b.7","notes":null,"pub_date":null,"platforms":null,'
        '"url":"https://u.test/l.deb","signature":"bA=="}',
        '{"version":"5.6.0","platforms":{"windows-x86_64-nsis":{"url":"https://u.test/w",'
        '"signature":"dw=="}}}',
        '{"version":"5.6.0","version":"5.7.0","url":"https://u.test/p","signature":"c2ln"}',
        '{"version":"5.6.0","name":"5.7.0","url":"https://u.test/p","signature":"c2ln"}',
        '{"version":"5.6.0","pub_date":"2024-05-01","url":"https://u.test/p","signature":"c2ln"}',
        '{"version":"5.6.0","platforms":{"a":{"url":"notaurl","signature":"x"}}}',
        '{"version":5,"url":"https://u.test/p","signature":"c2ln"}',
        '[1, 2.5e10, -0, true, false, null, "\\u00e9\\ud83d\\ude00"]',
        '{"version":"5.6.0","url":"https://u.test/p"}',
    ]


def minisign(args):
    subprocess.run(["minisign"] + args, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def signed_files(work):
    """(pub file, signature file, data) for real signatures of both kinds."""
    data = b"VELMORA IA 5.5.5 update package\n"
    package = work / "package.bin"
    package.write_bytes(data)
    out = []
    for legacy, comment in ((False, "timestamp:1714564800\tfile:package.bin\tversion:5.5.5"),
                            (True, "timestamp:1714564800\tfile:package.bin")):
        signature = work / ("legacy.minisig" if legacy else "prehashed.minisig")
        args = ["-S", "-s", str(DEV_KEY / "minisign.key"), "-m", str(package), "-x",
                str(signature), "-t", comment]
        if legacy:
            args.insert(1, "-l")
        minisign(args)
        out.append(((DEV_KEY / "minisign.pub").read_bytes(), signature.read_bytes(), data))
    return out


def minisign_seeds(work):
    items = []
    for i, (pub, sig, data) in enumerate(signed_files(work)):
        # Mode 1: the files themselves; mode 0: their base64 texts.
        items.append((f"files-{i}", b"\x01" + pub + b"\0" + sig + b"\0" + data))
        items.append((f"texts-{i}", b"\x00" + b64(pub).encode() + b"\0" + b64(sig).encode() +
                      b"\0" + data))
    items.append(("trusted-only", b"\x01\0untrusted comment: x\nRUQ=\ntrusted comment: \n\0"))
    return items


def window_state_seeds():
    main_file = ('{\n  "main": {\n    "width": 1280,\n    "height": 720,\n    "x": 100,\n'
                 '    "y": -20,\n    "prev_x": 40,\n    "prev_y": 50,\n    "maximized": true,\n'
                 '    "visible": false,\n    "decorated": true,\n    "fullscreen": false\n  }\n}')
    texts = [
        main_file, "{}",
        '{"main":{"fullscreen":false,"decorated":true,"visible":false,"maximized":true,'
        '"prev_y":50,"prev_x":40,"y":-20,"x":100,"height":720,"width":1280}}',
        ' \r\n\t{ "main" :\r\n [ 1280 , 720,100,-20,40,50,true,false,true,false ]\t}\r\n ',
        '{"main":{"width":1280,"height":720,"x":100,"y":-20,"prev_x":40,"prev_y":50,'
        '"maximized":true,"visible":false,"decorated":true,"fullscreen":false,"zoom":1.5,'
        '"monitor":{"name":"HDMI","width":[1,{}]},"tags":[[],"width"],"note":null}}',
        '{"main":[4294967295,0,-2147483648,2147483647,0,0,false,true,true,false],'
        '"out\\"ra":[0,0,0,0,0,0,false,true,true,false]}',
        '{"main":{"width":1280,"width":1280,"height":720,"x":0,"y":0,"prev_x":0,"prev_y":0,'
        '"maximized":false,"visible":true,"decorated":true,"fullscreen":false}}',
        '{"main":[4294967296,0,0,0,0,0,false,true,true,false]}',
        '{"main":[1,2,3,4,5,6,false,true,true,false]} x',
        "\ufeff{}",
    ]
    return [(f"state-{i:02d}", t) for i, t in enumerate(texts)]


def second_launch_seeds():
    # A selector byte (below 0xF0: the second-launch message), then cbData.
    messages = [
        b"/home/ana|/usr/bin/velmora-ia|--abrir|\xc3\xa7\xc3\xa3o\0",
        b"|\0", b"/|a|b\0", b"/tmp/pasta\0", b"/tmp|x\0trailing|after|nul",
        b"/tmp|\xff\xfe|\xe2\x82|ok", b"no bar and no nul",
    ]
    items = [(f"message-{i:02d}", b"\x00" + m) for i, m in enumerate(messages)]
    items.append(("other-message", b"\xff\x00\x00\x00\x00\x00\x00\x00\x01/x|y\0"))
    return items


def local_request_seeds():
    origin = "velmora-ia://velmora-ia.localhost"
    urls = ["velmora-ia://velmora-ia.localhost/", "velmora-ia://velmora-ia.localhost/index.html",
            "velmora-ia://velmora-ia.localhost/a/b/c?x=1#frag",
            "velmora-ia://velmora-ia.localhost/%69ndex.html",
            "velmora-ia://velmora-ia.localhost/%C3%A7%FF%2", "velmora-ia:/index.html",
            "http://velmora-ia.localhost//", "velmora-ia://velmora-ia.localhost/../../etc/passwd"]
    return [(f"url-{i:02d}", f"{origin}\n{u}") for i, u in enumerate(urls)]


def zip_bytes(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data, mode, stored in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = mode << 16
            archive.writestr(info, data)
    return buffer.getvalue()


def zip_seeds():
    f, d, link = 0o100644, 0o040755, 0o120777
    return [
        ("setup-exe.zip", zip_bytes([("VELMORA IA_5.5.5_x64-setup.exe", b"MZ setup", f, False)])),
        ("msi-in-folder.zip", zip_bytes([("docs/", b"", d, True), ("docs/leia.txt", b"ol\xc3\xa1", f, True),
                                         ("pacote.msi", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", f, False)])),
        ("deb.zip", zip_bytes([("velmora-ia_5.5.5_amd64.deb", b"!<arch>\n", f, True)])),
        ("capital-exe.zip", zip_bytes([("SETUP.EXE", b"MZ", f, True)])),
        ("dot-dot.zip", zip_bytes([("../escape.exe", b"MZ out", f, True)])),
        ("deep-dot-dot.zip", zip_bytes([("a/../../../../../escape.exe", b"MZ out", f, True)])),
        ("absolute.zip", zip_bytes([("/tmp/escape.exe", b"MZ out", f, True)])),
        ("symlink.zip", zip_bytes([("link.exe", b"/etc/passwd", link, True)])),
        ("file-and-folder.zip", zip_bytes([("x/", b"", d, True), ("x", b"MZ", f, True)])),
        ("empty.zip", zip_bytes([])),
        ("setup.exe", b"MZ\x90\x00 a setup program"),
        ("package.msi", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1 an msi package"),
        ("spanned-marker.zip", b"PK00" + zip_bytes([("s.exe", b"MZ", f, True)])),
    ]


def zip_entry_seeds():
    # Lines of kind letter, name, tab, content (see zip_entries_fuzzer.cpp).
    lists = [
        "fVELMORA IA_5.5.5_x64-setup.exe\tMZ setup",
        "ddocs\nfdocs/leia.txt\tol\u00e1\nfpacote.msi\t\u00d0\u00cf",
        "f../escape.exe\tMZ",
        "fa/../../escape.exe\tMZ",
        "f/tmp/escape.exe\tMZ",
        "fC:/escape.exe\tMZ\nfa\\..\\b.exe\tMZ",
        "llink.exe\t/etc/passwd\nflink.exe/x.exe\tMZ",
        "dx\nfx\tMZ",
        "f./setup.exe\tMZ\nfa//b.exe\tMZ",
        "fsetup.exe\tMZ a longer content that is deflated",
        "dpasta\nfpasta/leia.txt\tol\u00e1\nfvelmora-ia_5.5.5_amd64.deb\t!<arch>",
    ]
    return [(f"entries-{i:02d}", t) for i, t in enumerate(lists)]


def download_name_seeds():
    names = [
        "relat\u00f3rio.txt", "../../fora.txt", "..\\..\\windows\\evil.exe", "..", ".",
        "", "dir/", ". . .hidden", "nota\u202efdp.jar", "\u2067fatura\u2069.exe",
        "a\u200b\u200c\u200d\u200e\u200fb.txt", "\ufeffbom.txt", "tag\U000e0041.txt",
        ".\u200b.", "linha\nnova\t.txt", "c1\u0085\u009f.txt", "dados.tar.gz",
        "a" * 199 + "." + "b" * 100, "\u00e7" * 150 + ".txt", "a" * 300 + ".pdf",
    ]
    items = [(f"name-{i:02d}", n) for i, n in enumerate(names)]
    items.append(("name-invalid-utf8", b"inv\xff\xfe.txt\xc3"))
    return items


def url_seeds():
    urls = [
        "https://workspace.velmora-ia.com.br/workspace/chat?x=1#topo",
        "https://user:pw@github.com:443/login/oauth?a#b", "http://[::1]:8080/p", "http://[::1]/",
        "mailto:alguem@example.com", "data:text/html,<p>oi</p>", "about:blank", "x:",
        "https://host:/caminho", "https://a@b@c/d", "file:///etc/passwd", "javascript:alert(1)",
        "https:no-slashes", "//sem-esquema", "1http://digit", "HTTPS://MAIUSCULAS/", "a:#?",
        "velmora-ia://velmora-ia.localhost/index.html",
    ]
    return [(f"url-{i:02d}", u) for i, u in enumerate(urls)]


def navigation_seeds():
    urls = [
        "https://workspace.velmora-ia.com.br/", "https://workspace.velmora-ia.com.br/workspace",
        "https://workspace.velmora-ia.com.br/workspacex", "https://workspace.velmora-ia.com.br/mfa2",
        "https://workspace.velmora-ia.com.br/api/x#velmora-ia-web",
        "https://github.com/login/oauth/authorize", "https://github.com/velmora",
        "https://accounts.google.com/o/oauth2", "https://discord.com/oauth2/authorize",
        "https://discord.com/channels", "https://abc.supabase.co/auth/v1", "https://supabase.co/",
        "https://evil.com/#velmora-ia-web", "https://evil.com/workspace",
        "https://workspace.velmora-ia.com.br.evil.com/workspace",
        "https://evilsupabase.co/", "mailto:x@y.z", "file:///etc/passwd",
        "smb://share/x#velmora-ia-web", "data:text/html,oi", "about:blank",
        "velmora-ia://velmora-ia.localhost/", "https://velmora-ia.localhost/inicio",
        "javascript:alert(1)",
    ]
    return [(f"url-{i:02d}", u) for i, u in enumerate(urls)]


def permission_seeds():
    files = [
        "{}", '{"https://workspace.velmora-ia.com.br": {"notifications": "allow"}}',
        '{"https://a.example": {"microphone": "block", "camera": "allow", "geolocation": "allow"},'
        ' "https://b.example:8443": {"notifications": "block"}}',
        '{"https://a.example": {"teleport": "allow", "camera": "maybe", "microphone": 1}}',
        '{"https://a.example": "allow"}', "[]", '{"x": {"camera": "allow"', "",
        '{"a": {"camera": "allow"}, "a": {"camera": "block"}}', '{"\u00e9": {}}',
    ]
    items = [(f"file-{i:02d}", f) for i, f in enumerate(files)]
    # Remembered answers: a choice byte, then an address up to a line feed.
    answers = (b"\x00https://workspace.velmora-ia.com.br/workspace\n"
               b"\x05https://a.example:8443/x\n\x07https://a.example:8443/y\n"
               b"\x03about:blank\n\x01mailto:x@y\n\x02http://[::1]:80/")
    items.append(("answers-00", answers))
    return items


TARGETS = {
    "download_names_fuzzer": download_name_seeds,
    "url_split_fuzzer": url_seeds,
    "navigation_policy_fuzzer": navigation_seeds,
    "permission_store_fuzzer": permission_seeds,
}


def main():
    # Named targets only: the others' seeds hold signatures that differ on
    # every run, so they are rewritten only when asked for by a bare run.
    if len(sys.argv) > 1:
        for target in sys.argv[1:]:
            seeds(target, TARGETS[target]())
        return
    for target, make in TARGETS.items():
        seeds(target, make())
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        seeds("base64_fuzzer", base64_seeds())
        seeds("rfc3339_fuzzer", rfc3339_seeds())
        seeds("semver_fuzzer", semver_seeds())
        seeds("manifest_fuzzer", [(f"manifest-{i:02d}", t) for i, t in enumerate(manifest_texts())])
        seeds("minisign_fuzzer", minisign_seeds(work))
        seeds("window_state_fuzzer", window_state_seeds())
        seeds("second_launch_message_fuzzer", second_launch_seeds())
        seeds("local_request_fuzzer", local_request_seeds())
        seeds("zip_staging_fuzzer", zip_seeds())
        seeds("zip_entries_fuzzer", zip_entry_seeds())


if __name__ == "__main__":
    main()
