/*
 * Tests HostCache: adding hosts per network with validation, keeping the newest lastSeen, saving
 * and reloading a cache file, evicting the host seen longest ago when full, and failing a whole
 * load on one bad line in either the host file or the web cache file.
 */
#include "engine/net/HostCache.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace engine;
namespace fs = std::filesystem;

class HostCacheTest : public engine_test::EngineTest {};

TEST_F(HostCacheTest, HostsRoundTripNewestFirstPerNetwork) {
    HostCache cache;
    EXPECT_TRUE(cache.Add(Net::Gnutella, "1.2.3.4:6346", 100));
    EXPECT_TRUE(cache.Add(Net::Gnutella, "Peer.Example:6348", 300));
    EXPECT_TRUE(cache.Add(Net::Gnutella2, "5.6.7.8", 200));
    // The older time 50 leaves the stored 100 in place, as the reloaded lastSeen shows.
    EXPECT_TRUE(cache.Add(Net::Gnutella, "1.2.3.4:6346", 50));  // refreshed, never older
    // Port 99999 is out of range and an empty host is refused; neither is counted.
    EXPECT_FALSE(cache.Add(Net::Gnutella, "1.2.3.4:99999", 1));
    EXPECT_FALSE(cache.Add(Net::Gnutella, ":6346", 1));
    EXPECT_EQ(cache.Count(), 3);
    ASSERT_TRUE(cache.Save(DataFile("GnuCache.net")));

    HostCache loaded;
    ASSERT_EQ(loaded.Load(DataFile("GnuCache.net")), EngineFile::Status::Loaded);
    std::vector<HostCache::Host> g1 = loaded.Hosts(Net::Gnutella);
    ASSERT_EQ(g1.size(), 2u);
    // Host names come back lower-cased and newest first, so 300 comes before 100.
    EXPECT_EQ(g1[0].address.ToString(), "peer.example:6348");
    EXPECT_EQ(g1[1].address.ToString(), "1.2.3.4:6346");
    EXPECT_EQ(g1[1].lastSeen, 100);
    ASSERT_EQ(loaded.Hosts(Net::Gnutella2).size(), 1u);
    // A host added without a port gets 6346.
    EXPECT_EQ(loaded.Hosts(Net::Gnutella2)[0].address.port, 6346);
}

TEST_F(HostCacheTest, AtCapacityTheHostSeenLongestAgoGoes) {
    HostCache cache;
    // Fills every slot with Gnutella hosts seen at times from 1000 upward. The Gnutella2 host at
    // 5000 then pushes out the one at 1000, so the oldest one kept is 1001.
    for (int i = 0; i < HostCache::kCapacity; ++i)
        cache.Add(Net::Gnutella, "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                  1000 + i);
    cache.Add(Net::Gnutella2, "9.9.9.9", 5000);
    cache.Add(Net::Gnutella2, "8.8.8.8", 1);  // older than everything kept: not taken
    EXPECT_EQ(cache.Count(), cache.Capacity());
    std::vector<HostCache::Host> g1 = cache.Hosts(Net::Gnutella);
    EXPECT_EQ(g1.back().lastSeen, 1001);
    ASSERT_EQ(cache.Hosts(Net::Gnutella2).size(), 1u);
}

TEST_F(HostCacheTest, DamagedCacheAndWebCacheFilesGiveEmptyLists) {
    testing_support::WriteFile(DataFile("GnuCache.net"),
                               "gnutella 1.2.3.4:6346 100\ngnutella3 1.2.3.4:6346 100\n");
    HostCache cache;
    cache.Add(Net::Gnutella, "7.7.7.7", 1);
    // The unknown network name on the second line damages the whole file, and the failed load also
    // empties the host added before it.
    EXPECT_EQ(cache.Load(DataFile("GnuCache.net")), EngineFile::Status::Damaged);
    EXPECT_EQ(cache.Count(), 0);

    testing_support::WriteFile(DataFile("WebCache.net"),
                               "# caches\nhttp://cache.example/gwc.php\nhttps://other.example/\n");
    EXPECT_EQ(cache.LoadWebCaches(DataFile("WebCache.net")), EngineFile::Status::Loaded);
    EXPECT_EQ(cache.WebCaches().size(), 2u);
    testing_support::WriteFile(DataFile("WebCache.net"), "http://cache.example/\nftp://nope/\n");
    // One ftp line makes the file Damaged and clears the whole list, the valid http line included.
    EXPECT_EQ(cache.LoadWebCaches(DataFile("WebCache.net")), EngineFile::Status::Damaged);
    EXPECT_TRUE(cache.WebCaches().empty());
}
