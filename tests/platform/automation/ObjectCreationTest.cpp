/*
 * Tests in-process object creation end to end against a test module library. RegisterServer loads
 * the module and writes class keys under the registry's classes root. CreateObject maps a
 * programmatic id to a class id and a module path, loads that module and returns a Dispatch
 * object, while UnregisterServer and UnregisterProgId remove the keys. The fixture drains queued
 * event work before and after each test so events from one test cannot reach another. The cases
 * cover the calls a created object answers, the events the module fires, and the error returned
 * for each missing or malformed piece.
 */
#include "platform/automation/ObjectCreation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "RecordingSink.h"
#include "module/TestModule.h"
#include "platform/Registry.h"
#include "platform/automation/ConnectionPointContainer.h"
#include "platform/automation/DispatchDriver.h"
#include "platform/automation/Module.h"
#include "support/TempPlatformRoot.h"

using namespace platform;
using automation_test::RecordingSink;

namespace fs = std::filesystem;

namespace {

const Guid kClassId = *Guid::Parse(test_module::kClassId);
const Guid kEvents = *Guid::Parse(test_module::kEventsId);

// The markers "<no key>" and "<no value>" let a failing EXPECT show which step was missing.
std::string DefaultValue(const std::string& subKey) {
    RegKey key;
    std::string text;
    if (RegKey::Open(RegRoot::ClassesRoot, subKey, key) != kRegOk) return "<no key>";
    if (key.QueryString("", text) != kRegOk) return "<no value>";
    return text;
}

bool KeyExists(const std::string& subKey) {
    RegKey key;
    return RegKey::Open(RegRoot::ClassesRoot, subKey, key) == kRegOk;
}

class ObjectCreationTest : public testing_support::PlatformTest {
  protected:
    // Draining in both the constructor and the destructor keeps work posted by another test from
    // being delivered during this one.
    ObjectCreationTest() { automation_test::DrainPostedWork(); }
    ~ObjectCreationTest() override { automation_test::DrainPostedWork(); }

    // Failures are only reported through EXPECT and a driver is still returned, possibly empty, so
    // callers check it with ASSERT_TRUE.
    DispatchDriver CreateTestObject() {
        EXPECT_EQ(RegisterServer(KORVANA_TEST_MODULE), S_OK);
        DispatchPtr object;
        EXPECT_EQ(CreateObject(test_module::kProgId, object), S_OK);
        return DispatchDriver(object);
    }
};

}  // namespace

TEST_F(ObjectCreationTest, RegisteringAModuleWritesItsClassKeys) {
    ASSERT_EQ(RegisterServer(KORVANA_TEST_MODULE), S_OK);
    // Registration writes three defaults: ProgID\CLSID names the class, CLSID\{id}\ProgID names
    // the id back, and InprocServer32 holds the module path.
    std::string classKey = std::string("CLSID\\") + test_module::kClassId;
    EXPECT_EQ(DefaultValue(std::string(test_module::kProgId) + "\\CLSID"), test_module::kClassId);
    EXPECT_EQ(DefaultValue(classKey + "\\ProgID"), test_module::kProgId);
    std::string server = DefaultValue(classKey + "\\InprocServer32");
    // The stored path must be absolute and name the same file as the built module, not merely
    // match it as text.
    ASSERT_TRUE(fs::path(server).is_absolute()) << server;
    EXPECT_TRUE(fs::equivalent(server, KORVANA_TEST_MODULE)) << server;

    ASSERT_EQ(UnregisterServer(KORVANA_TEST_MODULE), S_OK);
    EXPECT_FALSE(KeyExists(test_module::kProgId));
    // With both keys gone, creation fails at the name lookup with CO_E_CLASSSTRING and the out
    // pointer stays null.
    EXPECT_FALSE(KeyExists(classKey));
    DispatchPtr object;
    EXPECT_EQ(CreateObject(test_module::kProgId, object), CO_E_CLASSSTRING);
    EXPECT_EQ(object, nullptr);
    // Unregistering what is not there is no failure.
    EXPECT_EQ(UnregisterServer(KORVANA_TEST_MODULE), S_OK);
}

