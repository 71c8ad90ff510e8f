#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/app/IMainWindow.h"

namespace testing_support {

// A main window that records the page commands it runs and the link messages
// posted to it. Active unless a test says otherwise.
class FakeMainWindow : public IMainWindow {
  public:
    void OnPageCommand(uint32_t commandId) override {
        pageCommands.push_back(commandId);
        if (onPageCommand) onPageCommand(commandId);
    }
    bool IsActive() const override { return active; }
    bool PostLinkMessage(std::unique_ptr<LinkRecord> record) override {
        if (!acceptsPosts) return false;
        postedLinks.push_back(std::move(record));
        return true;
    }
    void* WindowHandle() const override { return const_cast<FakeMainWindow*>(this); }

    bool active = true;
    bool acceptsPosts = true;
    std::vector<uint32_t> pageCommands;
    std::vector<std::unique_ptr<LinkRecord>> postedLinks;
    // Runs after a page command is recorded (for example to open a page).
    std::function<void(uint32_t)> onPageCommand;
};

}  // namespace testing_support
