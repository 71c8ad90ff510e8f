/*
 * Tests SearchTable, which gathers the hits of each started search into numbered results, filters
 * them and reports through the search event channel. Start returns a search id. AddHit returns the
 * number of the result a kept hit joined, or nothing when the hit is refused. FindResult, Progress
 * and Active read the table back. The fixture loads the schemas and advises a RecordingSink on the
 * channel, and tests read the sink only after RunAndDeliver has run the io_context.
 */
#include "engine/search/SearchTable.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>

#include "EngineTestSupport.h"
#include "engine/core/Engine.h"

using namespace engine;
using engine_test::RecordingSink;

namespace {

const std::string kSha1A = "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5";
const std::string kSha1B = "3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ";

// Every hit made here has the same size and port, so only the name, hash, address and speed tell
// hits apart; inet_addr gives the address in network byte order.
SearchTable::Hit MakeHit(std::string name, std::string sha1, const char* address,
                         uint32_t speed = 10) {
    SearchTable::Hit hit;
    hit.name = std::move(name);
    hit.size = 5000000;
    hit.sha1 = std::move(sha1);
    hit.host = {inet_addr(address), 6346, speed, false};
    return hit;
}

class SearchTableTest : public engine_test::EngineTest {
  protected:
    // Members are built in declaration order, so io_, the channel, the preferences and the schemas
    // exist before searches_ takes them; the type and metadata tests rely on the schemas loaded
    // here, and the sink is unadvised before any member is destroyed.
    SearchTableTest() {
        schemas_.Load(SchemasFolder());
        events_.Points().Advise(Engine::kSearchEvents, &sink_, cookie_);
    }
    ~SearchTableTest() override { events_.Points().Unadvise(Engine::kSearchEvents, cookie_); }

    asio::io_context io_;
    EventChannel events_{io_, Engine::kSearchEvents};
    Preferences prefs_{"/engine/"};
    SchemaSet schemas_;
    SearchTable searches_{prefs_, schemas_, events_};
    RecordingSink sink_;
    uint32_t cookie_ = 0;
};

}  // namespace

