"""The Windows program, Webcrate.exe, run under Wine in a fresh prefix.

Needs wine and a display (run under xvfb-run); WEBCRATE_WIN_BUILD names the
MinGW build folder that holds Webcrate.exe and the test programs. Every Wine
call has a timeout, so a box nobody dismisses cannot hang the run.
"""
import json
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

BUILD = Path(os.environ.get("WEBCRATE_WIN_BUILD", "build-win")).resolve()
PROGRAM = r"C:\Program Files\Web Crate\Webcrate.exe"
TIMEOUT = 120  # seconds for any one Wine call; wineboot takes the longest

USAGE = ("Syntax : Webcrate <Title> <NavigateURL> <DestinationFolder>\r\r"
         "Saves the specified URL as a .MHT web archive. You can use Internet Explorer "
         "to open the output file. File will be stored in the <DestinationFolder> folder under the "
         "name <Title>.MHT\r\r"
         'Example: Webcrate "Example Domain" "http://example.org/" "c:\\"\r'
         "Note: Remember to include the http:// prefix in your URL.\r")

# What the stand-in message component hands over as the serialized archive.
# Archives are 7-bit text (their bodies are base64 or quoted-printable).
ARCHIVE = (b"From: <Saved by the stand-in>\r\nSubject: Test Page\r\nMIME-Version: 1.0\r\n"
           b'Content-Type: multipart/related; boundary="b1"; type="text/html"\r\n\r\n'
           b"--b1\r\nContent-Type: text/html; charset=\"us-ascii\"\r\n"
           b"Content-Transfer-Encoding: quoted-printable\r\n"
           b"Content-Location: http://127.0.0.1/page.html\r\n\r\n"
           b"<html><body><p>Saved =3D kept</p></body></html>\r\n\r\n--b1--\r\n")
EARLIER = b"an earlier archive that must survive\r\n"
RECORD_BY_REFERENCE = "16392 1 0"  # VT_BYREF|VT_BSTR, one argument, none named

prefix = None


class Prefix:
    """A Wine prefix of the test's own, in a temporary folder."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="webcrate-wine-"))
        self.env = dict(os.environ, WINEPREFIX=str(self.root), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")

    def start(self):
        result = self.wine(["wineboot", "-i"])
        assert result.returncode == 0, result.stderr
        # One server for the whole run; it keeps no pipe of ours open.
        subprocess.run(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        program = self.unix(PROGRAM)
        program.parent.mkdir(parents=True)
        shutil.copy(BUILD / "Webcrate.exe", program)
        tests = self.unix("C:\\tests")
        tests.mkdir()
        for name in ["Drive.exe", "VersionInfo.exe", "CommandLineTest.exe", "StandInMessage.dll"]:
            shutil.copy(BUILD / "tests" / "windows" / name, tests / name)
        (tests / "archive.txt").write_bytes(ARCHIVE)

    def unix(self, windows_path):
        assert windows_path[:3].upper() == "C:\\"
        return self.root / "drive_c" / Path(*windows_path[3:].split("\\"))

    def wine(self, command, env=None):
        """Runs `command` under Wine; its output goes through files, not pipes,
        since Wine's helper processes inherit them and may outlive it."""
        if command[0] != "wineboot":
            command = ["wine"] + command
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            code = subprocess.run(command, env=dict(self.env, **(env or {})), stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=err, timeout=TIMEOUT).returncode
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(command, code, out.read(), err.read())

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        shutil.rmtree(self.root, ignore_errors=True)


def setUpModule():
    global prefix
    prefix = Prefix()
    try:
        prefix.start()
    except BaseException:
        prefix.close()
        raise


def tearDownModule():
    prefix.close()


def drive(command_line, env=None, hold=None):
    """Runs Webcrate.exe with exactly `command_line`, pressing OK on each box."""
    prefix.unix("C:\\tests\\request.txt").write_bytes(command_line.encode("utf-8"))
    report = prefix.unix("C:\\tests\\report.json")
    report.unlink(missing_ok=True)
    arguments = ["C:\\tests\\Drive.exe", PROGRAM, "C:\\tests\\request.txt", "C:\\tests\\report.json"]
    result = prefix.wine(arguments + ([hold] if hold else []), env)
    if result.returncode != 0 or not report.exists():
        raise AssertionError(f"Drive.exe failed: {result.stderr.decode(errors='replace')}")
    outcome = json.loads(report.read_text())
    assert not outcome["timed_out"], "Webcrate.exe did not end"
    return outcome


class Folder:
    """An output folder inside the prefix, empty or holding an earlier file."""

    def __init__(self, name, earlier=None):
        self.windows = "C:\\" + name
        self.path = prefix.unix(self.windows)
        shutil.rmtree(self.path, ignore_errors=True)
        self.path.mkdir()
        if earlier:
            (self.path / earlier).write_bytes(EARLIER)

    def listing(self):
        return sorted(p.name for p in self.path.iterdir())


