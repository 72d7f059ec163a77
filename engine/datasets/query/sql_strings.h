// TABSStrings: the lines of a query's SQL text, with a change handler that
// runs after every change (one run for a bracketed group of changes).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace roz {

class TABSStrings {
 public:
  using ChangeEvent = std::function<void()>;

  TABSStrings() = default;
  TABSStrings(const TABSStrings& other) : lines_(other.lines_) {}
  // The lines only; the handler stays.
  TABSStrings& operator=(const TABSStrings& other);

  int32_t Count() const { return static_cast<int32_t>(lines_.size()); }
  const std::string& operator[](int32_t index) const { return lines_.at(static_cast<size_t>(index)); }
  const std::vector<std::string>& Lines() const { return lines_; }

  void Add(std::string line);
  // Nothing to change on an empty list, so no change is told.
  void Clear();
  // The lines of a text broken at CR LF, LF or CR.
  void SetText(std::string_view text);
  // The lines joined by "\n", without a break after the last.
  std::string Text() const;

  // Grows with every change, told or not yet: what was made of the text
  // stands while it stays.
  uint64_t ChangeCount() const { return change_count_; }

  // Changes between these are told once, at the outermost end.
  void BeginUpdate() { ++update_count_; }
  void EndUpdate();

  ChangeEvent OnChange;

 private:
  void Changed();

  std::vector<std::string> lines_;
  uint64_t change_count_ = 0;
  int32_t update_count_ = 0;
  bool changed_while_updating_ = false;
};

}  // namespace roz