TEST_F(ObjectCreationTest, ACreatedObjectAnswersCallsOfEveryShape) {
    DispatchDriver object = CreateTestObject();
    ASSERT_TRUE(object);
    using namespace test_module;

    EXPECT_EQ(object.Call<int32_t>(kAdd, 2, 40), 42);
    // A literal and a std::string both arrive as text arguments.
    EXPECT_EQ(object.Call<std::string>(kConcat, "Gnu", std::string("tella")), "Gnutella");
    object.Put(kCount, 7);
    EXPECT_EQ(object.Get<int32_t>(kCount), 7);
    object.Put(kName, "Korvana");
    EXPECT_EQ(object.Get<std::string>(kName), "Korvana");

    int32_t a = 0, b = 0;
    // The module writes both by-reference slots; for 5 the test expects 10 and 15.
    object.Call<void>(kEfficiency, 5, ByRef(a), ByRef(b));
    EXPECT_EQ(object.LastError(), S_OK);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 15);

    EXPECT_EQ(object.Call<int32_t>(kSum, std::vector<int32_t>{1, 2, 3}), 6);
    EXPECT_EQ(object.Call<std::vector<std::string>>(kReverse, std::vector<std::string>{"a", "b"}),
              (std::vector<std::string>{"b", "a"}));
    Variant hosts(std::vector<std::string>{"10.0.0.1:6346", "router:6346"});
    // The array Variant is passed by reference, and the later Hosts call returns the same list, so
    // the module keeps it.
    object.Call(kSetHosts, ByRef(hosts));
    EXPECT_EQ(object.Call<std::vector<std::string>>(kHosts),
              (std::vector<std::string>{"10.0.0.1:6346", "router:6346"}));
    std::vector<std::string> filters{"bitrate:128"};
    object.Call(kTagFilters, ByRef(filters));
    // The module appends "seen", and the driver writes the longer array back into the caller's
    // vector.
    EXPECT_EQ(filters, (std::vector<std::string>{"bitrate:128", "seen"}));

    DispatchDriver child(object.Call<DispatchPtr>(kChild));
    ASSERT_TRUE(child);
    // kChild returns a different object that answers the same calls.
    EXPECT_NE(child.Object(), object.Object());
    EXPECT_EQ(child.Call<int32_t>(kAdd, 1, 1), 2);

    DispId id = 0;
    ASSERT_EQ(object.GetIDOfName("concat", id), S_OK);
    EXPECT_EQ(id, kConcat);
    EXPECT_EQ(object.GetIDOfName("NoSuchMember", id), DISP_E_UNKNOWNNAME);

    // Wrong calls fail cleanly and change nothing.
    EXPECT_EQ(object.Call<int32_t>(kAdd, 1), 0);
    EXPECT_EQ(object.LastError(), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(object.Call<int32_t>(kAdd, "one", 2), 0);
    EXPECT_EQ(object.LastError(), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(object.Call<int32_t>(kSum, 5), 0);
    EXPECT_EQ(object.LastError(), DISP_E_TYPEMISMATCH);
    // "many" cannot become the count's int, so the put fails and the earlier 7 remains.
    object.Put(kCount, "many");
    EXPECT_EQ(object.LastError(), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(object.Get<int32_t>(kCount), 7);
    // Calling a property id as a method is refused with DISP_E_MEMBERNOTFOUND.
    object.Call(kCount);
    EXPECT_EQ(object.LastError(), DISP_E_MEMBERNOTFOUND);
}

TEST_F(ObjectCreationTest, ProgrammaticIdsCompareWithoutRegardToCase) {
    ASSERT_EQ(RegisterServer(KORVANA_TEST_MODULE), S_OK);
    DispatchPtr object;
    // The id in mixed case still finds the class the module registered.
    ASSERT_EQ(CreateObject("korvana.AUTOMATIONTEST", object), S_OK);
    EXPECT_EQ(DispatchDriver(object).Call<int32_t>(test_module::kAdd, 1, 2), 3);
}

TEST_F(ObjectCreationTest, ModuleEventsReachASinkOnThePumpingThread) {
    DispatchDriver object = CreateTestObject();
    RecordingSink sink;
    uint32_t cookie = 0;
    // Attaches through the created object's connection points for the module's event interface.
    ASSERT_EQ(ConnectionAdvise(object.Object(), kEvents, &sink, cookie), S_OK);

    object.Call(test_module::kStartFiring, 5);
    // After the firing is joined the sink still has nothing, until the posted work is drained on
    // this thread.
    object.Call(test_module::kJoinFiring);
    EXPECT_TRUE(sink.events.empty());
    automation_test::DrainPostedWork();
    EXPECT_EQ(sink.FirstArguments(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    for (const auto& event : sink.events) {
        EXPECT_EQ(event.id, test_module::kOnChange);
        EXPECT_EQ(event.thread, std::this_thread::get_id());
    }

    object.Call(test_module::kFirePacket, 9, "GND");
    automation_test::DrainPostedWork();
    ASSERT_EQ(sink.events.size(), 6u);
    EXPECT_EQ(sink.events.back().id, test_module::kOnPacket);
    EXPECT_EQ(sink.events.back().args, (std::vector<Variant>{int32_t{9}, "GND"}));
    // The packet text arrives by reference and the number by value.
    EXPECT_EQ(sink.events.back().byRef, (std::vector<bool>{false, true}));

    // Events posted but not delivered when the sink is detached never reach it.
    object.Call(test_module::kStartFiring, 3);
    object.Call(test_module::kJoinFiring);
    // Detached after three more events were queued, so draining delivers none of them and the
    // count stays at six.
    ASSERT_EQ(ConnectionUnadvise(object.Object(), kEvents, cookie), S_OK);
    automation_test::DrainPostedWork();
    EXPECT_EQ(sink.events.size(), 6u);
}

TEST_F(ObjectCreationTest, FailsQuietlyForEveryMissingPiece) {
    fs::path notAModule = machine_.Scratch() / "notes.so";
    testing_support::WriteFile(notAModule, "not a module");
    const Guid otherClass = *Guid::Parse("{11111111-2222-3333-4444-555555555555}");
    struct Case {
        const char* name;
        std::string module;  // registered for Test.Object; empty: nothing registered
        HResult expected;
    };
    // Each row registers Test.Object with a class no module provides and expects the error for the
    // first step that fails: no registration, no file, a file that is not a module, a relative
    // path, a library without the module entry point, and the real module, which lacks that class.
    const Case cases[] = {
        {"unregistered", "", CO_E_CLASSSTRING},
        {"missing file", (machine_.Scratch() / "gone.so").string(), CO_E_DLLNOTFOUND},
        {"not a module", notAModule.string(), CO_E_DLLNOTFOUND},
        {"relative path", "korvana-automation-test.so", CO_E_DLLNOTFOUND},
        {"no entry point", KORVANA_PLATFORM_LIBRARY, CO_E_ERRORINDLL},
        {"class the module lacks", KORVANA_TEST_MODULE, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's registration so each row starts empty; the result is ignored
        // because the first pass has nothing to remove.
        UnregisterProgId("Test.Object", otherClass);
        if (!c.module.empty()) {
            ASSERT_EQ(RegisterProgId("Test.Object", otherClass, c.module), S_OK);
        }
        DispatchPtr object;
        EXPECT_EQ(CreateObject("Test.Object", object), c.expected);
        EXPECT_EQ(object, nullptr);
    }

    // A class without a module, and a programmatic id naming no proper class.
    UnregisterProgId("Test.Object", otherClass);
    RegKey key;
    // Only the ProgID\CLSID key is written by hand, so the class has no server entry and creation
    // gives REGDB_E_CLASSNOTREG.
    ASSERT_EQ(RegKey::Create(RegRoot::ClassesRoot, "Test.Object\\CLSID", key), kRegOk);
    ASSERT_EQ(key.SetString("", otherClass.ToString()), kRegOk);
    DispatchPtr object;
    EXPECT_EQ(CreateObject("Test.Object", object), REGDB_E_CLASSNOTREG);
    // A default value that does not parse as a Guid makes the id unusable, as do an empty id and a
    // class key path.
    ASSERT_EQ(key.SetString("", "GnucDNA"), kRegOk);
    EXPECT_EQ(CreateObject("Test.Object", object), CO_E_CLASSSTRING);
    EXPECT_EQ(CreateObject("", object), CO_E_CLASSSTRING);
    EXPECT_EQ(CreateObject("CLSID\\" + otherClass.ToString(), object), CO_E_CLASSSTRING);
    EXPECT_EQ(object, nullptr);

    // RegisterServer and UnregisterServer report the same load errors as CreateObject.
    EXPECT_EQ(RegisterServer((machine_.Scratch() / "gone.so").string()), CO_E_DLLNOTFOUND);
    EXPECT_EQ(RegisterServer(KORVANA_PLATFORM_LIBRARY), CO_E_ERRORINDLL);
    EXPECT_EQ(UnregisterServer(notAModule.string()), CO_E_DLLNOTFOUND);
}

TEST_F(ObjectCreationTest, UnregisteringKeepsAnIdThatAnotherClassTookOver) {
    const Guid oldClass = *Guid::Parse("{11111111-2222-3333-4444-555555555555}");
    const Guid newClass = *Guid::Parse("{66666666-7777-8888-9999-AAAAAAAAAAAA}");
    ASSERT_EQ(RegisterProgId("Test.Object", oldClass, "/opt/old.so"), S_OK);
    ASSERT_EQ(RegisterProgId("Test.Object", newClass, "/opt/new.so"), S_OK);
    // Removing the old class deletes its class key but keeps the programmatic id, which now names
    // the newer class.
    ASSERT_EQ(UnregisterProgId("Test.Object", oldClass), S_OK);
    EXPECT_FALSE(KeyExists("CLSID\\" + oldClass.ToString()));
    EXPECT_EQ(DefaultValue("Test.Object\\CLSID"), newClass.ToString());
    EXPECT_EQ(DefaultValue("CLSID\\" + newClass.ToString() + "\\InprocServer32"), "/opt/new.so");

    // A backslash in the id, an empty id or an empty module path is refused with E_INVALIDARG.
    EXPECT_EQ(RegisterProgId("Bad\\Id", newClass, "/opt/new.so"), E_INVALIDARG);
    EXPECT_EQ(RegisterProgId("", newClass, "/opt/new.so"), E_INVALIDARG);
    EXPECT_EQ(RegisterProgId("Test.Object", newClass, ""), E_INVALIDARG);
}
