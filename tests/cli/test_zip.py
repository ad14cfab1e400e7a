"""Templates in, packages out: the built-in template, custom ZIP templates and their
failures, and the archive the default action saves."""
import bz2
import io
import os
import resource
import signal
import struct
import subprocess
import time
import zipfile
import zlib

import harness
from harness import line, mask, run

PARSERS = "tavrolin::parsers"


def zip_bytes(entries, method=zipfile.ZIP_DEFLATED):
    """A ZIP of (name, bytes) entries in the given order, duplicates allowed."""
    buf = io.BytesIO()
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # duplicate names are the point of some fixtures
        with zipfile.ZipFile(buf, "w", method) as z:
            for name, data in entries:
                z.writestr(name, data)
    return buf.getvalue()


def break_crc(data, name):
    """The archive with the CRC-32 of the named entry wrong in both headers."""
    data = bytearray(data)
    encoded = name.encode()
    for sig, crc_at, name_at in ((b"PK\x03\x04", 14, 30), (b"PK\x01\x02", 16, 46)):
        at = data.find(sig)
        while at >= 0:
            if data[at + name_at:at + name_at + len(encoded)] == encoded:
                old = struct.unpack_from("<I", data, at + crc_at)[0]
                struct.pack_into("<I", data, at + crc_at, old ^ 0xFFFF)
            at = data.find(sig, at + 4)
    return bytes(data)


def raw_zip(entries):
    """A ZIP of (name, method, crc, size, stream) entries whose streams are compressed
    already."""
    out, central = bytearray(), bytearray()
    for name, method, crc, size, stream in entries:
        encoded = name.encode()
        fields = struct.pack("<HHHHHIIIHH", 20, 0, method, 0, 0x21, crc, len(stream), size,
                             len(encoded), 0)
        central += b"PK\x01\x02" + struct.pack("<H", 20) + fields
        central += struct.pack("<HHHII", 0, 0, 0, 0, len(out)) + encoded
        out += b"PK\x03\x04" + fields + encoded + stream
    end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, len(entries), len(entries),
                      len(central), len(out), 0)
    return bytes(out + central + end)


def zeros_stream(compressor, size):
    """size zero bytes through compressor: (CRC-32, stream)."""
    chunk = b"\0" * (1 << 20)
    crc, parts = 0, []
    for _ in range(size >> 20):
        crc = zlib.crc32(chunk, crc)
        parts.append(compressor.compress(chunk))
    parts.append(compressor.flush())
    return crc, b"".join(parts)


def deflated(name, text):
    data = text.encode()
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return (name, 8, zlib.crc32(data), len(data), compressor.compress(data) + compressor.flush())


MINIMAL = [
    ("[Content_Types].xml",
     '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
     '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
     '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
     '<Default Extension="xml" ContentType="application/xml"/>'
     '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-'
     'officedocument.wordprocessingml.document.main+xml"/></Types>'),
    ("_rels/.rels",
     '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
     '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
     '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
     'relationships/officeDocument" Target="word/document.xml"/></Relationships>'),
    ("word/document.xml",
     '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
     '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
     '<w:body><w:p><w:r><w:t>Kept text</w:t></w:r></w:p><w:sectPr/></w:body></w:document>'),
]


