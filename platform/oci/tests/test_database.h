// A database of the Oracle client stand-in for tests: a SQLite file in a temporary folder of its own,
// with the stand-in's user table, removed with its folder at the end.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace zema_oci_testing {

class TestDatabase {
 public:
  // A database with one user, `user` / `password`, in the given character set (0: the default).
  explicit TestDatabase(const std::string &user = "scott", const std::string &password = "tiger", int charset = 0) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zema-oci-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    path_ = folder_ + "/lookup.db";
    exec("CREATE TABLE oci_users(username TEXT, password TEXT)");
    exec("INSERT INTO oci_users VALUES ('" + user + "', '" + password + "')");
    if (charset != 0) {
      exec("CREATE TABLE oci_database(charset INTEGER)");
      exec("INSERT INTO oci_database VALUES (" + std::to_string(charset) + ")");
    }
  }
  ~TestDatabase() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  TestDatabase(const TestDatabase &) = delete;
  TestDatabase &operator=(const TestDatabase &) = delete;

  const std::string &path() const { return path_; }
  const std::string &folder() const { return folder_; }

  // Runs SQL on the main file, or on another file of the folder (a schema of its own).
  void exec(const std::string &sql, const std::string &file = "lookup.db") const {
    sqlite3 *db = nullptr;
    const std::string p = folder_ + "/" + file;
    if (sqlite3_open(p.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open " + p);
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string message = err != nullptr ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(message + " in " + sql);
  }

  // Makes the tables of `file` the schema `name`.
  void addSchema(const std::string &name, const std::string &file) const {
    exec("CREATE TABLE IF NOT EXISTS oci_schemas(name TEXT, file TEXT)");
    exec("INSERT INTO oci_schemas VALUES ('" + name + "', '" + file + "')");
    exec("SELECT 1", file);
  }

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace zema_oci_testing
