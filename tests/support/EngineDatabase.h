#pragma once

// The two storage engines a test can run on, and for the server a database
// of its own on the throwaway PostgreSQL server of the test program (see
// PgServer.h): created with a Russian ICU collation, so that an order taken
// from the server's collation instead of the stored bytes would show, and
// dropped when the test ends. A fixture takes the engine as its parameter:
//
//   class MyTest : public ::testing::TestWithParam<Engine> { ... ServerDatabase db; };
//   SetUp():  QOR_ENGINE_DATABASE(GetParam(), db);   // fails or skips without a server
//             process = std::make_unique<Process>(root.path(), db.conninfo());
//   INSTANTIATE_TEST_SUITE_P(Engines, MyTest, kBothEngines, engineName);

#include "PgServer.h"

#include <QCoreApplication>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace qor::test {

enum class Engine { Embedded, PostgreSQL };

inline std::string engineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::Embedded ? "Embedded" : "PostgreSQL";
}

inline const auto kBothEngines = ::testing::Values(Engine::Embedded, Engine::PostgreSQL);

// A database of its own on the shared server, or nothing (the embedded
// files): then conninfo() is empty, which a Process takes as "the files in
// db/".
class ServerDatabase {
public:
  ServerDatabase() = default;
  ServerDatabase(const ServerDatabase&) = delete;
  ServerDatabase& operator=(const ServerDatabase&) = delete;
  ~ServerDatabase() { drop(); }

  // A new, empty database on `server`; false with what psql said.
  bool create(PgServer& server, QString* why) {
    static std::atomic<int> counter{0};
    server_ = &server;
    name_ = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    if (server.psql(QStringLiteral("postgres"),
                    QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' "
                                   "LOCALE_PROVIDER icu ICU_LOCALE 'ru-RU' LOCALE 'C'")
                        .arg(name_),
                    why))
      return true;
    name_.clear();
    return false;
  }
  // Connections still open (a test that failed half-way) are ended first.
  void drop() {
    if (server_ && !name_.isEmpty())
      server_->psql(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
    name_.clear();
  }

  bool onServer() const { return !name_.isEmpty(); }
  PgServer* server() const { return server_; }
  const QString& name() const { return name_; }
  // The keyword connection string as the superuser; empty for the files.
  QByteArray conninfo() const { return onServer() ? server_->conninfo(name_) : QByteArray(); }
  // The same database as a URI, as an office writes it into QOR_DATABASE.
  QByteArray uri() const {
    if (!onServer()) return {};
    return "postgresql:///" + name_.toUtf8() + "?host=" + QFile::encodeName(server_->socketDir()) +
           "&port=" + QByteArray::number(PgServer::kPort) + "&user=qor";
  }
  // Runs SQL on this database through psql (a test's set-up or look).
  bool psql(const QString& sql, QString* out = nullptr) const { return server_ && server_->psql(name_, sql, out); }

private:
  PgServer* server_ = nullptr;
  QString name_;
};

}  // namespace qor::test

// In a SetUp (or a test): for the server, the shared server and a database
// of its own in `db`, or the end of the test (a failure under CI, a skip
// elsewhere); for the embedded files nothing.
#define QOR_ENGINE_DATABASE(engine, db)                                                          \
  if ((engine) == ::qor::test::Engine::PostgreSQL) {                                             \
    QOR_REQUIRE_PG_SERVER(qorEngineServer_);                                                     \
    QString qorEngineWhy_;                                                                       \
    ASSERT_TRUE((db).create(*qorEngineServer_, &qorEngineWhy_)) << qorEngineWhy_.toStdString(); \
  }
