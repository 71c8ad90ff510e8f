#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/BrowserControl.h"

namespace testing_support {

// A browser control that records what the view asks of it and lets a test
// play the browser's part: a navigation request, a finished load, a timer
// tick, a focus change.
class FakeBrowser : public platform::BrowserControl {
  public:
    void SetEvents(platform::BrowserEvents* events) override { events_ = events; }
    void Navigate(const std::string& url) override { navigations.push_back(url); }
    platform::DispatchPtr ScriptObject() override { return script; }
    void SetWindowText(const std::string& text) override { windowText = text; }
    void SetTimer(uint32_t id, uint32_t milliseconds) override { timers[id] = milliseconds; }
    void KillTimer(uint32_t id) override {
        timers.erase(id);
        killedTimers.push_back(id);
    }

    platform::BrowserEvents* Events() const { return events_; }

    // Asks the listener about a navigation; true when it cancelled it.
    bool FireBeforeNavigate(const std::string& url);
    void FireDocumentComplete();
    // Only a running timer ticks; false when id is not running.
    bool FireTimer(uint32_t id);
    void FireSetFocus();
    void FireKillFocus();

    std::vector<std::string> navigations;
    std::string windowText;
    std::map<uint32_t, uint32_t> timers;  // running timers and their periods
    std::vector<uint32_t> killedTimers;
    platform::DispatchPtr script;  // what ScriptObject() hands out

  private:
    platform::BrowserEvents* events_ = nullptr;
};

}  // namespace testing_support
