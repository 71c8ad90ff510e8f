/*
 * Drives DispatchDriver against ScriptedObject, a Dispatch that records each Invoke and answers
 * with a scripted value or HResult. The driver turns typed C++ arguments into Variants and wraps
 * ByRef arguments as references. After the call it copies the callee's writes back into the
 * caller's variables, converts the reply to the requested type and records the outcome in
 * LastError. Failures return a zero, empty or default value instead of throwing, and a driver
 * without an object answers E_POINTER.
 */
#include "platform/automation/DispatchDriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace platform;

namespace {

// Records each call and answers with a scripted value or failure.
class ScriptedObject : public Dispatch {
  public:
    // Saves each argument after Deref, so lastArgs holds the values the callee received even for
    // by-reference slots. onInvoke runs before the failure check, so it can write into args even
    // when answer is a failure.
    HResult Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args,
                   Variant* result) override {
        lastId = id;
        lastKind = kind;
        lastArgs.clear();
        byRef.clear();
        for (const Variant& arg : args) {
            lastArgs.push_back(arg.Deref());
            byRef.push_back(arg.IsByRef());
        }
        // Call with no result type passes a null result, as the first test checks.
        wantedResult = result != nullptr;
        if (onInvoke) onInvoke(args);
        // A failing answer returns before result is written, so reply is ignored.
        if (Failed(answer)) return answer;
        if (result) *result = reply;
        return S_OK;
    }

    DispId lastId = 0;
    InvokeKind lastKind = InvokeKind::Method;
    std::vector<Variant> lastArgs;
    std::vector<bool> byRef;
    bool wantedResult = false;
    Variant reply;
    HResult answer = S_OK;
    std::function<void(std::vector<Variant>&)> onInvoke;
};

class DispatchDriverTest : public ::testing::Test {
  protected:
    std::shared_ptr<ScriptedObject> object_ = std::make_shared<ScriptedObject>();
    // Built on object_, so each test scripts the same object the driver calls.
    DispatchDriver driver_{object_};
};

}  // namespace

TEST_F(DispatchDriverTest, PassesArgumentsInOrderAsTheirAutomationTypes) {
    DispatchPtr child = std::make_shared<ScriptedObject>();
    SafeArray ids(std::vector<int32_t>{1, 2});
    std::string name = "Korvana";
    // One argument of each kind: int, unsigned, bool, float, Date, literal text, std::string, a
    // child object, an array and an empty Variant. Each must arrive, in order, as a Variant of the
    // matching type.
    driver_.Call(28, int32_t{-1}, uint32_t{0x0100007F}, true, 1.5f, Date{36526}, "text", name,
                 child, ids, Variant());
    EXPECT_EQ(object_->lastId, 28);
    EXPECT_EQ(object_->lastKind, InvokeKind::Method);
    EXPECT_FALSE(object_->wantedResult);
    const std::vector<Variant> expected = {Variant(int32_t{-1}), Variant(uint32_t{0x0100007F}),
                                           Variant(true),        Variant(1.5f),
                                           Variant(Date{36526}), Variant("text"),
                                           Variant("Korvana"),   Variant(child),
                                           Variant(ids),         Variant()};
    EXPECT_EQ(object_->lastArgs, expected);
    // float and Date keep their own variant types rather than becoming double.
    EXPECT_EQ(object_->lastArgs[3].Type(), VarType::Float);
    EXPECT_EQ(object_->lastArgs[4].Type(), VarType::Date);

    driver_.Put(17, true);
    EXPECT_EQ(object_->lastKind, InvokeKind::PropertyPut);
    EXPECT_EQ(object_->lastArgs, std::vector<Variant>{Variant(true)});

    object_->reply = "/opt/engine/";
    // Get sends a PropertyGet with no arguments and converts the reply to std::string.
    EXPECT_EQ(driver_.Get<std::string>(2), "/opt/engine/");
    EXPECT_EQ(object_->lastKind, InvokeKind::PropertyGet);
    EXPECT_TRUE(object_->lastArgs.empty());
}

TEST_F(DispatchDriverTest, ConvertsResultsToTheRequestedType) {
    object_->reply = "12";
    // The reply is the text "12", and asking for int32_t makes the driver convert it; after this,
    // an int reply converts to text and to float.
    EXPECT_EQ(driver_.Call<int32_t>(46, 1), 12);
    EXPECT_TRUE(object_->wantedResult);
    object_->reply = int32_t{12};
    EXPECT_EQ(driver_.Call<std::string>(46, 1), "12");
    EXPECT_EQ(driver_.Call<float>(46, 1), 12.0f);
    object_->reply = true;
    EXPECT_TRUE(driver_.Call<bool>(8));
    object_->reply = std::vector<int32_t>{3, 1};
    EXPECT_EQ(driver_.Call<std::vector<int32_t>>(1), (std::vector<int32_t>{3, 1}));
    // A vector reply also converts to a SafeArray whose element type matches the vector's int32_t.
    EXPECT_EQ(driver_.Call<SafeArray>(1).ElementType(), SafeArray::Element::Int32);
    object_->reply = Date{36526.5};
    EXPECT_EQ(driver_.Call<Date>(17, 1), Date{36526.5});
    DispatchPtr child = std::make_shared<ScriptedObject>();
    object_->reply = child;
    EXPECT_EQ(driver_.Call<DispatchPtr>(9), child);
    EXPECT_EQ(driver_.Call<Variant>(9), Variant(child));
    EXPECT_EQ(driver_.LastError(), S_OK);
}

