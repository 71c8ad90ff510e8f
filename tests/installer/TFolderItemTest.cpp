#include "installer/TFolderItem.h"

#include <gtest/gtest.h>

#include "PackageFixture.h"

#include "installer/ESetupError.h"

namespace {

using installer_test::B;

TEST(TFolderItemTest, BytesOfOtherKindsAreSkippedOneByOne) {
    // 0x10 and 0x90 0x.. : 0x10 is skipped; 0x90 too, so the two bytes after
    // it are read as items of their own (0x8C: a file).
    std::string bytes = B("\x10\x90\x8C\x02\x00");
    auto items = ParseFolderItems(bytes, 3);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, TFolderItem::Kind::File);
    EXPECT_EQ(items[0].fileIndex, 2);
    EXPECT_EQ(items[0].OverwriteMode(), 0);
    EXPECT_TRUE(items[0].Permanent());
    EXPECT_TRUE(items[0].Register());
}

TEST(TFolderItemTest, ShortcutsAndInternetShortcutsReadTheirStrings) {
    std::string bytes =
        B("\x47\x01\x00\x02Go\x00\x03-x1\xF5\xFF\xFF"
          "\x2A\x05http:\x03Web\x02\x00\x00");
    auto items = ParseFolderItems(bytes, 2);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, TFolderItem::Kind::Shortcut);
    EXPECT_EQ(items[0].fileIndex, 1);
    EXPECT_EQ(items[0].name, "Go");
    EXPECT_EQ(items[0].description, "");
    EXPECT_EQ(items[0].arguments, "-x1");
    EXPECT_EQ(items[0].iconIndex, 5) << "only the low nibble";
    EXPECT_EQ(items[0].iconFileIndex, TFolderItem::kNoIcon);
    EXPECT_EQ(items[1].kind, TFolderItem::Kind::InternetShortcut);
    EXPECT_EQ(items[1].url, "http:");
    EXPECT_EQ(items[1].name, "Web");
    EXPECT_EQ(items[1].iconIndex, 2);
    EXPECT_EQ(items[1].iconFileIndex, 0);
}

TEST(TFolderItemTest, DamagedItemsRaiseAnError) {
    const std::string cases[] = {
        B("\x80\x05"),                              // index cut short
        B("\x80\x03\x00"),                          // file 3 of 3
        B("\x40\x00\x00\x09Go"),                    // name runs past the block
        B("\x20\x01"),                              // URL runs past the block
        B("\x40\x00\x00\x00\x00\x00\x00\x07\x00"),  // icon file 7 of 3
    };
    for (const std::string& bytes : cases)
        EXPECT_THROW(ParseFolderItems(bytes, 3), ESetupError) << testing::PrintToString(bytes);
}

}  // namespace
