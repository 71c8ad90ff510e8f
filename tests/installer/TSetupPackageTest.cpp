#include "installer/TSetupPackage.h"

#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PackageFixture.h"
#include "installer/ESetupError.h"
#include "installer/FolderMacros.h"
#include "platform/DelayedMove.h"
#include "platform/Paths.h"
#include "tools/mkpackage/PackageEncoding.h"

namespace {

namespace fs = std::filesystem;
using installer_test::NoiseBytes;
using installer_test::PackageFixture;
using installer_test::RawHeader;
using installer_test::SettingsText;
using mkpackage::PackedBlock;
using mkpackage::PutDword;
using testing::HasSubstr;
using testing::StartsWith;
using testing_support::ReadFile;

std::string Dword(uint32_t v) {
    std::string out;
    PutDword(out, v);
    return out;
}

uint32_t Crc(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ESetupError& e) {
        return e.what();
    }
    return "(no error)";
}

// Messages 0..73 with recognisable texts for the ones the reader formats.
std::string MessageTable() {
    std::string text;
    for (int i = 0; i < 74; ++i) {
        if (i == 0)
            text += "Setup of %s";
        else if (i == 50)
            text += "Insert volume %d";
        else if (i == 70)
            text += "Call us.";
        else if (i == 72)
            text += "Cannot read %s (from %s).";
        else if (i == 73)
            text += "Cannot write %s.";
        else
            text += "m" + std::to_string(i);
        text += "\r\n";
    }
    return text;
}

class TSetupPackageTest : public PackageFixture {
  protected:
    std::unique_ptr<TSetupPackage> Open(const fs::path& package) {
        auto p = std::make_unique<TSetupPackage>(package.string(), Temp().string());
        p->SetVolumePrompt([](int, const std::string&, const std::string&) {
            FAIL() << "no volume prompt expected";
        });
        return p;
    }
};

const char* kFullManifest = R"(
[Setup]
PublisherName=Acme
PublisherURL=http://acme.example
ProductName=Widget
ProductURL=http://widget.example
ProductVersion=1.2
ReleaseDate=2024-05-01
HeaderNote=The best widget
Icon=icon.ico
Readme=readme.txt
License=license.rtf
SupportLibrary=support.so
AppFolder=%PROGRAMFILES%\Acme Widget\
AppCommonFolder=%COMMONFILES%\Acme
AppMenu=%PROGRAMSMENU%\Acme Widget
ShowAdvanced=no
ShadedWindow=yes
HeaderFont=Tahoma, 10, #102030, bold underline, 1
RunFile=%APPFOLDER%\bin\widget
RunParameters=--welcome
FinishReboot=yes
FinishOpenMenu=yes
FinishKeepOpen=yes
UninstallRunFile=%APPFOLDER%\bin\cleanup
UninstallRunParameters=--all
CreateUninstallShortcut=no
RemoveObsoleteFiles=yes
UpdateOnly=yes
MinimumPreviousDate=2020-01-01
UpdateBlockedLine1=Please install Widget 1.0 first.
UpdateBlockedLine3=Third line
[Background]
Image=back.bmp
TopText=Welcome
BottomText=Acme
Color1=$00FF0000
Color2=#00FF00
TopShadow=yes
TopFont=Arial, 24, $FFFFFF, italic
BottomFont=Arial, 12
[Messages]
0=Installing %s
45=All done.
[Components]
Name: Program; Description: The program itself; Flags: fixed
Name: Help; Description: "Manuals, ""guides"""; Depends: Program; Flags: unselected
Name: Extras; Depends: Program, Help
[Files]
Source: widget; DestDir: %APPFOLDER%\bin; Flags: register; Version: 2.5.7.11
Source: cleanup; DestDir: %APPFOLDER%\bin; Overwrite: older; Flags: permanent
Source: data.bin; DestDir: %APPCOMMONFOLDER%\Data\Deep; Overwrite: missing; Components: Program, Extras
Source: manual.txt; DestDir: %APPFOLDER%\Help; Components: Help
Source: readme.txt; DestDir: %APPFOLDER%
[Shortcuts]
Folder: %APPMENU%; Target: %APPFOLDER%\bin\widget; Name: Widget; Description: Starts it; Parameters: "--open ""%APPFOLDER%"""; IconFile: %APPFOLDER%\bin\widget; IconIndex: 3
Folder: %DESKTOP%; Target: %APPFOLDER%\Help\manual.txt; Components: Help
[InternetShortcuts]
Folder: %APPMENU%; Name: Acme on the web; URL: http://acme.example/; IconFile: %APPFOLDER%\bin\widget; IconIndex: 2
[Registry]
Root: HKLM; Subkey: Software\Acme\Widget; ValueType: string; ValueName: Path; ValueData: %APPFOLDER%
Root: HKLM; Subkey: Software\Acme\Widget; ValueType: dword; ValueName: Runs; ValueData: 7
Root: HKLM; Subkey: Software\Acme\Widget\Blob; ValueType: binary; ValueName: Key; ValueData: 00 ff 10
Root: HKCU; Subkey: Software\Acme; ValueType: string; ValueData:
Root: HKCU; Subkey: Software\Acme; ValueType: note; ValueName: Old
Root: HKCR; Subkey: .wdg; ValueType: notekey
[FileTypes]
Extension: .wdg; Description: Widget document; IconFile: %APPFOLDER%\bin\widget; IconIndex: 1
Extension: wdx; Description: Widget extra; Flags: unselected
[Verbs]
Extension: .wdg; Verb: Open; Target: %APPFOLDER%\bin\widget; Parameters: """%1"""
Extension: .wdg; Verb: print; Target: %APPFOLDER%\bin\widget; Parameters: --print "%1"
)";

