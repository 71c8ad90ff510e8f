/*
 * Tests Variant coercion through a table of cases, each giving a source value, a target type, the
 * expected result code and the expected value. Every case goes through ChangeType into an output
 * preloaded with "untouched", so a failure is shown to leave the output alone. Further tests cover
 * the typed readers that fall back to the empty value, equality by type and value, and
 * by-reference variants that write through to the slot they point at.
 */
#include "platform/automation/Variant.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace platform;

namespace {

// Streams a variant through operator<< so that SCOPED_TRACE names the failing case.
std::string Show(const Variant& v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

}  // namespace

TEST(VariantTest, CoercesLikeAutomation) {
    Variant target(int32_t{9});
    struct Case {
        Variant from;
        VarType to;
        HResult hr;
        Variant expected;
    };
    // Halves round to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2, and the text "12.5" gives 12
    // by the same rule. 3e9 fits UInt32 but not Int32, so only the Int32 case overflows.
    // Date{3.75} rounds to 4. Dates come from numbers but not from text, and hex or "inf" text is
    // refused.
    const Case cases[] = {
        // Between numbers: round half to even, never wrap.
        {int32_t{5}, VarType::String, S_OK, "5"},
        {int32_t{-7}, VarType::UInt32, DISP_E_OVERFLOW, {}},
        {uint32_t{0xFFFFFFFF}, VarType::Int32, DISP_E_OVERFLOW, {}},
        {uint32_t{7}, VarType::Int32, S_OK, int32_t{7}},
        {uint32_t{4000000000u}, VarType::String, S_OK, "4000000000"},
        {2.5f, VarType::Int32, S_OK, int32_t{2}},
        {3.5f, VarType::Int32, S_OK, int32_t{4}},
        {-2.5f, VarType::Int32, S_OK, int32_t{-2}},
        {3e9f, VarType::Int32, DISP_E_OVERFLOW, {}},
        {3e9f, VarType::UInt32, S_OK, uint32_t{3000000000u}},
        {int32_t{7}, VarType::Float, S_OK, 7.0f},
        {Date{3.75}, VarType::Int32, S_OK, int32_t{4}},
        {int32_t{3}, VarType::Date, S_OK, Date{3}},
        // Booleans: true is all bits set, any non-zero number is true.
        {true, VarType::Int32, S_OK, int32_t{-1}},
        {false, VarType::Int32, S_OK, int32_t{0}},
        {true, VarType::UInt32, S_OK, uint32_t{0xFFFFFFFF}},
        {int32_t{0}, VarType::Bool, S_OK, false},
        {int32_t{-3}, VarType::Bool, S_OK, true},
        {0.25f, VarType::Bool, S_OK, true},
        {true, VarType::String, S_OK, "True"},
        {false, VarType::String, S_OK, "False"},
        // Text.
        {" 42 ", VarType::Int32, S_OK, int32_t{42}},
        {"+7", VarType::Int32, S_OK, int32_t{7}},
        {"-12", VarType::Int32, S_OK, int32_t{-12}},
        {"12.5", VarType::Int32, S_OK, int32_t{12}},
        {"99999999999", VarType::Int32, DISP_E_OVERFLOW, {}},
        {"1e39", VarType::Float, DISP_E_OVERFLOW, {}},
        {"abc", VarType::Int32, DISP_E_TYPEMISMATCH, {}},
        {"", VarType::Int32, DISP_E_TYPEMISMATCH, {}},
        {"5x", VarType::Int32, DISP_E_TYPEMISMATCH, {}},
        {"inf", VarType::Float, DISP_E_TYPEMISMATCH, {}},
        {"0x10", VarType::Int32, DISP_E_TYPEMISMATCH, {}},
        {"true", VarType::Bool, S_OK, true},
        {"FALSE", VarType::Bool, S_OK, false},
        {"0", VarType::Bool, S_OK, false},
        {"2", VarType::Bool, S_OK, true},
        {"yes", VarType::Bool, DISP_E_TYPEMISMATCH, {}},
        {"3", VarType::Date, DISP_E_TYPEMISMATCH, {}},
        {12.5f, VarType::String, S_OK, "12.5"},
        {0.1f, VarType::String, S_OK, "0.1"},
        {Date{36526.5}, VarType::String, S_OK, "2000-01-01 12:00:00"},
        // Empty is 0, false, "" and no object.
        {Variant(), VarType::Int32, S_OK, int32_t{0}},
        {Variant(), VarType::Bool, S_OK, false},
        {Variant(), VarType::String, S_OK, ""},
        {Variant(), VarType::Dispatch, S_OK, DispatchPtr()},
        {int32_t{5}, VarType::Empty, S_OK, Variant()},
        // Objects and arrays convert only to themselves.
        {int32_t{5}, VarType::Dispatch, DISP_E_TYPEMISMATCH, {}},
        {"1", VarType::Array, DISP_E_TYPEMISMATCH, {}},
        {std::vector<int32_t>{1}, VarType::String, DISP_E_TYPEMISMATCH, {}},
        {std::vector<int32_t>{1}, VarType::Int32, DISP_E_TYPEMISMATCH, {}},
        {int32_t{5}, VarType::ByRef, DISP_E_TYPEMISMATCH, {}},
        // A by-reference variant converts as its target.
        {Variant::Ref(&target), VarType::String, S_OK, "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.from) + " to type " + std::to_string(static_cast<int>(c.to)));
        Variant out("untouched");
        // When the code fails, the expected value is ignored and out must still read "untouched",
        // so a failing conversion never writes its output.
        EXPECT_EQ(c.from.ChangeType(c.to, out), c.hr);
        EXPECT_EQ(out, Succeeded(c.hr) ? c.expected : Variant("untouched"));
    }
}

TEST(VariantTest, TypedReadsGiveTheEmptyValueWhenNothingConverts) {
    Variant text("abc");
    int32_t number = 5;
    // ConvertTo keeps the caller's variable when conversion fails. The To* readers instead return
    // 0, false, null or an empty vector.
    EXPECT_EQ(text.ConvertTo(number), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(number, 5);
    EXPECT_EQ(text.ToInt32(), 0);
    EXPECT_EQ(text.ToUInt32(), 0u);
    EXPECT_FALSE(text.ToBool());
    EXPECT_EQ(text.ToDispatch(), nullptr);
    EXPECT_TRUE(text.ToStrings().empty());
    EXPECT_EQ(Variant("17").ToInt32(), 17);
    EXPECT_EQ(Variant(int32_t{17}).ToString(), "17");
    EXPECT_EQ((Variant(std::vector<std::string>{"a", "7"}).ToStrings()),
              (std::vector<std::string>{"a", "7"}));
    // ToInt32s converts an array of mixed elements one by one: the text "1" becomes 1 and the
    // number 2 stays 2.
    EXPECT_EQ((Variant(SafeArray(std::vector<Variant>{"1", int32_t{2}})).ToInt32s()),
              (std::vector<int32_t>{1, 2}));
}

TEST(VariantTest, EqualityComparesTypeAndValue) {
    EXPECT_EQ(Variant("a"), Variant(std::string("a")));
    // Equal numbers of different types are unequal. The empty variant differs from "", even though
    // empty converts to "".
    EXPECT_NE(Variant(int32_t{1}), Variant(uint32_t{1}));
    EXPECT_NE(Variant(int32_t{1}), Variant(true));
    EXPECT_NE(Variant(), Variant(""));
    EXPECT_EQ(Variant(std::vector<int32_t>{1, 2}), Variant(std::vector<int32_t>{1, 2}));
    EXPECT_NE(Variant(std::vector<int32_t>{1, 2}), Variant(std::vector<int32_t>{2, 1}));
}

TEST(VariantTest, ByReferenceWritesReachTheCallersSlot) {
    Variant slot(int32_t{1});
    Variant ref = Variant::Ref(&slot);
    // Copying a reference copies the pointer, not the value, so copy still targets slot and its
    // Store writes there.
    Variant copy = ref;
    ASSERT_TRUE(copy.IsByRef());
    EXPECT_EQ(copy.RefTarget(), &slot);
    EXPECT_EQ(copy.Deref(), Variant(int32_t{1}));

    EXPECT_EQ(copy.Store("two"), S_OK);
    EXPECT_EQ(slot, Variant("two"));
    // Storing a reference stores its value: the slot never points elsewhere.
    Variant other(int32_t{3});
    // Storing a reference writes its target's value, 3, into slot. Storing ref into itself reads 3
    // and writes 3 back, so nothing changes.
    EXPECT_EQ(ref.Store(Variant::Ref(&other)), S_OK);
    EXPECT_EQ(slot, Variant(int32_t{3}));
    EXPECT_EQ(ref.Store(ref), S_OK);
    EXPECT_EQ(slot, Variant(int32_t{3}));

    // A reference to a reference is a reference to the same slot.
    EXPECT_EQ(Variant::Ref(&ref).RefTarget(), &slot);
    // A reference built from a null target is an empty variant rather than a reference.
    EXPECT_TRUE(Variant::Ref(nullptr).IsEmpty());

    Variant plain(int32_t{4});
    // Store writes only through references; a plain variant refuses with a type mismatch and keeps
    // 4.
    EXPECT_EQ(plain.Store(int32_t{5}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(plain, Variant(int32_t{4}));
}
