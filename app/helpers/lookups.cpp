/*
 * Each lookup builds one small select from catalogue-checked names, runs it on a shared query
 * object of the data module and returns a plain value. A scope guard closes the query on every way
 * out, after the result has been read. Next-number and field lookups use Last, the counts Q2, so a
 * caller must not hold its own rows open on the one it is about to use.
 */
#include "app/helpers/lookups.h"

#include <cstdint>
#include <string>

#include "app/data/data_module.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/number_conversions.h"
#include "engine/datasets/query/query.h"
#include "platform/os/errors.h"

namespace app {

namespace lookups {

// The statement's tail: nothing, or a blank and the condition.
std::string Tail(std::string_view condition) {
  // The condition enters the statement as written, so values belong in the parameters and not in
  // this text.
  return condition.empty() ? std::string() : " " + std::string(condition);
}

}  // namespace lookups

// Nothing is reserved: until a row with the new number is stored, another call returns the same
// one. A maximum of 41 gives "42".
std::string GetNextID(std::string_view table, std::string_view column, std::string_view condition,
                      const SqlParams& params) {
  DataModule& data = frmData();
  const std::string t = data.CheckTable(table);
  const std::string c = data.CheckColumn(t, column);
  roz::TABSQuery& query =
      data.Open(QueryRole::Last, "select max(" + c + ") as " + c + " from " + t + lookups::Tail(condition), params);
  CloseOnExit close(query);
  const std::string text = query.Eof() ? std::string() : FieldText(query, c);
  if (text.empty()) return "1";
  const int32_t value = StrToInt(text);
  // Tested before the addition, because signed overflow is undefined in C++.
  if (value == INT32_MAX) throw platform::EMathError(platform::kIntegerOverflow);
  return std::to_string(value + 1);
}

std::string GetFieldValue(std::string_view table, std::string_view column, std::string_view condition,
                          const SqlParams& params) {
  DataModule& data = frmData();
  const std::string t = data.CheckTable(table);
  const std::string c = data.CheckColumn(t, column);
  roz::TABSQuery& query = data.Open(QueryRole::Last, "select " + c + " from " + t + lookups::Tail(condition), params);
  CloseOnExit close(query);
  return query.Eof() ? std::string() : FieldText(query, c);
}

// SQL's count(column) skips rows where the column is NULL.
int32_t GetCount(std::string_view table, std::string_view column, std::string_view condition,
                 const SqlParams& params) {
  DataModule& data = frmData();
  const std::string t = data.CheckTable(table);
  const std::string c = data.CheckColumn(t, column);
  roz::TABSQuery& query =
      data.Open(QueryRole::Q2, "select count(" + c + ") as " + c + " from " + t + lookups::Tail(condition), params);
  CloseOnExit close(query);
  return query.Eof() ? 0 : FieldInteger(query, c);
}

int32_t GetDistinctCount(std::string_view table, std::string_view column) {
  DataModule& data = frmData();
  const std::string t = data.CheckTable(table);
  const std::string c = data.CheckColumn(t, column);
  roz::TABSQuery& query = data.Open(QueryRole::Q2, "select distinct(" + c + ") as fcount from " + t);
  CloseOnExit close(query);
  // The result rows are counted, not a value read, so this must happen while the query is open.
  return query.RecordCount();
}

}  // namespace app
