#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
"""The web example end to end: lighttpd serves examples/web from a throwaway
root (scripts/web-demo.sh) behind its log-in, with BusyBox's applets as the
only programs on the scripts' PATH; headless Chromium drives the page, plain
HTTP requests probe the CGI scripts, a page of another origin on a second
loopback port tries to use them, and the extensions downloaded from the page
are imported on a second demonstration's board. Every check reads the root's files
through /proc/PID/root of the server's process. Needs root, lighttpd,
busybox, openssl, chromium, chromium-driver and python3-selenium; CHROMIUM,
CHROMEDRIVER and BUSYBOX name the programs when they are not on PATH. With
WEB_TEST_SCHEME=https, everything goes over TLS (the demonstration's own
throwaway certificate). Only 127.0.0.1 is used."""

import atexit
import base64
import contextlib
import csv
import http.client
import http.server
import os
import pwd
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

REPO = Path(__file__).resolve().parent.parent
WAIT = 30  # seconds for any one answer
USERS = "/etc/asterisk/users_extension.conf"
RUN_LOG = "/www/log/bulk_users.log"
ACCESS_LOG = "/www/log/access.log"  # the demonstration's, not the example's
USER_FILE = "/etc/lighttpd/pbx-users"
LOCK = "/www/log/.cgi-lock"
BUSYBOX = "/opt/busybox/busybox"  # where the demonstration puts it in the root
INVENTORY = "/tmp/users_number"
USER = "admin"
PASSWORD = "T3st-" + base64.urlsafe_b64encode(os.urandom(9)).decode()
LOG_IN = {"Authorization": "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()}
# What the page sends with every request, besides the log-in.
PAGE_HEADER = {"X-Requested-With": "pbx"}
FORM = {"Content-Type": "application/x-www-form-urlencoded"}
UNSAVED = "The upload cannot be saved on the board.\n"
CHECKED_NOTHING = "Check only: 0 extensions would be added, the users file was not changed.\n"
LOG_REFUSED = "File: /www/log/bulk_users.log is not open ,fail.\n"
SUCCESS = "Other extensions have been added successfully!\n"
PASSWORD_ALPHABET = "0123456789abcdefjhijklmnopqrstuvwxyzABCDEFJHIJKLMNOPQRSTUVWXYZ_-*#%@!"
NAME_RULE = ("The name must be 1 to 64 letters, digits, dots, underscores or hyphens,"
             " not starting with a dot.\n")
GUARD_REFUSAL = "The query holds a backquote or a vertical bar.\n"
# What the run log says of demo/extensions.csv's lines before its last line.
DEMO_REFUSALS = ("Line   4:Extension NO.(6001) is already existed, please check it.\n"
                 "Line   5:Your extension number(60O5) is not digit, please check it.\n"
                 "Line   6:informations of extension have no 33 data fileds, please check it.\n")

# The page's table of those lines: line, what to do.
DEMO_REFUSAL_ROWS = [
    ["4", "Extension 6001 is there already: leave the line out, or give it another number."],
    ["5", 'Write the number "60O5" with digits only.'],
    ["6", "Give the line 33 columns separated by commas, or name the columns in the first line."],
]

# What extbatch appends for demo/extensions.csv to demo/users_extension.conf.
IMPORTED_SECTIONS = "\n".join([
    "",
    "",
    "[6003]",
    "cid_number = 6003",
    "transfer = yes",
    "mailbox = 6003",
    "type = friend",
    "qualify = yes",
    "hasdirectory = yes",
    "call-limit = 2",
    "host = dynamic",
    "callgroup  = 1,2",
    "pickupgroup  = 1",
    "context = DLPN_default",
    "fullname = Front Office",
    "secret = Xq7-pw31",
    "hasvoicemail = yes",
    "vmsecret = 1234",
    "email = front@example.org",
    "delete = no",
    "hassip = yes",
    "hasiax = no",
    "dahdichan = ",
    "hasmanager = no",
    "nat = yes",
    "dtmfmode = rfc2833",
    "hasagent = no",
    "callwaiting = yes",
    "videosupport = no",
    "transport = udp",
    "encryption = no",
    "srtpcapable = no",
    "disallow = all",
    "allow = ulaw,alaw",
    "",
    "",
    "[6004]",
    "cid_number = 6004",
    "transfer = yes",
    "mailbox = 6004",
    "type = friend",
    "qualify = yes",
    "hasdirectory = yes",
    "call-limit = 1",
    "host = dynamic",
    "callgroup  = 2",
    "pickupgroup  = 2",
    "context = DLPN_internal",
    "fullname = Workshop",
    "secret = Zr4-pw77",
    "hasvoicemail = no",
    "vmsecret = ",
    "email = ",
    "delete = no",
    "hassip = yes",
    "hasiax = no",
    "dahdichan = ",
    "hasmanager = no",
    "nat = no",
    "dtmfmode = rfc2833",
    "hasagent = no",
    "callwaiting = yes",
    "videosupport = no",
    "transport = udp",
    "encryption = no",
    "srtpcapable = yes",
    "disallow = all",
    "allow = g722,ulaw",
    "deny = 0.0.0.0/0.0.0.0",
    "permit = 192.168.1.0/255.255.255.0",
    "",
])

# The 33 columns in their documented order: each one's name in a header row
# and how its line in a section starts.
COLUMNS = [
    ("number", "cid_number = "), ("transfer", "transfer = "), ("mailbox", "mailbox = "),
    ("type", "type = "), ("qualify", "qualify = "), ("hasdirectory", "hasdirectory = "),
    ("call-limit", "call-limit = "), ("host", "host = "), ("dial rule", "context = DLPN_"),
    ("fullname", "fullname = "), ("secret", "secret = "), ("hasvoicemail", "hasvoicemail = "),
    ("vmsecret", "vmsecret = "), ("email", "email = "), ("delete", "delete = "),
    ("hassip", "hassip = "), ("hasiax", "hasiax = "), ("dahdichan", "dahdichan = "),
    ("hasmanager", "hasmanager = "), ("nat", "nat = "), ("dtmfmode", "dtmfmode = "),
    ("hasagent", "hasagent = "), ("callwaiting", "callwaiting = "),
    ("videosupport", "videosupport = "), ("transport", "transport = "),
    ("encryption", "encryption = "), ("srtpcapable", "srtpcapable = "),
    ("disallow", "disallow = "), ("allow", "allow = "), ("deny", "deny = "),
    ("permit", "permit = "), ("callgroup", "callgroup  = "), ("pickupgroup", "pickupgroup  = "),
]
EXPORT_UNSAVED = "The export cannot be saved on the board.\n"

SCHEME = os.environ.get("WEB_TEST_SCHEME", "http")
server = None
server_output = None
port = None  # of SCHEME
BASE = None  # SCHEME://127.0.0.1:port
root = None
browser = None
profile = None
other_site = None  # the second origin's server


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def launch_demo(scheme):
    """Starts scripts/web-demo.sh serving over `scheme` and waits until it
    says where it serves. Returns its process, its output, its root and the
    port of `scheme`."""
    served = free_port()
    tls = ["--https", "--https-port", str(free_port())] if scheme == "https" else []
    output = tempfile.TemporaryFile()
    busybox = os.environ.get("BUSYBOX") or shutil.which("busybox")
    if not busybox:
        raise RuntimeError("busybox is needed (on Debian: apt-get install busybox), or set BUSYBOX")
    process = subprocess.Popen(
        [str(REPO / "scripts/web-demo.sh"), "--port", str(served), "--stop-after", "900",
         "--user", USER, "--password", PASSWORD, "--busybox", busybox] + tls,
        stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
        start_new_session=True)
    deadline = time.monotonic() + 300  # it may have to build first
    while time.monotonic() < deadline and process.poll() is None:
        output.seek(0)
        said = output.read()
        if b"Stop with Ctrl-C" in said:
            demo_root = Path(re.search(rb"/proc/\d+/root", said).group(0).decode())
            return process, output, demo_root, int(tls[2]) if tls else served
        time.sleep(0.2)
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    raise RuntimeError("scripts/web-demo.sh did not start serving:\n" + output_of(output))


def start_server():
    global server, server_output, port, root, BASE
    server, server_output, root, port = launch_demo(SCHEME)
    BASE = f"{SCHEME}://127.0.0.1:{port}"


def output_of(output):
    output.seek(0)
    return output.read().decode(errors="replace")


def stop_demo(process, output, served):
    """Stops a demonstration as Ctrl-C would and checks that its port is
    closed."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        status = process.wait(WAIT)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        raise RuntimeError("the server did not stop within %d s" % WAIT)
    with socket.socket() as probe:
        if probe.connect_ex(("127.0.0.1", served)) == 0:
            raise RuntimeError("port %d still accepts connections after the stop" % served)
    said = output_of(output)
    output.close()
    if status != 0:
        raise RuntimeError("web_demo exited with %d:\n%s" % (status, said))


def stop_server():
    stop_demo(server, server_output, port)


def start_browser():
    global browser, profile
    chromium = os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which(
        "chromium-browser")
    chromedriver = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver")
    if not chromium or not chromedriver:
        raise RuntimeError("chromium and chromedriver are needed (on Debian: apt-get install"
                           " chromium chromium-driver), or set CHROMIUM and CHROMEDRIVER")
    profile = tempfile.mkdtemp(prefix="web-test-profile.")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + profile]:
        options.add_argument(argument)
    # The demonstration's certificate is its own, made at its start.
    for argument in ["--ignore-certificate-errors"] if SCHEME == "https" else []:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    browser = webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)
    browser.set_page_load_timeout(WAIT)
    browser.set_script_timeout(WAIT)
    # Logged in as a browser is after its log-in dialog: the credentials
    # kept for the origin and sent with every request to it. A page opened
    # with them in its URL could not use fetch.
    browser.get(f"{SCHEME}://{USER}:{PASSWORD}@127.0.0.1:{port}/")
    browser.get(f"{BASE}/")
    if browser.title != "Add extensions":
        raise RuntimeError("the log-in did not open the page: " + browser.page_source[:200])


class OtherSite(http.server.BaseHTTPRequestHandler):
    """Another origin (another loopback port): its pages try to make
    changes on the board's server."""
    pages = {}

    def do_GET(self):
        page = self.pages.get(self.path)
        self.send_response(200 if page else 404)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.end_headers()
        self.wfile.write((page or "").encode())

    def log_message(self, *_):
        pass


def start_other_site():
    global other_site
    other_site = http.server.ThreadingHTTPServer(("127.0.0.1", 0), OtherSite)
    threading.Thread(target=other_site.serve_forever, daemon=True).start()


def setUpModule():
    start_server()
    try:
        start_other_site()
        start_browser()
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():
    global browser, profile, other_site
    if other_site is not None:
        other_site.shutdown()
        other_site.server_close()
        other_site = None
    if browser is not None:
        browser.quit()
        browser = None
    if profile is not None:
        shutil.rmtree(profile, ignore_errors=True)
        profile = None
    if server is not None and server.returncode is None:
        stop_server()


def in_root(path):
    return root / path.lstrip("/")


def users_file():
    return in_root(USERS).read_text()


def run_log():
    return in_root(RUN_LOG).read_text()


def snapshot():
    """What any run of extbatch changes: the users file, the run log (which
    every run rewrites), the inventory (which every run rebuilds) and /tmp."""
    log = in_root(RUN_LOG)
    return {
        "users file": users_file(),
        # Read only when it is a file: opening a FIFO would wait for a writer.
        "run log": ((log.read_text(), log.stat().st_mtime_ns) if log.is_file() else
                    os.lstat(log).st_mode if os.path.lexists(log) else None),
        "inventory": in_root(INVENTORY).stat().st_mtime_ns if in_root(INVENTORY).exists() else None,
        "/tmp": sorted(name for name in os.listdir(in_root("/tmp"))
                       if not name.startswith("lighttpd-upload-")),
    }


def exchange(method, target, body=None, headers=None, at=None):
    """One plain HTTP request as the page sends it (logged in, with the
    page's header), the target sent byte for byte; a header given as None is
    left out. It goes to the server, or to the (scheme, port) `at`. Returns
    the status, the headers in order and the body as text."""
    sent = {**LOG_IN, **PAGE_HEADER, **(headers or {})}
    scheme, served = at or (SCHEME, port)
    if scheme == "https":
        connection = http.client.HTTPSConnection("127.0.0.1", served, timeout=WAIT,
                                                 context=ssl._create_unverified_context())
    else:
        connection = http.client.HTTPConnection("127.0.0.1", served, timeout=WAIT)
    try:
        connection.putrequest(method, target, skip_accept_encoding=True)
        for name, value in sent.items():
            if value is not None:
                connection.putheader(name, value)
        if body is not None:
            connection.putheader("Content-Length", str(len(body)))
        try:
            connection.endheaders(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLEOFError):
            # The server answered a body it refuses before reading all of
            # it; over TLS it then stops reading. The answer is there.
            pass
        response = connection.getresponse()
        return (response.status, response.getheaders(),
                response.getheader("Content-Type", ""), response.read().decode(errors="replace"))
    finally:
        connection.close()


def request(method, target, body=None, headers=None):
    """The status, content type and text of the answer to one request."""
    status, _, content_type, text = exchange(method, target, body, headers)
    return status, content_type, text


def send_range(values, headers=None):
    """The range's values posted as the page posts them."""
    return request("POST", "/cgi-bin/range", values.encode(), dict(FORM, **(headers or {})))


@contextlib.contextmanager
def full_tmp():
    """The root's /tmp (a small tmpfs) full while the block runs."""
    filler = in_root("/tmp/filler")
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        try:
            while os.write(fd, b"\0" * 65536) > 0:
                pass
        except OSError:
            pass
        os.close(fd)
        fd = -1
        yield
    finally:
        if fd >= 0:
            os.close(fd)
        filler.unlink()


@contextlib.contextmanager
def run_log_as_fifo():
    """The run log a FIFO, which extbatch refuses, while the block runs."""
    log = in_root(RUN_LOG)
    if os.path.lexists(log):
        log.unlink()
    os.mkfifo(log)
    cgi_user = pwd.getpwnam("www-data")
    os.chown(log, cgi_user.pw_uid, cgi_user.pw_gid)
    try:
        yield
    finally:
        log.unlink()


def plant_dead_lock():
    """The lock as a run that was killed while it held it leaves it."""
    gone = subprocess.Popen(["true"])
    gone.wait()
    cgi_user = pwd.getpwnam("www-data")
    lock = in_root(LOCK)
    lock.mkdir()
    (lock / str(gone.pid)).touch()
    for path in [lock, lock / str(gone.pid)]:
        os.chown(path, cgi_user.pw_uid, cgi_user.pw_gid)
    return lock


def added_since(before):
    after = users_file()
    if not after.startswith(before):
        raise AssertionError("the users file lost or changed bytes it held")
    return after[len(before):]


def numbers_in(sections):
    return re.findall(r"^\[(\d+)\]$", sections, re.M)


def sections_of(text):
    """The numbered sections of a users file, each from its [number] line to
    its last line that is not blank, by number."""
    found = {}
    for part in re.split(r"^(?=\[)", text, flags=re.M):
        named = re.match(r"\[(\d+)\]\n", part)
        if named:
            found[named.group(1)] = part.rstrip("\n") + "\n"
    return found


def cells_of(section):
    """A section's 33 cells as the PBX reads its lines (key = value, blanks
    around both dropped, the last of a key counting): each column's value,
    empty when the section has no line of its key."""
    settings = {}
    for line in section.split("\n")[1:]:
        key, equals, value = line.partition("=")
        if equals:
            settings[key.strip()] = value.strip()
    cells = []
    for _, start in COLUMNS:
        key, _, prefix = start.partition("=")
        value = settings.get(key.strip(), "")
        cells.append(value[len(prefix.strip()):] if value.startswith(prefix.strip()) else "")
    return cells


def export_rows(text):
    """The rows of an export after its header row, comment lines left out."""
    return list(csv.reader(line for line in text.split("\n")[1:]
                           if line and not line.startswith("#")))


# Each test adds numbers of its own, so that their order does not matter.
def extension_line(number):
    return (f"{number},yes,{number},friend,,yes,2,dynamic,default,Desk {number},Pw-{number}x,"
            "yes,,,no,yes,no,,no,,rfc2833,no,yes,,udp,no,,all,ulaw,,,,\n")


def already_existed(numbers):
    return "".join(f"Line {line:3d}:Extension NO.({number}) is already existed, please check it.\n"
                   for line, number in enumerate(numbers, 1))


class Page(unittest.TestCase):
    """The page in Chromium: what it sends and what it shows."""

    def open_page(self):
        browser.get(f"{BASE}/")
        self.assertEqual(browser.title, "Add extensions")

    def refusals(self):
        """The rows of the page's table of refused lines."""
        return [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")]
                for row in browser.find_elements(By.CSS_SELECTOR, "#refusals tbody tr")
                if row.is_displayed()]

    def answer(self):
        """Waits for the page's answer: status, headline, report text."""
        outcome = browser.find_element(By.ID, "outcome")
        status = WebDriverWait(browser, WAIT, poll_frequency=0.05).until(
            lambda _: outcome.get_attribute("data-status"))
        report = browser.find_element(By.ID, "report").get_attribute("textContent")
        return int(status), outcome.text, report

    def fill_range(self, start, count, rule, password, button="add-range"):
        for field, value in [("start", start), ("count", count), ("rule", rule),
                             ("password", password)]:
            element = browser.find_element(By.ID, field)
            element.clear()
            element.send_keys(value)
        browser.find_element(By.ID, button).click()

    def upload_demo_file(self, button, headline):
        """Uploads demo/extensions.csv with the button given; returns the
        page's answer, which must be a 200 with the headline given, the
        table of its refused lines and the run log."""
        self.open_page()
        browser.find_element(By.ID, "file").send_keys(str(REPO / "demo/extensions.csv"))
        browser.find_element(By.ID, button).click()
        self.assertEqual(self.answer()[:2], (200, headline))
        self.assertEqual(self.refusals(), DEMO_REFUSAL_ROWS)
        status, _, report = self.answer()
        self.assertEqual(report, run_log())
        self.assertEqual(snapshot()["/tmp"], ["users_number"], "the upload is not left behind")
        return report

    def test_check_says_what_would_be_added_and_changes_nothing(self):
        before = users_file()
        report = self.upload_demo_file(
            "check-import",
            "Check only: 2 extensions would be added; 3 lines refused, see below; nothing was changed")
        self.assertEqual(report, DEMO_REFUSALS +
                         "Check only: 2 extensions would be added, the users file was not changed.\n")
        self.assertEqual(users_file(), before)

        self.fill_range("6000", "3", "default", "", button="check-range")
        status, headline, report = self.answer()
        self.assertEqual((status, report), (200,
                         "Extension NO.(6001) is already existed, please check it.\n"
                         "Extension NO.(6002) is already existed, please check it.\n"
                         "Check only: 1 extensions would be added, the users file was not changed.\n"))
        self.assertEqual(users_file(), before)

    def test_imports_the_demo_file_through_the_file_picker(self):
        before = users_file()
        self.assertEqual(self.upload_demo_file("import", "2 extensions added; 3 lines refused, see below"),
                         DEMO_REFUSALS + SUCCESS)
        self.assertEqual(added_since(before), IMPORTED_SECTIONS)

    def import_linked_sample(self, link_id, name):
        """Checks that the page links the sample file `name` and serves it as
        it is, imports it through the file picker and gives what it added."""
        self.open_page()
        link = browser.find_element(By.ID, link_id)
        self.assertEqual(link.get_attribute("href"), f"{BASE}/{name}")
        sample = (REPO / "examples/web" / name).read_text(encoding="utf-8")
        status, content_type, text = request("GET", "/" + name)
        self.assertEqual((status, content_type, text), (200, "text/csv; charset=utf-8", sample))
        before = users_file()
        browser.find_element(By.ID, "file").send_keys(str(REPO / "examples/web" / name))
        browser.find_element(By.ID, "import").click()
        status, headline, report = self.answer()
        self.assertEqual((status, report), (200, SUCCESS))
        return sample, added_since(before)

    def test_the_sample_file_is_linked_and_imports_as_it_is(self):
        sample, added = self.import_linked_sample("sample", "sample.csv")
        self.assertIn("CSV UTF-8", browser.find_element(By.ID, "import-form").text)
        self.assertEqual(numbers_in(added), ["6301", "6302"])
        self.assertIn("\nfullname = Reception, front desk\n", added)
        self.assertIn('\nfullname = Ann "Nan" Lee\n', added)

    def test_the_short_sample_file_is_linked_and_imports_its_named_columns(self):
        sample, added = self.import_linked_sample("sample-named", "sample-named.csv")
        self.assertTrue(sample.startswith("number,fullname,secret,email,dial rule\n"))
        self.assertEqual(numbers_in(added), ["6401", "6402", "6403"])
        self.assertIn("\nfullname = Reception, front desk\nsecret = Rc7-pw41\n", added)
        self.assertEqual(re.findall(r"^context = (.*)$", added, re.M),
                         ["DLPN_default", "DLPN_internal", "DLPN_default"])
        self.assertEqual(re.findall(r"^qualify = (.*)$", added, re.M), ["yes"] * 3)
        self.assertEqual(re.findall(r"^callgroup  = (.*)$", added, re.M), ["1"] * 3)

    def test_adds_ranges_from_the_form(self):
        cases = [
            # start, count, rule, password, numbers added, headline, run log
            ("7100", "3", "internal", "", ["7100", "7101", "7102"], "3 extensions added", SUCCESS),
            ("7101", "3", "internal", "", ["7103"],
             "1 extension added; 2 numbers refused, see below",
             "Extension NO.(7101) is already existed, please check it.\n"
             "Extension NO.(7102) is already existed, please check it.\n" + SUCCESS),
            ("7101", "2", "internal", "", [], "Nothing was added: every number was refused, see below",
             "Extension NO.(7101) is already existed, please check it.\n"
             "Extension NO.(7102) is already existed, please check it.\n" + SUCCESS),
            # A shell would expand an unquoted * to the script directory's files.
            ("7110", "2", "default", "*", ["7110", "7111"], "2 extensions added", SUCCESS),
        ]
        self.open_page()
        for start, count, rule, password, numbers, line, log in cases:
            with self.subTest(start=start, count=count, password=password):
                before = users_file()
                self.fill_range(start, count, rule, password)
                status, headline, report = self.answer()
                self.assertEqual((status, headline, report), (200, line, log))
                self.assertEqual(report, run_log())
                added = added_since(before)
                self.assertEqual(numbers_in(added), numbers)
                self.assertEqual(re.findall(r"^context = (.*)$", added, re.M),
                                 ["DLPN_" + rule] * len(numbers))
                secrets = re.findall(r"^secret = (.*)$", added, re.M)
                self.assertEqual(len(secrets), len(numbers))
                for secret in secrets:
                    if password:
                        self.assertEqual(secret, password)
                    else:
                        self.assertEqual(len(secret), 10)
                        self.assertTrue(set(secret) <= set(PASSWORD_ALPHABET), secret)
                        self.assertNotIn(secret, report)

    def test_shows_refusals_and_failures_as_text(self):
        password_rule = "The password must be 1 to 64 letters, digits or * . _ -, or left out.\n"
        cases = [
            # The browser percent-encodes # and the backquote, so the value is
            # refused for its form rather than by queryguard.
            (("7200", "1", "default", "pw#1"), password_rule),
            (("7200", "1", "default", "a`b"), password_rule),
            (("7200", "0", "default", ""), "The count must be a number from 1 to 500.\n"),
            (("", "1", "default", ""), "The first number must be 1 to 20 digits.\n"),
            (("7200", "1", "two words", ""),
             "The dial rule must be 1 to 64 letters, digits, underscores or hyphens.\n"),
        ]
        self.open_page()
        for values, message in cases:
            with self.subTest(values=values):
                before = snapshot()
                self.fill_range(*values)
                self.assertEqual(self.answer(), (400, "Refused (400).", message))
                self.assertEqual(browser.find_element(By.ID, "outcome").get_attribute("class"),
                                 "refused")
                self.assertEqual(snapshot(), before, "nothing may run")

        with self.subTest("import without a file"):
            self.open_page()
            before = snapshot()
            browser.find_element(By.ID, "import").click()
            self.assertEqual(self.answer(), (0, "Choose a file first.", ""))
            self.assertEqual(snapshot(), before)

        with self.subTest("an upload that extbatch refuses whole"), \
                tempfile.TemporaryDirectory() as folder:
            upload = Path(folder) / "too many lines.csv"
            upload.write_text("# a comment\n" * 600)
            self.open_page()
            before = users_file()
            browser.find_element(By.ID, "file").send_keys(str(upload))
            browser.find_element(By.ID, "import").click()
            status, headline, report = self.answer()
            self.assertEqual((status, headline),
                             (422, "extbatch stopped or failed (422). The run log says why:"))
            self.assertRegex(report, r"^More than \d+ of your upload file,the maximum of 500 "
                                     r"extensions in your pbx,please check it \n$")
            self.assertEqual(report, run_log())
            self.assertEqual(users_file(), before)
            self.assertEqual(snapshot()["/tmp"], ["users_number"])

        for size, report in [((1 << 20) + 1, "The upload is larger than 1 MiB.\n"),
                             (1153434, "The upload is larger than 1 MiB.\n"),
                             # Refused by lighttpd itself, with a page of its own.
                             (2 << 20, "The upload is larger than 1 MiB.\n")]:
            with self.subTest(size=size), tempfile.TemporaryDirectory() as folder:
                upload = Path(folder) / "big.csv"
                upload.write_bytes(b"#" * size)
                self.open_page()
                before = snapshot()
                browser.find_element(By.ID, "file").send_keys(str(upload))
                browser.find_element(By.ID, "import").click()
                self.assertEqual(self.answer(), (413, "Too large (413).", report))
                self.assertEqual(snapshot(), before)

    def test_the_headline_says_what_changed(self):
        LAST = "desk@example.com"
        mixed = extension_line(7334) + extension_line(6001) + extension_line(7335).replace(
            "7335,", "73x5,", 1)
        cases = [
            # name, content, button, status, headline, refused rows, run log
            # The last column filled: extbatch's trace of it then ends without a
            # line end, which once hid the exit status.
            ("no-final-end.csv", extension_line(7330) + extension_line(7331).rstrip("\n") + LAST,
             "import", 200, "2 extensions added", [], SUCCESS),
            ("no-final-end-check.csv",
             extension_line(7332) + extension_line(7333).rstrip("\n") + LAST,
             "check-import", 200, "Check only: 2 extensions would be added; nothing was changed", [],
             "Check only: 2 extensions would be added, the users file was not changed.\n"),
            ("export.csv", extension_line(7336).replace(",", ";"), "import", 200,
             "Nothing was added: every line was refused, see below",
             [["1", "Save the file again with commas between the cells (CSV UTF-8)."]],
             "Line   1:informations of extension are separated by ';' or tabs, please save the"
             " file with commas.\n" + SUCCESS),
            ("empty.csv", "", "import", 200,
             "Nothing was added: no line held an extension to add", [], SUCCESS),
            ("mixed.csv", mixed, "import", 200, "1 extension added; 2 lines refused, see below",
             [["2", "Extension 6001 is there already: leave the line out, or give it another number."],
              ["3", 'Write the number "73x5" with digits only.']],
             "Line   2:Extension NO.(6001) is already existed, please check it.\n"
             "Line   3:Your extension number(73x5) is not digit, please check it.\n" + SUCCESS),
            ("refused.csv", extension_line(6001), "import", 200,
             "Nothing was added: every line was refused, see below",
             [["1", "Extension 6001 is there already: leave the line out, or give it another number."]],
             "Line   1:Extension NO.(6001) is already existed, please check it.\n" + SUCCESS),
        ]
        for name, content, button, status, line, rows, log in cases:
            with self.subTest(name=name), tempfile.TemporaryDirectory() as folder:
                upload = Path(folder) / name
                upload.write_text(content)
                self.open_page()
                browser.find_element(By.ID, "file").send_keys(str(upload))
                browser.find_element(By.ID, button).click()
                self.assertEqual(self.answer(), (status, line, log))
                self.assertEqual(self.refusals(), rows)
                success = line[0].isdigit() or line.startswith("Check only")
                self.assertEqual(browser.find_element(By.ID, "outcome").get_attribute("class"),
                                 "done" if success else "refused")
                print(f"\n  headline for {name}: {line}", file=sys.stderr)

    def test_the_extensions_download_and_import_on_another_board(self):
        # Sections of the test's own: an upload of 33 columns, one with a
        # comma in a cell, and a range.
        upload = extension_line(7900) + extension_line(7901).replace("Desk 7901", '"Smith, John"')
        self.assertEqual(request("POST", "/cgi-bin/import?name=own.csv", upload.encode())[0], 200)
        self.assertEqual(send_range("start=7910&count=2&rule=internal&password=Pw-7910x")[0], 200)
        imported, ranged = ["7900", "7901"], ["7910", "7911"]

        self.open_page()
        link = browser.find_element(By.ID, "export")
        self.assertEqual((link.text, link.get_attribute("href"), link.get_attribute("download")),
                         ("Download the extensions", f"{BASE}/cgi-bin/export", "extensions.csv"))
        before = snapshot()
        # The link's target, fetched as the page's own request (the log-in
        # the browser keeps, no header of the page's script).
        status, headers, text = browser.execute_async_script("""
            const [url, done] = arguments;
            fetch(url).then(async response => done([response.status,
                                                    Object.fromEntries(response.headers),
                                                    await response.text()]),
                            error => done([0, {}, String(error)]));
        """, link.get_attribute("href"))
        self.assertEqual(status, 200, text)
        self.assertEqual((headers.get("content-type"), headers.get("content-disposition"),
                          headers.get("cache-control")),
                         ("text/csv; charset=utf-8", 'attachment; filename="extensions.csv"',
                          "no-store"))
        self.assertEqual(snapshot(), before, "the export changes nothing")
        self.assertEqual(text.split("\n")[0], ",".join(name for name, _ in COLUMNS))
        self.assertTrue(text.endswith("\n"))
        sections = sections_of(users_file())
        rows = export_rows(text)
        self.assertEqual([row[0] for row in rows], numbers_in(users_file()), "one row a section")
        for row in rows:
            if row[0] in imported + ranged:
                self.assertEqual(row, cells_of(sections[row[0]]), row[0])
        self.assertIn("Smith, John", [row[9] for row in rows])

        # Imported on a board of its own, as an upload through its page's
        # script.
        other = launch_demo("http")
        try:
            there = other[2] / USERS.lstrip("/")
            empty = sections_of(there.read_text())
            status, _, _, log = exchange("POST", "/cgi-bin/import?name=extensions.csv",
                                         text.encode(), at=("http", other[3]))
            self.assertEqual(status, 200, log)
            self.assertEqual(re.findall(r"^Line +\d+:Extension NO\.\((\d+)\) is already existed",
                                        log, re.M), list(empty))
            self.assertTrue(log.endswith(SUCCESS), log)
            arrived = sections_of(there.read_text())
        finally:
            stop_demo(*other[:2], other[3])
        self.assertEqual(list(arrived), list(sections), "every extension, in the same order")
        for number in imported:
            self.assertEqual(arrived[number], sections[number], "byte for byte")
        for number in set(sections) - set(empty):
            self.assertEqual(cells_of(arrived[number]), cells_of(sections[number]), number)

    def test_a_refusal_names_the_chosen_file(self):
        with tempfile.TemporaryDirectory() as folder:
            upload = Path(folder) / "staff.csv"
            upload.write_bytes(b"\xff\xfe\x00")
            self.open_page()
            browser.find_element(By.ID, "file").send_keys(str(upload))
            browser.find_element(By.ID, "import").click()
            self.assertEqual(self.answer(),
                             (422, "extbatch stopped or failed (422). The run log says why:",
                              "The file staff.csv is not UTF-16 text, please save it again.\n"))

    def test_a_double_click_on_import_sends_one_request(self):
        with tempfile.TemporaryDirectory() as folder:
            upload = Path(folder) / "double.csv"
            upload.write_text(extension_line(7310) + extension_line(7311))
            self.open_page()
            before = users_file()
            browser.find_element(By.ID, "file").send_keys(str(upload))
            ActionChains(browser).double_click(browser.find_element(By.ID, "import")).perform()
            self.assertEqual(self.answer(), (200, "2 extensions added", SUCCESS))
            time.sleep(1)  # a second request would have run by now
            self.assertEqual(run_log(), SUCCESS, "a second run would report duplicates")
            self.assertEqual(numbers_in(added_since(before)), ["7310", "7311"])

    def test_same_upload_submitted_twice_at_once_gives_one_set_of_sections(self):
        # Rounds, since two runs need not overlap every time they could.
        self.open_page()
        for first in range(7400, 7450, 10):
            numbers = [str(number) for number in range(first, first + 5)]
            with self.subTest(numbers=numbers):
                before = users_file()
                answers = browser.execute_async_script("""
                    const [body, done] = arguments;
                    const send = () => fetch('/cgi-bin/import?name=twice.csv',
                                             {method: 'POST', body,
                                              headers: {'X-Requested-With': 'pbx'}})
                        .then(async response => [response.status, await response.text()]);
                    Promise.all([send(), send()]).then(done, error => done(String(error)));
                """, "".join(extension_line(number) for number in numbers))
                self.assertEqual(numbers_in(added_since(before)), numbers, "one set of sections")
                # Each answer is one whole run's report: the first run's, then
                # the second's, which finds every number already there.
                self.assertEqual(sorted(answers), [[200, already_existed(numbers) + SUCCESS],
                                                   [200, SUCCESS]])

    def test_the_browser_sends_a_backquote_as_it_is_and_gets_the_refusal(self):
        before = snapshot()
        browser.get(f"{BASE}/cgi-bin/range?start=7500&count=1&rule=default"
                    "&password=`reboot`")
        self.assertEqual(browser.find_element(By.TAG_NAME, "body").text + "\n", GUARD_REFUSAL)
        self.assertEqual(snapshot(), before)


    def test_the_range_s_password_stays_out_of_the_request_line(self):
        self.open_page()
        before = users_file()
        self.fill_range("7240", "1", "default", "Secret-7240x")
        self.assertEqual(self.answer(), (200, "1 extension added", SUCCESS))
        self.assertIn("\nsecret = Secret-7240x\n", added_since(before))
        access_log = in_root(ACCESS_LOG)
        deadline = time.monotonic() + WAIT  # lighttpd writes its access log a little later
        while "/cgi-bin/range" not in access_log.read_text() and time.monotonic() < deadline:
            time.sleep(0.2)
        lines = access_log.read_text()
        self.assertRegex(lines, r'"POST /cgi-bin/range HTTP/[12][.][01]"')
        self.assertNotIn("Secret-7240x", lines)
        self.assertNotIn("start=7240", lines)

    def test_shows_the_board_s_failures_clearly(self):
        with self.subTest("a run log that extbatch refuses"), run_log_as_fifo():
            self.open_page()
            before = users_file()
            self.fill_range("7250", "1", "default", "")
            self.assertEqual(self.answer(), (500, "The board failed (500).", LOG_REFUSED))
            self.assertEqual(users_file(), before)

        with self.subTest("a full /tmp"), tempfile.TemporaryDirectory() as folder, full_tmp():
            upload = Path(folder) / "full.csv"
            upload.write_text(extension_line(7251))
            self.open_page()
            before = snapshot()
            browser.find_element(By.ID, "file").send_keys(str(upload))
            browser.find_element(By.ID, "import").click()
            self.assertEqual(self.answer(),
                             (507, "The board has no room left (507).", UNSAVED))
            self.assertEqual(snapshot(), before)

        # What the page says when the log-in is no longer taken (a browser
        # asks for it again first, and headless Chromium waits for an
        # answer to that dialog), for a refusal from another site and for
        # a run that waited too long; the requests are the scripts' tests.
        self.open_page()
        self.assertEqual(browser.execute_script("return [401, 403, 503].map(headline)"),
                         ["Not logged in (401). Reload the page and log in again.",
                          "Refused (403): the board takes changes only from this page.",
                          "Busy (503): another run is still going on. Try again in a minute."])


class OtherSites(unittest.TestCase):
    """A page of another origin (another port of 127.0.0.1) in the same,
    logged-in browser: its forms and its scripts change nothing."""

    def other_page(self, name, html):
        OtherSite.pages["/" + name] = html
        browser.get(f"http://127.0.0.1:{other_site.server_address[1]}/{name}")

    def test_a_form_of_another_site_changes_nothing(self):
        board = f"{BASE}"
        line = extension_line(7850).rstrip("\n")
        forms = {
            "range": f"""<form method="POST" action="{board}/cgi-bin/range">
                <input name="start" value="7850"><input name="count" value="1">
                <input name="rule" value="default"><input name="password" value="Known-7850x">
                </form>""",
            # text/plain makes the body "NAME=VALUE": an import line.
            "import": f"""<form method="POST" enctype="text/plain"
                action="{board}/cgi-bin/import?name=x.csv">
                <input name="{line[:-1]}" value=","></form>""",
            # The download, as a link of another site would ask for it.
            "export": f"""<form method="GET" action="{board}/cgi-bin/export"></form>""",
        }
        for name, form in forms.items():
            with self.subTest(form=name):
                before = snapshot()
                self.other_page(name + ".html", "<!DOCTYPE html><title>other</title>" + form +
                                "<script>document.forms[0].submit()</script>")
                WebDriverWait(browser, WAIT).until(lambda _: browser.current_url.startswith(board))
                text = browser.find_element(By.TAG_NAME, "body").text
                self.assertTrue(text == "Requests from other sites are refused." or "401" in text,
                                text)
                self.assertEqual(snapshot(), before, "nothing may run")

    def test_scripts_of_another_site_change_nothing(self):
        before = snapshot()
        self.other_page("fetch.html", "<!DOCTYPE html><title>other</title>")
        results = browser.execute_async_script("""
            const [board, line, done] = arguments;
            const range = 'start=7860&count=1&rule=default&password=Known-7860x';
            const attempts = {
              'range, no-cors': [board + '/cgi-bin/range', {mode: 'no-cors', body: range,
                  headers: {'Content-Type': 'application/x-www-form-urlencoded'}}],
              'import, no-cors, plain text': [board + '/cgi-bin/import?name=x.csv',
                  {mode: 'no-cors', body: line, headers: {'Content-Type': 'text/plain'}}],
              'range, with the header': [board + '/cgi-bin/range', {body: range,
                  headers: {'X-Requested-With': 'pbx',
                            'Content-Type': 'application/x-www-form-urlencoded'}}],
              'import, with the header': [board + '/cgi-bin/import?name=x.csv',
                  {body: line, headers: {'X-Requested-With': 'pbx'}}],
              'export, no-cors': [board + '/cgi-bin/export', {method: 'GET', mode: 'no-cors'}],
              'export': [board + '/cgi-bin/export', {method: 'GET'}],
            };
            const results = {};
            (async () => {
              for (const [name, [url, options]] of Object.entries(attempts)) {
                try {
                  const response = await fetch(url, Object.assign(
                      {method: 'POST', credentials: 'include'}, options));
                  results[name] = response.type === 'opaque' ? 'opaque'
                                                             : 'read ' + response.status;
                } catch (error) {
                  results[name] = 'refused';
                }
              }
              done(results);
            })();
        """, f"{BASE}", extension_line(7861))
        # The browser asks first for a request with the header, and the
        # board gives no leave: the request is never sent.
        self.assertEqual(results, {"range, no-cors": "opaque",
                                   "import, no-cors, plain text": "opaque",
                                   "range, with the header": "refused",
                                   "import, with the header": "refused",
                                   "export, no-cors": "opaque",
                                   "export": "refused"})
        self.assertEqual(snapshot(), before, "nothing may run")


class Scripts(unittest.TestCase):
    """The CGI scripts through plain HTTP requests, sent byte for byte."""

    def assert_refused(self, method, target, status, message, body=None, headers=None):
        with self.subTest(method=method, target=target, headers=headers):
            before = snapshot()
            self.assertEqual(request(method, target, body, headers),
                             (status, "text/plain; charset=utf-8", message))
            self.assertEqual(snapshot(), before, "nothing may run")

    def test_backquote_or_vertical_bar_in_the_query_is_refused_and_nothing_runs(self):
        upload = extension_line(7600).encode()
        for target in ["/cgi-bin/range?start=7600&count=1&rule=default&password=`reboot`",
                       "/cgi-bin/range?start=7600&count=1&rule=a|b",
                       "/cgi-bin/range?start=7600&count=1&rule=default&|",
                       "/cgi-bin/range?`"]:
            self.assert_refused("GET", target, 403, GUARD_REFUSAL)
            self.assert_refused("POST", target, 403, GUARD_REFUSAL,
                                b"start=7600&count=1&rule=default", FORM)
        for target in ["/cgi-bin/import?name=a`id`", "/cgi-bin/import?name=x|y",
                       "/cgi-bin/import?name=ok.csv&`"]:
            self.assert_refused("POST", target, 403, GUARD_REFUSAL, upload)

    def test_import_refuses_names_outside_the_allowed_form(self):
        upload = extension_line(7610).encode()
        for name in ["a/b", "..", "../x", "../../etc/asterisk/users_extension.conf", "/tmp/x",
                     "..%2Fx", "a%2Fb", "%2e%2e", ".hidden", ".", "", "x" * 65, "a%20b",
                     "%C3%A9", "a$b", "a;b", "a*"]:
            self.assert_refused("POST", "/cgi-bin/import?name=" + name, 400, NAME_RULE, upload)
        self.assert_refused("POST", "/cgi-bin/import", 400, NAME_RULE, upload)
        self.assert_refused("POST", "/cgi-bin/import?file=x.csv", 400,
                            "The query may hold only name and check=1.\n", upload)
        self.assert_refused("POST", "/cgi-bin/import?name=x.csv&check=yes", 400,
                            "The query may hold only name and check=1.\n", upload)

    def test_extbatch_output_stays_out_of_the_answer(self):
        # A comment line and a blank line without a comma make extbatch
        # print notes.
        upload = "# a comment\n  \n" + extension_line(7650)
        status, headers, _, text = exchange("POST", "/cgi-bin/import?name=notes.csv",
                                            upload.encode())
        self.assertEqual((status, text), (200, SUCCESS))
        self.assertEqual(sorted(name for name, _ in headers),
                         ["Cache-Control", "Content-Length", "Content-Type", "Date", "Server",
                          "X-Content-Type-Options", "X-Extensions-Added", "X-Upload-Name"])
        self.assertIn(("X-Extensions-Added", "1"), headers)
        self.assertIn(("X-Upload-Name", "notes.csv"), headers)

    def test_import_takes_names_at_the_edges_of_the_form(self):
        for name in ["x" * 64, "a..b", "A-Z_0.9"]:
            with self.subTest(name=name):
                before = users_file()
                self.assertEqual(request("POST", "/cgi-bin/import?name=" + name, b"# nothing\n"),
                                 (200, "text/plain; charset=utf-8", SUCCESS))
                self.assertEqual(run_log(), SUCCESS)
                self.assertEqual(users_file(), before)
                self.assertEqual(snapshot()["/tmp"], ["users_number"])

    def test_files_of_the_web_user_in_tmp_are_never_touched(self):
        # Once, any name was saved over, then removed: a planted file, a
        # socket, even on a check with an empty body.
        cgi_user = pwd.getpwnam("www-data")
        planted = in_root("/tmp/planted.csv")
        kinds = ["file", "link to the users file", "fifo", "socket", "directory",
                 "root's link to the users file"]
        for first, kind in zip(range(7700, 7800, 10), kinds):
            with self.subTest(kind=kind):
                listener = None
                if kind == "file":
                    planted.write_text("kept\n")
                elif kind == "fifo":
                    os.mkfifo(planted)
                elif kind == "socket":
                    listener = socket.socket(socket.AF_UNIX)
                    listener.bind(str(planted))
                elif kind == "directory":
                    planted.mkdir()
                else:
                    planted.symlink_to(USERS)
                if not kind.startswith("root's"):
                    os.lchown(planted, cgi_user.pw_uid, cgi_user.pw_gid)
                kept = os.lstat(planted)
                try:
                    for target, body in [("/cgi-bin/import?name=planted.csv&check=1", b""),
                                         ("/cgi-bin/import?name=planted.csv",
                                          extension_line(first).encode())]:
                        before = users_file()
                        self.assertEqual(request("POST", target, body),
                                         (200, "text/plain; charset=utf-8",
                                          SUCCESS if body else CHECKED_NOTHING), target)
                        self.assertEqual(numbers_in(added_since(before)),
                                         [str(first)] if body else [])
                        now = os.lstat(planted)
                        self.assertEqual((now.st_ino, now.st_mode, now.st_size, now.st_mtime_ns),
                                         (kept.st_ino, kept.st_mode, kept.st_size,
                                          kept.st_mtime_ns), "the planted entry is untouched")
                        self.assertEqual(sorted(snapshot()["/tmp"]), ["planted.csv", "users_number"])
                    if kind == "file":
                        self.assertEqual(planted.read_text(), "kept\n")
                finally:
                    if listener is not None:
                        listener.close()
                    if planted.is_dir() and not planted.is_symlink():
                        planted.rmdir()
                    else:
                        planted.unlink()

    def test_the_name_users_number_is_only_a_name(self):
        # Once, the upload was saved as /tmp/users_number, which extbatch
        # then overwrote with its list: 200 and nothing added.
        before = users_file()
        status, headers, _, text = exchange("POST", "/cgi-bin/import?name=users_number",
                                            extension_line(7790).encode())
        self.assertEqual((status, text), (200, SUCCESS))
        self.assertIn(("X-Upload-Name", "users_number"), headers)
        self.assertEqual(numbers_in(added_since(before)), ["7790"])
        self.assertEqual(snapshot()["/tmp"], ["users_number"])

    def test_range_checks_each_value_for_its_form(self):
        messages = {
            "start": "The first number must be 1 to 20 digits.\n",
            "count": "The count must be a number from 1 to 500.\n",
            "rule": "The dial rule must be 1 to 64 letters, digits, underscores or hyphens.\n",
            "password": "The password must be 1 to 64 letters, digits or * . _ -, or left out.\n",
        }
        bad = {
            "start": ["", "abc", "12a", "-1", "+1", "1" * 21, "%31", "1%202"],
            "count": ["", "0", "501", "1000", "abc", "-3", "3abc", "%33", "0x10"],
            "rule": ["", "a%20b", "a;b", "x" * 65, "$(reboot)", "ru/le", "a%0Ab", "a.b"],
            "password": ["a%20b", "p@ss", "x" * 65, "%41", "a;b", "$HOME", "a+b"],
        }
        good = {"start": "7620", "count": "1", "rule": "default"}
        for field, values in bad.items():
            for value in values:
                query = "&".join(f"{key}={value if key == field else good.get(key)}"
                                 for key in ["start", "count", "rule", "password"]
                                 if key in good or key == field)
                self.assert_refused("POST", "/cgi-bin/range", 400, messages[field],
                                    query.encode(), FORM)
        self.assert_refused("POST", "/cgi-bin/range", 400,
                            "The body may hold only start, count, rule, password and check=1.\n",
                            b"start=7620&count=1&rule=default&reboot=1", FORM)

    def test_range_takes_its_values_from_the_body_only(self):
        values = b"start=7625&count=1&rule=default&password=Pw-7625x"
        for target, body, headers, status, message in [
            ("/cgi-bin/range?start=7625&count=1&rule=default&password=Pw-7625x", b"", FORM, 400,
             "The range takes its values in the body, not in the query.\n"),
            ("/cgi-bin/range?check=1", values, FORM, 400,
             "The range takes its values in the body, not in the query.\n"),
            ("/cgi-bin/range", values, {"Content-Type": "text/plain"}, 415,
             "Send the values as application/x-www-form-urlencoded.\n"),
            ("/cgi-bin/range", values, {"Content-Type": "multipart/form-data; boundary=x"}, 415,
             "Send the values as application/x-www-form-urlencoded.\n"),
            ("/cgi-bin/range", b"start=7625&count=1&rule=" + b"r" * 1024, FORM, 413,
             "The values are larger than 1 KiB.\n"),
        ]:
            self.assert_refused("POST", target, status, message, body, headers)

    def test_range_takes_values_at_the_edges_of_their_forms(self):
        start, rule, password = "12345678901234567890", "r" * 64, "p*._-" + "q" * 59
        before = users_file()
        self.assertEqual(
            send_range(f"start={start}&count=1&rule={rule}&password={password}",
                       {"Content-Type": "application/x-www-form-urlencoded;charset=UTF-8"}),
            (200, "text/plain; charset=utf-8", SUCCESS))
        added = added_since(before)
        self.assertEqual(numbers_in(added), [start])
        self.assertIn("\ncontext = DLPN_" + rule + "\n", added)
        self.assertIn("\nsecret = " + password + "\n", added)

    def test_requests_from_other_sites_are_refused(self):
        message = "Requests from other sites are refused.\n"
        no_header = "Send the request from the page: the header X-Requested-With: pbx is missing.\n"
        cases = [
            ({"Sec-Fetch-Site": "cross-site"}, message),
            ({"Sec-Fetch-Site": "same-site"}, message),
            # Once accepted: an older or embedded browser sends no
            # Sec-Fetch-Site, but a foreign Origin.
            ({"Origin": "http://127.0.0.1:1"}, message),
            ({"Origin": "http://evil.example"}, message),
            ({"Origin": "null"}, message),
            ({"Origin": f"{BASE}.evil.example"}, message),
            # What a plain form sends: no such header, any content type.
            ({"X-Requested-With": None}, no_header),
            ({"X-Requested-With": None, "Content-Type": "text/plain"}, no_header),
            ({"X-Requested-With": "XMLHttpRequest"}, no_header),
        ]
        for headers, refusal in cases:
            self.assert_refused("POST", "/cgi-bin/range", 403, refusal,
                                b"start=7630&count=1&rule=default", dict(FORM, **headers))
            self.assert_refused("POST", "/cgi-bin/import?name=site.csv", 403, refusal,
                                extension_line(7630).encode(), headers)
            # A download asks for no header of the page's script: a plain
            # link may ask for it, as long as it is the board's own.
            if refusal == message:
                self.assert_refused("GET", "/cgi-bin/export", 403, refusal, headers=headers)
        for headers in [{"Origin": f"{BASE}"}, {"Sec-Fetch-Site": "none", "X-Requested-With": None}]:
            with self.subTest(headers=headers):
                status, content_type, text = request("GET", "/cgi-bin/export", headers=headers)
                self.assertEqual((status, content_type), (200, "text/csv; charset=utf-8"), text)
        self.assertEqual(send_range("start=7630&count=1&rule=default&check=1",
                                    {"Origin": f"{BASE}"})[0], 200,
                         "the page's own origin is taken")

    def test_log_in_is_required(self):
        wrong = {"Authorization": "Basic " + base64.b64encode(
            f"{USER}:{PASSWORD}x".encode()).decode()}
        for headers in [{"Authorization": None}, wrong]:
            with self.subTest(headers=headers):
                self.assertEqual(request("GET", "/", headers=headers)[0], 401)
                self.assertEqual(request("GET", "/index.html", headers=headers)[0], 401)
                before = snapshot()
                self.assertEqual(send_range("start=7635&count=1&rule=default", headers)[0], 401)
                self.assertEqual(request("POST", "/cgi-bin/import?name=a.csv",
                                         extension_line(7635).encode(), headers)[0], 401)
                status, _, text = request("GET", "/cgi-bin/export", headers=headers)
                self.assertEqual(status, 401)
                self.assertNotIn("secret", text)
                self.assertEqual(snapshot(), before, "nothing may run")
        self.assertEqual(request("GET", "/")[0], 200)
        self.assertEqual(request("GET", "/cgi-bin/cgi-common.sh")[0], 404,
                         "the common part is no script of its own")

    def test_a_run_log_that_extbatch_refuses_is_answered_with_its_message(self):
        # Once, extbatch's message went nowhere and the answer was 422 with
        # the previous run's log, ending in the success line.
        cgi_user = pwd.getpwnam("www-data")
        log = in_root(RUN_LOG)
        other = in_root("/www/log/other.log")
        previous = "Extension NO.(6001) is already existed, please check it.\n" + SUCCESS
        for kind in ["symbolic link", "fifo", "second hard link"]:
            with self.subTest(kind=kind):
                self.assertEqual(send_range("start=6001&count=1&rule=default"),
                                 (200, "text/plain; charset=utf-8", previous))
                if kind == "symbolic link":
                    other.write_text(SUCCESS)
                    os.chown(other, cgi_user.pw_uid, cgi_user.pw_gid)
                    log.unlink()
                    log.symlink_to(other)
                elif kind == "fifo":
                    log.unlink()
                    os.mkfifo(log)
                else:
                    os.link(log, other)
                for target in ["link", "entry"]:
                    os.chown(log, cgi_user.pw_uid, cgi_user.pw_gid, follow_symlinks=target == "link")
                try:
                    before = users_file()
                    self.assertEqual(send_range("start=7640&count=1&rule=default"),
                                     (500, "text/plain; charset=utf-8", LOG_REFUSED))
                    self.assertEqual(
                        request("POST", "/cgi-bin/import?name=x.csv", extension_line(7640).encode()),
                        (500, "text/plain; charset=utf-8", LOG_REFUSED))
                    self.assertEqual(users_file(), before, "nothing is added")
                    self.assertEqual(snapshot()["/tmp"], ["users_number"])
                finally:
                    for path in [log, other]:
                        if os.path.lexists(path):
                            path.unlink()

    def test_a_full_tmp_is_answered_as_the_board_s_failure(self):
        # Once: "400 The upload ended before its Content-Length".
        with full_tmp():
            before = snapshot()
            # The server hands over larger bodies in parts, which it once
            # kept in /tmp itself, answering 500 when it could not.
            for body in [extension_line(7645).encode(), extension_line(7645).encode() * 100,
                         b"#\n" * 51200]:
                self.assertEqual(request("POST", "/cgi-bin/import?name=full.csv", body),
                                 (507, "text/plain; charset=utf-8", UNSAVED))
            # Answered as a failure, never as a part of the file.
            self.assertEqual(request("GET", "/cgi-bin/export"),
                             (507, "text/plain; charset=utf-8", EXPORT_UNSAVED))
            self.assertEqual(snapshot(), before, "nothing may run or stay behind")

    def test_a_lock_left_by_a_killed_run_is_broken(self):
        lock = plant_dead_lock()
        try:
            before = users_file()
            self.assertEqual(send_range("start=7648&count=1&rule=default"),
                             (200, "text/plain; charset=utf-8", SUCCESS))
            self.assertEqual(numbers_in(added_since(before)), ["7648"])
            self.assertFalse(os.path.lexists(lock), "the run lets go of its own lock")
        finally:
            shutil.rmtree(lock, ignore_errors=True)

    def test_anything_else_at_the_lock_s_path_is_named(self):
        lock = in_root(LOCK)
        for kind in ["a regular file", "a FIFO", "a directory that holds other files",
                     "a symbolic link"]:
            with self.subTest(kind=kind):
                if kind == "a regular file":
                    lock.write_text("kept\n")
                elif kind == "a FIFO":
                    os.mkfifo(lock)
                elif kind == "a symbolic link":
                    lock.symlink_to("12345")
                else:
                    lock.mkdir()
                    (lock / "notes").write_text("kept\n")
                kept = os.lstat(lock)
                try:
                    self.assert_refused(
                        "POST", "/cgi-bin/range", 500,
                        f"{LOCK} is {kind}, not a lock of these scripts: move it away, then try"
                        " again.\n", b"start=7647&count=1&rule=default", FORM)
                    now = os.lstat(lock)
                    self.assertEqual((now.st_ino, now.st_mode, now.st_mtime_ns),
                                     (kept.st_ino, kept.st_mode, kept.st_mtime_ns))
                    self.assertEqual(os.listdir(in_root("/www/log")).count(".cgi-lock"), 1)
                    self.assertEqual([name for name in os.listdir(in_root("/www/log"))
                                      if name.startswith(".cgi-lock.")], [], "nothing left")
                finally:
                    if lock.is_dir() and not lock.is_symlink():
                        shutil.rmtree(lock)
                    else:
                        lock.unlink()

    def concurrent_imports(self, markers):
        """Imports at once one upload per marker, each a line refused for its
        number, which names the marker; returns the answers in order."""
        answers = [None] * len(markers)

        def send(index):
            answers[index] = request("POST", f"/cgi-bin/import?name=m{index}.csv",
                                     extension_line(7000).replace("7000,", markers[index] + ",",
                                                                  1).encode())
        threads = [threading.Thread(target=send, args=(index,)) for index in range(len(markers))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        return answers

    def assert_each_answer_is_its_own(self, markers, answers):
        for marker, answer in zip(markers, answers):
            self.assertEqual(answer, (200, "text/plain; charset=utf-8",
                                      f"Line   1:Your extension number({marker}) is not digit,"
                                      " please check it.\n" + SUCCESS), marker)

    def test_each_answer_of_requests_at_once_is_its_own_run_s(self):
        # Once, a lock broken under a live holder let two runs go at once,
        # and one answer carried the other's run log, or nothing.
        markers = [f"9x{index}" for index in range(50)]
        self.assert_each_answer_is_its_own(markers, self.concurrent_imports(markers))
        for round in range(100):
            lock = plant_dead_lock()
            markers = [f"8x{round}x{index}" for index in range(6)]
            try:
                self.assert_each_answer_is_its_own(markers, self.concurrent_imports(markers))
                self.assertFalse(os.path.lexists(lock), "every run lets go")
            finally:
                shutil.rmtree(lock, ignore_errors=True)

    def test_a_log_directory_the_web_server_cannot_write_is_a_clear_failure(self):
        # Rather than a minute's wait for a lock that can never be taken.
        folder = in_root("/www/log")
        owner = folder.stat()
        os.chown(folder, 0, 0)
        try:
            self.assert_refused("POST", "/cgi-bin/range", 500,
                                "The lock /www/log/.cgi-lock cannot be made: /www/log/ must be"
                                " writable for the web server.\n",
                                b"start=7649&count=1&rule=default", FORM)
        finally:
            os.chown(folder, owner.st_uid, owner.st_gid)

    def test_the_scripts_find_only_busybox_s_applets(self):
        # /bin and /sbin are links to usr/ on Debian.
        for folder in ["/usr/bin", "/usr/sbin", "/usr/local/bin", "/bin", "/sbin"]:
            for name in os.listdir(in_root(folder)):
                self.assertEqual(os.readlink(in_root(folder) / name), BUSYBOX, folder + "/" + name)
        self.assertEqual(sorted(os.listdir(in_root("/usr/local/sbin"))), ["extbatch", "extexport", "queryguard"])
        self.assertIn("sh", os.listdir(in_root("/bin")))
        self.assertNotIn("flock", os.listdir(in_root("/bin")), "Debian's busybox has no flock")

    def test_files_left_by_a_run_as_another_user_give_a_clear_failure(self):
        # Each file as a run of extbatch as root would have made it: owned by
        # root, mode 0644 (see docs/firmware.md).
        cases = [
            (RUN_LOG, 500, "The run log /www/log/bulk_users.log is not writable for the web"
                           " server.\n"),
            (INVENTORY, 422, "File: TEMP_USERS_NUMBER_FILE is not open ,fail,Exit.\n"),
            (USERS, 422, "USERS_CONFIG_FILE is not open,fail!\n"),
        ]
        # A run that adds nothing makes the run log and the inventory.
        self.assertEqual(send_range("start=6001&count=1&rule=default")[0], 200)
        for first, (path, status, message) in zip(range(7660, 7700, 10), cases):
            with self.subTest(path=path):
                taken = in_root(path)
                owner = taken.stat()
                os.chown(taken, 0, 0)
                os.chmod(taken, 0o644)
                try:
                    before = users_file()
                    self.assertEqual(
                        send_range(f"start={first}&count=1&rule=default"),
                        (status, "text/plain; charset=utf-8", message))
                    self.assertEqual(users_file(), before)
                finally:
                    os.chown(taken, owner.st_uid, owner.st_gid)
                    os.chmod(taken, owner.st_mode & 0o7777)

    def test_the_demonstration_s_help_names_its_options_and_makes_nothing(self):
        said = subprocess.run([str(REPO / "scripts/web-demo.sh"), "--help"], capture_output=True,
                              text=True, timeout=WAIT)
        self.assertEqual((said.returncode, said.stderr), (0, ""))
        self.assertTrue(said.stdout.startswith("usage: scripts/web-demo.sh "), said.stdout)
        for option in ["--user NAME", "--password WORD", "--busybox [BUSYBOX]", "--https",
                       "--port N", "--stop-after SECONDS"]:
            self.assertIn(option, said.stdout)
        self.assertNotIn("Log in as", said.stdout, "no password is made")

    def test_each_script_takes_its_own_method_only(self):
        self.assert_refused("GET", "/cgi-bin/import?name=x.csv", 405, "Send the file with POST.\n")
        self.assert_refused("GET", "/cgi-bin/range", 405, "Send the range with POST.\n")
        self.assert_refused("PUT", "/cgi-bin/range", 405, "Send the range with POST.\n",
                            b"start=7640&count=1&rule=default", FORM)
        for method in ["POST", "PUT", "DELETE"]:
            self.assert_refused(method, "/cgi-bin/export", 405, "Download the extensions with GET.\n",
                                b"6001", FORM)
        self.assert_refused("GET", "/cgi-bin/export?name=x.csv", 400, "The export takes no query.\n")

    def test_uploads_are_limited_to_one_mebibyte(self):
        before = snapshot()
        status, _, report = request("POST", "/cgi-bin/import?name=big.csv", b"#\n" * (1 << 19))
        self.assertEqual(status, 422, "1 MiB is taken, and refused by extbatch for its lines")
        self.assertRegex(report, r"^More than \d+ of your upload file")
        self.assertNotEqual(snapshot()["run log"], before["run log"])
        self.assertEqual(users_file(), before["users file"])
        self.assertEqual(snapshot()["/tmp"], ["users_number"])

        for size in [(1 << 20) + 1, 1153434, (2047 << 10) - 1]:
            self.assert_refused("POST", "/cgi-bin/import?name=big.csv", 413,
                                "The upload is larger than 1 MiB.\n", b"#" * size)
        with self.subTest("larger than the server takes"):
            before = snapshot()
            self.assertEqual(request("POST", "/cgi-bin/import?name=big.csv",
                                     b"#" * (2 << 20))[0], 413)
            self.assertEqual(snapshot(), before)


if __name__ == "__main__":
    # Stopped from outside (a time limit), it still stops the browser and
    # the server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    atexit.register(tearDownModule)
    unittest.main(verbosity=2)
