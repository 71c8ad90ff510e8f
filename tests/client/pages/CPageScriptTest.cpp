/*
 * Tests CPageScript, which calls a named function in a page's script. Call packs its string
 * arguments into a single array argument in reverse order. It succeeds only when a script is held
 * that defines the function under that exact-case name. It gives back a result only when the
 * function returns a string. SetScript and Release drop the held script, so the shared pointer to
 * the previous page is let go.
 */
#include "client/pages/CPageScript.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "client/support/FakePage.h"
#include "platform/automation/SafeArray.h"
#include "platform/automation/Variant.h"

using platform::Variant;
using platform::VarType;
using testing::ElementsAre;
using testing_support::FakePage;

TEST(CPageScriptTest, PassesOneArrayOfStringsWithTheLastArgumentFirst) {
    auto page = std::make_shared<FakePage>();
    CPageScript script(page);

    // The three strings arrive as one zero-based array of variants, last argument first: c, b, a.
    EXPECT_TRUE(script.Call("SetData", {"a", "b", "c"}));

    ASSERT_EQ(page->calls.size(), 1u);
    const FakePage::Call& call = page->calls[0];
    EXPECT_EQ(call.function, "SetData");
    ASSERT_EQ(call.raw.size(), 1u);
    ASSERT_EQ(call.raw[0].Type(), VarType::Array);
    const platform::SafeArray array = call.raw[0].ToArray();
    EXPECT_EQ(array.ElementType(), platform::SafeArray::Element::Variant);
    EXPECT_EQ(array.LowerBound(), 0);
    EXPECT_THAT(array.Elements(), ElementsAre(Variant("c"), Variant("b"), Variant("a")));
}

TEST(CPageScriptTest, AnEmptyListIsAnEmptyArray) {
    auto page = std::make_shared<FakePage>();
    CPageScript script(page);
    // Even with no arguments one argument is passed: an empty array.
    EXPECT_TRUE(script.Call("OnUpdate", {}));
    ASSERT_EQ(page->calls.size(), 1u);
    ASSERT_EQ(page->calls[0].raw.size(), 1u);
    EXPECT_TRUE(page->calls[0].raw[0].ToArray().IsEmpty());
}

TEST(CPageScriptTest, FailsQuietlyWithoutScriptOrFunction) {
    // A default-constructed wrapper holds no script, so every call fails.
    CPageScript none;
    EXPECT_FALSE(none.Call("SetData", {"x"}));

    auto page = std::make_shared<FakePage>();
    CPageScript script(page);
    EXPECT_FALSE(script.Call("NotOnThisPage", {"x"}));
    EXPECT_FALSE(script.Call("setdata", {"x"}));  // script names keep their case
    // Failed calls never reach the page.
    EXPECT_TRUE(page->calls.empty());

    script.Release();
    EXPECT_FALSE(script.HasScript());
    EXPECT_FALSE(script.Call("SetData", {"x"}));
}

TEST(CPageScriptTest, GivesTheStringResultOnly) {
    // Only these three names are defined on this page. "Nothing" is given no result, so it returns
    // an empty variant.
    auto page = std::make_shared<FakePage>(std::vector<std::string>{"Text", "Number", "Nothing"});
    page->SetResult("Text", Variant("hello"));
    page->SetResult("Number", Variant(int32_t{5}));
    CPageScript script(page);

    std::string result = "old";
    EXPECT_TRUE(script.Call("Text", {}, &result));
    EXPECT_EQ(result, "hello");
    // A non-string result empties the output rather than leaving "old" in it.
    EXPECT_TRUE(script.Call("Number", {}, &result));
    EXPECT_EQ(result, "");
    result = "old";
    // A call that returns nothing also empties the output and still counts as success.
    EXPECT_TRUE(script.Call("Nothing", {}, &result));
    EXPECT_EQ(result, "");
}

TEST(CPageScriptTest, SettingAScriptReleasesThePreviousOne) {
    auto first = std::make_shared<FakePage>();
    std::weak_ptr<FakePage> watch = first;
    CPageScript script(first);
    // The wrapper's own reference keeps the first page alive after the test drops its pointer.
    first.reset();
    EXPECT_FALSE(watch.expired());
    auto second = std::make_shared<FakePage>();
    // Replacing the script drops that last reference.
    script.SetScript(second);
    EXPECT_TRUE(watch.expired());
    script.Call("SetData", {"x"});
    EXPECT_EQ(second->calls.size(), 1u);
}