class UsageTest(unittest.TestCase):
    def test_empty_command_line_shows_the_usage_and_touches_nothing(self):
        folder = Folder("usage", earlier="T.mht")
        root_before = sorted(p.name for p in prefix.unix("C:\\").iterdir())
        for command_line in ["Webcrate.exe", "Webcrate.exe ", f'"{PROGRAM}"', f'"{PROGRAM}" ']:
            with self.subTest(command_line=command_line):
                outcome = drive(command_line)
                self.assertEqual(outcome["exit"], 0)
                self.assertEqual(len(outcome["boxes"]), 1)
                box = outcome["boxes"][0]
                self.assertEqual(box["caption"], "Webcrate")
                self.assertEqual(box["text"], USAGE)
                self.assertEqual(box["buttons"], [1], "one OK button")
                self.assertFalse(box["icon"], "no icon")
        self.assertEqual(folder.listing(), ["T.mht"])
        self.assertEqual((folder.path / "T.mht").read_bytes(), EARLIER)
        self.assertEqual(sorted(p.name for p in prefix.unix("C:\\").iterdir()), root_before)


class WithoutMessageComponentTest(unittest.TestCase):
    """Wine has no "CDO.Message": the failure Windows users see when it is missing."""

    @classmethod
    def setUpClass(cls):
        prefix.wine(["regsvr32", "/u", "/s", "C:\\tests\\StandInMessage.dll"])

    def test_missing_component_fails_and_keeps_the_earlier_file(self):
        folder = Folder("missing", earlier="T.mht")
        outcome = drive(f"Webcrate.exe T http://127.0.0.1/page.html {folder.windows}")
        self.assertEqual(outcome["exit"], 1)
        self.assertEqual(len(outcome["boxes"]), 1)
        box = outcome["boxes"][0]
        self.assertEqual(box["caption"], "Webcrate")
        prefix_text = ("Failure 40, cannot create a platform component (CDO.Message): "
                       "CLSIDFromProgID failed with 0x800401F3: ")
        self.assertTrue(box["text"].startswith(prefix_text), box["text"])
        self.assertTrue(box["text"].endswith("; the component is not installed on this system"),
                        box["text"])
        self.assertEqual(folder.listing(), ["T.mht"], "no new file and no temporary file")
        self.assertEqual((folder.path / "T.mht").read_bytes(), EARLIER)

    def test_lone_parameter_names_the_three_and_shows_the_syntax(self):
        outcome = drive("Webcrate.exe --help")
        self.assertEqual(outcome["exit"], 1)
        self.assertEqual([b["text"] for b in outcome["boxes"]], [
            "Failure 9, missing parameter (DestinationFolder): three parameters are needed and "
            "the command line holds one (webcrate reads no options such as --help); run webcrate "
            "with no parameters to see the usage. "
            "Syntax : Webcrate <Title> <NavigateURL> <DestinationFolder>"])


