#include "engine/transfer/AltLocations.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "platform/Format.h"

using namespace engine;
using Location = AltLocations::Location;

namespace {

const std::string kSha1 = "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5";
const std::string kOther = "PLSTHIPQGSSZTS5FJUPAKUZWUGYQYPFB";

// inet_addr yields the address in network byte order, while the port stays in host order.
Location At(const char* address, uint16_t port) {
    return {static_cast<uint32_t>(inet_addr(address)), port};
}

class AltLocationsTest : public engine_test::EngineTest {
  protected:
    AltLocationsTest() {
        prefs_.SetList(Preferences::List::BlockedRanges, {"10.9.0.0-10.9.255.255:spam:"});
        prefs_.SetList(Preferences::List::HostFilters, {"10.7.7.7:deny"});
    }
    Preferences prefs_{EngineFolderText()};
    // We are 10.0.0.1:6346.
    AltLocations mesh_{prefs_, [](const Location& l) { return l == At("10.0.0.1", 6346); }};
};

}  // namespace

TEST_F(AltLocationsTest, BothHeaderFormsAreReadAndOnlyAcceptableHostsKept) {
    HeaderBlock head;
    head.Add("X-Alt", "10.0.0.2:6346, 10.0.0.3:7000 ,junk, 10.0.0.1:6346, 10.9.1.1:6346");
    head.Add("x-alt", "10.7.7.7:6346, 10.0.0.2:6346, 0.1.2.3:5, 224.0.0.1:5, 10.0.0.8:0");
    // Of these URLs, the N2R links whose urn:sha1 equals kSha1 in either case are kept, along with
    // the /get/ link. The port defaults to 6346 when absent and the trailing timestamp is ignored.
    // The link with the other hash and the ftp URL are dropped.
    head.Add("X-Gnutella-Alternate-Location",
             "http://10.0.0.4:6348/uri-res/N2R?urn:sha1:" + kSha1 +
                 " 2002-04-30T08:30Z, HTTP://10.0.0.5/uri-res/N2R?URN:SHA1:" +
                 platform::ToLowerAscii(kSha1) + ", http://10.0.0.6:1/uri-res/N2R?urn:sha1:" +
                 kOther + ", http://10.0.0.7:6346/get/12/song.mp3, ftp://10.0.0.8:21/x");
    head.Add("X-NAlt", "10.0.0.9:6346");
    // Kept locations follow the order in which they first appeared across the headers.
    EXPECT_EQ(
        mesh_.FromHeaders(head, kSha1),
        (std::vector<Location>{At("10.0.0.2", 6346), At("10.0.0.3", 7000), At("10.0.0.4", 6348),
                               At("10.0.0.5", 6346), At("10.0.0.7", 6346)}));
}

TEST_F(AltLocationsTest, TheMeshKeepsTheNewestLocationsPerFile) {
    mesh_.Add(kSha1, {At("10.0.0.2", 1), At("10.0.0.3", 1), At("10.9.0.1", 1)});
    mesh_.Add(kSha1, {At("10.0.0.2", 1)});  // seen again: newest first
    mesh_.Add(kOther, {At("10.0.0.4", 1)});
    EXPECT_EQ(mesh_.For(kSha1, 10), (std::vector<Location>{At("10.0.0.2", 1), At("10.0.0.3", 1)}));
    EXPECT_EQ(mesh_.For(kSha1, 1), (std::vector<Location>{At("10.0.0.2", 1)}));
    EXPECT_EQ(mesh_.For(kSha1, 10, {At("10.0.0.2", 1)}),
              (std::vector<Location>{At("10.0.0.3", 1)}));
    EXPECT_TRUE(mesh_.For("", 10).empty());
    // XAlt joins locations as address:port separated by ", ".
    EXPECT_EQ(AltLocations::XAlt(mesh_.For(kSha1, 10)), "10.0.0.2:1, 10.0.0.3:1");

    for (uint16_t port = 1; port <= AltLocations::kPerFile + 5; ++port)
        mesh_.Add(kOther, {At("10.0.1.1", port)});
    std::vector<Location> kept = mesh_.For(kOther, 1000);
    ASSERT_EQ(kept.size(), AltLocations::kPerFile);
    EXPECT_EQ(kept.front(), At("10.0.1.1", AltLocations::kPerFile + 5));
}
