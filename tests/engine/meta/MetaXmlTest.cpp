/*
 * Tests MetaXml. Parse reads one item or a collection of items, decodes entities and lowercases
 * attribute names. It refuses anything not well formed, nested too deep or too long. Write escapes
 * values. ForQuery, Describe, ForFile and FileMatches convert between schema types, attribute
 * filters, file names and XML, and keep only the attributes the loaded SchemaSet knows. The
 * fixture loads the schemas before each test that uses them.
 */
#include "engine/meta/MetaXml.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace engine;

namespace {

class MetaXmlTest : public engine_test::EngineTest {
  protected:
    // The plain Parse tests use TEST because they need no schemas.
    MetaXmlTest() { schemas_.Load(SchemasFolder()); }
    SchemaSet schemas_;
};

}  // namespace

TEST(MetaXmlParseTest, ReadsCollectionsSingleItemsAndReferences) {
    // The input carries a byte order mark, an XML declaration, a comment, a schema-location
    // attribute on the root and trailing NULs, and Parse tolerates all of them.
    std::optional<std::vector<MetaXml::Item>> items = MetaXml::Parse(
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- hit -->"
        "<Audios xsi:noNamespaceSchemaLocation='x.xsd'>\n"
        "  <audio Artist=\"R&amp;B &lt;live&gt; &#233;&#x263A;\" title='It&apos;s &quot;on&quot;' "
        "index=\"2\"/>\n"
        "  <audio title=\"second\"><extra/>text</audio>\n"
        "</Audios>\0\0");
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].element, "audio");
    // "Artist" becomes "artist", and named and numeric references decode to UTF-8. "index" is
    // parsed into its own field, not the attributes.
    EXPECT_EQ((*items)[0].attributes,
              (MetaXml::Attributes{{"artist", "R&B <live> \xC3\xA9\xE2\x98\xBA"},
                                   {"title", "It's \"on\""}}));
    EXPECT_EQ((*items)[0].index, 2u);
    // The second item has no index, and its child element and text leave only its title.
    EXPECT_FALSE((*items)[1].index);
    EXPECT_EQ((*items)[1].attributes, (MetaXml::Attributes{{"title", "second"}}));

    std::optional<std::vector<MetaXml::Item>> single = MetaXml::Parse("<video title=\"x\"/>");
    ASSERT_TRUE(single);
    // A lone item with no collection around it parses as a one-item list.
    ASSERT_EQ(single->size(), 1u);
    EXPECT_EQ((*single)[0].element, "video");
}

TEST(MetaXmlParseTest, RefusesWhatIsNotWellFormed) {
    const char* broken[] = {
        "",
        "plain text",
        "<audios>",
        "<audios><audio/></audio>",
        "<audio title=\"x\"/><audio/>",
        "<audio title=x/>",
        "<audio title=\"x/>",
        "<audio title=\"a\"title=\"b\"/>",
        "<audio title=\"a\" title=\"b\"/>",
        "<audio title=\"&bogus;\"/>",
        "<audio title=\"&#0;\"/>",
        "<audio title=\"&#xD800;\"/>",
        "<audio title=\"&#99999999999;\"/>",
        "<audio title=\"a<b\"/>",
        "<audios><!-- never closed </audios>",
        "<1audio/>",
    };
    // Each line is refused for one of these reasons: no root, unclosed or mismatched tags, two
    // top-level elements, or unquoted or unterminated values. Others have attributes with no blank
    // between them or given twice, or unknown entities. Others refer to character 0, a surrogate
    // or an out-of-range number. The rest have a raw '<' in a value, an unclosed comment or a name
    // starting with a digit.
    for (const char* text : broken) EXPECT_FALSE(MetaXml::Parse(text)) << text;

    std::string deep;
    for (int i = 0; i < 50; ++i) deep += "<a>";
    for (int i = 0; i < 50; ++i) deep += "</a>";
    // 50 nested levels are refused as too deep.
    EXPECT_FALSE(MetaXml::Parse(deep));
    std::string huge = "<audio title=\"" + std::string(MetaXml::kMaxXml, 'x') + "\"/>";
    // Text longer than kMaxXml is refused whatever it holds.
    EXPECT_FALSE(MetaXml::Parse(huge));
}

TEST(MetaXmlParseTest, WriteEscapesAndReadsBack) {
    MetaXml::Item item{"audio", {{"artist", "A&B \"<x>\" 'y'\x01\n"}}, 4};
    std::string xml = MetaXml::Write({item});
    // The collection tag is the item name plus "s". The control characters \x01 and \n become
    // spaces, and the index follows the attributes.
    EXPECT_EQ(xml,
              "<audios><audio artist=\"A&amp;B &quot;&lt;x&gt;&quot; &apos;y&apos;  \" "
              "index=\"4\"/></audios>");
    std::optional<std::vector<MetaXml::Item>> back = MetaXml::Parse(xml);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0].attributes[0].second, "A&B \"<x>\" 'y'  ");
    EXPECT_EQ((*back)[0].index, 4u);
    // No items write an empty string, not an empty collection.
    EXPECT_EQ(MetaXml::Write({}), "");
}

