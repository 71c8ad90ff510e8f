#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Shell.h"

namespace testing_support {

// Stands in for the desktop shell while it lives: records what the program
// asks to open and answers folder pickers from a script (cancelled when the
// script is empty). Restores the previous handlers when destroyed.
class FakeShell {
  public:
    struct Opened {
        std::string verb;
        std::string path;
        friend bool operator==(const Opened&, const Opened&) = default;
    };
    struct Picker {
        void* owner;
        std::string title;
    };

    FakeShell();
    ~FakeShell();
    FakeShell(const FakeShell&) = delete;
    FakeShell& operator=(const FakeShell&) = delete;

    // The next folder picker returns these in turn; nothing means cancelled.
    std::vector<std::optional<std::string>> folderChoices;

    std::vector<Opened> opened;
    std::vector<Picker> pickers;

  private:
    platform::ShellExecuteHandler previousExecute_;
    platform::FolderPickerHandler previousPicker_;
};

}  // namespace testing_support
