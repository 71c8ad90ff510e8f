/*
 * Checks TRegistryTree::Parse, which turns the bytes into roots, each with a marker byte, a name
 * and a body of nested operations. Each node keeps the end offset of its bytes.
 */
#include "installer/TRegistryTree.h"

#include <gtest/gtest.h>

#include "PackageFixture.h"

#include "installer/ESetupError.h"

namespace {

using installer_test::B;

// The trace runs as follows. Root marker 7, then key "Soft", whose body has unknown code 9, text
// value "V", the little-endian dword 1, and 0xFF to close it. A second 0xFF closes the root. Root
// "Other" then holds one note value (code 3).
TEST(TRegistryTreeTest, UnknownOperationsAreSkippedAndPositionsKept) {
    std::string bytes =
        B("\x07HKEY_CURRENT_USER\x01Soft\x00\x09\x02V\x00\x05\x01\x00\x00\x00\xFF\xFF"
          "\x00Other\x03\xFF");
    TRegistryTree tree = TRegistryTree::Parse(bytes);
    ASSERT_EQ(tree.roots.size(), 2u);
    EXPECT_EQ(tree.roots[0].marker, 7);
    EXPECT_EQ(tree.roots[0].name, "HKEY_CURRENT_USER");
    ASSERT_EQ(tree.roots[0].body.size(), 1u);
    const TRegistryOperation& soft = tree.roots[0].body[0];
    EXPECT_EQ(soft.text, "Soft");
    ASSERT_EQ(soft.body.size(), 2u) << "operation 9 is skipped";
    EXPECT_EQ(soft.body[0].text, "V");
    EXPECT_EQ(soft.body[1].number, 1u);
    // The key ends one byte before its root, just ahead of the root's own closing 0xFF.
    EXPECT_EQ(soft.endPosition, tree.roots[0].endPosition - 1);
    EXPECT_EQ(tree.roots[1].name, "Other");
    EXPECT_EQ(tree.roots[1].body[0].code, TRegistryOperation::kNoteValue);
    EXPECT_EQ(tree.roots[1].endPosition, bytes.size());
}

TEST(TRegistryTreeTest, DamagedTreesRaiseAnError) {
    // A thousand nested keys with no closing 0xFF anywhere.
    std::string deep = std::string(1, '\0') + "HKCU";
    for (int i = 0; i < 1000; ++i) deep += std::string("\x01k\x00", 3);
    const std::string cases[] = {
        B("\x00HKCU\x01Soft"),   // key name without #0
        B("\x00HKCU\x02V\x00"),  // body without 0xFF
        B("\x00HKCU\x06\x09\x00\x00\x00"
          "ab\xFF"),            // binary past the end
        B("\x00HKCU\x05\x01"),  // dword cut short
        B("\x00"),              // marker only
        deep,
    };
    for (const std::string& bytes : cases)
        EXPECT_THROW(TRegistryTree::Parse(bytes), ESetupError) << bytes.size();
}

}  // namespace
