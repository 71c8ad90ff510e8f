/*
 * Checks how volume file names are formed and how TSetupDataFileStream reads a stored file of a
 * given length. The stream starts at the package's current position, so SeekPackage has to come
 * before the stream is built.
 */
#include "installer/TPackageFile.h"

#include <gtest/gtest.h>

#include "installer/ESetupError.h"
#include "installer/TSetupDataFileStream.h"
#include "support/TempPlatformRoot.h"

namespace {

// Volume 1 keeps the package's own name. Later volumes replace the last extension, or add one if
// there is none, with the number padded to at least three digits, so 12 gives .012 and 1000 gives
// .1000. A dot in a folder name is not taken as an extension.
TEST(TPackageFileTest, VolumeNamesReplaceTheExtensionWithAtLeastThreeDigits) {
    struct Case {
        const char* package;
        int volume;
        const char* name;
    } cases[] = {
        {"C:\\Setup\\setup.exe", 1, "C:\\Setup\\setup.exe"},
        {"C:\\Setup\\setup.exe", 2, "C:\\Setup\\setup.002"},
        {"C:\\Setup\\setup.exe", 12, "C:\\Setup\\setup.012"},
        {"C:\\Setup\\setup.exe", 999, "C:\\Setup\\setup.999"},
        {"C:\\Setup\\setup.exe", 1000, "C:\\Setup\\setup.1000"},
        {"C:\\Setup\\setup", 3, "C:\\Setup\\setup.003"},
        {"C:\\Set.up\\setup", 2, "C:\\Set.up\\setup.002"},
        {"/home/u/acme.tar.pkg", 2, "/home/u/acme.tar.002"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPackageFile::VolumeName(c.package, c.volume), c.name)
            << c.package << " " << c.volume;
}

class DataStreamTest : public testing_support::PlatformTest {};

// After SeekPackage(2), a stream of length 5 covers "23456". Reading 3 gives "234" and leaves the
// position at 3, the next read gets the last 2 bytes, and a further read gets 0. Only a seek of 0
// from Current is accepted; every other seek throws with this exact text.
TEST_F(DataStreamTest, OnlyAskingForThePositionIsAValidSeek) {
    testing_support::WriteFile(machine_.Scratch() / "p.bin", "0123456789");
    TPackageFile file((machine_.Scratch() / "p.bin").string());
    file.Open();
    file.SeekPackage(2);
    TSetupDataFileStream stream(file, 5);
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "234");
    EXPECT_EQ(stream.Seek(0, TSetupDataFileStream::Origin::Current), 3u);
    EXPECT_EQ(stream.Read(buffer, 8), 2u) << "never more than the stored file holds";
    EXPECT_EQ(stream.Read(buffer, 8), 0u);
    for (auto [offset, origin] : {std::pair{1, TSetupDataFileStream::Origin::Current},
                                  std::pair{0, TSetupDataFileStream::Origin::Beginning},
                                  std::pair{0, TSetupDataFileStream::Origin::End}}) {
        try {
            stream.Seek(offset, origin);
            ADD_FAILURE() << "seek accepted";
        } catch (const ESetupError& e) {
            EXPECT_STREQ(e.what(), "Invalid stream operation");
        }
    }
}

// The file holds 4 bytes but the stream claims 10. With no further volume to read, the read throws
// instead of returning a short count.
TEST_F(DataStreamTest, ASingleFileThatEndsEarlyIsAReadError) {
    testing_support::WriteFile(machine_.Scratch() / "p.bin", "0123");
    TPackageFile file((machine_.Scratch() / "p.bin").string());
    file.Open();
    TSetupDataFileStream stream(file, 10);
    char buffer[10];
    EXPECT_THROW(stream.Read(buffer, 10), ESetupError);
}

}  // namespace
