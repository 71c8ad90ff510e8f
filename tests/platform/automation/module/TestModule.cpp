// A small automation module for the tests: one class with methods,
// properties, by-reference and array arguments, and events fired from a
// thread of its own, loaded the way the client loads the network engine.

#include "TestModule.h"

#include <algorithm>
#include <thread>

#include "platform/automation/AutomationObject.h"
#include "platform/automation/ConnectionPoints.h"
#include "platform/automation/Module.h"

using platform::Variant;

namespace {

// Turns the event interface's text identifier, shared with the tests, into a Guid on each call.
platform::Guid EventsId() {
    return *platform::Guid::Parse(test_module::kEventsId);
}

class TestObject : public platform::AutomationObject, public platform::ConnectionPoints {
  public:
    // The object offers one connection point, for the event interface, and both firing methods
    // below use it.
    TestObject() : ConnectionPoints({EventsId()}) {
        using namespace test_module;
        AddMethod(kAdd, "Add", [](int32_t a, int32_t b) { return a + b; });
        AddMethod(kConcat, "Concat",
                  [](const std::string& a, const std::string& b) { return a + b; });
        AddProperty(
            kCount, "Count", [this] { return count_; }, [this](int32_t n) { count_ = n; });
        AddProperty(
            kName, "Name", [this] { return name_; }, [this](std::string n) { name_ = n; });
        // By-reference arguments arrive as Variant&, and Store writes into the caller's slots: id
        // 5 gives a = 10 and b = 15.
        AddMethod(kEfficiency, "Efficiency", [](int32_t id, Variant& a, Variant& b) {
            a.Store(id * 2);
            b.Store(id * 3);
        });
        AddMethod(kSum, "Sum", [](std::vector<int32_t> values) {
            int32_t sum = 0;
            for (int32_t v : values) sum += v;
            return sum;
        });
        AddMethod(kReverse, "Reverse", [](std::vector<std::string> texts) {
            std::reverse(texts.begin(), texts.end());
            return texts;
        });
        AddMethod(kSetHosts, "SetHosts",
                  [this](std::vector<std::string> hosts) { hosts_ = std::move(hosts); });
        AddMethod(kHosts, "Hosts", [this] { return hosts_; });
        // Reads the caller's array through the reference, appends "seen", and stores the longer
        // array back into the caller's slot.
        AddMethod(kTagFilters, "TagFilters", [](Variant& filters) {
            std::vector<std::string> texts = filters.ToStrings();
            texts.push_back("seen");
            filters.Store(texts);
        });
        AddMethod(kChild, "Child",
                  [] { return platform::DispatchPtr(std::make_shared<TestObject>()); });
        // Joins any earlier worker first, because assigning to a joinable std::thread calls
        // std::terminate. OnChange then fires with 1 through count from the worker's thread.
        AddMethod(kStartFiring, "StartFiring", [this](int32_t count) {
            JoinFiring();
            worker_ = std::thread([this, count] {
                for (int32_t i = 1; i <= count; ++i) Fire(EventsId(), kOnChange, {i});
            });
        });
        AddMethod(kJoinFiring, "JoinFiring", [this] { JoinFiring(); });
        // packet lives on this method's stack, so the reference that listeners receive points at
        // it only while Fire runs.
        AddMethod(kFirePacket, "FirePacket", [this](int32_t id, std::string bytes) {
            Variant packet(bytes);
            Fire(EventsId(), kOnPacket, {id, Variant::Ref(&packet)});
        });
    }

    // Joining here keeps the worker from firing through an object that is being destroyed.
    ~TestObject() override { JoinFiring(); }

  private:
    void JoinFiring() {
        if (worker_.joinable()) worker_.join();
    }

    int32_t count_ = 0;
    std::string name_;
    std::vector<std::string> hosts_;
    std::thread worker_;
};

// The module's class table maps the prog id and class id to a factory that makes a new TestObject
// on each request.
const platform::ModuleClass kClasses[] = {
    {test_module::kProgId, test_module::kClassId,
     [] { return platform::DispatchPtr(std::make_shared<TestObject>()); }},
};

}  // namespace

KORVANA_DEFINE_MODULE(kClasses)