TEST_F(TSetupPackageTest, EveryItemKindSurvivesTheRoundTripThroughMkpackage) {
    WriteSource("icon.ico", "ICON");
    WriteSource("readme.txt", "Read me first.\n");
    WriteSource("license.rtf", "{\\rtf1 licence}");
    WriteSource("support.so", NoiseBytes(3000, 1));
    WriteSource("back.bmp", NoiseBytes(5000, 2));
    const std::string widget =
        "\x7f"
        "ELF" +
        NoiseBytes(150000, 3);
    WriteSource("widget", widget);
    WriteSource("cleanup", "#!/bin/sh\nexit 0\n");
    WriteSource("data.bin", std::string(300000, 'z'));
    WriteSource("manual.txt", "");
    fs::path package = Build(kFullManifest);

    FolderMacros macros;
    macros.DetectSystemFolders();
    auto p = Open(package);
    p->ReadWholeHeader(macros);

    // Start-up part.
    const auto& s = p->GetSettings();
    EXPECT_EQ(s.publisherName, "Acme");
    EXPECT_EQ(s.productURL, "http://widget.example");
    EXPECT_EQ(s.releaseDate, 45413);
    EXPECT_EQ(s.headerNote, "The best widget");
    EXPECT_EQ(s.appFolder, "%PROGRAMFILES%\\Acme Widget");
    EXPECT_EQ(s.backgroundTopText, "Welcome");
    EXPECT_EQ(p->ProductTitle(), "Acme Widget 1.2");
    EXPECT_EQ(p->PublisherDisplay(), "Acme (http://acme.example)");
    EXPECT_EQ(p->Caption(), "Installing Acme Widget 1.2");
    ASSERT_EQ(p->Messages().size(), 75u);
    EXPECT_EQ(p->Message(45), "All done.");
    EXPECT_EQ(p->Message(50), mkpackage::DefaultMessages()[50]);
    EXPECT_FALSE(p->ShowAdvanced());
    EXPECT_TRUE(p->ShadedWindow());
    EXPECT_EQ(p->HeaderFont().name, "Tahoma");
    EXPECT_EQ(p->HeaderFont().color, 0x302010u);
    EXPECT_EQ(p->HeaderFont().style, TFontRecord::kBold | TFontRecord::kUnderline);
    ASSERT_TRUE(p->HasBackground());
    EXPECT_EQ(p->Background().gradientColor1, 0x00FF0000u);
    EXPECT_EQ(p->Background().gradientColor2, 0x0000FF00u);
    EXPECT_TRUE(p->Background().topShadowVisible);
    EXPECT_FALSE(p->Background().bottomShadowVisible);
    EXPECT_EQ(p->Background().topFont.size, 24);
    EXPECT_EQ(p->Background().bottomFont.name, "Arial");

    // Support files, extracted in field order.
    ASSERT_EQ(p->SupportNames(), (std::vector<std::string>{"icon.ico", "readme.txt", "license.rtf",
                                                           "support.so", "back.bmp"}));
    for (size_t i = 0; i < p->SupportNames().size(); ++i)
        EXPECT_EQ(ReadFile(platform::ToHostPath(p->SupportPaths()[i])),
                  ReadFile(Source(p->SupportNames()[i])));

    // File space: support files, listed files, then the uninstaller's two builds.
    EXPECT_EQ(p->ListedFileNames(),
              (std::vector<std::string>{"widget", "cleanup", "data.bin", "manual.txt",
                                        "UnEmplace.exe", "UnEmplaceV.exe"}));
    ASSERT_EQ(p->FileCount(), 11u);
    EXPECT_EQ(p->DataPosition()[1], TSetupPackage::kSupportFile);
    EXPECT_EQ(p->FileSize()[5], widget.size());
    EXPECT_EQ(p->FileCRC()[5], Crc(widget));
    EXPECT_EQ(p->FileVersions()[5].high, (2u << 16) | 5u);
    EXPECT_EQ(p->FileVersions()[5].low, (7u << 16) | 11u);
    EXPECT_EQ(p->FileVersions()[6].low, TSetupPackage::kNoVersion);
    EXPECT_EQ(p->FileCRC()[1], Crc("Read me first.\n"));

    // Components.
    const auto& c = p->Components();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_FALSE(c[0].selectable);
    EXPECT_TRUE(c[0].selected);
    EXPECT_TRUE(c[1].selectable);
    EXPECT_FALSE(c[1].selected);
    EXPECT_EQ(c[1].description, "Manuals, \"guides\"");
    ASSERT_EQ(c[2].dependencyCount, 2);
    EXPECT_EQ(c[2].dependencies[0], 0);
    EXPECT_EQ(c[2].dependencies[1], 1);

    // Folder trees: top-level names expanded with their shared flag, deeper
    // folders inherit it.
    const TComponentFolder& root = *c[0].root;
    ASSERT_EQ(root.children.size(), 3u);
    const TComponentFolder& app = *root.children[0].second;
    EXPECT_EQ(app.name, "%APPFOLDER%");
    EXPECT_EQ(app.expandedName, "C:\\Program Files\\Acme Widget");
    EXPECT_EQ(app.shared, 0);
    const TComponentFolder& common = *root.children[1].second;
    EXPECT_EQ(common.expandedName, "C:\\Program Files\\Common Files\\Acme");
    EXPECT_EQ(common.shared, 1);
    const TComponentFolder& deep = *common.children[0].second->children[0].second;
    EXPECT_EQ(deep.shared, 1);
    EXPECT_EQ(deep.FullPath(), "C:\\Program Files\\Common Files\\Acme\\Data\\Deep");
    ASSERT_EQ(deep.items.size(), 1u);
    EXPECT_EQ(deep.items[0].OverwriteMode(), 2);

    const TComponentFolder& bin = *app.children[0].second;
    ASSERT_EQ(bin.items.size(), 2u);
    EXPECT_EQ(bin.items[0].fileIndex, 5);
    EXPECT_TRUE(bin.items[0].Register());
    EXPECT_FALSE(bin.items[0].Permanent());
    EXPECT_EQ(bin.items[1].OverwriteMode(), 1);
    EXPECT_TRUE(bin.items[1].Permanent());
    ASSERT_EQ(app.items.size(), 1u);
    EXPECT_EQ(app.items[0].fileIndex, 1) << "the readme is installed from its support copy";

    const TComponentFolder& menu = *root.children[2].second;
    ASSERT_EQ(menu.items.size(), 2u);
    const TFolderItem& link = menu.items[0];
    EXPECT_EQ(link.kind, TFolderItem::Kind::Shortcut);
    EXPECT_EQ(link.fileIndex, 5);
    EXPECT_EQ(link.name, "Widget");
    EXPECT_EQ(link.description, "Starts it");
    EXPECT_EQ(link.arguments, "--open \"%APPFOLDER%\"");
    EXPECT_EQ(link.iconIndex, 3);
    EXPECT_EQ(link.iconFileIndex, 5);
    const TFolderItem& url = menu.items[1];
    EXPECT_EQ(url.kind, TFolderItem::Kind::InternetShortcut);
    EXPECT_EQ(url.url, "http://acme.example/");
    EXPECT_EQ(url.name, "Acme on the web");
    EXPECT_EQ(url.iconIndex, 2);

    const TComponentFolder& desktop = *c[1].root->children[1].second;
    EXPECT_EQ(desktop.expandedName, *macros.SystemFolder("%DESKTOP%"));
    ASSERT_EQ(desktop.items.size(), 1u);
    EXPECT_EQ(desktop.items[0].name, "");
    EXPECT_EQ(desktop.items[0].iconFileIndex, TFolderItem::kNoIcon);
    EXPECT_EQ(c[2].root->children.size(), 1u);

    // Registry tree.
    const TRegistryTree& reg = p->RegistryTree();
    ASSERT_EQ(reg.roots.size(), 3u);
    EXPECT_EQ(reg.roots[0].name, "HKEY_LOCAL_MACHINE");
    const auto& widgetKey = reg.roots[0].body[0].body[0].body[0];
    EXPECT_EQ(widgetKey.text, "Widget");
    ASSERT_EQ(widgetKey.body.size(), 5u);
    EXPECT_EQ(widgetKey.body[1].code, TRegistryOperation::kTextValue);
    EXPECT_EQ(widgetKey.body[1].text, "%APPFOLDER%");
    EXPECT_EQ(widgetKey.body[3].number, 7u);
    EXPECT_EQ(widgetKey.body[4].body[1].text, std::string("\0\xff\x10", 3));
    const auto& acme = reg.roots[1].body[0].body[0].body;
    EXPECT_EQ(acme[0].text, "(Default)");
    EXPECT_EQ(acme[1].text, "");
    EXPECT_EQ(acme[3].code, TRegistryOperation::kNoteValue);
    EXPECT_EQ(reg.roots[2].body[0].body[0].code, TRegistryOperation::kNoteKey);
    EXPECT_EQ(reg.roots.back().endPosition, reg.bytes.size());

    // File types.
    const auto& types = p->FileTypes();
    ASSERT_EQ(types.size(), 2u);
    EXPECT_TRUE(types[0].selected);
    EXPECT_EQ(types[0].extension, ".wdg");
    EXPECT_EQ(types[0].iconFileIndex, 5);
    EXPECT_EQ(types[0].iconIndex, 1);
    ASSERT_EQ(types[0].verbs.size(), 2u);
    EXPECT_EQ(types[0].verbs[0].verb, "open");
    EXPECT_EQ(types[0].verbs[0].arguments, "\"%1\"");
    EXPECT_EQ(types[0].verbs[1].targetFileIndex, 5);
    EXPECT_FALSE(types[1].selected);
    EXPECT_EQ(types[1].extension, ".wdx");
    EXPECT_EQ(types[1].iconFileIndex, TFileType::kNoFile);

    // Finish, uninstall and update items.
    EXPECT_EQ(p->FinishFlags(), 0x87);
    EXPECT_EQ(p->RunFileIndex(), 5);
    EXPECT_EQ(p->RunParameters(), "--welcome");
    EXPECT_EQ(p->UninstallRunFileIndex(), 6);
    EXPECT_EQ(p->UninstallRunParameters(), "--all");
    EXPECT_FALSE(p->CreateUninstallShortcut());
    EXPECT_EQ(p->UpdateFlags(), 3);
    EXPECT_EQ(p->MinimumPreviousDate(), 43831);
    EXPECT_EQ(p->UpdateBlockedLines()[0], "Please install Widget 1.0 first.");
    EXPECT_EQ(p->UpdateBlockedLines()[1], "");
    EXPECT_EQ(p->UpdateBlockedLines()[2], "Third line");

    // Every listed file extracts to its source's bytes and checksum.
    fs::create_directories(machine_.Root() / "drive_c" / "x");
    for (size_t i = p->SupportNames().size(); i < p->FileCount(); ++i) {
        std::string target = "C:\\x\\" + p->FileName(i);
        std::string actual;
        p->SeekPackage(p->DataPosition()[i]);
        p->ExtractFile(target, actual);
        EXPECT_EQ(actual, target);
        std::string bytes = ReadFile(platform::ToHostPath(target));
        EXPECT_EQ(bytes.size(), p->FileSize()[i]) << p->FileName(i);
        EXPECT_EQ(Crc(bytes), p->FileCRC()[i]) << p->FileName(i);
    }
    EXPECT_EQ(ReadFile(platform::ToHostPath("C:\\x\\widget")), widget);
    // Programs get execute permission; data does not.
    struct stat st {};
    ASSERT_EQ(::stat(platform::ToHostPath("C:\\x\\cleanup").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    ASSERT_EQ(::stat(platform::ToHostPath("C:\\x\\data.bin").c_str(), &st), 0);
    EXPECT_FALSE(st.st_mode & S_IXUSR);

    // Closing deletes the extracted support files.
    std::vector<std::string> paths = p->SupportPaths();
    p.reset();
    for (const std::string& path : paths) EXPECT_FALSE(fs::exists(platform::ToHostPath(path)));
}

TEST_F(TSetupPackageTest, TheInstallDataIsReadWhereTheStartUpPartEnded) {
    WriteSource("a.txt", "alpha");
    fs::path package = Build(R"(
[Setup]
ProductName=Tiny
AppFolder=C:\Tiny
[Components]
Name: Main
[Files]
Source: a.txt; DestDir: %APPFOLDER%
)");
    auto p = Open(package);
    p->ReadStartupHeader();
    p->ReadProductSettings();
    p->ReadAppFolderSettings();
    p->ReadBackgroundSettings();
    EXPECT_TRUE(p->Components().empty());
    EXPECT_EQ(p->ProductTitle(), "Tiny");
    EXPECT_EQ(p->PublisherDisplay(), "");

    // Moving the package elsewhere in between does not disturb the header.
    p->SeekPackage(0);
    FolderMacros macros;
    macros.DefineAppFolders("C:\\Tiny", "", "", "Folder", "", "");
    p->ReadInstallData(macros);
    ASSERT_EQ(p->Components().size(), 1u);
    EXPECT_EQ(p->Components()[0].root->children[0].second->expandedName, "C:\\Tiny");
    EXPECT_EQ(p->FileCount(), 3u);
}

TEST(TSetupPackageTexts, TitleAndPublisherFollowWhatIsGiven) {
    struct Case {
        const char *publisher, *url, *product, *version, *title, *display;
    } cases[] = {
        {"Acme", "http://a", "Widget", "1.2", "Acme Widget 1.2", "Acme (http://a)"},
        {"", "", "Widget", "1.2", "Widget 1.2", ""},
        {"Acme", "", "Widget", "", "Acme Widget", "Acme"},
        {"", "http://a", "Widget", "", "Widget", " (http://a)"},
    };
    testing_support::TempPlatformRoot machine;
    for (const Case& c : cases) {
        std::string settings =
            SettingsText({c.publisher, c.url, c.product, "", c.version, "0", "", "", "", "", ""});
        std::string bytes = RawHeader(0, PackedBlock(""), PackedBlock(settings));
        testing_support::WriteFile(machine.Scratch() / "t.pkg", bytes);
        TSetupPackage p((machine.Scratch() / "t.pkg").string(), machine.Scratch().string());
        p.ReadStartupHeader();
        p.ReadProductSettings();
        EXPECT_EQ(p.ProductTitle(), c.title);
        EXPECT_EQ(p.PublisherDisplay(), c.display);
    }
}

TEST(TSetupPackageLines, MessageLinesSplitAtCrLfOrBoth) {
    using V = std::vector<std::string>;
    EXPECT_EQ(TSetupPackage::SplitLines("a\rb\nc\r\nd"), (V{"a", "b", "c", "d"}));
    EXPECT_EQ(TSetupPackage::SplitLines("x\r\n"), (V{"x"}));
    EXPECT_EQ(TSetupPackage::SplitLines(""), V{});
    EXPECT_EQ(TSetupPackage::SplitLines("\r\n\r\n"), (V{"", ""}));
    EXPECT_EQ(TSetupPackage::SplitLines("\n\r"), (V{"", ""}));
}

TEST_F(TSetupPackageTest, PackedBlocksOfLengthZeroOrLessAreEmptyAndTakeFourBytes) {
    std::string negative = Dword(static_cast<uint32_t>(-5));
    fs::path package = WritePackage(RawHeader(0, Dword(0), negative));
    auto p = Open(package);
    p->ReadStartupHeader();
    EXPECT_TRUE(p->Messages().empty());
    EXPECT_EQ(p->Message(50), "");
    // Items 5-8 were read from the right place.
    EXPECT_TRUE(p->ShowAdvanced());
    EXPECT_EQ(p->HeaderFont().name, "Arial");
    EXPECT_EQ(p->HeaderFont().color, 0x123456u);
    EXPECT_FALSE(p->HasBackground());
    EXPECT_THAT(ErrorOf([&] { p->ReadProductSettings(); }), HasSubstr("not terminated"));
}

TEST_F(TSetupPackageTest, ACorruptedBlockReportsZlibsOwnText) {
    fs::path package = WritePackage(RawHeader(0, Dword(5) + "hello", PackedBlock("")));
    auto p = Open(package);
    EXPECT_EQ(ErrorOf([&] { p->ReadStartupHeader(); }), "incorrect header check");

    // A support file names the temp path and the failure.
    std::string settings = SettingsText({"", "", "P", "", "", "0", "", "", "readme.txt", "", ""});
    package = WritePackage(
        RawHeader(0, PackedBlock(""), PackedBlock(settings), Dword(4) + "\x78\x9c\xff\xff"),
        "support.pkg");
    auto q = Open(package);
    q->ReadStartupHeader();
    std::string error = ErrorOf([&] { q->ReadProductSettings(); });
    EXPECT_THAT(error, StartsWith("An error occurred while trying to extract " + q->TempFolder() +
                                  "readme.txt from the setup package:\r"));
    EXPECT_THAT(error, HasSubstr("invalid"));
}

TEST_F(TSetupPackageTest, DamagedStoredDataGivesTheReadErrorMessage) {
    std::string settings = SettingsText({"Acme", "http://a", "P", "", "", "0", "", "", "", "", ""});
    // A stored file whose zlib stream is cut short.
    std::string packed = mkpackage::Deflate(NoiseBytes(1000, 4));
    std::string header = RawHeader(0, PackedBlock(MessageTable()), PackedBlock(settings));
    uint32_t at = static_cast<uint32_t>(header.size());
    fs::path package =
        WritePackage(header + Dword(uint32_t(packed.size())) + packed.substr(0, 300));
    auto p = Open(package);
    p->ReadStartupHeader();
    p->ReadProductSettings();
    fs::create_directories(machine_.Root() / "drive_c");
    p->SeekPackage(at);
    std::string actual;
    EXPECT_EQ(ErrorOf([&] { p->ExtractFile("C:\\out.bin", actual); }),
              "Cannot read out.bin (from Acme (http://a)).\r\rCall us.");

    // A stored length beyond the end of a single-file package is a read error,
    // with no volume prompt.
    p->SeekPackage(at + 100000);
    EXPECT_EQ(ErrorOf([&] { p->ExtractFile("C:\\out.bin", actual); }),
              "Cannot read out.bin (from Acme (http://a)).\r\rCall us.");
}

TEST_F(TSetupPackageTest, AWriteFailureGivesTheWriteErrorMessage) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fill";
    std::string settings = SettingsText({"", "", "P", "", "", "0", "", "", "", "", ""});
    std::string header = RawHeader(0, PackedBlock(MessageTable()), PackedBlock(settings));
    uint32_t at = static_cast<uint32_t>(header.size());
    fs::path package = WritePackage(header + PackedBlock(NoiseBytes(1000, 11)));
    auto p = Open(package);
    p->ReadStartupHeader();
    p->SeekPackage(at);
    std::string actual;
    EXPECT_EQ(ErrorOf([&] { p->ExtractFile("Z:\\dev\\full", actual); }),
              "Cannot write Z:\\dev\\full.\r\rCall us.");
}

TEST_F(TSetupPackageTest, SupportFilesAreNumberedWhenTheirNameIsTaken) {
    WriteSource("a/readme.txt", "first");
    WriteSource("b/readme.txt", "second");
    WriteSource("c/README", "third");
    testing_support::WriteFile(Temp() / "readme.txt", "someone else's");
    testing_support::WriteFile(Temp() / "README", "someone else's");
    fs::path package = Build(R"(
[Setup]
ProductName=P
Readme=a/readme.txt
License=b/readme.txt
SupportLibrary=c/README
)");
    auto p = Open(package);
    p->ReadStartupHeader();
    p->ReadProductSettings();
    std::string temp = p->TempFolder();
    EXPECT_EQ(
        p->SupportPaths(),
        (std::vector<std::string>{temp + "readme2.txt", temp + "readme3.txt", temp + "README2"}));
    EXPECT_EQ(p->SupportNames(), (std::vector<std::string>{"readme.txt", "readme.txt", "README"}));
    EXPECT_EQ(ReadFile(Temp() / "readme3.txt"), "second");
    EXPECT_EQ(ReadFile(Temp() / "readme.txt"), "someone else's");
    p.reset();
    EXPECT_TRUE(fs::exists(Temp() / "readme.txt"));
    EXPECT_FALSE(fs::exists(Temp() / "readme2.txt"));
}

TEST_F(TSetupPackageTest, SupportFileNamesCannotLeaveTheTempFolder) {
    std::string settings =
        SettingsText({"", "", "P", "", "", "0", "", "", "..\\..\\evil.txt", "", ""});
    fs::path package =
        WritePackage(RawHeader(0, PackedBlock(""), PackedBlock(settings), PackedBlock("boo")));
    auto p = Open(package);
    p->ReadStartupHeader();
    p->ReadProductSettings();
    EXPECT_EQ(p->SupportNames()[0], "..\\..\\evil.txt");
    EXPECT_EQ(p->SupportPaths()[0], p->TempFolder() + "evil.txt");
    EXPECT_EQ(ReadFile(Temp() / "evil.txt"), "boo");
}

TEST_F(TSetupPackageTest, ExtractFileStreamsInPiecesAndReportsProgress) {
    std::string big = NoiseBytes(200000, 5);
    WriteSource("big.bin", big);
    fs::path package = Build(
        "[Setup]\nProductName=P\n[Components]\nName: M\n[Files]\n"
        "Source: big.bin; DestDir: %APPFOLDER%\n");
    FolderMacros macros;
    auto p = Open(package);
    p->ReadWholeHeader(macros);
    std::vector<uint32_t> pieces;
    p->SetProgress([&](uint32_t n) { pieces.push_back(n); });
    fs::create_directories(machine_.Root() / "drive_c");
    std::string actual;
    p->SeekPackage(p->DataPosition()[0]);
    p->ExtractFile("C:\\big.bin", actual);
    EXPECT_EQ(ReadFile(platform::ToHostPath("C:\\big.bin")), big);
    uint64_t total = 0;
    for (uint32_t n : pieces) {
        EXPECT_LE(n, 65536u);
        total += n;
    }
    EXPECT_EQ(total, big.size());
    EXPECT_GT(pieces.size(), 1u);
}

TEST_F(TSetupPackageTest, ATargetThatCannotBeOpenedGetsASubstituteMovedAtTheNextRestart) {
    WriteSource("f.txt", "new content");
    fs::path package = Build(
        "[Setup]\nProductName=P\n[Components]\nName: M\n[Files]\n"
        "Source: f.txt; DestDir: %APPFOLDER%\n");
    FolderMacros macros;
    auto p = Open(package);
    p->ReadWholeHeader(macros);
    // A folder in the target's place cannot be opened for writing, as a file
    // in use could not be.
    fs::create_directories(machine_.Root() / "drive_c" / "App" / "f.txt");
    std::string actual;
    p->SeekPackage(p->DataPosition()[0]);
    p->ExtractFile("C:\\App\\f.txt", actual);
    EXPECT_THAT(actual, StartsWith("C:\\App\\qzx"));
    EXPECT_THAT(actual, testing::EndsWith(".tmp"));
    EXPECT_EQ(ReadFile(platform::ToHostPath(actual)), "new content");
    auto moves = platform::PendingMoves();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].source, actual);
    EXPECT_EQ(moves[0].target, "C:\\App\\f.txt");
}

