/*
 * Counts the SQL texts that a piece of work runs. RecordStatements points a global at a local
 * list, NotingProcessor adds to that list just before handing each run to the inner processor, and
 * the list is then folded into the map that PrintStatements reads. While the global is null, the
 * processor only forwards.
 */
#include "bench/statement_notes.h"

#include <algorithm>
#include <cstdio>

#include "engine/sql/sql_startup.h"
#include "platform/text/code_page.h"

namespace roz::bench {

namespace statement_notes {

// The texts of the statements run while a recording is on, in order.
std::vector<std::string>* g_recording = nullptr;

}  // namespace statement_notes

NotingProcessor::NotingProcessor(TABSDataSet& query) : inner_(CreateLocalQueryProcessor(query)) {}

void NotingProcessor::SetSQL(std::string text) {
  // A copy stays here because the inner processor takes the original, and Note needs the text at
  // each run.
  text_ = text;
  inner_->SetSQL(std::move(text));
}

TABSCursor* NotingProcessor::ExecSQL() {
  Note();
  return inner_->ExecSQL();
}

void NotingProcessor::Execute() {
  Note();
  inner_->Execute();
}

void NotingProcessor::Note() const {
  if (statement_notes::g_recording != nullptr) statement_notes::g_recording->push_back(platform::EngineToUtf8(text_));
}

std::map<std::string, std::vector<std::pair<std::string, int>>>& Statements() {
  static std::map<std::string, std::vector<std::pair<std::string, int>>> statements;
  return statements;
}

void RecordStatements(const std::string& name, const std::function<void()>& work) {
  std::vector<std::string> texts;
  statement_notes::g_recording = &texts;
  try {
    work();
  } catch (...) {
    // The list dies as the exception leaves, so the global must not go on pointing to it.
    statement_notes::g_recording = nullptr;
    throw;
  }
  statement_notes::g_recording = nullptr;
  auto& list = Statements()[name];
  list.clear();
  for (const std::string& text : texts) {
    // A linear search keeps the order of first use: runs A, B, A become A 2, B 1, printed with a
    // total of 3.
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == text; });
    if (it == list.end()) {
      list.emplace_back(text, 1);
    } else {
      ++it->second;
    }
  }
}

void PrintStatements() {
  for (const auto& [name, list] : Statements()) {
    int total = 0;
    for (const auto& entry : list) total += entry.second;
    std::printf("statements %s %d\n", name.c_str(), total);
    for (const auto& [text, count] : list) std::printf("  %d %s\n", count, text.c_str());
  }
}

}  // namespace roz::bench
