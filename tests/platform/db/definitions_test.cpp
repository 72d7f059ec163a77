/*
 * Checks two lists of definitions, one for fields and one for indexes, by filling each with a few
 * entries and looking them up. Lookups by name return a pointer to the list's own element or null,
 * and the index of a name that is absent is -1. The index test then searches by field list, where
 * a match depends on field order, case sensitivity and sort direction.
 */
#include "platform/db/definitions.h"

#include <gtest/gtest.h>

#include "platform/db/database_error.h"

namespace platform {
namespace definitions_test {

TEST(FieldDefsTest, NumberedAndFoundWithoutRegardToCase) {
  FieldDefs defs;
  defs.Add("FItemID", ftInteger, 0, true);
  defs.Add("FName", ftString, 50);
  // Field numbers start at 1 while the list index starts at 0.
  EXPECT_EQ(defs[1].FieldNo, 2);
  EXPECT_EQ(defs.IndexOf("fname"), 1);
  EXPECT_EQ(defs.Find("FITEMID"), &defs[0]);
  EXPECT_EQ(defs.Find("FNam"), nullptr);
  EXPECT_FALSE(defs.Updated());
  // Set to true so that the check after Clear proves that Clear resets the flag.
  defs.SetUpdated(true);

  FieldDefs copy;
  copy.Assign(defs);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy[0].Name, "FItemID");
  EXPECT_TRUE(copy[0].Required);
  defs.Clear();
  EXPECT_EQ(defs.Count(), 0);
  EXPECT_FALSE(defs.Updated());
}

TEST(IndexDefsTest, FindByNameAndByLeadingFields) {
  IndexDefs defs;
  defs.Add("ByDate", "FDate", ixDescending);
  defs.Add("ByCustomerDate", "FCustomer;FDate");
  defs.Add("PK", "FID", ixPrimary | ixUnique);
  defs.Add("ByNameCI", "FName", ixCaseInsensitive);
  EXPECT_EQ(defs.Find("pk"), &defs[2]);
  EXPECT_EQ(defs.IndexOf("none"), -1);

  struct Case {
    const char* fields;
    bool case_insensitive;
    const char* found;  // nullptr: none
  };
  // The wanted fields must be whole leading names of an index: "FCust" is just part of a name, and
  // "FCustomer;FDate;FID" is longer than the index.
  const Case cases[] = {
      {"FCustomer", false, "ByCustomerDate"}, {"fcustomer;fdate", false, "ByCustomerDate"},
      {"FCust", false, nullptr},              {"FDate", false, nullptr},  // only a descending index
      {"FID", false, "PK"},                   {"FID", true, nullptr},
      {"FName", true, "ByNameCI"},            {"FCustomer;FDate;FID", false, nullptr},
  };
  for (const Case& c : cases) {
    const IndexDef* def = defs.GetIndexForFields(c.fields, c.case_insensitive);
    // A null result becomes "(none)", so a miss is compared as text and never dereferenced.
    EXPECT_EQ(def != nullptr ? def->Name : "(none)", c.found != nullptr ? c.found : "(none)") << c.fields;
  }
  EXPECT_EQ(defs.FindIndexForFields("FCustomer").Name, "ByCustomerDate");
  try {
    defs.FindIndexForFields("FPrice");
    ADD_FAILURE();
  } catch (const DatabaseError& error) {
    EXPECT_STREQ(error.what(), "No index for fields 'FPrice'");
  }
}

}  // namespace definitions_test
}  // namespace platform
