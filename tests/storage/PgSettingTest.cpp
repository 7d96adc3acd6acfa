// The setting that names the office's server as the program reads it before
// libpq sees it: what libpq's URI and keyword forms take, the place of the
// first fault in one that is not a setting, and the password held apart.

#include "platform/storage/PgSetting.h"

#include <gtest/gtest.h>

namespace qor::pg {
namespace {

std::string keywordsOf(const Setting& s) {
  std::string out;
  for (const Setting::Parameter& p : s.parameters()) {
    if (!out.empty()) out += ' ';
    out += p.keyword.toStdString() + '=' + p.value.toStdString();
  }
  return out;
}

TEST(PgSettingTest, ReadsWhatOfficesWrite) {
  struct Case {
    const char* setting;
    const char* keywords;  // every parameter but the password, in order
    const char* password;
    const char* description;
  } cases[] = {
      {"postgresql://qor@dbserver.office.lan:5432/qor?sslmode=verify-full",
       "user=qor host=dbserver.office.lan port=5432 dbname=qor sslmode=verify-full", "", "qor@dbserver.office.lan:5432/qor"},
      {"postgres://clerk:s3cret@db/qor", "user=clerk host=db dbname=qor", "s3cret", "clerk@db/qor"},
      // A password may hold ':' and '?' as it is, and anything else encoded.
      {"postgresql://clerk:a:b?c%40%2F%25@db/qor", "user=clerk host=db dbname=qor", "a:b?c@/%", "clerk@db/qor"},
      {"postgresql://qor@[::1]:56432/qor", "user=qor host=::1 port=56432 dbname=qor", "", "qor@::1:56432/qor"},
      {"postgresql://qor@[fe80::1%25eth0]/qor", "user=qor host=fe80::1%eth0 dbname=qor", "", "qor@fe80::1%eth0/qor"},
      {"postgresql://qor@db1:5432,db2:5433/qor?target_session_attrs=read-write",
       "user=qor host=db1,db2 port=5432,5433 dbname=qor target_session_attrs=read-write", "",
       "qor@db1:5432,db2:5433/qor"},
      {"postgresql://db1,[::1]:5433/qor", "host=db1,::1 port=,5433 dbname=qor", "", "db1,::1:5433/qor"},
      {"postgresql:///qor?host=/tmp/qor-pg-x&port=5432&user=qor", "dbname=qor host=/tmp/qor-pg-x port=5432 user=qor",
       "", "qor@/tmp/qor-pg-x:5432/qor"},
      {"postgresql://qor@%2Ftmp%2Fsock/qor", "user=qor host=/tmp/sock dbname=qor", "", "qor@/tmp/sock/qor"},
      {"postgresql://qor@db/qor?sslmode=verify-full&sslrootcert=/etc/qor/ca.crt&connect_timeout=3",
       "user=qor host=db dbname=qor sslmode=verify-full sslrootcert=/etc/qor/ca.crt connect_timeout=3", "",
       "qor@db/qor"},
      {"postgresql://db/qor?ssl=true", "host=db dbname=qor sslmode=require", "", "db/qor"},
      {"postgresql://db/qor?password=p%26w&keepalives_idle=5&", "host=db dbname=qor keepalives_idle=5", "p&w", "db/qor"},
      {"postgresql://db/%D0%BE%D1%84%D0%B8%D1%81", "host=db dbname=\xD0\xBE\xD1\x84\xD0\xB8\xD1\x81", "",
       "db/\xD0\xBE\xD1\x84\xD0\xB8\xD1\x81"},
      {"postgresql://", "", "", "localhost/"},
      // A later ?host= wins over the one before, as in libpq.
      {"postgresql://a/qor?host=b", "host=b dbname=qor", "", "b/qor"},
      // The keyword/value form.
      {"host=/tmp/qor-pg-x port=5432 user=qor dbname=office", "host=/tmp/qor-pg-x port=5432 user=qor dbname=office", "",
       "qor@/tmp/qor-pg-x:5432/office"},
      {"  host = db  dbname='my office' password='it''s' ", nullptr, nullptr, nullptr},
      {"host=db dbname='my office' password='it\\'s \\\\ x' application_name=a\\ b",
       "host=db dbname=my office application_name=a b", "it's \\ x", "db/my office"},
      {"dbname=postgresql://x", "dbname=postgresql://x", "", "localhost/postgresql://x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const Setting s = Setting::parse(c.setting);
    if (!c.keywords) {
      EXPECT_FALSE(s.ok());
      continue;
    }
    ASSERT_TRUE(s.ok()) << "at " << s.errorAt();
    EXPECT_EQ(keywordsOf(s), c.keywords);
    EXPECT_EQ(s.password().toStdString(), c.password);
    EXPECT_EQ(s.hasPassword(), *c.password != 0);
    EXPECT_EQ(s.description().toStdString(), c.description);
  }
}

// Each fault is named by the character at which it lies (counted from 1, a
// Cyrillic letter as one), and nothing of a refused setting is kept.
TEST(PgSettingTest, ASettingThatIsNotOneIsRefusedAtTheCharacterOfItsFault) {
  struct Case {
    const char* setting;
    int at;
  } cases[] = {
      {"", 1},
      {"postgresql://qor:S3cretPW@[::1:56432/qor", 27},  // the '[' without its ']'
      {"postgresql://qor@[]/qor", 18},
      {"postgresql://qor@[::1]x/qor", 23},
      {"postgresql://qor:Pa%ss@db/qor", 20},
      {"postgresql://qor:Pa%4@db/qor", 20},
      {"postgresql://qor:Pa%00@db/qor", 20},
      {"postgresql://qor:Pa%0a@db/qor", 20},
      {"postgresql://db/qor%", 20},
      {"postgresql://db:54x2/qor", 17},
      {"postgresql://db:70000/qor", 17},
      {"postgresql://qor@db/qor?host=a,b,c&port=1,2", 41},  // two ports for three hosts
      {"postgresql://db/qor?sslmode", 21},
      {"postgresql://db/qor?sslmode=require=x", 36},
      {"postgresql://db/qor?a=b", 21},
      {"postgresql://db/qor?sslmode=sometimes", 29},
      {"postgresql://db/qor?sslmode=require&&port=1", 37},
      {"postgresql://db/qor?no_such_option=1", 21},
      {"postgresql://db/qor?connect_timeout=soon", 37},
      {"postgresql://db/qor?ssl=false", 25},
      {"postgresql://db/qor?target_session_attrs=writable", 42},
      {"postgresql://qor@db/qor S3cretPW", 24},  // a second word
      {"postgresql://qor@db/qor\nS3cretPW", 24},
      {"postgresql://qor@d\x01" "b/qor", 19},
      {"postgresql://qor@db/\xD0\xBE\xD1\x84\xFF", 23},  // two letters, then a byte that is no UTF-8
      {"postgresql://qor@db\x7F/qor", 20},
      {"S3cretPW", 1},  // a bare token
      {"host=db S3cretPW", 9},
      {"host=db =x", 9},
      {"host=db dbname='open", 16},
      {"host=db no_such_option=1", 9},
      {"host=db port=x", 14},
      {"host=db\tpassword=x\x02", 19},
      {"host=d\xC3(", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const Setting s = Setting::parse(c.setting);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.errorAt(), c.at);
    EXPECT_TRUE(s.parameters().empty());
    EXPECT_TRUE(s.password().isEmpty());
    const QString problem = s.problem(QStringLiteral("in QOR_DATABASE"));
    EXPECT_EQ(problem, QStringLiteral("the database setting in QOR_DATABASE is not a valid connection URI (at character %1)")
                           .arg(c.at));
  }
}

}  // namespace
}  // namespace qor::pg
