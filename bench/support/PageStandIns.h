#pragma once

// What a page view talks to besides the engine, for the page benchmarks:
// the browser (commands from the page, its script object, timers) and the
// main window. The script only counts what it is given, so a page's cost is
// measured without a browser.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/app/IMainWindow.h"
#include "platform/BrowserControl.h"
#include "platform/automation/Dispatch.h"
#include "platform/automation/Variant.h"

namespace bench {

class PageScript : public platform::Dispatch {
  public:
    platform::HResult GetIDsOfNames(const std::string&, platform::DispId& id) override {
        id = 1;
        return platform::S_OK;
    }
    platform::HResult Invoke(platform::DispId, platform::InvokeKind,
                             std::vector<platform::Variant>& args, platform::Variant*) override {
        elements += args.empty() ? 0 : args[0].ToArray().Size();
        return platform::S_OK;
    }
    size_t elements = 0;  // what the page sent, so nothing is optimised away
};

class PageBrowser : public platform::BrowserControl {
  public:
    void SetEvents(platform::BrowserEvents* events) override { events_ = events; }
    void Navigate(const std::string&) override {}
    platform::DispatchPtr ScriptObject() override { return script; }
    void SetWindowText(const std::string&) override {}
    void SetTimer(uint32_t, uint32_t) override {}
    void KillTimer(uint32_t) override {}

    // A "wyn:" link the page script follows.
    void Command(const std::string& command) {
        bool cancel = false;
        events_->OnBeforeNavigate("wyn:|SEPERATOR|" + command, cancel);
    }
    void Loaded() { events_->OnDocumentComplete(); }
    void Timer(uint32_t id) { events_->OnTimer(id); }

    std::shared_ptr<PageScript> script = std::make_shared<PageScript>();

  private:
    platform::BrowserEvents* events_ = nullptr;
};

class PageMainWindow : public IMainWindow {
  public:
    void OnPageCommand(uint32_t) override {}
    bool IsActive() const override { return true; }
    bool PostLinkMessage(std::unique_ptr<LinkRecord>) override { return false; }
    void* WindowHandle() const override { return nullptr; }
};

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace bench