class SavedPackage(harness.TempDirTest):
    def test_built_in_template_saves_a_package_real_readers_open(self):
        out = self.path("out.docx")
        r = run(["-o", out], cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout, b"")
        self.assertEqual(os.listdir(self.dir), ["out.docx"])

        with zipfile.ZipFile(out) as z:
            infos = z.infolist()
            self.assertIsNone(z.testzip())
            self.assertEqual(z.comment, b"stored package")
        self.assertEqual(sorted(i.filename for i in infos), [
            "[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml",
            "word/_rels/document.xml.rels", "word/document.xml", "word/fontTable.xml",
            "word/settings.xml", "word/styles.xml", "word/theme/theme1.xml",
            "word/webSettings.xml"])
        for i in infos:
            self.assertEqual((i.compress_type, i.flag_bits, i.create_system, i.create_version,
                              i.extract_version, i.external_attr, i.extra),
                             (0, 0, 3, 46, 20, 0o100755 << 16, b""), i.filename)
        self.assertEqual(len({i.date_time for i in infos}), 1)

        import docx
        d = docx.Document(out)
        self.assertEqual(d.paragraphs, [])
        self.assertEqual((d.sections[0].page_width, d.sections[0].page_height), (7560310, 10692130))
        self.assertIn("Heading 1", [s.name for s in d.styles])

        pdf = harness.soffice(out, "pdf", self.dir)
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
        self.assertIn("Pages:           1", info)
        self.assertIn("(A4)", info)

    def test_non_ascii_part_name_gets_the_utf8_flag(self):
        tpl = self.write("tpl.docx", zip_bytes(MINIMAL + [("word/m\u00e9dia/\u00e4.bin", b"\x00\x01")]))
        out = self.path("out.docx")
        r = run(["-t", tpl, "-o", out])
        self.assertEqual(r.returncode, 0, r.stdout)
        with zipfile.ZipFile(out) as z:
            flags = {i.filename: i.flag_bits for i in z.infolist()}
        self.assertEqual(flags["word/m\u00e9dia/\u00e4.bin"], 0x800)
        self.assertEqual(flags["word/document.xml"], 0)

    def test_saving_again_replaces_the_earlier_file(self):
        out = self.write("out.docx", b"x" * 200000)
        self.assertEqual(run(["-o", out]).returncode, 0)
        self.assertLess(os.path.getsize(out), 200000)
        with zipfile.ZipFile(out) as z:
            self.assertIsNone(z.testzip())

    def test_output_in_a_missing_folder(self):
        out = self.path("missing", "out.docx")
        r = run(["-o", out])
        self.assertEqual(r.returncode, 101)
        self.assertEqual(mask(r.stdout),
                         line("ERROR", "tavrolin::zip", "Creating file " + out) +
                         line("ERROR", "tavrolin::zip", "No such file or directory"))
        self.assertEqual(os.listdir(self.dir), [])

    def test_output_errors(self):
        os.symlink("loop.docx", self.path("loop.docx"))
        os.symlink("ring2.docx", self.path("ring1.docx"))
        os.symlink("ring1.docx", self.path("ring2.docx"))
        # 41 links in a row, more than a path may pass through, before a missing file.
        for i in range(41):
            os.symlink("long%d" % (i + 1), self.path("long%d" % i))
        links = {name: os.readlink(self.path(name)) for name in os.listdir(self.dir)}
        cases = [
            # An empty path cannot be created; no temporary file is left in the folder.
            ("", line("ERROR", "tavrolin::zip", "Creating file ") +
             line("ERROR", "tavrolin::zip", "No such file or directory")),
            # A full disk while the entries are written ends the run without a line.
            ("/dev/full", b""),
            # A link to itself names no file; it stays as it is.
            ("loop.docx", line("ERROR", "tavrolin::zip", "Creating file loop.docx") +
             line("ERROR", "tavrolin::zip", "Too many levels of symbolic links")),
            ("ring1.docx", line("ERROR", "tavrolin::zip", "Creating file ring1.docx") +
             line("ERROR", "tavrolin::zip", "Too many levels of symbolic links")),
            ("long0", line("ERROR", "tavrolin::zip", "Creating file long0") +
             line("ERROR", "tavrolin::zip", "Too many levels of symbolic links")),
        ]
        for out, lines in cases:
            with self.subTest(out=out):
                r = run(["-o", out], cwd=self.dir)
                self.assertEqual((r.returncode, mask(r.stdout), r.stderr), (101, lines, b""))
        self.assertEqual({name: os.readlink(self.path(name)) for name in os.listdir(self.dir)}, links)

    def test_output_names_up_to_the_folders_limit(self):
        # The temporary file beside the output has a longer name than the output's own.
        limit = os.pathconf(self.dir, "PC_NAME_MAX")
        stem = limit - len(".docx")
        for name in ("n" * stem + ".docx", "n" * (stem % 2) + "\u00e9" * (stem // 2) + ".docx"):
            with self.subTest(name=name):
                self.assertEqual(len(name.encode()), limit)
                r = run(["-o", name], cwd=self.dir)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
                self.assertEqual(os.listdir(self.dir), [name])
                import docx
                docx.Document(self.path(name))
                os.remove(self.path(name))
        name = "n" * (limit - 4) + ".docx"
        r = run(["-o", name], cwd=self.dir)
        self.assertEqual((r.returncode, mask(r.stdout)),
                         (101, line("ERROR", "tavrolin::zip", "Creating file " + name) +
                          line("ERROR", "tavrolin::zip", "File name too long")))
        self.assertEqual(os.listdir(self.dir), [])

    def test_writing_through_a_chain_of_links_replaces_the_file_at_its_end(self):
        os.mkdir(self.path("a"))
        os.mkdir(self.path("b"))
        cases = [
            # output, links (name -> target), the file they lead to, whether it exists
            ("c1", {"c1": "c2", "c2": "c3.docx"}, "c3.docx", False),
            ("c1", {"c1": "c2", "c2": "c3.docx"}, "c3.docx", True),
            # A relative target is taken against the folder of the link that holds it.
            ("a/l1", {"a/l1": "../b/l2", "b/l2": "c3.docx"}, "b/c3.docx", False),
            (self.path("a", "l1"), {"a/l1": self.path("b", "l2"), "b/l2": "../a/c3.docx"},
             "a/c3.docx", True),
        ]
        for out, links, end, exists in cases:
            with self.subTest(out=out, links=links, exists=exists):
                for name, target in links.items():
                    os.symlink(target, self.path(name))
                if exists:
                    self.write(end, b"earlier")
                r = run(["-o", out], cwd=self.dir)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
                self.assertEqual({n: os.readlink(self.path(n)) for n in links}, links)
                with zipfile.ZipFile(self.path(end)) as z:
                    self.assertIsNone(z.testzip())
                files = sorted(os.path.relpath(os.path.join(d, f), self.dir)
                               for d, _, names in os.walk(self.dir) for f in names)
                self.assertEqual(files, sorted(list(links) + [end]))
                for name in files:
                    os.remove(self.path(name))

    def test_file_size_limit_is_a_saving_error(self):
        tpl = self.write("tpl.docx", zip_bytes(MINIMAL + [("word/media/big.bin", b"\0" * 300000)]))
        out = self.write("out.docx", b"earlier")

        def limit():  # ulimit -f 100
            resource.setrlimit(resource.RLIMIT_FSIZE, (100 * 1024, resource.RLIM_INFINITY))
        r = subprocess.run([harness.BIN, "-t", tpl, "-o", out], capture_output=True,
                           preexec_fn=limit, timeout=60)
        self.assertEqual((r.returncode, mask(r.stdout)),
                         (101, line("ERROR", "tavrolin::zip", "Saving file " + out) +
                          line("ERROR", "tavrolin::zip", "Io Error: File too large")))
        self.assertEqual(sorted(os.listdir(self.dir)), ["out.docx", "tpl.docx"])
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"earlier")

    def test_ending_signals_during_a_save_remove_the_temporary_file(self):
        # A large part keeps the temporary file in place long enough to be seen.
        tpl = self.write("tpl.docx", zip_bytes(MINIMAL + [("word/media/big.bin", b"\0" * (256 << 20))]))
        out = self.write("out.docx", b"earlier")
        cases = [(signal.SIGTERM, False), (signal.SIGINT, False), (signal.SIGHUP, False),
                 (signal.SIGQUIT, False), (signal.SIGUSR1, False), (signal.SIGALRM, False),
                 (signal.SIGRTMIN + 3, False), (signal.SIGHUP, True), (signal.SIGUSR1, True)]
        for sig, ignored in cases:
            with self.subTest(signal=signal.strsignal(sig), ignored=ignored):
                def dispositions():
                    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # SIGQUIT dumps core
                    for s, _ in cases:
                        signal.signal(s, signal.SIG_IGN if ignored and s == sig else signal.SIG_DFL)
                p = subprocess.Popen([harness.BIN, "-t", tpl, "-o", out], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, preexec_fn=dispositions)
                deadline = time.monotonic() + 120
                while not any(n.startswith(".out.docx.") for n in os.listdir(self.dir)):
                    if p.poll() is not None or time.monotonic() > deadline:
                        p.kill()
                        self.fail("the temporary file was never seen")
                    time.sleep(0.001)
                p.send_signal(sig)
                stdout, _ = p.communicate(timeout=120)
                self.assertEqual(sorted(os.listdir(self.dir)), ["out.docx", "tpl.docx"])
                with open(out, "rb") as f:
                    saved = f.read()
                if ignored:
                    self.assertEqual((p.returncode, stdout), (0, b""))
                    self.assertEqual(zipfile.ZipFile(io.BytesIO(saved)).read("word/media/big.bin"),
                                     b"\0" * (256 << 20))
                    with open(out, "wb") as f:
                        f.write(b"earlier")
                else:
                    self.assertEqual((p.returncode, stdout), (-sig, b""))
                    self.assertEqual(saved, b"earlier")


class CustomTemplate(harness.TempDirTest):
    def test_entries_in_normal_form_become_the_package(self):
        entries = MINIMAL + [
            ("word/", b""),
            ("word\\evil.xml", b"x"),
            ("../up.xml", b"x"),
            ("/abs.xml", b"x"),
            ("word/media/image1.png", b"first"),
            ("word/media/image1.png", b"second"),
        ]
        tpl = self.write("tpl.docx", zip_bytes(entries, zipfile.ZIP_BZIP2))
        out = self.path("out.docx")
        r = run(["-t", tpl, "-o", out, "-vv"])
        self.assertEqual(r.returncode, 0, r.stdout)
        lines = mask(r.stdout)
        self.assertTrue(lines.startswith(
            line("INFO", "tavrolin", "tavrolin version: 1.1.0") +
            line("INFO", PARSERS, "Custom template: %s " % tpl) +
            line("INFO", PARSERS, "Parse ZIP %s" % tpl)), lines)
        parts = harness.read_parts(out)
        self.assertEqual(sorted(parts), ["[Content_Types].xml", "_rels/.rels",
                                         "word/document.xml", "word/media/image1.png"])
        self.assertEqual(parts["word/media/image1.png"], b"second")
        self.assertEqual(harness.docx_text(out), ["Kept text"])
        self.assertIn("Kept text", harness.soffice_text(out))

    def test_word_written_template(self):
        tpl = harness.document("word-default.docx")
        out = self.path("out.docx")
        r = run(["-t", tpl, "-o", out])
        self.assertEqual(r.returncode, 0, r.stdout)
        with zipfile.ZipFile(tpl) as z:
            names = sorted(z.namelist())
        self.assertEqual(sorted(harness.read_parts(out)), names)
        import docx
        docx.Document(out)

    def test_template_failures(self):
        deflated = zip_bytes(MINIMAL)
        cases = [
            ("not a zip", b"<html><body>Not Found</body></html>",
             line("ERROR", PARSERS, "Opening {p} as ZIP") +
             line("ERROR", PARSERS, "Invalid Zip archive: Could not find central directory end")),
            ("truncated", deflated[:-30],
             line("ERROR", PARSERS, "Opening {p} as ZIP") +
             line("ERROR", PARSERS, "Invalid Zip archive: Could not find central directory end")),
            ("deflate crc", break_crc(deflated, "word/document.xml"),
             line("ERROR", PARSERS, "Reading ZIP content word/document.xml") +
             line("ERROR", PARSERS, "Invalid checksum")),
            ("bzip2 crc", break_crc(zip_bytes(MINIMAL, zipfile.ZIP_BZIP2), "_rels/.rels"),
             line("ERROR", PARSERS, "Reading ZIP content _rels/.rels") +
             line("ERROR", PARSERS, "Invalid checksum")),
            ("lzma entry", zip_bytes(MINIMAL + [("docProps/thumbnail.jpeg", b"j")], zipfile.ZIP_LZMA),
             b""),
        ]
        for what, data, expected in cases:
            with self.subTest(what):
                tpl = self.write("tpl.docx", data)
                out = self.path("out.docx")
                r = run(["-t", tpl, "-o", out])
                self.assertEqual(r.returncode, 101)
                self.assertEqual(mask(r.stdout), expected.replace(b"{p}", tpl.encode()))
                self.assertFalse(os.path.exists(out))

    def test_entries_declaring_more_than_a_package_holds_are_refused_at_once(self):
        # Four entries that claim 3 GiB each: refused from their headers, before any
        # stream is inflated (the streams hold 64 MiB of zeros each, far from 3 GiB).
        zeros = b"\0" * (64 << 20)
        data = bytearray(zip_bytes(MINIMAL + [("word/media/bomb%d.bin" % i, zeros) for i in range(4)]))
        for sig, size_at in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
            at = data.find(sig)
            while at >= 0:
                if b"bomb" in data[at:at + 80]:
                    struct.pack_into("<I", data, at + size_at, 3 << 30)
                at = data.find(sig, at + 4)
        tpl = self.write("tpl.docx", bytes(data))
        out = self.path("out.docx")
        before = os.times()
        r = run(["-t", tpl, "-o", out])
        after = os.times()
        self.assertEqual(r.returncode, 101)
        declared = sum(len(text.encode()) for _, text in MINIMAL) + 4 * (3 << 30)
        self.assertEqual(mask(r.stdout),
                         line("ERROR", PARSERS, "Opening %s as ZIP" % tpl) +
                         line("ERROR", PARSERS, "Unsupported Zip archive: its entries declare "
                              "%d bytes in all; a package without ZIP64 holds at most "
                              "4294967295" % declared))
        self.assertLess(after.children_user - before.children_user, 0.5)
        self.assertFalse(os.path.exists(out))

    def test_encrypted_entry_ends_the_run_silently(self):
        data = bytearray(zip_bytes(MINIMAL + [("docProps/thumbnail.jpeg", b"jpeg")]))
        # Mark the last entry encrypted in both headers (general-purpose flag bit 0).
        for sig, flags_at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
            at = data.rfind(sig)
            data[at + flags_at] |= 1
        tpl = self.write("tpl.docx", bytes(data))
        r = run(["-t", tpl, "-o", self.path("out.docx")])
        self.assertEqual((r.returncode, r.stdout), (101, b""))

    def test_other_case_name_is_a_file(self):
        r = run(["-t", "DefaultBaseTemplate"], cwd=self.dir)
        self.assertEqual(r.returncode, 101)
        self.assertTrue(mask(r.stdout).startswith(
            line("ERROR", PARSERS, "Opening file DefaultBaseTemplate")), r.stdout)


class TemplateBombs(harness.TempDirTest):
    """Small templates whose entries expand to gigabytes."""

    def test_bzip2_bomb_is_refused_before_anything_is_decompressed(self):
        # 40 entries of 100 MiB of zeros each, 4,000 MiB in all (within what a package may
        # declare): a few kilobytes that once took gigabytes and many seconds.
        crc, stream = zeros_stream(bz2.BZ2Compressor(9), 100 << 20)
        bombs = [("word/media/bomb%d.bin" % i, 12, crc, 100 << 20, stream) for i in range(40)]
        tpl = self.write("bomb.docx", raw_zip([deflated(n, t) for n, t in MINIMAL] + bombs))
        self.assertLess(os.path.getsize(tpl), 38 << 10)
        out = self.path("out.docx")
        for args in (["-a", "get_styles", "-t", tpl], ["-t", tpl, "-o", out]):
            with self.subTest(args=args):
                r = harness.run(args, timeout=60, address_space=256 << 20)
                self.assertEqual((r.returncode, mask(r.stdout)), (101,
                                 line("ERROR", PARSERS, "Reading ZIP content word/media/bomb0.bin") +
                                 line("ERROR", PARSERS, "Unsupported Zip archive: entry expands %d "
                                      "bytes to 104857600, more than 10000 times" % len(stream))))
        self.assertEqual(os.listdir(self.dir), ["bomb.docx"])

    def test_deflate_bombs_are_read_within_their_inflated_size(self):
        # DEFLATE expands at most 1032 times, as a blank bitmap does in a real document:
        # such an entry is read. One that holds no XML is only checked, never held; an XML
        # part is held once, never copied while it grows.
        crc, stream = zeros_stream(zlib.compressobj(9, zlib.DEFLATED, -15), 512 << 20)
        plain = self.write("plain.docx", raw_zip([deflated(n, t) for n, t in MINIMAL]))
        expected = harness.run(["-a", "get_styles", "-t", plain])
        self.assertEqual(expected.returncode, 0)
        for name, mib in (("word/media/image1.bmp", 128), ("customXml/item1.xml", 512 + 128)):
            with self.subTest(name=name):
                tpl = self.write("bomb.docx", raw_zip([deflated(n, t) for n, t in MINIMAL] +
                                                      [(name, 8, crc, 512 << 20, stream)]))
                self.assertLess(os.path.getsize(tpl), 600 << 10)
                r = harness.run(["-a", "get_styles", "-t", tpl], timeout=120, address_space=mib << 20)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, expected.stdout, b""))


if __name__ == "__main__":
    harness.main()
