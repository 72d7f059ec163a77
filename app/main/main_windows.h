// The windows the main window opens, as the main window calls them: each
// entry is set by whoever has that window, and an entry left empty means
// the window does not exist yet, so the command that opens it is disabled.
// Dialogs report back what their caller reads afterwards (SavedFlag).
#pragma once

#include <functional>
#include <string>

#include "app/startup/sys_paras.h"

namespace app {

// What TfrmAddGuige is given: the model, and in copy mode the source row.
struct AddSpecRequest {
  int32_t ClassID = 0;
  std::string ModelName;
  std::string SourceModelID = "0";  // "0": a new specification
  std::string SourceGuige;
};

// The four fields the quote window reads when a specification is added.
struct HandOver {
  std::string BillModel;
  std::string BillGuige;
  std::string BillPrice;   // line 1 of lModelPrice
  std::string BillWeight;  // CurWeight under PriceFormat
};

struct MainWindows {
  // Class and model dialogs: true when saved.
  std::function<bool()> addClass;
  std::function<bool()> addModel;
  std::function<bool(const TBases& node)> editNode;
  // The model's material composition (modal).
  std::function<void(const TBases& model)> modelStructure;
  // The spreadsheet import for a model (modal): true when it wrote rows.
  std::function<bool(const TBases& model)> importSpecs;
  // The standards register (modal); the standards list is read again after.
  std::function<void()> editStandards;
  // TfrmAddGuige in add or copy mode: true when saved.
  std::function<bool(const AddSpecRequest& request)> addSpec;
  // The quote window: a line handed over, or its history page.
  std::function<void(const HandOver& line)> addQuoteLine;
  std::function<void()> queryBills;
  // After a restore: the quote window (when there is one) keeps its lines
  // as a new quote of the restored data and reads its lists again.
  std::function<void()> quoteAfterRestore;
  // Before the program closes, its last question: true when the quote
  // window and the template designer may go (each asks about what it has
  // unsaved); a quote's lines are given up only when all of them may.
  std::function<bool()> quoteCloseQuery;
  // The other windows.
  std::function<void()> materials;
  // The materials register reads its tree again (after a restore).
  std::function<void()> materialsReload;
  std::function<void()> changePrice;
  std::function<void()> settings;
  std::function<void()> customers;
  std::function<void()> linkers;
  std::function<void()> knowledge;
  std::function<void()> about;
};

}  // namespace app
