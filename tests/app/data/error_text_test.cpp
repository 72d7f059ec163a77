// The first line the error box puts before the engine's text: a damaged
// database file in Chinese, by the engine's native codes (its own or one
// nested in its text); a failing disk with the file it was writing, also
// where the engine caught the failure and reported it in a text of its
// own.
#include "app/data/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "app/data/app_error.h"
#include "app/data/damaged_file.h"
#include "app/data/engine_error_chain.h"
#include "engine/core/errors/exception.h"
#include "platform/os/errors.h"
#include "platform/text/date_time.h"

namespace app::error_text_test {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// An engine error raised over `inner`, as the engine words it.
std::string Nested(const std::string& outer_head, const roz::EABSException& inner) {
  return outer_head + inner.Message();
}

TEST(DamagedFileText, TheEnginesFindingsOfDamageComeAfterTheChineseLine) {
  using roz::EABSException;
  const EABSException record_page(10560, "Table 'lxquote' is damaged: record page 467 cannot be read: not a record page of the table");
  const EABSException page_type(20153, "Invalid page type. Possibly data is corrupted. Expected type 12, but found 0");
  struct Case {
    const char* name;
    std::function<void()> raise;
    bool damaged;
  };
  const Case cases[] = {
      {"record page", [&] { throw record_page; }, true},
      {"page type", [&] { throw page_type; }, true},
      {"index entry", [] { throw EABSException(10561, "Index 'ix' of table 'lxquote' is damaged: an entry names page 3 slot 1, which holds no record"); }, true},
      {"index integrity", [] { throw EABSException(20304, "Index integrity violated. PageNo=5 EntryNo=2"); }, true},
      {"index entry unreadable", [] { throw EABSException(10432, "Cannot find record position in index -1, RecordID = 477 2"); }, true},
      {"index entry missing", [] { throw EABSException(20027, "Index error: cannot delete entry. Entry not found"); }, true},
      {"metadata", [] { throw EABSException(10189, "Damaged metadata: invalid field size -4"); }, true},
      {"foreign file", [] { throw EABSException(10470, "Invalid file format. Found signature: '00', expected: 'RUR0'"); }, true},
      {"free-space map", [] { throw EABSException(30434, "Cannot delete PFS or EAM page. PageNo=0"); }, true},
      {"date in the engine", [] { throw EABSException(10570, "Date-time value out of range"); }, true},
      // Found while a table opened for a query: the wrapped code decides.
      {"opening a table",
       [&] { throw EABSException(10303, Nested("Error on opening table \"lxrelate\" (InMemory = 0) in SQL query: ", page_type)); },
       true},
      {"twice nested",
       [&] {
         const EABSException opening(10303, Nested("Error on opening table \"lxquote\" (InMemory = 0) in SQL query: ", record_page));
         throw EABSException(30265, Nested("Error altering table: '", opening) + "'");
       },
       true},
      // A stored date beyond the calendar met as a field is read.
      {"date of a field", [] { platform::SplitDateTime(1e9); }, true},
      // Not damage: statements, names, locks, the program's own refusals.
      {"unknown column", [] { throw EABSException(30144, "Unknown column 'X'"); }, false},
      {"missing table", [] { throw EABSException(10303, "Error on opening table \"x\" (InMemory = 0) in SQL query: Table 'x' not exists. - Native error: 30396"); }, false},
      {"locked", [] { throw EABSException(10100, "Database is locked"); }, false},
      {"program's own", [] { throw AppError("不是定额字段：FBOM0"); }, false},
      {"typed date", [] { throw platform::EConvertError("'2026-13-01' is not a valid date"); }, false},
      // A failing disk is said as such, not as damage.
      {"disk", [] { throw EABSException(10516, "Cannot Read from file: 'lxtav' ErrorCode:5. ErrorMessage: Input/output error").WithOSError(EIO); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      ADD_FAILURE() << "nothing raised";
    } catch (const std::exception& error) {
      EXPECT_EQ(IsDamagedFileError(error), c.damaged);
      const std::string text = app::DescribeError(error).message;
      EXPECT_EQ(FirstLine(text) == kDatabaseDamaged, c.damaged) << text;
      if (c.damaged) {
        // The engine's own text follows whole, for support.
        EXPECT_EQ(text.substr(text.find('\n') + 1), roz::DescribeError(error).message);
        EXPECT_NE(text.find("出现问题时"), std::string::npos);
      }
    }
  }
}

TEST(EngineErrorChain, InnermostFirstWithEachCodeAndItsText) {
  const std::string message =
      "Error importing table. Cannot copy data due to error: Cannot Extend File 'lxtav.new' to 65536 bytes. "
      "ErrorCode:28. ErrorMessage: No space left on device - Native error: 30370\r\n - Native error:   403";
  const std::vector<ChainedError> chain = EngineErrorChain(message);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].code, 30370);
  EXPECT_TRUE(chain[0].text.ends_with("No space left on device"));
  EXPECT_EQ(chain[1].code, 403);
  EXPECT_EQ(chain[1].text, "\r\n");
  EXPECT_TRUE(EngineErrorChain("no marker").empty());
  EXPECT_TRUE(EngineErrorChain("a - Native error: x").empty());
}