// Volumes: 1024 bytes each; a stored file starts 10 bytes before the end of
// volume 2 and runs on into volume 3.
class VolumeTest : public PackageFixture {
  protected:
    static constexpr int32_t kVolume = 1024;

    void SetUp() override {
        content_ = NoiseBytes(700, 6);
        std::string packed = mkpackage::Deflate(content_);
        std::string settings = SettingsText({"", "", "P", "", "", "0", "", "", "", "", ""});
        std::string all = RawHeader(kVolume, PackedBlock(MessageTable()), PackedBlock(settings));
        ASSERT_LT(all.size(), size_t(kVolume));
        start_ = 2 * kVolume - 10;
        all.resize(start_, '\0');
        all += Dword(uint32_t(packed.size())) + packed;
        package_ = WritePackage(all.substr(0, kVolume), "setup.exe");
        testing_support::WriteFile(Output() / "setup.002", all.substr(kVolume, kVolume));
        volume3_ = all.substr(2 * kVolume);
    }

    std::string content_;
    std::string volume3_;
    uint32_t start_ = 0;
    fs::path package_;
};

TEST_F(VolumeTest, AStoredFileContinuesInTheNextVolume) {
    testing_support::WriteFile(Output() / "setup.003", volume3_);
    TSetupPackage p(package_.string(), Temp().string());
    p.SetVolumePrompt([](int, const std::string&, const std::string&) { FAIL(); });
    p.ReadStartupHeader();
    EXPECT_EQ(p.VolumeSize(), kVolume);
    fs::create_directories(machine_.Root() / "drive_c");
    std::string actual;
    p.SeekPackage(start_);
    p.ExtractFile("C:\\f.bin", actual);
    EXPECT_EQ(ReadFile(platform::ToHostPath("C:\\f.bin")), content_);
}

