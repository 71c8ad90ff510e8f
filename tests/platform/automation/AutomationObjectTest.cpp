/*
 * Builds a small AutomationObject subclass that registers members under fixed ids: a property, a
 * getter, plain methods, a method with by-reference parameters, a throwing method and a raw
 * handler. The tests then drive it through the Dispatch Invoke interface and GetIDsOfNames. They
 * check that each handler kind runs with converted arguments, and that a wrong id, kind, count or
 * type returns the matching error code without touching the caller's result. They also check that
 * by-reference variants are written back and that name lookup ignores case.
 */
#include "platform/automation/AutomationObject.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace platform;

namespace {

// Every member is registered in the constructor, so each test gets a fresh object whose lambdas
// capture this and write the public fields port and connected directly.
class Prefs : public AutomationObject {
  public:
    Prefs() {
        // Id 8 has both a getter and a setter; the first test puts the text "6348", so the object
        // must convert that text to the int32_t the setter takes.
        AddProperty(
            8, "ForcedPort", [this] { return port; }, [this](int32_t value) { port = value; });
        // Getter only, so a PropertyPut on id 2 fails with DISP_E_MEMBERNOTFOUND.
        AddGetter(2, "EngineFolder", [] { return std::string("/opt/engine/"); });
        AddMethod(46, "ConnectedCount", [](int32_t net) { return net * 10; });
        AddMethod(13, "Connect", [this](const std::string& host, int32_t p) {
            connected = host + ":" + std::to_string(p);
        });
        AddMethod(30, "Efficiency", [](int32_t id, Variant& a, Variant& b) {
            a.Store(id);
            b.Store(id + 1);
        });
        // The handler's exception comes back from Invoke as DISP_E_EXCEPTION, and the empty name
        // is never found by GetIDsOfNames.
        AddMethod(99, "", [](bool) -> int32_t { throw std::runtime_error("engine fault"); });
        // AddRaw skips argument conversion, and the handler's own HResult, here E_FAIL, reaches
        // the caller unchanged.
        AddRaw(7, InvokeKind::Method, "Busy",
               [](std::vector<Variant>&, Variant*) { return E_FAIL; });
    }

    int32_t port = 6346;
    std::string connected;
};

// Takes args by value so tests can pass braced lists, because Dispatch::Invoke wants a mutable
// vector reference.
HResult Invoke(Dispatch& object, DispId id, InvokeKind kind, std::vector<Variant> args,
               Variant* result = nullptr) {
    return object.Invoke(id, kind, args, result);
}

}  // namespace

TEST(AutomationObjectTest, RunsTheHandlerOfEachKind) {
    Prefs prefs;
    Variant result;
    ASSERT_EQ(Invoke(prefs, 8, InvokeKind::PropertyGet, {}, &result), S_OK);
    EXPECT_EQ(result, Variant(int32_t{6346}));
    ASSERT_EQ(Invoke(prefs, 8, InvokeKind::PropertyPut, {"6348"}), S_OK);
    EXPECT_EQ(prefs.port, 6348);
    ASSERT_EQ(Invoke(prefs, 46, InvokeKind::Method, {int32_t{2}}, &result), S_OK);
    EXPECT_EQ(result, Variant(int32_t{20}));
    // A call that wants no value passes no result.
    ASSERT_EQ(Invoke(prefs, 13, InvokeKind::Method, {"10.0.0.1", uint32_t{6346}}), S_OK);
    // The uint32_t 6346 was accepted for the int32_t parameter because it fits, unlike 0x80000000
    // in the failure cases.
    EXPECT_EQ(prefs.connected, "10.0.0.1:6346");
    // A method without a value answers an empty variant.
    result = Variant("x");
    ASSERT_EQ(Invoke(prefs, 13, InvokeKind::Method, {"h", int32_t{1}}, &result), S_OK);
    EXPECT_TRUE(result.IsEmpty());
}

TEST(AutomationObjectTest, FailsCleanlyAndLeavesTheResultAlone) {
    Prefs prefs;
    struct Case {
        DispId id;
        InvokeKind kind;
        std::vector<Variant> args;
        HResult expected;
    };
    // Each row trips one check: too few or too many arguments, text that is not a number, a
    // uint32_t of 2147483648 (above INT32_MAX), an array where an int is wanted, a kind the id
    // lacks, an unknown id, a throwing handler and a raw failure.
    const Case cases[] = {
        {46, InvokeKind::Method, {}, DISP_E_BADPARAMCOUNT},
        {46, InvokeKind::Method, {int32_t{1}, int32_t{2}}, DISP_E_BADPARAMCOUNT},
        {46, InvokeKind::Method, {"one"}, DISP_E_TYPEMISMATCH},
        {46, InvokeKind::Method, {uint32_t{0x80000000}}, DISP_E_OVERFLOW},
        {13, InvokeKind::Method, {"host", std::vector<int32_t>{1}}, DISP_E_TYPEMISMATCH},
        {46, InvokeKind::PropertyGet, {}, DISP_E_MEMBERNOTFOUND},
        {2, InvokeKind::PropertyPut, {"/tmp/"}, DISP_E_MEMBERNOTFOUND},
        {8, InvokeKind::PropertyPut, {}, DISP_E_BADPARAMCOUNT},
        {12345, InvokeKind::Method, {}, DISP_E_MEMBERNOTFOUND},
        {99, InvokeKind::Method, {true}, DISP_E_EXCEPTION},
        {7, InvokeKind::Method, {}, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Pre-filled so each row can show that no failing path writes to result.
        Variant result("untouched");
        EXPECT_EQ(Invoke(prefs, c.id, c.kind, c.args, &result), c.expected);
        EXPECT_EQ(result, Variant("untouched"));
    }
    // Connect failed its type check, so its handler never ran.
    EXPECT_EQ(prefs.connected, "");
}

TEST(AutomationObjectTest, ByReferenceParametersWriteBack) {
    Prefs prefs;
    Variant a, b;
    ASSERT_EQ(
        Invoke(prefs, 30, InvokeKind::Method, {int32_t{4}, Variant::Ref(&a), Variant::Ref(&b)}),
        S_OK);
    // The handler stored id 4 into a and 4 + 1 into b through the Ref pointers.
    EXPECT_EQ(a, Variant(int32_t{4}));
    EXPECT_EQ(b, Variant(int32_t{5}));
}

TEST(AutomationObjectTest, FindsMembersByNameWithoutRegardToCase) {
    Prefs prefs;
    DispId id = 0;
    ASSERT_EQ(prefs.GetIDsOfNames("connectedcount", id), S_OK);
    EXPECT_EQ(id, 46);
    ASSERT_EQ(prefs.GetIDsOfNames("FORCEDPORT", id), S_OK);
    EXPECT_EQ(id, 8);
    // A sentinel that shows a failed lookup leaves the out id as it was.
    id = -5;
    EXPECT_EQ(prefs.GetIDsOfNames("Missing", id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(prefs.GetIDsOfNames("", id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, -5);
}