// The texts a first start on a nearly full disk ends in: the engine's
// import and restructure catch the file error and put its text in their
// own, without the number. The line is found there and names the file.
TEST(NestedDiskFailureText, TheLineIsFoundInsideTheEnginesOwnTextsAndNamesTheFile) {
  const std::string extend =
      "Cannot Extend File '/srv/共享/data/lxtav.new' to 1114112 bytes. ErrorCode:28. ErrorMessage: No space left on "
      "device - Native error: 30370";
  const std::string journal =
      "Cannot write journal file '/srv/data/lxtav.new-journal'. ErrorCode:28. ErrorMessage: No space left on device "
      "- Native error: 10544";
  const std::string flush =
      "Cannot flush file buffers for file: '/srv/data/lxtav.new'. ErrorCode:122. ErrorMessage: Disk quota exceeded - "
      "Native error: 30379";
  struct Case {
    const char* name;
    roz::EABSException error;
    const char* line;
  };
  const Case cases[] = {
      {"import", roz::EABSException(10403, "Error importing table. Cannot copy data due to error: " + extend + "\r\n"),
       "写入数据库文件（lxtav.new）失败：磁盘空间已满。"},
      {"insert's import",
       roz::EABSException(30750, "Error importing table. Cannot copy data due to error: " + journal + "\r\n"),
       "写入数据库日志文件（lxtav.new-journal）失败：磁盘空间已满。"},
      {"restructure under alter",
       roz::EABSException(30265, "Error altering table: 'Restructure table error: 'Error importing table. Cannot copy "
                                 "data due to error: " +
                                     flush + "' - Native error: 30347'"),
       "写入数据库文件（lxtav.new）失败：磁盘空间已满。"},
      // The number the exception carries wins; the file is the nested one's.
      {"carried", roz::EABSException(30248, "Error creating table: '" + journal + "'").WithOSError(ENOSPC),
       "写入数据库日志文件（lxtav.new-journal）失败：磁盘空间已满。"},
      {"own text, carried", roz::EABSException(30370, extend.substr(0, extend.find(" - Native"))).WithOSError(ENOSPC),
       "写入数据库文件（lxtav.new）失败：磁盘空间已满。"},
      // A file error that is no failure of the disk, and an outer text
      // whose own words look like one, give no line.
      {"short read", roz::EABSException(10403, "Error importing table. Cannot copy data due to error: Cannot Read "
                                               "from file: 'lxtav' ErrorCode:0. - Native error: 10516\r\n"),
       ""},
      {"outer words", roz::EABSException(30144, "Unknown column 'ErrorCode:28'"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DiskFailureLine(c.error), c.line);
    const std::string text = app::DescribeError(c.error).message;
    if (*c.line != '\0') {
      EXPECT_EQ(text, std::string(c.line) + "\n" + c.error.Utf8Message());
    }
  }
}

}  // namespace app::error_text_test
