// A PostgreSQL server of a test program's own, reached through unixODBC and the psqlODBC Unicode
// driver: the real ODBC stack on which the SQL Server lookup source is tested.
//
// Start() runs initdb into a fresh temporary folder as an unprivileged user (`nobody` when the
// program runs as root), starts the server listening on 127.0.0.1 only, on a free port, with a
// password for its one user, writes an odbc.ini/odbcinst.ini with one data source into the same
// folder and points this process's driver manager at them (ODBCSYSINI, ODBCINI): /etc is never
// touched. A watchdog process stops the server and removes the folder when Stop() runs, when the
// object is destroyed, and also when the test program dies without either.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

namespace zema_testing {

class PostgresServer {
 public:
  // The running server, or null with the reason in *error.
  static std::unique_ptr<PostgresServer> Start(std::string *error);
  ~PostgresServer();
  PostgresServer(const PostgresServer &) = delete;
  PostgresServer &operator=(const PostgresServer &) = delete;

  int port() const { return port_; }
  const std::string &user() const { return user_; }
  const std::string &password() const { return password_; }
  // The ODBC data source name of the server's database.
  const std::string &dataSource() const { return dataSource_; }
  const std::string &folder() const { return folder_; }

  // Runs SQL (one or more statements) through psql as the server's user; stops at the first error.
  // False on failure, with psql's output in *output when given.
  bool Run(const std::string &sql, std::string *output = nullptr) const;

  // Stops the server and removes its folder; also done by the destructor.
  void Stop();

 private:
  PostgresServer() = default;
  bool Launch(std::string *error);

  std::string bin_;         // the PostgreSQL programs' folder
  std::string folder_;
  std::string runAs_;       // the user that owns the data, empty for the current user
  uid_t owner_ = 0;
  gid_t group_ = 0;
  std::string user_ = "zema";
  std::string password_;
  std::string dataSource_ = "zema_lookup";
  int port_ = 0;
  int watchdogPipe_ = -1;   // write end; closing it makes the watchdog stop the server
  pid_t watchdog_ = -1;
};

// The psqlODBC Unicode driver library, or an empty text when it is not installed.
std::string FindPsqlOdbcDriver();

}  // namespace zema_testing
