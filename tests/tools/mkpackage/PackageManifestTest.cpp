/*
 * Tests the mkpackage manifest parser, the day-number conversion, the shell prologue and the
 * default message table. Manifests have "[section]" headers. Setup entries are written "Key=Value"
 * and list entries "Key: value; Key: value", where a quoted value may hold semicolons and writes a
 * quote as a doubled quote. Errors are thrown as ManifestError and carry the line they occurred
 * on.
 */
#include "tools/mkpackage/PackageManifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/mkpackage/PackageBuilder.h"
#include "tools/mkpackage/PackageEncoding.h"

namespace {

using mkpackage::ManifestError;
using mkpackage::ParseManifest;

TEST(PackageManifestTest, EntriesTakeQuotedAndPlainValues) {
    // "/base" is the folder sources are resolved against, so "Source: bin/w" becomes
    // "/base/bin/w".
    auto m = ParseManifest(R"(
; a comment
[Setup]
ProductName = Widget
ReleaseDate=1899-12-31
VolumeSize=1440K
[Components]
Name: "Core; with semicolon"; Description: "Say ""hi"""; Flags: fixed unselected
Name: Docs ; Depends: "Core; with semicolon"
[Files]
Source: bin/w; DestDir: %APPFOLDER%\bin\; DestName: widget.exe; Flags: permanent register; Overwrite: missing; Version: 1.2
[Registry]
Root: hkcu; Subkey: Software\W; ValueType: binary; ValueName: B; ValueData: 0a 0B,ff
Root: HKLM; Subkey: Software\W; ValueType: string
)",
                           "/base");
    EXPECT_EQ(m.productName, "Widget");
    // Day numbers count from 1899-12-30 as 0, so 1899-12-31 is 1.
    EXPECT_EQ(m.releaseDate, 1);
    // The K suffix multiplies by 1024, so 1440K is 1474560.
    EXPECT_EQ(m.volumeSize, 1440 * 1024);
    ASSERT_EQ(m.components.size(), 2u);
    EXPECT_EQ(m.components[0].name, "Core; with semicolon");
    EXPECT_EQ(m.components[0].description, "Say \"hi\"");
    // The "fixed" flag makes a component not selectable, and "unselected" leaves it unselected.
    EXPECT_FALSE(m.components[0].selectable);
    EXPECT_FALSE(m.components[0].selected);
    EXPECT_EQ(m.components[1].depends, std::vector<std::string>{"Core; with semicolon"});
    ASSERT_EQ(m.files.size(), 1u);
    EXPECT_EQ(m.files[0].source, "/base/bin/w");
    EXPECT_EQ(m.files[0].DestPath(), "%APPFOLDER%\\bin\\widget.exe");
    EXPECT_EQ(m.files[0].overwrite, 2);
    EXPECT_TRUE(m.files[0].permanent && m.files[0].registerServer);
    // "1.2" packs major and minor into versionHigh as 0x00010002. versionLow stays 0 because no
    // third or fourth part is given.
    EXPECT_EQ(m.files[0].versionHigh, (1u << 16) | 2u);
    EXPECT_EQ(m.files[0].versionLow, 0u);
    // Root abbreviations are matched in any letter case and expanded to the full hive name.
    EXPECT_EQ(m.registry[0].root, "HKEY_CURRENT_USER");
    // Binary data is hex bytes in either case, separated by spaces or commas.
    EXPECT_EQ(m.registry[0].binary, std::string("\x0a\x0b\xff"));
    // A missing ValueName becomes "(Default)".
    EXPECT_EQ(m.registry[1].valueName, "(Default)");
}

TEST(PackageManifestTest, MistakesNameTheirLine) {
    struct Case {
        const char* text;
        int line;
        const char* message;
    } cases[] = {
        {"ProductName=x", 1, "before the first [section]"},
        {"[Setup]\nProductName=x\nColour=red", 3, "unknown setting \"Colour\""},
        {"[Setup]\nProductName=x\n[Files]\nSource: a", 4, "\"destdir\" is required"},
        {"[Setup]\nProductName=x\n[Files]\nSource: a; DestDir: b; Bogus: 1", 4,
         "unknown key \"bogus\""},
        {"[Setup]\nProductName=x\n[Components]\nName: \"open", 4, "not closed"},
        {"[Setup]\nProductName=x\nReleaseDate=2023-02-30", 3, "no such date"},
        {"[Setup]\nProductName=x\n[Registry]\nRoot: HKXX; ValueType: string", 4,
         "unknown registry root"},
        {"[Setup]\nProductName=x\n[Verbs]\nExtension: .q; Verb: open", 4, "no file type .q"},
        {"[Setup]\nProductName=x\n[Messages]\n75=too far", 4, "too large"},
        {"[Setup]\nProductName=x\n[Nonsense]\nA: b", 4, "unknown section"},
        {"[Setup]\nPublisherName=x", 0, "needs a ProductName"},
    };
    for (const Case& c : cases) {
        try {
            ParseManifest(c.text, "/");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ManifestError& e) {
            EXPECT_EQ(e.Line(), c.line) << c.text;
            EXPECT_THAT(e.what(), testing::HasSubstr(c.message)) << c.text;
        }
    }
}

TEST(PackageManifestTest, DayNumbersCountFromTheLastDaysOf1899) {
    EXPECT_EQ(mkpackage::ParseDayNumber("1899-12-30"), 0);
    // 1900 is not a leap year: Dec 31 is 1, Jan 31 is 32, Feb 28 is 60, so Mar 1 is 61.
    EXPECT_EQ(mkpackage::ParseDayNumber("1900-03-01"), 61);
    EXPECT_EQ(mkpackage::ParseDayNumber("2024-05-01"), 45413);
    // A plain number is taken as the day number itself, and an empty text gives 0.
    EXPECT_EQ(mkpackage::ParseDayNumber("45413"), 45413);
    EXPECT_EQ(mkpackage::ParseDayNumber(""), 0);
}

TEST(PackageEncodingTest, ThePrologueEndsWhereDataOffsetBegins) {
    std::string prologue = mkpackage::ShellPrologue();
    EXPECT_EQ(prologue.size(), 144u);
    EXPECT_EQ(prologue.rfind("#!/bin/sh\n", 0), 0u);
    EXPECT_EQ(prologue.back(), '\n');
}

TEST(PackageBuilderTest, TheDefaultMessageTableHoldsMessages0To74) {
    auto messages = mkpackage::DefaultMessages();
    ASSERT_EQ(messages.size(), 75u);
    EXPECT_EQ(messages[0], "%s Setup");
    EXPECT_EQ(messages[19], "") << "unused";
    EXPECT_NE(messages[50].find("%d"), std::string::npos);
    EXPECT_NE(messages[74].find("%s"), std::string::npos);
    // Index 19 may be empty, but each of these indices must hold text.
    for (int used : {28, 29, 30, 31, 40, 45, 46, 65, 66, 67, 68, 69, 70, 72, 73})
        EXPECT_FALSE(messages[used].empty()) << used;
}

}  // namespace
