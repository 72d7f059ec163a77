/*
 * Drives the named-object list of a session through a fake session, since the list operations
 * belong to the base class. Each test builds its own session, fills it through AddNamedObject and
 * then checks what the lookups, the deletion or the order of NamedObjects() give back. The last
 * test needs no session and checks only how a single object stores its name.
 */
#include "engine/core/cursor/base_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/core/fixtures/fake_session.h"

namespace roz {
namespace base_session_test {

using testing::FakeSession;

std::unique_ptr<TABSSessionNamedObject> Named(int32_t id, std::string_view name) {
  auto object = std::make_unique<TABSSessionNamedObject>(id);
  object->SetName(name);
  return object;
}

// Keeps the list's own order, so a comparison with a literal checks positions as well as
// membership.
std::vector<int32_t> Ids(const TABSBaseSession& session) {
  std::vector<int32_t> ids;
  for (const auto& object : session.NamedObjects()) ids.push_back(object->ID);
  return ids;
}

TEST(TABSBaseSessionTest, StartsUnconnectedWithNoObjects) {
  FakeSession session;
  TABSBaseSession& base = session;
  FakeSession fresh(-1);
  EXPECT_EQ(fresh.SessionID, -1);
  EXPECT_FALSE(base.InTransaction);
  EXPECT_FALSE(base.ReadOnly);
  EXPECT_FALSE(base.Exclusive);
  EXPECT_FALSE(base.MultiUser);
  EXPECT_FALSE(base.NeedsRepair);
  EXPECT_EQ(base.MaxConnections, 0);
  EXPECT_TRUE(base.NamedObjects().empty());
}

TEST(TABSBaseSessionTest, SequenceValueOfAColumnAlreadyPresentReplacesTheOldOne) {
  FakeSession session;
  session.AddNamedObject(std::make_unique<TABSSessionNamedObjectSequenceValue>(7, 10));
  session.AddNamedObject(std::make_unique<TABSSessionNamedObjectSequenceValue>(8, 3));
  session.AddNamedObject(std::make_unique<TABSSessionNamedObjectSequenceValue>(7, 11));

  // The old 7 is removed and the new one goes to the end: {7, 8} becomes {8, 7}, not {7, 8} with a
  // changed value.
  EXPECT_EQ(Ids(session), (std::vector<int32_t>{8, 7}));
  auto* found = dynamic_cast<TABSSessionNamedObjectSequenceValue*>(session.FindNamedObjectByID(7));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Value, 11);
}

TEST(TABSBaseSessionTest, AnObjectWithoutIdReplacesOneOfTheSameName) {
  FakeSession session;
  session.AddNamedObject(Named(-1, "seq"));
  session.AddNamedObject(Named(5, "other"));
  // The id -1 stands for "no id", so the name decides, without regard to case: "SEQ" pushes out
  // "seq" and is appended behind "other".
  session.AddNamedObject(Named(-1, "SEQ"));
  ASSERT_EQ(session.NamedObjects().size(), 2u);
  EXPECT_EQ(session.NamedObjects()[0]->Name(), "other");
  EXPECT_EQ(session.NamedObjects()[1]->Name(), "SEQ");
  // An object with an id is matched by id only, never by name.
  session.AddNamedObject(Named(6, "other"));
  // Both 5 and 6 are now called "other", so names in the list need not be unique.
  EXPECT_EQ(Ids(session), (std::vector<int32_t>{5, -1, 6}));
}

TEST(TABSBaseSessionTest, FindsByNameWithoutRegardToCase) {
  FakeSession session;
  session.AddNamedObject(Named(1, "Price"));
  session.AddNamedObject(Named(2, "price"));
  ASSERT_NE(session.FindNamedObjectByName("PRICE"), nullptr);
  EXPECT_EQ(session.FindNamedObjectByName("PRICE")->ID, 1);  // the first one
  EXPECT_EQ(session.FindNamedObjectByName("pric"), nullptr);
  EXPECT_EQ(session.FindNamedObjectByID(3), nullptr);
}

TEST(TABSBaseSessionTest, DeleteRemovesTheObjectOfThatIdAndIgnoresAMissingOne) {
  FakeSession session;
  session.AddNamedObject(Named(1, "a"));
  session.AddNamedObject(Named(2, "b"));
  // Nothing has id 9, so this call must neither fail nor disturb the two objects.
  session.DeleteNamedObject(9);
  session.DeleteNamedObject(1);
  EXPECT_EQ(Ids(session), (std::vector<int32_t>{2}));
  session.DeleteNamedObject(2);
  EXPECT_TRUE(session.NamedObjects().empty());
}

TEST(TABSBaseSessionTest, NamesAreCutTo255BytesAtACharacterBoundary) {
  TABSSessionNamedObject object(1);
  object.SetName(std::string(300, 'x'));
  EXPECT_EQ(object.Name().size(), 255u);
  // 127 double-byte characters take 254 bytes; the 128th would cross 255.
  std::string double_bytes;
  for (int i = 0; i < 130; ++i) double_bytes += "\xB1\xA8";  // 报
  // The single byte shifts the pairs: 1 + 127 * 2 = 255, so the limit is reached exactly without
  // splitting a character.
  object.SetName("a" + double_bytes);
  EXPECT_EQ(object.Name().size(), 255u);
  object.SetName(double_bytes);
  EXPECT_EQ(object.Name().size(), 254u);
}

}  // namespace base_session_test
}  // namespace roz
