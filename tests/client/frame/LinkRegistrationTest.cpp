/*
 * Tests the registry keys under ClassesRoot that make this program the handler for the magnet,
 * gnutella and gnet schemes. Value and KeyExists read keys back, and RegisterOther plants another
 * program's open command. WriteLinkScheme writes a scheme's description, icon, open command and
 * ddeexec keys. LinkSchemeRegisteredTo compares the open command's program with a path.
 * ApplyLinkHandlerFlags writes the enabled schemes and deletes this program's keys for the
 * disabled ones, with the first flag covering magnet and the second both gnutella and gnet. It
 * returns the schemes it left registered.
 */
#include "client/frame/LinkRegistration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/Registry.h"
#include "support/TempPlatformRoot.h"

using platform::RegKey;
using platform::RegRoot;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr char kProgram[] = "C:\\P\\client.exe";

// Returns marker text instead of failing, so a missing key or value shows up in the assertion
// message. An empty name reads the key's default value.
std::string Value(const std::string& key, const std::string& name = "") {
    RegKey open;
    std::string text;
    if (RegKey::Open(RegRoot::ClassesRoot, key, open) != platform::kRegOk) return "<no key>";
    if (open.QueryString(name, text) != platform::kRegOk) return "<no value>";
    return text;
}

bool KeyExists(const std::string& key) {
    RegKey open;
    return RegKey::Open(RegRoot::ClassesRoot, key, open) == platform::kRegOk;
}

// Another program's registration of a scheme.
void RegisterOther(const std::string& scheme) {
    RegKey command;
    ASSERT_EQ(RegKey::Create(RegRoot::ClassesRoot, scheme + "\\shell\\open\\command", command),
              platform::kRegOk);
    command.SetString("", "\"C:\\Other\\other.exe\" \"%1\"");
}

class LinkRegistrationTest : public testing_support::PlatformTest {};

TEST_F(LinkRegistrationTest, WritesEveryKeyOfAScheme) {
    WriteLinkScheme(kMagnetScheme, kProgram, "Korvana");
    EXPECT_EQ(Value("magnet"), "URL:Magnet Protocol");
    // URL Protocol must exist with an empty value; if it were missing, this would read <no value>.
    EXPECT_EQ(Value("magnet", "URL Protocol"), "");
    EXPECT_EQ(Value("magnet\\DefaultIcon"), "\"C:\\P\\client.exe\",-128");
    EXPECT_EQ(Value("magnet\\shell\\open\\command"), "\"C:\\P\\client.exe\" \"%L\"");
    EXPECT_EQ(Value("magnet\\shell\\open\\ddeexec"), "%1");
    EXPECT_EQ(Value("magnet\\shell\\open\\ddeexec\\Application"), "Korvana");
    EXPECT_EQ(Value("magnet\\shell\\open\\ddeexec\\Topic"), "URL");

    WriteLinkScheme(kGnetScheme, kProgram, "Korvana");
    EXPECT_EQ(Value("gnet"), "URL:Gnutella Protocol");
}

TEST_F(LinkRegistrationTest, LongProgramPathsAreWrittenWhole) {
    // A path of over 200 characters checks that the command value is written in full.
    const std::string path = "/home/user/" + std::string(200, 'p') + "/Korvana";
    WriteLinkScheme(kGnutellaScheme, path, "Korvana");
    EXPECT_EQ(Value("gnutella\\shell\\open\\command"), "\"" + path + "\" \"%L\"");
    EXPECT_TRUE(LinkSchemeRegisteredTo("gnutella", path));
}

TEST_F(LinkRegistrationTest, WritingTakesOverAnotherProgramsScheme) {
    RegisterOther("magnet");
    EXPECT_FALSE(LinkSchemeRegisteredTo("magnet", kProgram));
    WriteLinkScheme(kMagnetScheme, kProgram, "Korvana");
    EXPECT_TRUE(LinkSchemeRegisteredTo("magnet", kProgram));
}

// The path match ignores case. An empty path never matches, and a scheme with no key at all
// reports false.
TEST_F(LinkRegistrationTest, RegisteredToThisProgramComparesThePathWithoutCase) {
    WriteLinkScheme(kMagnetScheme, kProgram, "Korvana");
    EXPECT_TRUE(LinkSchemeRegisteredTo("magnet", "c:\\p\\CLIENT.EXE"));
    EXPECT_FALSE(LinkSchemeRegisteredTo("magnet", "C:\\P\\other.exe"));
    EXPECT_FALSE(LinkSchemeRegisteredTo("magnet", ""));
    EXPECT_FALSE(LinkSchemeRegisteredTo("gnet", kProgram));  // no key at all
}

// Turning gnutella off removes this program's whole gnutella tree, including a deeper subkey added
// afterwards. gnet belongs to another program, so its command is left as it was.
TEST_F(LinkRegistrationTest, MagnetOnGnutellaOffDeletesOnlyThisProgramsGnutellaKeys) {
    WriteLinkScheme(kGnutellaScheme, kProgram, "Korvana");
    RegKey extra;
    RegKey::Create(RegRoot::ClassesRoot, "gnutella\\shell\\open\\ddeexec\\Extra\\Deeper", extra);
    RegisterOther("gnet");

    EXPECT_THAT(ApplyLinkHandlerFlags(true, false, kProgram, "Korvana"), ElementsAre("magnet"));
    EXPECT_EQ(Value("magnet"), "URL:Magnet Protocol");
    EXPECT_FALSE(KeyExists("gnutella"));
    EXPECT_EQ(Value("gnet\\shell\\open\\command"), "\"C:\\Other\\other.exe\" \"%1\"");
}

// The returned names follow magnet, gnutella, gnet order. A scheme that was deleted and then
// turned on again gets every key written anew, ddeexec included.
TEST_F(LinkRegistrationTest, TurningAFlagOffAndOnRemovesAndRewritesTheKey) {
    EXPECT_THAT(ApplyLinkHandlerFlags(true, true, kProgram, "Korvana"),
                ElementsAre("magnet", "gnutella", "gnet"));
    EXPECT_THAT(ApplyLinkHandlerFlags(false, true, kProgram, "Korvana"),
                ElementsAre("gnutella", "gnet"));
    EXPECT_FALSE(KeyExists("magnet"));
    EXPECT_THAT(ApplyLinkHandlerFlags(false, false, kProgram, "Korvana"), IsEmpty());
    EXPECT_FALSE(KeyExists("gnutella"));
    EXPECT_FALSE(KeyExists("gnet"));
    EXPECT_THAT(ApplyLinkHandlerFlags(true, false, kProgram, "Korvana"), ElementsAre("magnet"));
    EXPECT_EQ(Value("magnet\\shell\\open\\ddeexec\\Application"), "Korvana");
}

}  // namespace
