/*
 * Tests SchemaSet, which loads type schemas from a folder of ".schema" ini files. Each file gives
 * a type id, a name and numbered attribute names. TypeIds, TypeName, AttributeIds, AttributeName
 * and TypeOfFile read the loaded set. Unknown ids give empty answers, and a name with no extension
 * has no type. Each Load replaces the whole set.
 */
#include "engine/meta/SchemaSet.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace engine;

class SchemaSetTest : public engine_test::EngineTest {};

TEST_F(SchemaSetTest, TheShippedSchemasNameTheCommonTypesAndTheirAttributes) {
    SchemaSet schemas;
    schemas.Load(SchemasFolder());
    std::vector<std::string> names;
    for (int32_t type : schemas.TypeIds()) {
        names.push_back(schemas.TypeName(type));
        EXPECT_FALSE(schemas.AttributeIds(type).empty()) << schemas.TypeName(type);
        for (int32_t attribute : schemas.AttributeIds(type))
            EXPECT_FALSE(schemas.AttributeName(type, attribute).empty());
    }
    // The shipped schemas give five types in this order, with lowercase names.
    EXPECT_EQ(names, (std::vector<std::string>{"audio", "video", "image", "document", "software"}));
    EXPECT_EQ(schemas.AttributeName(1, 1), "artist");
    // Extension lookup ignores case.
    EXPECT_EQ(schemas.TypeOfFile("Song.MP3"), 1);
    EXPECT_EQ(schemas.TypeOfFile("paper.pdf"), 4);
    EXPECT_FALSE(schemas.TypeOfFile("noextension"));
    EXPECT_EQ(schemas.TypeName(99), "");
    EXPECT_TRUE(schemas.AttributeIds(99).empty());
    EXPECT_EQ(schemas.AttributeName(1, 99), "");
}

TEST_F(SchemaSetTest, BrokenSchemasAreSkippedAndTheRestLoad) {
    std::filesystem::path folder = machine_.Scratch() / "Schemas";
    testing_support::WriteFile(folder / "good.schema",
                               "[Type]\nId=7\nName=Books\n[Attributes]\n1=author\n");
    testing_support::WriteFile(folder / "noid.schema", "[Type]\nName=x\n");
    testing_support::WriteFile(folder / "same.SCHEMA", "[Type]\nId=7\nName=again\n");
    testing_support::WriteFile(folder / "badattr.schema",
                               "[Type]\nId=8\nName=y\n[Attributes]\n0=zero\n");
    testing_support::WriteFile(folder / "readme.txt", "[Type]\nId=9\nName=z\n");
    SchemaSet schemas;
    schemas.Load(folder);
    // Only good.schema loads. noid has no Id, same.SCHEMA's id 7 does not replace the first,
    // badattr uses attribute number 0 and readme.txt is not a schema file.
    EXPECT_EQ(schemas.TypeIds(), std::vector<int32_t>{7});
    // The name "Books" is stored in lowercase.
    EXPECT_EQ(schemas.TypeName(7), "books");
    schemas.Load(machine_.Scratch() / "missing");
    // Loading a missing folder empties the set rather than keeping the earlier types.
    EXPECT_TRUE(schemas.TypeIds().empty());
}
