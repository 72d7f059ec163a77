// IAttachedDataSet: what the database and session components need of a
// dataset, so that they stand before the dataset component does.
//
// A dataset attaches itself to a database component while it uses it; the
// database closes its datasets when it closes, in its own order, and makes
// the ones still attached forget it when it is destroyed. A session with an
// automatic name hands that name to the datasets of its owner.
#pragma once

#include <string>
#include <string_view>

namespace roz {

class IAttachedDataSet {
 public:
  virtual ~IAttachedDataSet() = default;

  // Closes the dataset because its database closes (a query also
  // unprepares). A dataset usually leaves the database's list on the way.
  virtual void CloseForDatabaseClose() = 0;
  // Queries are closed first.
  virtual bool IsQuery() const = 0;
  // The database is being destroyed: the dataset must not reach it again.
  virtual void ForgetDatabase() noexcept = 0;

  // The name of the session the dataset works in (UTF-8).
  virtual const std::string& SessionName() const = 0;
  virtual void SetSessionName(std::string_view session_name) = 0;
};

}  // namespace roz
