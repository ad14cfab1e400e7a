"""The transform action: checks on source and target, the converter's argument list,
its output in the log, and a real conversion through LibreOffice."""
import json
import os
import re
import shutil

import harness
from harness import line, mask, run

H = "tavrolin::handlers"
VERSION = line("INFO", "tavrolin", "tavrolin version: 1.1.0")

# Stands in for LibreOffice: records its name and arguments (one JSON array a line),
# prints what the environment asks for and, unless told not to, writes its result where
# LibreOffice would: the source's name with the target's extension, in --outdir.
FAKE = r'''#!/usr/bin/python3
import json, os, signal, sys
with open(os.environ["TAV_ARGV_LOG"], "a") as f:
    f.write(json.dumps([os.path.basename(sys.argv[0])] + sys.argv[1:]) + "\n")
if sys.stdin.buffer.read():
    sys.stdout.write("stdin was not empty\n")
big = int(os.environ.get("TAV_FAKE_BIG", "0"))
if big:
    sys.stderr.buffer.write(b"e" * big)
    sys.stderr.flush()
    sys.stdout.buffer.write(b"o" * big)
sys.stdout.buffer.write(bytes.fromhex(os.environ.get("TAV_FAKE_OUT", "636f6e7665727465640a")))
sys.stderr.buffer.write(bytes.fromhex(os.environ.get("TAV_FAKE_ERR", "")))
sys.stdout.flush()
sys.stderr.flush()
if os.environ.get("TAV_FAKE_WRITE", "1") == "1":
    args = sys.argv[1:]
    name = os.path.basename(args[3])
    stem = name[:name.rfind(".")] if name.rfind(".") > 0 else name
    outdir = args[5] if args[4:5] == ["--outdir"] else "."
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, stem + "." + args[2]), "w") as f:
        f.write("converted")
if os.environ.get("TAV_FAKE_KILL"):
    os.kill(os.getpid(), signal.SIGKILL)
sys.exit(int(os.environ.get("TAV_FAKE_EXIT", "0")))
'''