TEST_F(DispatchDriverTest, ByReferenceArgumentsComeBackInTheCallersTypes) {
    // The callee stores other types into the by-reference slots, and the driver converts each back
    // to the caller's type: "7" becomes 7 in a, and 8 becomes "8" in b.
    object_->onInvoke = [](std::vector<Variant>& args) {
        args[1].Store("7");         // text into an int
        args[2].Store(int32_t{8});  // a number into a string
        args[3].Store(std::vector<std::string>{"x", "y"});
        args[4].Store(true);  // straight into the caller's variant
    };
    int32_t a = 0;
    std::string b = "b";
    std::vector<std::string> filters{"size:10"};
    Variant v(int32_t{1});
    driver_.Call<void>(30, 5, ByRef(a), ByRef(b), ByRef(filters), ByRef(v));
    // Slot 0 is the plain 5, and the four ByRef wrappers arrive as references.
    EXPECT_EQ(object_->byRef, (std::vector<bool>{false, true, true, true, true}));
    // The callee saw the values the caller passed.
    EXPECT_EQ(object_->lastArgs[1], Variant(int32_t{0}));
    EXPECT_EQ(object_->lastArgs[3], Variant(std::vector<std::string>{"size:10"}));
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, "8");
    EXPECT_EQ(filters, (std::vector<std::string>{"x", "y"}));
    // A by-reference Variant takes whatever the callee stored, with no conversion.
    EXPECT_EQ(v, Variant(true));
    EXPECT_EQ(driver_.LastError(), S_OK);

    // A value that does not fit the caller's type leaves the variable alone.
    object_->onInvoke = [](std::vector<Variant>& args) { args[0].Store("many"); };
    a = 3;
    driver_.Call(30, ByRef(a));
    // "many" cannot become an int, so a keeps 3 and LastError is DISP_E_TYPEMISMATCH even though
    // Invoke returned S_OK.
    EXPECT_EQ(a, 3);
    EXPECT_EQ(driver_.LastError(), DISP_E_TYPEMISMATCH);

    // Nothing is written back from a failed call.
    object_->onInvoke = [](std::vector<Variant>& args) { args[0].Store(int32_t{9}); };
    object_->answer = E_FAIL;
    driver_.Call(30, ByRef(a));
    EXPECT_EQ(a, 3);
}

TEST_F(DispatchDriverTest, FailuresGiveEmptyValuesAndAreKeptInLastError) {
    object_->answer = DISP_E_MEMBERNOTFOUND;
    object_->reply = int32_t{5};
    // The failing answer discards reply 5, and the driver returns int32_t zero.
    EXPECT_EQ(driver_.Call<int32_t>(46, 1), 0);
    EXPECT_EQ(driver_.LastError(), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(driver_.Call<std::string>(41, 1), "");
    EXPECT_EQ(driver_.Call<Variant>(41, 1), Variant());

    object_->answer = S_OK;
    EXPECT_EQ(driver_.Call<int32_t>(46, 1), 5);
    EXPECT_EQ(driver_.LastError(), S_OK);

    object_->reply = "not a number";
    EXPECT_EQ(driver_.Call<int32_t>(46, 1), 0);
    EXPECT_EQ(driver_.LastError(), DISP_E_TYPEMISMATCH);
    object_->reply = int32_t{-1};
    // -1 has no uint32_t value, so the result is 0 with DISP_E_OVERFLOW.
    EXPECT_EQ(driver_.Call<uint32_t>(5, 1), 0u);
    EXPECT_EQ(driver_.LastError(), DISP_E_OVERFLOW);

    object_->onInvoke = [](std::vector<Variant>&) { throw std::runtime_error("fault"); };
    EXPECT_EQ(driver_.Call<int32_t>(46, 1), 0);
    // The exception thrown inside Invoke is caught by the driver and recorded as DISP_E_EXCEPTION.
    EXPECT_EQ(driver_.LastError(), DISP_E_EXCEPTION);

    // A default-constructed driver has no object, tests false, and fails both calls and name
    // lookups with E_POINTER.
    DispatchDriver none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.Call<int32_t>(46, 1), 0);
    EXPECT_EQ(none.LastError(), E_POINTER);
    DispId id = 0;
    EXPECT_EQ(none.GetIDOfName("SetData", id), E_POINTER);
    // ScriptedObject defines no names, so lookup through a real object gives DISP_E_UNKNOWNNAME.
    EXPECT_EQ(driver_.GetIDOfName("SetData", id), DISP_E_UNKNOWNNAME);
}
