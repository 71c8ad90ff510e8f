/*
 * Checks TComponentData::Parse on hand-built records, given the number of components. As these
 * records show, a record holds a flags byte (3 is selectable and selected, 2 is selectable only),
 * a name length and the name, a dependency count and one byte per dependency, and then the
 * description in the bytes that remain.
 */
#include "installer/TComponentData.h"

#include <gtest/gtest.h>

#include "PackageFixture.h"

#include "installer/ESetupError.h"

namespace {

using installer_test::B;

TEST(TComponentDataTest, AnEmptyNameStillReadsDependenciesAndDescription) {
    std::string record =
        B("\x03\x00\x03\x01\x02\x00"
          "Everything");
    // A count of 3 makes indices 0 to 2 valid, so dependency 0 after 1 and 2 is accepted.
    TComponentData c = TComponentData::Parse(record, 3);
    EXPECT_TRUE(c.selectable);
    EXPECT_TRUE(c.selected);
    EXPECT_EQ(c.name, "");
    ASSERT_EQ(c.dependencyCount, 3);
    EXPECT_EQ(c.dependencies[0], 1);
    EXPECT_EQ(c.dependencies[1], 2);
    EXPECT_EQ(c.dependencies[2], 0);
    EXPECT_EQ(c.description, "Everything");
}

TEST(TComponentDataTest, FlagsNameAndNoDescription) {
    TComponentData c = TComponentData::Parse(B("\x02\x04"
                                               "Core\x00"),
                                             1);
    EXPECT_TRUE(c.selectable);
    EXPECT_FALSE(c.selected);
    EXPECT_EQ(c.name, "Core");
    EXPECT_EQ(c.description, "");
}

TEST(TComponentDataTest, DamagedRecordsRaiseAnError) {
    // Each record ends before a field it declares, or names a component at or beyond the count of
    // 2.
    const std::string cases[] = {
        std::string(),  // no flags
        B("\x01\x09"
          "Core"),              // name runs past the record
        B("\x01\x00\x02\x00"),  // dependency list cut short
        B("\x01\x00\x01\x05"),  // depends on component 5 of 2
    };
    for (const std::string& record : cases)
        EXPECT_THROW(TComponentData::Parse(record, 2), ESetupError)
            << testing::PrintToString(record);
}

}  // namespace