class TransformTest(harness.TempDirTest):
    def setUp(self):
        super().setUp()
        self.bin = self.path("bin")
        os.mkdir(self.bin)
        self.fake("soffice")
        self.argv_log = self.path("argv.log")
        self.write("in.docx", b"not really a document")

    def fake(self, *names):
        """Puts the stand-in converter at bin/<names...>; returns its path."""
        p = os.path.join(self.bin, *names)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "w") as f:
            f.write(FAKE)
        os.chmod(p, 0o755)
        return p

    def tav(self, *args, out=b"converted\n", env=None):
        full = {"PATH": self.bin + ":" + os.environ["PATH"], "TAV_ARGV_LOG": self.argv_log,
                "TAV_FAKE_OUT": out.hex()}
        full.update(env or {})
        return run(list(args), cwd=self.dir, env=full, timeout=120)

    def calls(self):
        if not os.path.exists(self.argv_log):
            return []
        with open(self.argv_log) as f:
            return [json.loads(l) for l in f]

    def data(self, name, value):
        return self.write(name, json.dumps(value))

    def test_info_lines_and_arguments_without_output_path(self):
        r = self.tav("-vv", "-a", "transform", "-i", "in.docx")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(mask(r.stdout),
                         VERSION +
                         line("INFO", H, "Transforming in.docx to output.pdf") +
                         line("INFO", H, "LibreOffice path: soffice, extension: pdf") +
                         line("INFO", H, 'Ok("converted\\n")'))
        self.assertEqual(self.calls(),
                         [["soffice", "--invisible", "--convert-to", "pdf", "in.docx"]])

    def test_quiet_run_prints_nothing(self):
        r = self.tav("-a", "transform", "-i", "in.docx", "-o", "out/r.odt")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        self.assertEqual(len(self.calls()), 1)

    def test_extension_and_output_directory(self):
        absdir = self.path("abs dir") + "/"
        cases = [
            ("report.pdf", ["pdf"]),
            ("a.tar.doc", ["doc"]),
            ("r.docx", ["docx"]),
            ("out/report.odt", ["odt", "--outdir", "out/"]),
            ("x.rtf.d/x.rtf", ["rtf", "--outdir", "x.rtf.d/"]),
            ("./r.txt", ["txt", "--outdir", "./"]),
            (absdir + "r.pdf", ["pdf", "--outdir", absdir]),
            # A backslash is no separator here: the whole text is the file name.
            ("C:\\out\\report.pdf", ["pdf"]),
        ]
        for target, tail in cases:
            with self.subTest(target=target):
                os.remove(self.argv_log) if os.path.exists(self.argv_log) else None
                r = self.tav("-a", "transform", "-i", "in.docx", "-o", target)
                self.assertEqual((r.returncode, r.stdout), (0, b""))
                want = ["soffice", "--invisible", "--convert-to", tail[0], "in.docx"] + tail[1:]
                self.assertEqual(self.calls(), [want])

    def test_source_passed_as_written(self):
        src = self.path("my docs & more", "in put.docx")
        os.makedirs(os.path.dirname(src))
        shutil.copy(self.path("in.docx"), src)
        folder = self.path("a folder")
        os.mkdir(folder)
        for source in [src, "my docs & more/in put.docx", folder]:  # a directory passes too
            with self.subTest(source=source):
                os.remove(self.argv_log) if os.path.exists(self.argv_log) else None
                r = self.tav("-a", "transform", "-i", source, "-i", "ignored.html")
                self.assertEqual(r.returncode, 0)
                self.assertEqual(self.calls(),
                                 [["soffice", "--invisible", "--convert-to", "pdf", source]])

    def test_paths_that_look_like_options_stay_paths(self):
        # LibreOffice takes "-env:..." for a setting wherever it stands, and would then
        # make a profile at that place and wait there.
        source = "-env:UserInstallation=file:tav-profile"
        self.write(source, b"document")
        r = self.tav("-vv", "-a", "transform", "--input=" + source, "--output=-out/r.pdf")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn(line("INFO", H, "Transforming %s to -out/r.pdf" % source), mask(r.stdout))
        self.assertEqual(self.calls(), [["soffice", "--invisible", "--convert-to", "pdf",
                                         "./" + source, "--outdir", "./-out/"]])

    def test_converter_from_each_data_file(self):
        quoted = self.fake("Libre Office & Co", "soffice")
        self.fake("5")
        files = [
            self.data("quoted.json",
                      {"config": {"transform": {"libreoffice_path": '"' + quoted + '"'}}}),
            self.data("number.json", {"config": {"transform": {"libreoffice_path": 5}}}),
            self.data("none.json", {"design": {}}),
            self.data("null.json", {"config": {"transform": {"libreoffice_path": None}}}),
            self.data("notobject.json", {"config": {"transform": "x"}}),
        ]
        args = ["-vv", "-a", "transform", "-i", "in.docx", "-o", "o/r.txt"]
        for f in files:
            args += ["-d", f]
        r = self.tav(*args)
        self.assertEqual(r.returncode, 0, r.stderr)
        expected = VERSION
        for f, program in zip(files, [quoted, "5", "soffice", "soffice", "soffice"]):
            expected += (line("INFO", "tavrolin::parsers", "Parse JSON: " + f) +
                         line("INFO", H, "Transforming in.docx to o/r.txt") +
                         line("INFO", H, "LibreOffice path: %s, extension: txt" % program) +
                         line("INFO", H, 'Ok("converted\\n")'))
        self.assertEqual(mask(r.stdout), expected)
        args = ["--invisible", "--convert-to", "txt", "in.docx", "--outdir", "o/"]
        self.assertEqual(self.calls(), [[name] + args for name in
                                        ["soffice", "5", "soffice", "soffice", "soffice"]])

    def test_converter_output_rendering(self):
        cases = [
            (b"", 'Ok("")'),
            (b'a "b" \\ c\r\n\tx\x1b\x00', 'Ok("a \\"b\\" \\\\ c\\r\\n\\tx\\u{1b}\\0")'),
            ("Grüße\n".encode(), 'Ok("Grüße\\n")'),
            (b"ok\xffno", "Err(invalid UTF-8 sequence at byte 2)"),
        ]
        for out, shown in cases:
            with self.subTest(out=out):
                r = self.tav("-vv", "-a", "transform", "-i", "in.docx", out=out)
                self.assertEqual(r.returncode, 0)
                self.assertTrue(mask(r.stdout).endswith(line("INFO", H, shown)), r.stdout)

    def test_the_result_file_decides_not_the_exit_status(self):
        # A result written: a failing exit status does not count.
        r = self.tav("-vv", "-a", "transform", "-i", "in.docx", out=b"Error: no export filter\n",
                     env={"TAV_FAKE_EXIT": "7"})
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertTrue(mask(r.stdout).endswith(
            line("INFO", H, 'Ok("Error: no export filter\\n")')))
        self.assertTrue(os.path.exists(self.path("in.pdf")))

    def test_no_result_ends_the_run(self):
        loaded = "Error: source file could not be loaded"
        cases = [
            # as LibreOffice fails: exit status 0, a line on standard error
            ({"TAV_FAKE_ERR": (loaded + "\n").encode().hex()}, "exit status 0", loaded),
            ({"TAV_FAKE_EXIT": "3", "TAV_FAKE_ERR": b"a\x1b[2Jb\r\nc\n".hex()}, "exit status 3",
             "a\\u{1b}[2Jb\\r\\nc"),
            ({"TAV_FAKE_KILL": "1"}, "ended by signal 9", ""),
        ]
        for env, ending, errors in cases:
            with self.subTest(ending=ending):
                env["TAV_FAKE_WRITE"] = "0"
                r = self.tav("-a", "transform", "-i", "in.docx", "-o", "out/r.pdf", env=env)
                self.assertEqual((r.returncode, r.stderr), (101, b""))
                self.assertEqual(mask(r.stdout), line(
                    "ERROR", H, "LibreOffice did not write out/in.pdf (%s); standard error: %s" % (ending, errors)))

    def test_a_result_left_from_before_does_not_count(self):
        os.mkdir(self.path("out"))
        old = self.write("out/in.pdf", b"earlier result")
        os.utime(old, (1_000_000_000, 1_000_000_000))
        r = self.tav("-a", "transform", "-i", "in.docx", "-o", "out/r.pdf", env={"TAV_FAKE_WRITE": "0"})
        self.assertEqual(r.returncode, 101)
        self.assertIn(b"LibreOffice did not write out/in.pdf (exit status 0)", r.stdout)
        with open(old, "rb") as f:
            self.assertEqual(f.read(), b"earlier result")
        self.assertEqual(os.stat(old).st_mtime, 1_000_000_000)
        # Written again by this run, it counts.
        r = self.tav("-a", "transform", "-i", "in.docx", "-o", "out/r.pdf")
        self.assertEqual((r.returncode, r.stdout), (0, b""))

    def test_each_conversion_is_checked_before_the_next(self):
        files = [self.data("a.json", {}), self.data("b.json", {})]
        r = self.tav("-a", "transform", "-i", "in.docx", "-d", files[0], "-d", files[1],
                     env={"TAV_FAKE_WRITE": "0"})
        self.assertEqual(r.returncode, 101)
        self.assertEqual(len(self.calls()), 1)

    def test_result_names(self):
        # The source's last extension replaced, or the target's added when it has none.
        for source, result in [("a.tar.docx", "a.tar.pdf"), ("README", "README.pdf"), (".docx", ".docx.pdf"),
                               (".hidden.docx", ".hidden.pdf"), ("trail.", "trail.pdf")]:
            with self.subTest(source=source):
                self.write(source, b"document")
                r = self.tav("-a", "transform", "-i", source, "-o", "out/x.pdf")
                self.assertEqual((r.returncode, r.stdout), (0, b""))
                self.assertTrue(os.path.exists(self.path("out", result)))

    def test_megabytes_of_converter_output(self):
        big = 8 * 1024 * 1024
        r = self.tav("-vv", "-a", "transform", "-i", "in.docx", out=b"!",
                     env={"TAV_FAKE_BIG": str(big)})
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertTrue(mask(r.stdout).endswith(
            line("INFO", H, 'Ok("' + "o" * big + '!")')))
        quiet = self.tav("-a", "transform", "-i", "in.docx", env={"TAV_FAKE_BIG": str(big)})
        self.assertEqual((quiet.returncode, quiet.stdout, quiet.stderr), (0, b"", b""))

    def test_converter_that_cannot_start(self):
        # A NUL in the path must not cut it short to a program that exists.
        # The line shows the NUL escaped, as every quoted value shows control characters.
        for program, shown in [("no-such-soffice", "no-such-soffice"), ("soffice\0x", "soffice\\u{0}x")]:
            cfg = self.data("c.json", {"config": {"transform": {"libreoffice_path": program}}})
            for flags in (["-vv"], []):
                with self.subTest(program=program, flags=flags):
                    r = self.tav(*flags, "-a", "transform", "-i", "in.docx", "-d", cfg)
                    self.assertEqual((r.returncode, r.stderr), (101, b""))
                    want = b""
                    if flags:
                        want = (VERSION + line("INFO", "tavrolin::parsers", "Parse JSON: " + cfg) +
                                line("INFO", H, "Transforming in.docx to output.pdf") +
                                line("INFO", H, "LibreOffice path: %s, extension: pdf" % shown))
                    self.assertEqual(mask(r.stdout), want)
        r = self.tav("-vvv", "-a", "transform", "-i", "in.docx", "-d", self.data(
            "c.json", {"config": {"transform": {"libreoffice_path": "no-such-soffice"}}}))
        self.assertEqual(r.returncode, 101)
        self.assertIn(b"Failed to execute LibreOffice.: No such file or directory", r.stderr)
        self.assertEqual(self.calls(), [])

    def test_error_lines(self):
        cases = [
            (["-i", "missing.docx", "-o", "bad"], "File missing.docx not exists"),
            (["-i", "http://127.0.0.1:9/a.docx"], "File http://127.0.0.1:9/a.docx not exists"),
            (["-i", "https://example.invalid/a.docx"],
             "File https://example.invalid/a.docx not exists"),
            (["-i", "https://ann:s3cret@example.invalid/a.docx"],
             "File https://ann:***@example.invalid/a.docx not exists"),
            (["-i", "in.docx", "-o", "report"], "Unable to get the extension from report"),
            (["-i", "in.docx", "-o", ".pdf"], "Unable to get the extension from .pdf"),
            (["-i", "in.docx", "-o", "out.d/"], "Unable to get the extension from out.d/"),
            (["-i", "in.docx", "-o", "report.PDF"], "Extension not supported: PDF"),
            (["-i", "in.docx", "-o", "report."], "Extension not supported: "),
            (["-i", "in.docx", "-o", "report.html"], "Extension not supported: html"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.tav("-a", "transform", *args)
                self.assertEqual((r.returncode, r.stderr), (101, b""))
                self.assertEqual(mask(r.stdout), line("ERROR", H, message))
        self.assertEqual(self.calls(), [])

    def test_missing_input_reads_no_data_file(self):
        r = self.tav("-a", "transform", "-d", "missing.json")
        self.assertEqual((r.returncode, r.stderr), (101, b""))
        self.assertEqual(mask(r.stdout), line(
            "ERROR", "tavrolin", "An input value is needed when transforming a document."))


class RealConverterTest(harness.TempDirTest):
    def test_docx_to_pdf_odt_and_txt(self):
        shutil.copy(harness.document("letter.docx"), self.path("letter.docx"))
        env = harness.converter_env(self.dir)
        for ext in ["pdf", "odt", "txt"]:
            with self.subTest(ext=ext):
                r = run(["-a", "transform", "-i", "letter.docx", "-o", "out/result." + ext],
                        cwd=self.dir, env=env, timeout=300)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
                # LibreOffice names the file after the source; only the folder is ours.
                result = self.path("out", "letter." + ext)
                self.assertTrue(os.path.exists(result), os.listdir(self.dir))
                if ext == "pdf":
                    text = harness.pdf_text(result)
                elif ext == "odt":
                    text = harness.soffice_text(result)
                else:
                    with open(result, encoding="utf-8-sig") as f:
                        text = f.read()
                self.assertIn("Your order ${order_id} ships on ${ship_date}.", text)
                self.assertIn("Grüße", text)

    def test_a_document_libreoffice_cannot_read(self):
        with open(harness.document("letter.docx"), "rb") as f:
            self.write("broken.docx", f.read()[:3000])
        env = harness.converter_env(self.dir)
        r = run(["-a", "transform", "-i", "broken.docx", "-o", "out/result.pdf"], cwd=self.dir, env=env,
                timeout=300)
        self.assertEqual((r.returncode, r.stderr), (101, b""))
        self.assertRegex(mask(r.stdout), re.escape(line(
            "ERROR", H, "LibreOffice did not write out/broken.pdf (exit status 0); standard error: ")[:-1]) +
            rb"(.*\\n)?Error: source file could not be loaded\n\Z")
        self.assertFalse(os.path.exists(self.path("out", "broken.pdf")))


if __name__ == "__main__":
    harness.main()
