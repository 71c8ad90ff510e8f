/*
 * Checks the SafeArray container in three ways. First, typed arrays coerce each value that SetAt
 * stores into their element type. Second, converting a whole array either fills the output or
 * leaves it alone. Third, copies are independent and compare by lower bound, element type and
 * content. Each test reads back through Elements() after a SetAt, so it can see whether a failed
 * store left the element unchanged.
 */
#include "platform/automation/SafeArray.h"

#include <gtest/gtest.h>

#include "platform/automation/Variant.h"

using namespace platform;

TEST(SafeArrayTest, TypedArraysHoldOnlyTheirType) {
    // The arguments are element type, size 2 and lower bound 1, and elements start as the type's
    // zero. SetAt counts positions from zero, not from the lower bound, so index 2 is out of range
    // even though the bound is 1.
    SafeArray numbers(SafeArray::Element::Int32, 2, 1);
    EXPECT_EQ(numbers.LowerBound(), 1);
    ASSERT_EQ(numbers.Size(), 2u);
    EXPECT_EQ(numbers.Elements()[0], Variant(int32_t{0}));

    EXPECT_EQ(numbers.SetAt(1, " 12"), S_OK);
    EXPECT_EQ(numbers.Elements()[1], Variant(int32_t{12}));
    EXPECT_EQ(numbers.SetAt(0, "x"), DISP_E_TYPEMISMATCH);
    // 0x80000000 is one past the largest int32, so it overflows. Neither failed store touches
    // element 0, which stays at zero.
    EXPECT_EQ(numbers.SetAt(0, uint32_t{0x80000000}), DISP_E_OVERFLOW);
    EXPECT_EQ(numbers.Elements()[0], Variant(int32_t{0}));
    EXPECT_EQ(numbers.SetAt(2, int32_t{1}), DISP_E_BADINDEX);

    SafeArray texts(std::vector<std::string>{"a"});
    EXPECT_EQ(texts.ElementType(), SafeArray::Element::String);
    EXPECT_EQ(texts.SetAt(0, int32_t{5}), S_OK);
    EXPECT_EQ(texts.Elements()[0], Variant("5"));

    Variant slot(true);
    SafeArray anything(SafeArray::Element::Variant, 1);
    EXPECT_TRUE(anything.Elements()[0].IsEmpty());
    // A by-reference value is stored as its target's value, so the element holds true itself, not
    // a reference to slot.
    EXPECT_EQ(anything.SetAt(0, Variant::Ref(&slot)), S_OK);
    EXPECT_EQ(anything.Elements()[0], Variant(true));
}

TEST(SafeArrayTest, ConvertsAllElementsOrNothing) {
    SafeArray mixed(std::vector<Variant>{"3", int32_t{4}, true});
    std::vector<int32_t> numbers;
    ASSERT_EQ(mixed.ConvertTo(numbers), S_OK);
    // true converts to -1, with all bits set, by the same rule that Variant coercion uses.
    EXPECT_EQ(numbers, (std::vector<int32_t>{3, 4, -1}));
    std::vector<std::string> texts;
    ASSERT_EQ(mixed.ConvertTo(texts), S_OK);
    EXPECT_EQ(texts, (std::vector<std::string>{"3", "4", "True"}));

    // The 1 converts before "x" fails, yet kept still holds its single 9, so the output is written
    // only when every element converts.
    std::vector<int32_t> kept{9};
    EXPECT_EQ(SafeArray(std::vector<Variant>{int32_t{1}, "x"}).ConvertTo(kept),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(kept, std::vector<int32_t>{9});
}

TEST(SafeArrayTest, CopiesAreIndependentAndCompareByContent) {
    SafeArray a(std::vector<int32_t>{1, 2});
    SafeArray b = a;
    EXPECT_EQ(a, b);
    ASSERT_EQ(b.SetAt(0, int32_t{7}), S_OK);
    EXPECT_EQ(a.Elements()[0], Variant(int32_t{1}));
    EXPECT_NE(a, b);
    SafeArray c = a;
    // Equal elements with different lower bounds are unequal, and so are two empty arrays of
    // different element types.
    c.SetLowerBound(1);
    EXPECT_NE(a, c);
    EXPECT_NE(SafeArray(std::vector<int32_t>{}), SafeArray(std::vector<std::string>{}));
}
