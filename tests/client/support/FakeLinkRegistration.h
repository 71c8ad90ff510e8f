#pragma once

#include <functional>

#include "client/app/ILinkRegistration.h"

namespace testing_support {

// Counts the registrations and lets a test look at the preferences at the
// moment of each one.
class FakeLinkRegistration : public ILinkRegistration {
  public:
    void RegisterLinkHandlers() override {
        ++registrations;
        if (onRegister) onRegister();
    }

    int registrations = 0;
    std::function<void()> onRegister;
};

}  // namespace testing_support
