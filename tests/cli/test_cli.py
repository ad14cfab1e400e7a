"""The command line, exit statuses, the log line format and JSON data file errors,
run against the built binary."""
import os

import harness
from harness import line, mask, run


class CommandLine(harness.TempDirTest):
    def test_version_and_help_exit_zero_on_stdout(self):
        r = run(["-V"])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"tavrolin 1.1.0\n", b""))
        r = run(["--help"])
        self.assertEqual(r.returncode, 0)
        for text in [b"tavrolin 1.1.0", b"Word documents from HTML, CSS and JSON.", b"-a,--action",
                     b"Action.", b"JSON data.", b"Input HTML and CSS.", b"Output file.",
                     b"Template file.", b"Level of verbosity.", b"get_styles", b"get_variables",
                     b"transform", b"default"]:
            self.assertIn(text, r.stdout)

    def test_usage_errors_exit_one_and_log_nothing(self):
        for args in (["-a", "Default"], ["-a", "GET_STYLES"], ["--action", "default", "--action", "transform"],
                     ["-x"], ["stray"], ["-o"], ["-t", "a", "-t", "b"]):
            r = run(args, cwd=self.dir)
            self.assertEqual(r.returncode, 1, args)
            self.assertEqual(r.stdout, b"", args)
            self.assertNotEqual(r.stderr, b"", args)
        self.assertEqual(os.listdir(self.dir), [])

    def test_value_that_is_not_utf8_is_fatal_with_a_report(self):
        r = run([b"-o", b"out\xff.docx"], cwd=self.dir)
        self.assertEqual(r.returncode, 101)
        self.assertIn(b"unexpected invalid UTF-8 code point", r.stderr)
        self.assertEqual(r.stdout, b"")


class Logging(harness.TempDirTest):
    def test_version_line_at_two_v_with_raw_colour_codes(self):
        r = run(["-vv", "-a", "get_variables"], cwd=self.dir)
        self.assertEqual(r.returncode, 0)
        first = r.stdout.split(b"\n")[0] + b"\n"
        self.assertRegex(first, rb"^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\] ")
        self.assertEqual(mask(first), b"[D][T] [\x1b[34mINFO\x1b[0m] tavrolin tavrolin version: 1.1.0\n")

    def test_no_version_line_below_two_v_and_eleven_v_logs_as_warn(self):
        for args in ([], ["-v"], ["-vvvvvvvvvvv"]):
            r = run(args + ["-a", "get_variables"], cwd=self.dir)
            self.assertEqual(r.stdout, b'{"comments":[],"document":[],"endnotes":[],"footers":[],"footnotes":[],"headers":[]}\n', args)

    def test_fatal_report_only_from_three_v(self):
        for v, reported in (([], False), (["-vv"], False), (["-vvv"], True), (["-vvvvvvvvvvvv"], True)):
            r = run(v + ["-a", "transform"], cwd=self.dir)
            self.assertEqual(r.returncode, 101)
            self.assertIn(line("ERROR", "tavrolin", "An input value is needed when transforming a document."),
                          mask(r.stdout))
            self.assertEqual(r.stderr != b"", reported, v)


class Actions(harness.TempDirTest):
    def test_no_arguments_writes_output_docx_silently(self):
        r = run([], cwd=self.dir)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        self.assertEqual(harness.docx_text(self.path("output.docx")), [])

    def test_listing_that_cannot_be_written_is_fatal(self):
        import subprocess
        with open("/dev/full", "wb") as full:
            r = subprocess.run([harness.BIN, "-a", "get_styles"], stdout=full, stderr=subprocess.PIPE,
                               cwd=self.dir, timeout=60)
        self.assertEqual((r.returncode, r.stderr), (101, b""))

    def test_transform_without_input_reads_no_data(self):
        r = run(["-a", "transform", "-d", "missing.json"], cwd=self.dir)
        self.assertEqual(r.returncode, 101)
        self.assertEqual(mask(r.stdout),
                         line("ERROR", "tavrolin", "An input value is needed when transforming a document."))

    def test_listing_ignores_inputs_and_data(self):
        r = run(["-a", "get_variables", "-i", "missing.html", "-d", "missing.json"], cwd=self.dir)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, b'{"comments":[],"document":[],"endnotes":[],"footers":[],"footnotes":[],"headers":[]}\n')


class DataFileErrors(harness.TempDirTest):
    def parse_error(self, content):
        path = self.write("data.json", content)
        r = run(["-a", "transform", "-i", "in.docx", "-d", path], cwd=self.dir)
        self.assertEqual(r.returncode, 101)
        return path, mask(r.stdout)

    def test_error_lines(self):
        cases = [
            (b"", "Unexpected end of JSON"),
            (b" \t\r\n\x0b\x0c", "Unexpected end of JSON"),
            (b'{"a":1} x', "Unexpected character: x at (1:9)"),
            (b'{\r\n"a":1\r\n}\r\nx', "Unexpected character: x at (3:2)"),
            (b'{"a":\n\n  @}', "Unexpected character: @ at (3:3)"),
            ('["é", ü]'.encode(), "Unexpected character: ü at (1:7)"),
            (b'"\\ud800\\u0041"', "Failed to parse UTF-8 bytes"),
            (b'"\\ud800x"', "Unexpected character: x at (1:8)"),
            (b"[" * 600 + b"1" + b"]" * 600, "Exceeded depth limit"),
        ]
        for content, message in cases:
            path, out = self.parse_error(content)
            self.assertEqual(out, line("ERROR", "tavrolin::parsers", "Parsing file %s as JSON" % path) +
                             line("ERROR", "tavrolin::parsers", message), content[:40])

    def test_nesting_up_to_the_limit_parses(self):
        # The data file parses, so the run gets as far as the missing source.
        for content in (b"[" * 512 + b"1" + b"]" * 512, b"[" * 512 + b"[]" + b"]" * 512):
            path = self.write("deep.json", content)
            r = run(["-a", "transform", "-i", "in.docx", "-d", path], cwd=self.dir)
            self.assertEqual(r.returncode, 101)
            self.assertEqual(mask(r.stdout), line("ERROR", "tavrolin::handlers", "File in.docx not exists"))


if __name__ == "__main__":
    harness.main()
