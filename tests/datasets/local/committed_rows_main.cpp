// A second process for the bridge tests: it opens a database file single-user
// (read-only while the test process holds it) and prints the committed rows
// of a table as "rows <scanned> count <record count>", or "error <text>".
#include <cstdio>
#include <exception>
#include <string>

#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/local_session.h"
#include "tests/support/opened_table.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <file> <table>\n", argv[0]);
    return 2;
  }
  try {
    roz::TABSLocalEngine engine{roz::TABSLocalEngineOptions{}};
    roz::TABSLocalSession session;
    session.DatabaseName = "OBSERVED";
    session.DatabaseFileName = argv[1];
    session.SetConnected(true);
    roz::test::OpenedTable table(session, argv[2]);
    roz::TABSLocalCursor& cursor = table.cursor;
    long long rows = 0;
    cursor.First();
    while (cursor.GetRecord(roz::grmNext) == roz::grOK) ++rows;
    std::printf("rows %lld count %lld\n", rows, static_cast<long long>(cursor.GetRecordCount()));
  } catch (const std::exception& error) {
    std::printf("error %s\n", error.what());
    return 1;
  }
  return 0;
}
