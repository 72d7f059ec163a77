// Three sessions work on the page cache at random and are checked against a
// model: the committed image plus one overlay of changes per session. Every
// read must see the session's own changes over the committed state, every
// commit must leave the store holding the committed image, and a session
// whose change another session's commit overtook must be refused.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/storage/pages/page_manager.h"
#include "tests/storage/test_page_store.h"

namespace roz {
namespace page_manager_model_test {

using test::TestPageStore;

constexpr int32_t kSessions[] = {-2, 0, 5};  // the system session among them

struct Change {
  uint8_t byte = 0;
  int64_t base = 0;  // the page's commit serial the change was made over
  bool added = false;
};

struct SessionModel {
  std::map<int32_t, Change> changed;
  std::map<int32_t, int64_t> removed;  // page -> serial it was removed over
  // A change of the session lost its record: the number was freed by
  // another session and handed back to this one.
  bool overtaken = false;
};

class CacheModel {
 public:
  CacheModel(unsigned seed, int32_t capacity) : random_(seed) { store_.SetCapacity(capacity); }

  void Run(int steps) {
    for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
      SCOPED_TRACE(step);
      int which = Pick(3);
      int32_t session = kSessions[which];
      SessionModel& model = sessions_[which];
      int op = Pick(100);
      if (op < 15) {
        Add(session, model);
      } else if (op < 45) {
        Touch(session, model, true);
      } else if (op < 65) {
        Touch(session, model, false);
      } else if (op < 73) {
        Remove(session, model);
      } else if (op < 93) {
        Commit(session, model);
      } else {
        Rollback(session, model);
      }
      EXPECT_LE(store_.SharedPages().Count(), store_.Capacity());
    }
    for (int which = 0; which < 3; ++which) Rollback(kSessions[which], sessions_[which]);
    store_.Close();
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  uint8_t RandomByte() { return static_cast<uint8_t>(Pick(256)); }

  std::vector<int32_t> Visible(const SessionModel& model) const {
    std::set<int32_t> pages;
    for (const auto& [page_no, byte] : committed_) pages.insert(page_no);
    for (const auto& [page_no, change] : model.changed) pages.insert(page_no);
    for (const auto& [page_no, base] : model.removed) pages.erase(page_no);
    return {pages.begin(), pages.end()};
  }

  void Add(int32_t session, SessionModel& model) {
    TABSPage* page = store_.AddPage(session, ptTableRecord);
    int32_t page_no = page->PageNo;
    EXPECT_EQ(committed_.count(page_no), 0u) << "allocated a committed page";
    uint8_t byte = RandomByte();
    page->Data()[0] = byte;
    store_.PutPage(*page);
    auto stale = model.changed.find(page_no);
    if (stale != model.changed.end()) {
      EXPECT_NE(stale->second.base, Serial(page_no)) << "a live change lost its page";
      model.overtaken = true;
    }
    model.changed[page_no] = Change{byte, Serial(page_no), true};
  }

  void Touch(int32_t session, SessionModel& model, bool change) {
    std::vector<int32_t> pages = Visible(model);
    if (pages.empty()) return;
    int32_t page_no = pages[static_cast<size_t>(Pick(static_cast<int>(pages.size())))];
    auto own = model.changed.find(page_no);
    uint8_t expected = own != model.changed.end() ? own->second.byte : committed_.at(page_no);
    TABSPage* page = store_.GetPage(session, page_no, ptTableRecord, false);
    EXPECT_EQ(page->Data()[0], expected) << "session " << session << " page " << page_no;
    if (change) {
      uint8_t byte = RandomByte();
      page->MarkDirty();
      page->Data()[0] = byte;
      if (own != model.changed.end()) {
        own->second.byte = byte;
      } else {
        model.changed[page_no] = Change{byte, Serial(page_no), false};
      }
    }
    store_.PutPage(*page);
  }

  void Remove(int32_t session, SessionModel& model) {
    std::vector<int32_t> pages = Visible(model);
    if (pages.empty()) return;
    int32_t page_no = pages[static_cast<size_t>(Pick(static_cast<int>(pages.size())))];
    auto own = model.changed.find(page_no);
    int64_t base = own != model.changed.end() && !own->second.added ? own->second.base : Serial(page_no);
    store_.RemovePage(session, page_no);
    model.removed[page_no] = base;
  }

  bool Overtaken(const SessionModel& model) {
    if (model.overtaken) return true;
    for (const auto& [page_no, change] : model.changed) {
      if (!change.added && change.base != Serial(page_no)) return true;
    }
    for (const auto& [page_no, base] : model.removed) {
      if (base != Serial(page_no)) return true;
    }
    return false;
  }

  void Commit(int32_t session, SessionModel& model) {
    if (Overtaken(model)) {
      try {
        store_.Commit(session);
        ADD_FAILURE() << "an overtaken commit went through";
      } catch (const EABSException& error) {
        EXPECT_EQ(error.NativeError(), 20089);
      }
      CheckStore();
      Rollback(session, model);
      return;
    }
    store_.Commit(session);
    for (const auto& [page_no, change] : model.changed) {
      committed_[page_no] = change.byte;
      ++serial_[page_no];
    }
    for (const auto& [page_no, base] : model.removed) {
      committed_.erase(page_no);
      ++serial_[page_no];
    }
    model = SessionModel();
    CheckStore();
  }

  void Rollback(int32_t session, SessionModel& model) {
    store_.Rollback(session);
    model = SessionModel();
    CheckStore();
  }

  // The store holds the committed image plus the pages sessions have
  // allocated and not yet committed, which are still blank.
  void CheckStore() {
    std::map<int32_t, uint8_t> expected = committed_;
    for (const auto& model : sessions_) {
      for (const auto& [page_no, change] : model.changed) {
        if (change.added) expected[page_no] = 0;
      }
    }
    std::map<int32_t, uint8_t> stored;
    for (const auto& [page_no, image] : store_.Images) stored[page_no] = store_.StoredByte(page_no);
    EXPECT_EQ(stored, expected);
  }

  int64_t Serial(int32_t page_no) const {
    auto found = serial_.find(page_no);
    return found == serial_.end() ? 0 : found->second;
  }

  std::mt19937 random_;
  TestPageStore store_{256, kDiskPageHeaderSize};
  std::map<int32_t, uint8_t> committed_;
  std::map<int32_t, int64_t> serial_;  // bumped by every committed write or free
  SessionModel sessions_[3];
};

TEST(PageManagerModelTest, ThreeSessionsAgreeWithTheModel) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    CacheModel model(seed, seed % 3 == 0 ? 1000 : static_cast<int32_t>(2 + seed % 5));
    model.Run(2500);
  }
}

}  // namespace page_manager_model_test
}  // namespace roz
