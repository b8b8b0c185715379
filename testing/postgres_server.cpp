/*
 * Starts a throwaway PostgreSQL server for tests and points ODBC at it. Launch finds the server
 * binaries and the psqlODBC driver, makes a temporary folder, and starts a shell watchdog before
 * anything else is written there. It then runs initdb and pg_ctl, as an unprivileged user when
 * running as root, and writes ODBC configuration files. Run sends SQL through psql to the chosen
 * port. Stop closes the watchdog's pipe, which makes the watchdog stop the server and delete the
 * folder, then waits for it to finish.
 */
#include "zema_testing/postgres_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

extern char **environ;

namespace zema_testing {
namespace {

constexpr const char *kUnprivileged = "nobody";

// Returns the matches in glob's own sorted order. No match, or any glob error, gives an empty
// list, and globfree runs in every case.
std::vector<std::string> Glob(const std::string &pattern) {
  std::vector<std::string> out;
  glob_t g{};
  if (glob(pattern.c_str(), 0, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
  }
  globfree(&g);
  return out;
}

// The bin folder of the newest PostgreSQL installed the Debian way.
std::string FindPostgresBin() {
  // The version is compared as a number because a text sort would put "16" before "9". For
  // "/usr/lib/postgresql/16/bin/initdb", atoi reads 16, and the result is
  // "/usr/lib/postgresql/16/bin".
  std::vector<std::string> found = Glob("/usr/lib/postgresql/*/bin/initdb");
  if (found.empty()) return {};
  auto version = [](const std::string &path) {
    return std::atoi(path.c_str() + std::strlen("/usr/lib/postgresql/"));
  };
  std::sort(found.begin(), found.end(),
            [&](const std::string &a, const std::string &b) { return version(a) < version(b); });
  const std::string &initdb = found.back();
  return initdb.substr(0, initdb.size() - std::strlen("/initdb"));
}

std::string FindRunuser() {
  // Returns the first of these paths that is executable, or an empty string if none is.
  for (const char *p : {"/usr/sbin/runuser", "/sbin/runuser", "/usr/bin/runuser"}) {
    if (access(p, X_OK) == 0) return p;
  }
  return {};
}

int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  // Binding to port 0 lets the kernel pick a free port, and getsockname reads it back. The socket
  // is closed afterwards, so the port is only likely free, not reserved. Returns 0 on any failure.
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

std::string RandomPassword() {
  std::random_device rd;
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out = "Pw";
  // The result is "Pw" followed by 20 characters from the 36 digits and lowercase letters, 22
  // characters in all.
  for (int i = 0; i < 20; ++i) out += kDigits[rd() % 36];
  return out;
}

bool WriteFile(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::trunc);
  f << text;
  return static_cast<bool>(f);
}

std::string ReadFile(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The pointers point into the strings' buffers, so `texts` must stay alive and unchanged while
// they are used. The trailing nullptr ends the array as exec-style calls require.
std::vector<char *> Pointers(std::vector<std::string> &texts) {
  std::vector<char *> out;
  for (std::string &t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Runs a program without a shell, its output into `logPath`, extra variables added to the
// environment; returns its exit status, or -1 when it could not run.
int RunProgram(std::vector<std::string> argv, const std::vector<std::string> &extraEnv,
               const std::string &logPath) {
  // The extra variables come before the inherited environment.
  std::vector<std::string> env(extraEnv);
  for (char **e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char *> args = Pointers(argv);
  std::vector<char *> envp = Pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin reads /dev/null. stdout truncates the log, and stderr is a copy of stdout, so the log
  // holds both streams.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a full path.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // Death by a signal counts as failure, the same as a spawn error.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The multiarch location is tried before the plain one. Returns the first match, or an empty
// string.
std::string FindPsqlOdbcDriver() {
  for (const char *pattern : {"/usr/lib/*/odbc/psqlodbcw.so", "/usr/lib/odbc/psqlodbcw.so"}) {
    std::vector<std::string> found = Glob(pattern);
    if (!found.empty()) return found.front();
  }
  return {};
}

std::unique_ptr<PostgresServer> PostgresServer::Start(std::string *error) {
  std::unique_ptr<PostgresServer> server(new PostgresServer());
  // On failure the half-built server is destroyed, and its destructor closes the watchdog pipe if
  // one was opened, which triggers the clean-up.
  if (!server->Launch(error)) return nullptr;
  return server;
}

bool PostgresServer::Launch(std::string *error) {
  bin_ = FindPostgresBin();
  const std::string driver = FindPsqlOdbcDriver();
  if (bin_.empty() || driver.empty()) {
    *error = "PostgreSQL or psqlODBC is not installed (run scripts/install-deps)";
    return false;
  }
  std::string runuser;
  if (geteuid() == 0) {
    // The server refuses to run as root.
    runuser = FindRunuser();
    const passwd *pw = getpwnam(kUnprivileged);
    if (runuser.empty() || pw == nullptr) {
      *error = std::string("runuser or the user ") + kUnprivileged + " is missing";
      return false;
    }
    runAs_ = kUnprivileged;
    owner_ = pw->pw_uid;
    group_ = pw->pw_gid;
  }

  char pattern[] = "/tmp/zema-pg.XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    *error = std::string("mkdtemp: ") + std::strerror(errno);
    return false;
  }
  // mkdtemp filled in the XXXXXX in place, so `pattern` now holds the real folder name.
  folder_ = pattern;
  if (!runAs_.empty() && chown(folder_.c_str(), owner_, group_) != 0) {
    *error = std::string("chown: ") + std::strerror(errno);
    rmdir(folder_.c_str());
    return false;
  }

  // From here on the watchdog owns the clean-up: it waits for the write end of a pipe that only
  // this process holds, so the end of this process, however it comes, closes it.
  int fds[2];
  // O_CLOEXEC keeps the write end out of the watchdog and of every later child. An inherited copy
  // would keep the pipe open, and the watchdog would never be told to run.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = "pipe2 failed";
    rmdir(folder_.c_str());
    return false;
  }
  {
    // In the script, $1 is the bin folder, $2 the folder, $3 the user to run as and $4 runuser.
    // cat blocks until the pipe reaches end-of-file. As root the server is always stopped through
    // runuser; otherwise it is stopped only if a data folder exists. Then the whole folder is
    // removed.
    std::vector<std::string> argv = {
        "/bin/sh", "-c",
        "cat >/dev/null\n"
        "if [ -n \"$3\" ]; then \"$4\" -u \"$3\" -- \"$1/pg_ctl\" -D \"$2/data\" -m fast -w -t 30 stop\n"
        "elif [ -d \"$2/data\" ]; then \"$1/pg_ctl\" -D \"$2/data\" -m fast -w -t 30 stop; fi\n"
        "rm -rf -- \"$2\"\n",
        "zema-pg-watchdog", bin_, folder_, runAs_, runuser};
    std::vector<char *> args = Pointers(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: a signal to the test's process group leaves it to clean up.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    const int rc = posix_spawn(&watchdog_, argv[0].c_str(), &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // Only the watchdog keeps the read end, through its stdin.
    close(fds[0]);
    if (rc != 0) {
      close(fds[1]);
      watchdog_ = -1;
      rmdir(folder_.c_str());
      *error = "could not start the watchdog";
      return false;
    }
    watchdogPipe_ = fds[1];
  }

  // When running as root, this prefixes the command with "runuser -u nobody --" so the files and
  // the server belong to that user.
  auto asOwner = [&](std::vector<std::string> argv) {
    if (!runAs_.empty()) argv.insert(argv.begin(), {runuser, "-u", runAs_, "--"});
    return argv;
  };
  const std::string log = folder_ + "/setup.log";

  password_ = RandomPassword();
  const std::string pwfile = folder_ + "/pwfile";
  if (!WriteFile(pwfile, password_ + "\n") ||
      (!runAs_.empty() && chown(pwfile.c_str(), owner_, group_) != 0)) {
    *error = "could not write the password file";
    return false;
  }
  const int initdb = RunProgram(asOwner({bin_ + "/initdb", "-D", folder_ + "/data", "-U", user_,
                                         "--pwfile=" + pwfile, "-A", "scram-sha-256", "-E", "UTF8",
                                         "--no-locale", "--no-sync", "--no-instructions"}),
                                {}, log);
  // The password file is removed whether or not initdb succeeded. The password stays only in
  // memory, for Run.
  unlink(pwfile.c_str());
  if (initdb != 0) {
    *error = "initdb failed: " + ReadFile(log);
    return false;
  }

  // A port found free can be taken before the server binds it: try a few.
  int started = -1;
  // Up to five ports are tried. A failed port probe skips the attempt, and `started` stays -1 if
  // every attempt fails.
  for (int attempt = 0; attempt < 5 && started != 0; ++attempt) {
    port_ = FreeLoopbackPort();
    if (port_ == 0) continue;
    // -k puts the Unix socket in the temporary folder. The server listens only on loopback, and
    // fsync is off because the data is thrown away.
    const std::string options = "-p " + std::to_string(port_) + " -k " + folder_ +
                                " -c listen_addresses=127.0.0.1 -c fsync=off";
    started = RunProgram(asOwner({bin_ + "/pg_ctl", "-D", folder_ + "/data", "-l", folder_ + "/server.log",
                                  "-o", options, "-w", "-t", "30", "start"}),
                         {}, log);
  }
  if (started != 0) {
    *error = "the server did not start: " + ReadFile(folder_ + "/server.log");
    return false;
  }

  // odbcinst.ini names the driver, and the data source in odbc.ini refers to it by that name.
  const std::string odbcinst = "[ZEMA PostgreSQL Unicode]\nDriver = " + driver + "\n";
  const std::string odbc = "[" + dataSource_ + "]\nDriver = ZEMA PostgreSQL Unicode\nServername = 127.0.0.1\n" +
                           "Port = " + std::to_string(port_) + "\nDatabase = postgres\n";
  if (!WriteFile(folder_ + "/odbcinst.ini", odbcinst) || !WriteFile(folder_ + "/odbc.ini", odbc)) {
    *error = "could not write the ODBC configuration";
    return false;
  }
  // These variables change the whole process, so every later ODBC connection in it reads these
  // files.
  setenv("ODBCSYSINI", folder_.c_str(), 1);
  setenv("ODBCINI", (folder_ + "/odbc.ini").c_str(), 1);
  return true;
}

bool PostgresServer::Run(const std::string &sql, std::string *output) const {
  const std::string log = folder_ + "/psql.log";
  // -X skips any psqlrc. ON_ERROR_STOP=1 makes a failing statement give a non-zero exit, so the
  // return value reflects the SQL. The password goes in through PGPASSWORD.
  const int rc = RunProgram({bin_ + "/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p",
                             std::to_string(port_), "-U", user_, "-d", "postgres", "-c", sql},
                            {"PGPASSWORD=" + password_}, log);
  // The log is truncated on each call and holds psql's stdout and stderr together.
  if (output != nullptr) *output = ReadFile(log);
  return rc == 0;
}

void PostgresServer::Stop() {
  if (watchdogPipe_ >= 0) {
    // This close must come before waitpid. The watchdog's cat only returns at end-of-file, so
    // waiting first would block forever.
    close(watchdogPipe_);
    watchdogPipe_ = -1;
  }
  if (watchdog_ > 0) {
    int status = 0;
    // The wait lasts until the watchdog has stopped the server and removed the folder; pg_ctl is
    // given a 30-second limit.
    while (waitpid(watchdog_, &status, 0) < 0 && errno == EINTR) {
    }
    watchdog_ = -1;
  }
}

PostgresServer::~PostgresServer() { Stop(); }

}  // namespace zema_testing