TEST_F(SearchTableTest, HitsOfOneFileGatherIntoOneResultWithItsHosts) {
    // The query words are "free" and "music", with type 0 and no filters, so only the words decide
    // what is kept.
    int32_t sid = searches_.Start("free music", 0, {});
    EXPECT_EQ(searches_.AddHit(sid, MakeHit("Free Music.mp3", kSha1A, "1.1.1.1", 10)), 1);
    // A second host with the same hash joins result 1, bringing the speed sum to 40 over two
    // hosts.
    EXPECT_EQ(searches_.AddHit(sid, MakeHit("free music (copy).mp3", kSha1A, "2.2.2.2", 30)), 1);
    // The very same host again leaves result 1 with two hosts and sends no update event.
    EXPECT_EQ(searches_.AddHit(sid, MakeHit("free music (copy).mp3", kSha1A, "2.2.2.2", 30)), 1);
    EXPECT_EQ(searches_.AddHit(sid, MakeHit("Other free music.ogg", kSha1B, "1.1.1.1")), 2);
    // Without a hash, hits are gathered by name: this one and the next differ only in letter case
    // and share result 3.
    EXPECT_EQ(searches_.AddHit(sid, MakeHit("no hash free music.mp3", "", "3.3.3.3")), 3);
    EXPECT_EQ(searches_.AddHit(sid, MakeHit("No Hash Free Music.mp3", "", "4.4.4.4")), 3);

    std::optional<SearchTable::Result> first = searches_.FindResult(sid, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "Free Music.mp3");
    EXPECT_EQ(first->hosts.size(), 2u);
    // Worked: speeds 10 and 30 over two distinct hosts average to 20, because the repeated host is
    // not counted twice.
    EXPECT_EQ(first->AverageSpeed(), 20);
    EXPECT_EQ(searches_.FindResult(sid, 3)->hosts.size(), 2u);
    // Result numbers run from 1 to 3 here, so 4 is absent.
    EXPECT_FALSE(searches_.FindResult(sid, 4));
    // A search id that was never started finds no result.
    EXPECT_FALSE(searches_.FindResult(sid + 1, 1));
    // Progress counts the hits taken, duplicates included: six AddHit calls give 6.
    EXPECT_EQ(searches_.Progress(sid), 6);

    engine_test::RunAndDeliver(io_);
    std::vector<int32_t> added;
    for (const auto& event : sink_.Of(SearchTable::kOnResult)) {
        EXPECT_EQ(event.args.at(0).ToInt32(), sid);
        added.push_back(event.args.at(1).ToInt32());
    }
    // There is one kOnResult per new result, in creation order, and each carries the search id and
    // then the result number.
    EXPECT_EQ(added, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(sink_.Of(SearchTable::kOnUpdate).size(), 2u);  // results 1 and 3 gained a host
    EXPECT_FALSE(sink_.Of(SearchTable::kOnProgress).empty());
}

TEST_F(SearchTableTest, HitsAreFilteredByTheQueryTheTypeAndThePreferences) {
    // The filter word list in the preferences holds "spam", which the filtered word case below
    // runs into.
    prefs_.SetList(Preferences::List::SearchFilters, {"spam"});
    // Words are found inside the name ("free-music.mp3" has both). A "urn:sha1:" query matches by
    // hash whatever the name. Type 1 keeps the .mp3 and refuses the .pdf. An empty name is refused
    // even for an empty query.
    struct Case {
        const char* what;
        std::string query;
        int32_t type;
        std::vector<std::string> filters;
        SearchTable::Hit hit;
        bool kept;
    } cases[] = {
        {"all words", "free music", 0, {}, MakeHit("free-music.mp3", kSha1A, "1.1.1.1"), true},
        {"a word missing", "free music", 0, {}, MakeHit("free.mp3", kSha1A, "1.1.1.1"), false},
        {"by hash", "urn:sha1:" + kSha1A, 0, {}, MakeHit("x.mp3", kSha1A, "1.1.1.1"), true},
        {"filtered word", "music", 0, {}, MakeHit("music spam.mp3", kSha1A, "1.1.1.1"), false},
        {"audio type", "music", 1, {}, MakeHit("music.mp3", kSha1A, "1.1.1.1"), true},
        {"wrong type", "music", 1, {}, MakeHit("music.pdf", kSha1A, "1.1.1.1"), false},
        {"empty name", "", 0, {}, MakeHit("", kSha1A, "1.1.1.1"), false},
    };
    // Each case starts its own search, so a refused hit in one case has no bearing on the next.
    for (Case& c : cases) {
        int32_t sid = searches_.Start(c.query, c.type, c.filters);
        EXPECT_EQ(searches_.AddHit(sid, c.hit).has_value(), c.kept) << c.what;
    }

    // Metadata set directly on the hit, with metaType 1, is checked against the search's attribute
    // filters.
    SearchTable::Hit tagged = MakeHit("song.mp3", kSha1A, "1.1.1.1");
    tagged.metaType = 1;
    tagged.metadata = {{"artist", "The Band"}, {"genre", "Rock"}};
    // genre:rock matches the value Rock whatever its case, and artist: with an empty value does
    // not reject the hit.
    EXPECT_TRUE(searches_.AddHit(searches_.Start("song", 1, {"genre:rock", "artist:"}), tagged));
    EXPECT_FALSE(searches_.AddHit(searches_.Start("song", 1, {"genre:jazz"}), tagged));

    // Shown anyway when filtered results are not hidden; no double check when it is off.
    prefs_.Put(35, platform::Variant(false));
    prefs_.Put(34, platform::Variant(false));
    int32_t sid = searches_.Start("free music", 0, {});
    EXPECT_TRUE(searches_.AddHit(sid, MakeHit("spam.mp3", kSha1A, "1.1.1.1")));
}

TEST_F(SearchTableTest, AnEndedSearchTakesNoMoreHitsButKeepsItsResults) {
    int32_t sid = searches_.Start("music", 0, {});
    searches_.AddHit(sid, MakeHit("music.mp3", kSha1A, "1.1.1.1"));
    EXPECT_EQ(searches_.Active().size(), 1u);
    searches_.End(sid);
    EXPECT_TRUE(searches_.Active().empty());
    // The same file from a new host is refused after End, so result 1 still has one host.
    EXPECT_FALSE(searches_.AddHit(sid, MakeHit("music.mp3", kSha1A, "2.2.2.2")));
    EXPECT_EQ(searches_.FindResult(sid, 1)->hosts.size(), 1u);
    // Only the latest ended searches are kept.
    for (size_t i = 0; i <= SearchTable::kEndedKept; ++i)
        searches_.End(searches_.Start("x", 0, {}));
    // kEndedKept + 1 later searches were started and ended, which pushes the first ended search
    // out along with its results.
    EXPECT_FALSE(searches_.FindResult(sid, 1));
}

TEST_F(SearchTableTest, ResultsTakeTheMetadataTheirHitsCarriedAndFiltersUseIt) {
    SearchTable::Hit tagged = MakeHit("track01.mp3", kSha1A, "1.1.1.1");
    // The result keeps artist and genre but not colour, in the order the xml gives them, and its
    // metaType becomes 1.
    tagged.xml = "<audios><audio artist=\"The Band\" genre=\"Rock\" colour=\"red\"/></audios>";
    int32_t sid = searches_.Start("track01", 1, {});
    ASSERT_EQ(searches_.AddHit(sid, tagged), 1);
    std::optional<SearchTable::Result> result = searches_.FindResult(sid, 1);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->metaType, 1);
    EXPECT_EQ(result->metadata, (std::vector<std::pair<std::string, std::string>>{
                                    {"artist", "The Band"}, {"genre", "Rock"}}));

    // A later host without metadata leaves it; a first hit without it gains it from a later one.
    SearchTable::Hit plain = MakeHit("track01.mp3", kSha1A, "2.2.2.2");
    // A second host without xml leaves both metadata entries in place.
    searches_.AddHit(sid, plain);
    EXPECT_EQ(searches_.FindResult(sid, 1)->metadata.size(), 2u);
    // This second search has type 0 and its first hit has no xml; the tagged hit added later fills
    // in the metadata of the same result.
    int32_t other = searches_.Start("track01", 0, {});
    searches_.AddHit(other, plain);
    EXPECT_TRUE(searches_.FindResult(other, 1)->metadata.empty());
    searches_.AddHit(other, tagged);
    EXPECT_EQ(searches_.FindResult(other, 1)->metaType, 1);

    // Each case uses kSha1B and a fresh search. A filter that is met, or that names an attribute
    // the xml lacks, keeps the hit. A contradicting value refuses it. The xml alone can give the
    // audio type to a .bin name. Xml that does not parse is ignored, so its jazz value cannot
    // refuse the hit.
    struct Case {
        const char* what;
        int32_t type;
        std::vector<std::string> filters;
        std::string name;
        std::string xml;
        bool kept;
    } cases[] = {
        {"filter met", 1, {"Genre:rock"}, "x.mp3", tagged.xml, true},
        {"filter contradicted", 1, {"genre:jazz"}, "x.mp3", tagged.xml, false},
        {"attribute not told", 1, {"album:blue"}, "x.mp3", tagged.xml, true},
        {"type from the xml", 1, {}, "x.bin", tagged.xml, true},
        {"no type anywhere", 1, {}, "x.bin", "", false},
        {"unreadable xml", 1, {"genre:jazz"}, "x.mp3", "<audios><audio genre='jazz'>", true},
    };
    for (const Case& c : cases) {
        SearchTable::Hit hit = MakeHit(c.name, kSha1B, "3.3.3.3");
        hit.xml = c.xml;
        EXPECT_EQ(searches_.AddHit(searches_.Start("x", c.type, c.filters), hit).has_value(),
                  c.kept)
            << c.what;
    }
}

TEST_F(SearchTableTest, TheWireXmlFollowsTheLoadedSchemas) {
    // In the wire xml, filter names and values are lowercased, and the entry without a colon is
    // dropped.
    searches_.Start("song", 1, {"Artist:The Band", "nonsense"});
    std::vector<SearchTable::Search> active = searches_.Active();
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(searches_.QueryXml(active[0]), "<audios><audio artist=\"the band\"/></audios>");
    // The attribute value is looked for in the file name, whatever the letter case.
    EXPECT_TRUE(searches_.FileMatchesXml(searches_.QueryXml(active[0]), "The Band - Song.mp3"));
    EXPECT_FALSE(searches_.FileMatchesXml(searches_.QueryXml(active[0]), "Other - Song.mp3"));
    // An empty query xml matches every name.
    EXPECT_TRUE(searches_.FileMatchesXml("", "Other - Song.mp3"));
    // The title is the name without its extension; an extension such as .unknown gives an empty
    // string.
    EXPECT_EQ(searches_.FileXml("Song.mp3"), "<audios><audio title=\"Song\"/></audios>");
    EXPECT_EQ(searches_.FileXml("Song.unknown"), "");
}
