// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Serves the web example (examples/web) with lighttpd on 127.0.0.1 from a
// throwaway root like the demonstration's: the sample template and users
// file in /etc/asterisk, the page in /www/html, the CGI scripts in
// /www/cgi-bin and what they share in /www/lib, running as www-data, which
// owns what they write, behind the log-in of the user file given in
// WEB_DEMO_USERS (user:crypt-hash lines), on a small /tmp like a board's.
// With --busybox BUSYBOX, every directory of the scripts' PATH holds
// BusyBox's applets only (besides extbatch and queryguard), /bin/sh
// included. Stops on Ctrl-C or SIGTERM, or after --stop-after seconds, and
// then shows the sections added while it served.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "extbatch_contract.h"
#include "sandbox.h"

namespace {

using extbatch_test::TEMPLATE;
using extbatch_test::USERS;
const char LOG_DIR[] = "/www/log";
// Where extbatch keeps its journal while it appends: the web user's, as on a board.
const char JOURNAL_DIR[] = "/etc/asterisk/.extbatch";
const char SITE_CONFIG[] = "/etc/lighttpd/pbxtools.conf";
const char DEMO_CONFIG[] = "/etc/lighttpd/pbxtools-demo.conf";
const char USER_FILE[] = "/etc/lighttpd/pbx-users";
const char TLS_PEM[] = "/etc/lighttpd/pbxtools-demo.pem";
const char ACCESS_LOG[] = "/www/log/access.log";
const char CGI_USER[] = "www-data";
const char BUSYBOX[] = "/opt/busybox/busybox";
const char TMP_SIZE[] = "16m";
const char USAGE[] =
    "usage: web_demo [--port N] [--https-port N] [--stop-after SECONDS] [--busybox BUSYBOX]\n"
    "(the log-in's user file in WEB_DEMO_USERS; with --https-port, the certificate and its\n"
    "key in WEB_DEMO_TLS)\n";
// The directories of the scripts' PATH that BusyBox's applets replace; the
// built programs stay in /usr/local/sbin.
const char *const APPLET_DIRS[] = {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/bin", "/sbin"};

struct Settings {
    int port = 8080;
    int https_port = 0;   // 0: no TLS
    std::string tls;      // certificate and key, PEM
    long stop_after = 0;  // seconds; 0: until stopped
    std::string lighttpd = "/usr/sbin/lighttpd";
    std::string busybox;  // empty: the root's own programs
    std::string users;    // the user file's content
};

// Descriptors the server's process inside the root shares with this one.
struct Channels {
    int out = -1, err = -1;  // this program's standard output and error
    int stop = -1;           // readable once a stop is asked for
};

int stop_request = -1;  // write end of Channels::stop

void ask_to_stop(int)
{
    char byte = 's';
    ssize_t ignored = write(stop_request, &byte, 1);
    (void)ignored;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) {
        std::cerr << "web_demo: cannot read " << path << "\n";
        exit(1);
    }
    return bytes.str();
}

bool parse_number(const char *text, long low, long high, long &value)
{
    if (*text < '0' || *text > '9' || strlen(text) > 9)
        return false;
    char *end;
    value = strtol(text, &end, 10);
    return *end == '\0' && value >= low && value <= high;
}

bool parse_arguments(int argc, char **argv, Settings &settings)
{
    for (int i = 1; i < argc; i += 2) {
        long value;
        if (i + 1 < argc && strcmp(argv[i], "--busybox") == 0) {
            settings.busybox = argv[i + 1];
            continue;
        }
        if (i + 1 >= argc || !parse_number(argv[i + 1], 1, 86400 * 365, value))
            return false;
        if (strcmp(argv[i], "--port") == 0 && value <= 65535)
            settings.port = (int)value;
        else if (strcmp(argv[i], "--https-port") == 0 && value <= 65535)
            settings.https_port = (int)value;
        else if (strcmp(argv[i], "--stop-after") == 0)
            settings.stop_after = value;
        else
            return false;
    }
    if (const char *lighttpd = getenv("LIGHTTPD"))
        settings.lighttpd = lighttpd;
    const char *users = getenv("WEB_DEMO_USERS");
    if (users == nullptr || *users == '\0')
        return false;
    settings.users = users;
    if (settings.https_port != 0) {
        const char *tls = getenv("WEB_DEMO_TLS");
        if (tls == nullptr || *tls == '\0' || settings.https_port == settings.port)
            return false;
        settings.tls = tls;
    }
    return true;
}

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool port_is_free(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(port);
    bool free = fd >= 0 && bind(fd, (sockaddr *)&address, sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return free;
}

bool accepts_connections(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(port);
    bool connected = fd >= 0 && connect(fd, (sockaddr *)&address, sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return connected;
}

// The example's configuration (which binds to 127.0.0.1) on another port,
// with an access log, where the tests look for what a request line shows,
// and over TLS on a second port when one is given.
std::string demo_config(const Settings &settings)
{
    std::string config = std::string("include \"") + SITE_CONFIG + "\"\n" +
                         "server.port = " + std::to_string(settings.port) + "\n" +
                         "server.modules += (\"mod_accesslog\")\n" +
                         "accesslog.filename = \"" + ACCESS_LOG + "\"\n";
    if (settings.https_port != 0)
        config += std::string("server.modules += (\"mod_openssl\")\n") +
                  "$SERVER[\"socket\"] == \"127.0.0.1:" + std::to_string(settings.https_port) +
                  "\" {\n    ssl.engine = \"enable\"\n    ssl.pemfile = \"" + TLS_PEM + "\"\n}\n";
    return config;
}

bool give(const char *path, const passwd &user, mode_t mode, int err)
{
    if (chown(path, user.pw_uid, user.pw_gid) == 0 && chmod(path, mode) == 0)
        return true;
    dprintf(err, "web_demo: cannot give %s to %s: %s\n", path, CGI_USER, strerror(errno));
    return false;
}

// Covers each directory of APPLET_DIRS that is one (not a link) with an
// empty tmpfs and puts a link to BusyBox for each of its applets into
// /usr/bin, /bin/sh included.
bool only_busybox(int err)
{
    for (const char *dir : APPLET_DIRS) {
        struct stat status;
        if (lstat(dir, &status) != 0 || !S_ISDIR(status.st_mode))
            continue;
        if (mount("tmpfs", dir, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
            dprintf(err, "web_demo: cannot cover %s: %s\n", dir, strerror(errno));
            return false;
        }
    }
    pid_t installer = fork();
    if (installer == 0) {
        dup2(err, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execl(BUSYBOX, "busybox", "--install", "-s", "/usr/bin", (char *)nullptr);
        _exit(127);
    }
    int status = -1;
    if (installer < 0 || waitpid(installer, &status, 0) != installer || status != 0 ||
        access("/usr/bin/sh", X_OK) != 0) {
        dprintf(err, "web_demo: %s --install -s /usr/bin failed\n", BUSYBOX);
        return false;
    }
    return true;
}

// Ends the server, politely first.
void stop_server(pid_t server)
{
    kill(server, SIGTERM);
    for (int tries = 0; tries < 50; ++tries) {
        if (waitpid(server, nullptr, WNOHANG) == server)
            return;
        usleep(100 * 1000);
    }
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
}

// Inside the root, as root: hands the CGI's files to its user, starts
// lighttpd (which drops to that user), says where it serves once it accepts
// connections, and ends it when a stop is asked for, this program ends, or
// the time is up.
int serve(const Settings &settings, const Channels &channels)
{
    const passwd *found = getpwnam(CGI_USER);
    if (found == nullptr) {
        dprintf(channels.err, "web_demo: no user %s in /etc/passwd\n", CGI_USER);
        return 1;
    }
    const passwd user = *found;
    for (const char *dir : {LOG_DIR, JOURNAL_DIR})
        if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
            dprintf(channels.err, "web_demo: cannot make %s: %s\n", dir, strerror(errno));
            return 1;
        }
    if (!give(USERS, user, 0640, channels.err) || !give(LOG_DIR, user, 0755, channels.err) ||
        !give(JOURNAL_DIR, user, 0700, channels.err))
        return 1;
    // lighttpd reads the user file as www-data, on every request.
    if (chown(USER_FILE, 0, user.pw_gid) != 0 || chmod(USER_FILE, 0640) != 0) {
        dprintf(channels.err, "web_demo: cannot give %s to the group of %s: %s\n", USER_FILE,
                CGI_USER, strerror(errno));
        return 1;
    }

    // Should this program die, the namespace's first process dies with it,
    // and that ends this one's wait below.
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &old);
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    pid_t server = fork();
    if (server < 0) {
        dprintf(channels.err, "web_demo: fork: %s\n", strerror(errno));
        return 1;
    }
    if (server == 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        dup2(channels.err, STDOUT_FILENO);
        dup2(channels.err, STDERR_FILENO);
        execl(settings.lighttpd.c_str(), "lighttpd", "-D", "-f", DEMO_CONFIG, (char *)nullptr);
        dprintf(STDERR_FILENO, "web_demo: cannot run %s: %s\n", settings.lighttpd.c_str(),
                strerror(errno));
        _exit(127);
    }

    const auto started = std::chrono::steady_clock::now();
    bool announced = false;
    for (;;) {
        pollfd stop = {channels.stop, POLLIN, 0};
        poll(&stop, 1, 100);
        timespec now = {0, 0};
        if (stop.revents != 0 || sigtimedwait(&term, nullptr, &now) == SIGTERM)
            break;
        int status;
        if (waitpid(server, &status, WNOHANG) == server) {
            dprintf(channels.err, "web_demo: lighttpd ended (wait status %d)\n", status);
            return 1;
        }
        auto elapsed = std::chrono::steady_clock::now() - started;
        if (settings.stop_after > 0 && elapsed >= std::chrono::seconds(settings.stop_after))
            break;
        if (!announced && accepts_connections(settings.port)) {
            announced = true;
            // lighttpd has all it needs by now; the scripts start later.
            if (!settings.busybox.empty() && !only_busybox(channels.err)) {
                stop_server(server);
                return 1;
            }
            if (settings.https_port != 0)
                dprintf(channels.out, "Serving it over TLS too, on https://127.0.0.1:%d/.\n",
                        settings.https_port);
            dprintf(channels.out,
                    "Serving the extension page on http://127.0.0.1:%d/ (lighttpd, CGI as %s%s).\n"
                    "While it runs, the throwaway root is /proc/%d/root, for instance\n"
                    "/proc/%d/root%s (as root). Stop with Ctrl-C.\n",
                    settings.port, CGI_USER,
                    settings.busybox.empty() ? "" : ", BusyBox's applets only", (int)getpid(),
                    (int)getpid(), USERS);
        } else if (!announced && elapsed > std::chrono::seconds(10)) {
            dprintf(channels.err, "web_demo: lighttpd accepts no connections on port %d\n",
                    settings.port);
            stop_server(server);
            return 1;
        }
    }
    stop_server(server);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    Settings settings;
    if (!parse_arguments(argc, argv, settings)) {
        std::cerr << USAGE;
        return 2;
    }
    const std::string &reason = sandbox::unavailable_reason();
    if (!reason.empty()) {
        std::cerr << "web_demo: cannot make a throwaway root here: " << reason << "\n";
        return 1;
    }
    if (geteuid() != 0) {
        std::cerr << "web_demo: needs root, to run the CGI scripts as " << CGI_USER << "\n";
        return 1;
    }
    if (access(settings.lighttpd.c_str(), X_OK) != 0) {
        std::cerr << "web_demo: cannot run " << settings.lighttpd
                  << " (on Debian: apt-get install lighttpd; or set LIGHTTPD)\n";
        return 1;
    }
    for (int port : {settings.port, settings.https_port}) {
        if (port != 0 && !port_is_free(port)) {
            std::cerr << "web_demo: port " << port << " of 127.0.0.1 is taken\n";
            return 1;
        }
    }

    const std::string example = EXAMPLE_DIR;
    const std::string users = read_file(std::string(DEMO_DIR) + "/users_extension.conf");
    sandbox::Options options;
    options.seeds = {
        sandbox::file(TEMPLATE, read_file(std::string(DEMO_DIR) + "/users_general.ini")),
        sandbox::file(USERS, users),
        sandbox::file("/www/html/index.html", read_file(example + "/index.html")),
        sandbox::file("/www/html/sample.csv", read_file(example + "/sample.csv")),
        sandbox::file("/www/html/sample-named.csv", read_file(example + "/sample-named.csv")),
        sandbox::file("/www/cgi-bin/import", read_file(example + "/import"), 0755),
        sandbox::file("/www/cgi-bin/range", read_file(example + "/range"), 0755),
        sandbox::file("/www/cgi-bin/export", read_file(example + "/export"), 0755),
        sandbox::file("/www/lib/cgi-common.sh", read_file(example + "/cgi-common.sh")),
        sandbox::file(SITE_CONFIG, read_file(example + "/lighttpd.conf")),
        sandbox::file(DEMO_CONFIG, demo_config(settings)),
        sandbox::file(USER_FILE, settings.users, 0640),
    };
    if (!settings.busybox.empty())
        options.seeds.push_back(sandbox::file(BUSYBOX, read_file(settings.busybox), 0755));
    // lighttpd reads it as root, before it becomes www-data.
    if (settings.https_port != 0)
        options.seeds.push_back(sandbox::file(TLS_PEM, settings.tls, 0600));
    options.tmp.size = TMP_SIZE;
    options.binaries = {EXTBATCH_BINARY, QUERYGUARD_BINARY, EXTEXPORT_BINARY};
    options.env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
    options.timeout = std::chrono::seconds(
        settings.stop_after > 0 ? settings.stop_after + 60 : 86400L * 3650);

    int stop_pipe[2];
    Channels channels;
    if (pipe2(stop_pipe, O_CLOEXEC) != 0 ||
        (channels.out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)) < 0 ||
        (channels.err = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)) < 0) {
        std::cerr << "web_demo: " << strerror(errno) << "\n";
        return 1;
    }
    channels.stop = stop_pipe[0];
    stop_request = stop_pipe[1];
    struct sigaction action {};
    action.sa_handler = ask_to_stop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    std::cout.flush();
    sandbox::Result result =
        sandbox::run_function([&] { return serve(settings, channels); }, options);
    std::cout << result.out;
    std::cerr << result.err;
    if (!result.error.empty() || !result.exited || result.exit_status != 0) {
        std::cerr << "web_demo: the server did not run to its end"
                  << (result.error.empty() ? "" : ": " + result.error) << "\n";
        return 1;
    }
    const std::string after = result.files[USERS];
    std::cout << "\nStopped. Sections added to " << USERS << " while serving:\n"
              << (after.compare(0, users.size(), users) == 0 ? after.substr(users.size())
                                                             : after)
              << "\n";
    return 0;
}
