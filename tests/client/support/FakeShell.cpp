/*
 * Installs recording handlers for shell execute and the folder picker on construction, and puts
 * back the handlers it replaced on destruction.
 */
#include "client/support/FakeShell.h"

namespace testing_support {

FakeShell::FakeShell() {
    previousExecute_ =
        platform::SetShellExecuteHandler([this](const std::string& verb, const std::string& path) {
            opened.push_back({verb, path});
            return true;
        });
    previousPicker_ = platform::SetFolderPickerHandler(
        [this](void* owner, const std::string& title) -> std::optional<std::string> {
            pickers.push_back({owner, title});
            if (folderChoices.empty()) return std::nullopt;
            std::optional<std::string> choice = folderChoices.front();
            // Choices are used front first, one per picker; an exhausted list and a nullopt entry
            // both mean cancelled.
            folderChoices.erase(folderChoices.begin());
            return choice;
        });
}

FakeShell::~FakeShell() {
    platform::SetShellExecuteHandler(std::move(previousExecute_));
    platform::SetFolderPickerHandler(std::move(previousPicker_));
}

}  // namespace testing_support
