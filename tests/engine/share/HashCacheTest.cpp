/*
 * Tests HashCache, which remembers a SHA-1 text per path, size and modification time in
 * nanoseconds. It saves and loads these as tab-separated lines of hash, size, time and path. A
 * lookup hits only when both the size and the time equal the stored ones. A file that fails to
 * load is reported Damaged and moved aside under a .bad- name, and the cache is left empty.
 */
#include "engine/share/HashCache.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace engine;
namespace fs = std::filesystem;

class HashCacheTest : public engine_test::EngineTest {};

TEST_F(HashCacheTest, EntriesSurviveASaveAndCountOnlyForTheSameSizeAndTime) {
    const std::string sha1 = "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5";
    HashCache cache;
    // The time is kept to the nanosecond; a time just one nanosecond off misses below.
    cache.Put("/music/a b.mp3", 3, 1700000000123456789, sha1);
    cache.Put("/music/tab\there.mp3", 3, 1, sha1);  // not representable: not kept
    // Only the entry with the space survives the save, so the loaded cache holds one entry.
    ASSERT_TRUE(cache.Save(DataFile("GnuHashes.net")));

    HashCache loaded;
    ASSERT_EQ(loaded.Load(DataFile("GnuHashes.net")), EngineFile::Status::Loaded);
    EXPECT_EQ(loaded.Size(), 1u);
    EXPECT_EQ(loaded.Find("/music/a b.mp3", 3, 1700000000123456789), sha1);
    // A different size misses even though the path and the time agree.
    EXPECT_FALSE(loaded.Find("/music/a b.mp3", 4, 1700000000123456789));
    EXPECT_FALSE(loaded.Find("/music/a b.mp3", 3, 1700000000123456788));

    // Retaining only "/elsewhere" drops the "/music" entry, leaving nothing.
    loaded.Retain({"/elsewhere"});
    EXPECT_EQ(loaded.Size(), 0u);
}

TEST_F(HashCacheTest, ADamagedFileIsSetAsideAndForgotten) {
    // This is one well-formed line with an absolute path. Each case appends one bad line to it, or
    // is raw bytes alone, so a single bad line spoils the whole file.
    const std::string good = "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5\t3\t1\t/a\n";
    const std::string cases[] = {
        good + "not a line\n",
        good + "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE\t3\t1\t/b\n",  // short hash
        good + "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5\t-3\t1\t/b\n",
        good + "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5\t3\t1\trelative\n",
        std::string("\0\1\2", 3),
    };
    for (const std::string& bytes : cases) {
        // Each case starts from an empty data folder, so the aside count covers only this case.
        fs::remove_all(DataFile(""));
        testing_support::WriteFile(DataFile("GnuHashes.net"), bytes);
        HashCache cache;
        // The entry put before Load is gone after the failed load.
        cache.Put("/x", 1, 1, "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5");
        EXPECT_EQ(cache.Load(DataFile("GnuHashes.net")), EngineFile::Status::Damaged);
        EXPECT_EQ(cache.Size(), 0u);
        EXPECT_FALSE(fs::exists(DataFile("GnuHashes.net")));
        int asides = 0;
        for (const auto& entry : fs::directory_iterator(DataFile(""))) {
            // The aside keeps the damaged bytes unchanged under a name starting with
            // GnuHashes.net.bad-.
            EXPECT_EQ(entry.path().filename().string().rfind("GnuHashes.net.bad-", 0), 0u);
            EXPECT_EQ(testing_support::ReadFile(entry.path()), bytes);
            ++asides;
        }
        EXPECT_EQ(asides, 1);
    }
}