TEST_F(VolumeTest, AMissingVolumeIsAskedForUntilItAppears) {
    TSetupPackage p(package_.string(), Temp().string());
    std::vector<int> asked;
    std::string text, caption;
    p.SetVolumePrompt([&](int volume, const std::string& t, const std::string& c) {
        asked.push_back(volume);
        text = t;
        caption = c;
        if (asked.size() == 2) testing_support::WriteFile(Output() / "setup.003", volume3_);
    });
    p.ReadStartupHeader();
    p.ReadProductSettings();
    fs::create_directories(machine_.Root() / "drive_c");
    std::string actual;
    p.SeekPackage(start_);
    p.ExtractFile("C:\\f.bin", actual);
    EXPECT_EQ(asked, (std::vector<int>{3, 3}));
    EXPECT_EQ(text, "Insert volume 3");
    EXPECT_EQ(caption, "Setup of P");
    EXPECT_EQ(ReadFile(platform::ToHostPath("C:\\f.bin")), content_);
}

TEST_F(TSetupPackageTest, MkpackageSplitsLargePackagesIntoVolumesThatReadBack) {
    std::vector<std::string> contents = {NoiseBytes(70000, 7), NoiseBytes(5, 8),
                                         NoiseBytes(40000, 9)};
    std::string files;
    for (size_t i = 0; i < contents.size(); ++i) {
        WriteSource("f" + std::to_string(i), contents[i]);
        files += "Source: f" + std::to_string(i) + "; DestDir: %APPFOLDER%\n";
    }
    mkpackage::BuildResult result;
    fs::path package = Build(
        "[Setup]\nProductName=P\nVolumeSize=16K\n[Components]\nName: M\n"
        "[Files]\n" +
            files,
        "multi.pkg", &result);
    ASSERT_GE(result.volumes.size(), 7u);
    EXPECT_EQ(result.volumes[1], Output() / "multi.002");
    EXPECT_EQ(fs::file_size(result.volumes[0]), 16384u);

    FolderMacros macros;
    auto p = Open(package);
    p->ReadWholeHeader(macros);
    fs::create_directories(machine_.Root() / "drive_c");
    // Backwards, so that every file needs a volume change.
    for (size_t i = contents.size(); i-- > 0;) {
        std::string actual;
        p->SeekPackage(p->DataPosition()[i]);
        p->ExtractFile("C:\\f" + std::to_string(i), actual);
        EXPECT_EQ(ReadFile(platform::ToHostPath(actual)), contents[i]) << i;
    }
}