TEST_F(MetaXmlTest, QueryXmlHoldsTheTypeAndTheFiltersTheSchemaKnows) {
    // For type 1, names are lowercased and values trimmed. "colour" is unknown and dropped, the
    // empty title is dropped, and the second artist loses to the first. The "&" is escaped.
    EXPECT_EQ(MetaXml::ForQuery(
                  schemas_, 1,
                  {"Artist: The Band ", "genre:r&b", "colour:red", "title:", "artist:again"}),
              "<audios><audio artist=\"The Band\" genre=\"r&amp;b\"/></audios>");
    // With no filters the item element is still written. Types 0 and 99 are unknown and give "".
    EXPECT_EQ(MetaXml::ForQuery(schemas_, 4, {}), "<documents><document/></documents>");
    EXPECT_EQ(MetaXml::ForQuery(schemas_, 0, {"artist:x"}), "");
    EXPECT_EQ(MetaXml::ForQuery(schemas_, 99, {"artist:x"}), "");

    // Filters that would make the query too long are left out, the rest stay.
    std::string xml = MetaXml::ForQuery(
        schemas_, 1, {"artist:" + std::string(600, 'a'), "title:short", "album:also"});
    // Only the 600-character artist is dropped, the later short filters still fit, and the result
    // stays within kMaxQueryXml.
    EXPECT_EQ(xml, "<audios><audio title=\"short\" album=\"also\"/></audios>");
    EXPECT_LE(xml.size(), MetaXml::kMaxQueryXml);
}

TEST_F(MetaXmlTest, DescribeNamesTheTypeAndKeepsOnlySchemaAttributes) {
    // ARTIST is lowercased and its value trimmed. colour is not in the schema, and the empty year
    // and the index are dropped. The namespace declaration is ignored.
    std::optional<MetaXml::Described> d = MetaXml::Describe(
        schemas_,
        "<audios xmlns:x='y'><audio ARTIST=' Band ' colour='red' year='' index='0'/>"
        "</audios>");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->type, 1);
    EXPECT_EQ(d->attributes, (MetaXml::Attributes{{"artist", "Band"}}));

    std::optional<MetaXml::Described> bare = MetaXml::Describe(schemas_, "<documents/>");
    ASSERT_TRUE(bare);
    // A collection with no item still names its type from its tag.
    EXPECT_EQ(bare->type, 4);
    EXPECT_TRUE(bare->attributes.empty());

    // An unknown collection and malformed XML both give no result.
    EXPECT_FALSE(MetaXml::Describe(schemas_, "<spaceships><spaceship name='x'/></spaceships>"));
    EXPECT_FALSE(MetaXml::Describe(schemas_, "<audios>"));
}

TEST_F(MetaXmlTest, OurFilesDescribeThemselvesByTypeAndName) {
    // The type comes from the extension, and the title is the name without it. Extra attributes
    // are lowercased and kept only when the schema knows them, after the title.
    EXPECT_EQ(MetaXml::ForFile(schemas_, "Band - Song.mp3"),
              "<audios><audio title=\"Band - Song\"/></audios>");
    EXPECT_EQ(MetaXml::ForFile(schemas_, "a&b.pdf", {{"Author", "Me"}, {"colour", "red"}}),
              "<documents><document title=\"a&amp;b\" author=\"Me\"/></documents>");
    // An unknown extension or none gives "".
    EXPECT_EQ(MetaXml::ForFile(schemas_, "archive.xyz"), "");
    EXPECT_EQ(MetaXml::ForFile(schemas_, "noextension"), "");
    // Round trip: what we send reads back as the same type and title.
    std::optional<MetaXml::Described> d =
        MetaXml::Describe(schemas_, MetaXml::ForFile(schemas_, "Band - Song.mp3"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->type, 1);
    EXPECT_EQ(d->attributes, (MetaXml::Attributes{{"title", "Band - Song"}}));
}

TEST_F(MetaXmlTest, FilesMatchAQueryByTypeAndTheWordsOfItsValues) {
    struct Case {
        const char* query;
        const char* file;
        bool matches;
    } cases[] = {
        {"<audios><audio artist=\"the band\"/></audios>", "The Band - Song.mp3", true},
        {"<audios><audio artist=\"band the\"/></audios>", "The Band - Song.mp3", true},
        {"<audios><audio artist=\"other band\"/></audios>", "The Band - Song.mp3", false},
        {"<audios><audio artist=\"the band\"/></audios>", "The Band - Song.pdf", false},
        {"<audios><audio/></audios>", "anything.ogg", true},
        {"<audios><audio/></audios>", "anything", false},
        {"<documents/>", "paper.PDF", true},
        {"<audios><audio genre=\"r&amp;b\"/></audios>", "r and b.mp3", true},
        {"", "x.exe", true},
        {"not xml at all", "x.exe", true},
        {"<spaceships/>", "x.exe", true},
    };
    // The file's type from its extension must equal the query's. Each query value's words must
    // appear in the name in any order and case, and "r&b" matches "r and b". An empty, unreadable
    // or unknown-type query matches any file.
    for (const Case& c : cases)
        EXPECT_EQ(MetaXml::FileMatches(schemas_, c.query, c.file), c.matches)
            << c.query << " / " << c.file;
}