class CaptureTest(unittest.TestCase):
    """The capture path through Wine's real "Scripting.FileSystemObject".

    The test machine has no "CDO.Message", so a stand-in of the tests' own
    (StandInMessage.cpp) is registered under that name in this prefix only;
    it is not our capture engine, it records the address and hands back a
    fixed archive text.
    """

    RECORD = "C:\\tests\\record.txt"

    @classmethod
    def setUpClass(cls):
        result = prefix.wine(["regsvr32", "/s", "C:\\tests\\StandInMessage.dll"])
        if result.returncode != 0:
            cls.tearDownClass()
            raise AssertionError(f"cannot register the stand-in: {result.stderr}")

    @classmethod
    def tearDownClass(cls):
        prefix.wine(["regsvr32", "/u", "/s", "C:\\tests\\StandInMessage.dll"])

    def capture(self, command_line, fail=None, hold=None):
        record = prefix.unix(self.RECORD)
        record.unlink(missing_ok=True)
        env = {"WEBCRATE_STANDIN_ARCHIVE": "C:\\tests\\archive.txt",
               "WEBCRATE_STANDIN_RECORD": self.RECORD}
        if fail:
            env["WEBCRATE_STANDIN_FAIL"] = fail
        outcome = drive(command_line, env, hold)
        outcome["record"] = record.read_text(encoding="utf-8") if record.exists() else None
        return outcome

    def test_command_lines_reach_the_file_name_and_address_as_they_stand(self):
        folder = Folder("out")
        cases = [
            # command line, address the component gets, file written (in C:\out unless absolute)
            (f'"{PROGRAM}" "My Page" http://127.0.0.1/page.html C:\\out',
             "http://127.0.0.1/page.html", "My Page.mht"),
            ('Webcrate.exe Ti"tl e" ht"tp://127.0.0.1/"a "C:\\o"ut', "http://127.0.0.1/a", "Titl e.mht"),
            ("Webcrate.exe \U0001F600 http://127.0.0.1/ C:\\out fourth ignored",
             "http://127.0.0.1/", "\U0001F600.mht"),
            ('Webcrate.exe "T" "http://127.0.0.1/" "C:\\out\\"', "http://127.0.0.1/", "T.mht"),
            # Two spaces after the name: an empty title, and the folder is the
            # empty last entry, so the file is "\.mht" at the root.
            ("Webcrate.exe  http://127.0.0.1/", "http://127.0.0.1/", "C:\\.mht"),
        ]
        for command_line, address, written in cases:
            with self.subTest(command_line=command_line):
                shutil.rmtree(folder.path)
                folder.path.mkdir()
                outcome = self.capture(command_line)
                self.assertEqual((outcome["exit"], outcome["boxes"]), (0, []))
                self.assertEqual(outcome["record"], f"{RECORD_BY_REFERENCE}\n{address}")
                target = prefix.unix(written) if written.startswith("C:") else folder.path / written
                self.assertEqual(target.read_bytes(), ARCHIVE, "the text as single bytes")
                expected = [] if written.startswith("C:") else [written]
                self.assertEqual(folder.listing(), expected, "no temporary file left")
                if written.startswith("C:"):
                    target.unlink()

    def test_earlier_file_is_replaced(self):
        folder = Folder("replace", earlier="T.mht")
        outcome = self.capture(f"Webcrate.exe T http://127.0.0.1/ {folder.windows}")
        self.assertEqual((outcome["exit"], outcome["boxes"]), (0, []))
        self.assertEqual((folder.path / "T.mht").read_bytes(), ARCHIVE)
        self.assertEqual(folder.listing(), ["T.mht"])

    def test_failures_leave_the_earlier_file_intact(self):
        cases = [
            # what goes wrong, box text it starts with
            ("CreateMHTMLBody", None,
             "Failure 22, cannot fetch the page (CDO.Message): CDO.Message CreateMHTMLBody failed "
             "with 0x80004005: the stand-in fails CreateMHTMLBody as the test asked"),
            ("ReadText", None,
             "Failure 22, cannot fetch the page (CDO.Message stream): CDO.Message stream ReadText "
             "failed with 0x80004005: the stand-in fails ReadText as the test asked"),
            # Another program holds the earlier file open: the written archive
            # cannot replace it, and is removed.
            (None, "T.mht", "Failure 31, cannot write the archive file (C:\\keep\\T.mht): "
                            "MoveFileExW failed with 0x"),
        ]
        for fail, hold, text in cases:
            with self.subTest(fail=fail, hold=hold):
                folder = Folder("keep", earlier="T.mht")
                outcome = self.capture(f"Webcrate.exe T http://127.0.0.1/ {folder.windows}", fail,
                                       folder.windows + "\\" + hold if hold else None)
                self.assertEqual(outcome["exit"], 1)
                self.assertEqual(len(outcome["boxes"]), 1)
                self.assertEqual(outcome["boxes"][0]["caption"], "Webcrate")
                self.assertTrue(outcome["boxes"][0]["text"].startswith(text),
                                outcome["boxes"][0]["text"])
                self.assertEqual(folder.listing(), ["T.mht"], "no temporary file left")
                self.assertEqual((folder.path / "T.mht").read_bytes(), EARLIER)

    def test_missing_folder_and_invalid_title_fail_before_writing(self):
        folder = Folder("invalid")
        cases = [
            (f"Webcrate.exe T http://127.0.0.1/ {folder.windows}\\no-such-folder",
             f"Failure 30, cannot create the archive file ({folder.windows}\\no-such-folder\\T.mht): "
             "Scripting.FileSystemObject CreateTextFile failed with 0x800A004C: Path not found"),
            (f"Webcrate.exe T? http://127.0.0.1/ {folder.windows}",
             f"Failure 30, cannot create the archive file ({folder.windows}\\T?.mht): "
             "Scripting.FileSystemObject CreateTextFile failed with 0x"),
        ]
        for command_line, text in cases:
            with self.subTest(command_line=command_line):
                outcome = self.capture(command_line)
                self.assertEqual(outcome["exit"], 1)
                self.assertEqual(len(outcome["boxes"]), 1)
                self.assertTrue(outcome["boxes"][0]["text"].startswith(text),
                                outcome["boxes"][0]["text"])
                self.assertEqual(folder.listing(), [])


class CommandLineTest(unittest.TestCase):
    def test_raw_command_lines_split_as_they_stand(self):
        result = prefix.wine(["C:\\tests\\CommandLineTest.exe"])
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace"))


class VersionRecordTest(unittest.TestCase):
    def test_version_record_as_windows_reads_it(self):
        result = prefix.wine(["C:\\tests\\VersionInfo.exe", PROGRAM])
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(json.loads(result.stdout), {
            "file_version": [1, 0, 0, 0], "product_version": [1, 0, 0, 0],
            "FileVersion": "1.00", "ProductVersion": "1.00", "ProductName": "Webcrate",
            "InternalName": "Webcrate", "OriginalFilename": "Webcrate.exe"})


if __name__ == "__main__":
    unittest.main()