TEST_F(TSetupPackageTest, ATruncatedPackageFailsWithAnErrorWhereverItIsCut) {
    WriteSource("readme.txt", "Read me");
    WriteSource("a.bin", NoiseBytes(100, 10));
    mkpackage::BuildResult result;
    fs::path package = Build(R"(
[Setup]
ProductName=P
Readme=readme.txt
AppFolder=C:\P
UpdateOnly=yes
[Background]
TopText=t
[Components]
Name: M
[Files]
Source: a.bin; DestDir: %APPFOLDER%\x
[Shortcuts]
Folder: %APPFOLDER%; Target: %APPFOLDER%\x\a.bin
[Registry]
Root: HKCU; Subkey: Software\P; ValueType: dword; ValueName: N; ValueData: 1
[FileTypes]
Extension: .p
)",
                             "whole.pkg", &result);
    std::string bytes = ReadFile(package);
    for (size_t cut = TSetupPackage::kDataOffsetPosition; cut < result.headerSize; cut += 3) {
        fs::path part = WritePackage(bytes.substr(0, cut), "cut.pkg");
        FolderMacros macros;
        TSetupPackage p(part.string(), Temp().string());
        EXPECT_THROW(p.ReadWholeHeader(macros), ESetupError) << "cut at " << cut;
    }
}

}  // namespace
