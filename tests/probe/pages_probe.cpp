// probe pages ...: driving the page cache over the in-memory test store.
#include <algorithm>
#include <iostream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "engine/storage/pages/page_manager.h"
#include "tests/probe/probe.h"
#include "tests/storage/test_page_store.h"

namespace probe {
namespace {

// Runs of blanks count as one separator, and a blank operation gives an empty list, which the run
// command refuses.
std::vector<std::string> Words(const std::string& op) {
  std::istringstream in(op);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

int32_t Number(const std::string& word) { return static_cast<int32_t>(ParseInteger(word)); }

uint8_t HexByte(const std::string& word) {
  // Checked before stoi, which would accept a sign or stop at the first bad character: "1g" would
  // pass as 1.
  if (word.size() != 2 || word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    throw UsageError();
  }
  return static_cast<uint8_t>(std::stoi(word, nullptr, 16));
}

// Runs page operations against one store and remembers the pins they take, so that a later "set"
// or "put" can find its page by session and page number.
class PagesRun {
 public:
  explicit PagesRun(int32_t capacity) {
    // A negative capacity means none was given, and the store keeps its own.
    if (capacity >= 0) store_.SetCapacity(capacity);
  }

  // An operation is chosen by its first word and its exact number of words, so a known word with
  // too many or too few arguments ends as a usage error.
  void Do(const std::vector<std::string>& w) {
    if (w.empty()) throw UsageError();
    const std::string& op = w[0];
    if (op == "add" && w.size() == 3) {
      roz::TABSPage* page = store_.AddPage(Number(w[1]), static_cast<uint16_t>(Number(w[2])));
      // operator[] creates a missing entry with a null page and a count of 0, so the first pin
      // brings the count to 1.
      ++pins_[{Number(w[1]), page->PageNo}].second;
      pins_[{Number(w[1]), page->PageNo}].first = page;
      std::cout << "page " << page->PageNo << '\n';
    } else if (op == "get" && w.size() == 4) {
      auto page_type = static_cast<uint16_t>(Number(w[3]));  // 255: any type
      // The page is fetched before the entry is touched, so a GetPage that throws leaves no pin
      // behind.
      roz::TABSPage* page = store_.GetPage(Number(w[1]), Number(w[2]), page_type, false);
      auto& pin = pins_[{Number(w[1]), Number(w[2])}];
      pin.first = page;
      ++pin.second;
      std::cout << "page " << page->PageNo << " data=" << ToHex(page->Data(), 1) << '\n';
    } else if (op == "set" && w.size() == 4) {
      // Only a page that the same session has pinned through this run can be changed.
      roz::TABSPage* page = Pinned(w[1], w[2]).first;
      page->MarkDirty();
      page->Data()[0] = HexByte(w[3]);
      std::cout << "ok\n";
    } else if (op == "put" && w.size() == 3) {
      auto& pin = Pinned(w[1], w[2]);
      // Copied out first, because pin refers into the map and is no longer valid once the entry is
      // erased. After two gets the first put lowers the count to 1 and the second removes the
      // entry.
      roz::TABSPage* page = pin.first;
      if (--pin.second == 0) pins_.erase({Number(w[1]), Number(w[2])});
      store_.PutPage(*page);
      std::cout << "ok\n";
    } else if (op == "remove" && w.size() == 3) {
      store_.RemovePage(Number(w[1]), Number(w[2]));
      std::cout << "ok\n";
    } else if (op == "commit" && w.size() == 2) {
      store_.Commit(Number(w[1]));
      std::cout << "ok\n";
    } else if (op == "rollback" && w.size() == 2) {
      store_.Rollback(Number(w[1]));
      std::cout << "ok\n";
    } else if (op == "close" && w.size() == 1) {
      store_.Close();
      std::cout << "ok\n";
    } else if (op == "state" && w.size() == 1) {
      PrintState();
    } else {
      throw UsageError();
    }
  }

 private:
  std::pair<roz::TABSPage*, int>& Pinned(const std::string& session, const std::string& page_no) {
    // Uses find rather than operator[], so asking for an unknown pin does not create an empty one.
    auto pin = pins_.find({Number(session), Number(page_no)});
    if (pin == pins_.end()) throw UsageError();
    return pin->second;
  }

  void PrintState() {
    // In number order: the cache keeps its shared pages in none.
    std::vector<int32_t> numbers;
    for (const roz::TABSPage* page : store_.SharedPages()) numbers.push_back(page->PageNo);
    std::sort(numbers.begin(), numbers.end());
    // Joins the numbers with commas, putting one before every entry but the first: pages 2 and 5
    // give "2,5". An empty list is printed as "-".
    std::string shared;
    for (int32_t page_no : numbers) shared += (shared.empty() ? "" : ",") + std::to_string(page_no);
    std::string stored;
    for (const auto& [page_no, image] : store_.Images) {
      // Shows the byte held by the store itself, so a change still waiting in the cache can be
      // told from one already written.
      uint8_t byte = store_.StoredByte(page_no);
      stored += (stored.empty() ? "" : ",") + std::to_string(page_no) + ":" + ToHex(&byte, 1);
    }
    std::cout << "shared=" << (shared.empty() ? "-" : shared) << " store=" << (stored.empty() ? "-" : stored)
              << '\n';
  }

  roz::test::TestPageStore store_{4096, roz::kDiskPageHeaderSize};
  // The pins taken through this run: page and nesting per session and number.
  std::map<std::pair<int32_t, int32_t>, std::pair<roz::TABSPage*, int>> pins_;
};

const ProbeCommand kRun("pages", "run", "[capacity=<n>] <op> ...", [](const Args& args) -> int {
  size_t first = 0;
  // Stands for "not given", which is why a negative number from the command line is refused below
  // while 0 is accepted.
  int32_t capacity = -1;
  if (!args.empty() && args[0].rfind("capacity=", 0) == 0) {
    // 9 is the length of "capacity=".
    capacity = Number(args[0].substr(9));
    if (capacity < 0) throw UsageError();
    first = 1;
  }
  // All operations are split before the first one runs, so a blank one is refused before anything
  // is printed. An unknown operation is noticed only when its turn comes.
  std::vector<std::vector<std::string>> ops;
  for (size_t i = first; i < args.size(); ++i) {
    ops.push_back(Words(args[i]));
    if (ops.back().empty()) throw UsageError();
  }
  if (ops.empty()) throw UsageError();
  // One object serves all operations, so cache contents and pins carry over from each to the next.
  PagesRun run(capacity);
  for (const auto& op : ops) run.Do(op);
  return 0;
});

}  // namespace
}  // namespace probe
