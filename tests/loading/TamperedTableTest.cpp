// A load and a fill on a BAZA01 that someone else's SQL has given objects
// of its own: a trigger that drops every add would let a load report
// success, delete its files and store nothing. Both refuse such a table
// before they read a file or write a record, and name the object.

#include "LoadFixture.h"

#include "loading/FullNameFill.h"
#include "platform/storage/Sqlite.h"

namespace qor::test {
namespace {

constexpr int kReadWrite = 0x00000002;  // SQLITE_OPEN_READWRITE

class TamperedTableTest : public EngineLoadFixture {
protected:
  // SQL on BAZA01 as an administrator's sqlcipher shell or psql runs it.
  void administer(const QByteArray& onFile, const QString& onServer) {
    if (this->onServer()) {
      QString out;
      ASSERT_TRUE(serverDb.psql(onServer, &out)) << out.toStdString();
      return;
    }
    sql::Database db;
    ASSERT_EQ(db.open(root.file("db/BAZA01.DB"), kReadWrite), 0);
    db.exec("PRAGMA key = 'testpwd'");
    db.exec("PRAGMA cipher_page_size = 4096");
    ASSERT_EQ(db.exec(onFile.constData()), 0) << db.errorMessage().toStdString();
  }
  bool fill() {
    Context c(*process);
    LogOperator op(boxes, redisplays);
    return FullNameFill(c, op).run();
  }
};

TEST_P(TamperedTableTest, ATriggerThatDropsEveryAddRefusesTheLoadAndTheFill) {
  setSettings();
  writeFile("A.DAT", {payment("1", "МАЙ 2015", 10)});
  ASSERT_EQ(load(), Loader::Outcome::Loaded);
  administer("CREATE TRIGGER drop_all BEFORE INSERT ON records BEGIN SELECT RAISE(IGNORE); END",
             QStringLiteral("CREATE FUNCTION drop_all() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; "
                            "END $$; CREATE TRIGGER drop_all BEFORE INSERT ON baza01 FOR EACH ROW "
                            "EXECUTE FUNCTION drop_all()"));
  writeFile("B.DAT", {payment("2", "МАЙ 2015", 20)});

  boxes.clear();
  EXPECT_EQ(load(), Loader::Outcome::NotStarted);
  ASSERT_EQ(boxes.count(), 2) << boxes.texts().join(u'\n').toStdString();
  EXPECT_TRUE(boxes.texts()[1].startsWith(QStringLiteral("НЕ УДАЛОСЬ ОТКРЫТЬ ФАЙЛ BAZA01 (")));
  EXPECT_TRUE(boxes.texts()[1].contains(QStringLiteral("trigger drop_all"))) << boxes.texts()[1].toStdString();
  EXPECT_EQ(inputEntries(), QStringList{"B.DAT"});

  boxes.clear();
  EXPECT_FALSE(fill());
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_TRUE(boxes.texts()[0].startsWith(QStringLiteral("ПОЛЕ ФИО НЕ ЗАПОЛНЕНО: ОШИБКА BAZA01 (")));
  EXPECT_TRUE(boxes.texts()[0].contains(QStringLiteral("trigger drop_all"))) << boxes.texts()[0].toStdString();

  // Without it the same file loads and is stored.
  administer("DROP TRIGGER drop_all", QStringLiteral("DROP TRIGGER drop_all ON baza01"));
  EXPECT_EQ(load(), Loader::Outcome::Loaded);
  EXPECT_EQ(stored().size(), 2u);
  EXPECT_TRUE(inputEntries().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Engines, TamperedTableTest, kBothEngines, engineName);

}  // namespace
}  // namespace qor::test
