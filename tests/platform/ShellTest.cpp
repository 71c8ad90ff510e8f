/*
 * Checks the shell hooks. By default BrowseForFolder gives no folder. Handlers installed with
 * SetShellExecuteHandler and SetFolderPickerHandler receive every call, with their arguments,
 * until they are replaced, and each setter returns the handler it replaced.
 */
#include "platform/Shell.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(ShellTest, WithoutAWindowedHalfTheFolderPickerIsCancelled) {
    // With no picker installed, the answer is nullopt, as if the user had cancelled.
    EXPECT_EQ(platform::BrowseForFolder(nullptr, "Save Downloads to..."), std::nullopt);
}

TEST(ShellTest, InstalledHandlersAnswerUntilTheyAreReplaced) {
    std::vector<std::string> seen;
    int owner = 0;
    const auto previousExecute =
        platform::SetShellExecuteHandler([&](const std::string& verb, const std::string& path) {
            seen.push_back(verb + " " + path);
            // Returning false shows that ShellExecute passes on the handler's result.
            return false;
        });
    const auto previousPicker = platform::SetFolderPickerHandler(
        [&](void* window, const std::string& title) -> std::optional<std::string> {
            // Shows whether the window pointer reaches the handler unchanged.
            seen.push_back("pick " + title + (window == &owner ? " (owned)" : ""));
            return "C:\\Music";
        });

    EXPECT_FALSE(platform::ShellExecute("explore", "C:\\Downloads"));
    EXPECT_EQ(platform::BrowseForFolder(&owner, "Title"), std::optional<std::string>("C:\\Music"));
    EXPECT_EQ(seen, (std::vector<std::string>{"explore C:\\Downloads", "pick Title (owned)"}));

    // Putting the previous handlers back returns the ones we installed.
    EXPECT_TRUE(platform::SetShellExecuteHandler(previousExecute));
    EXPECT_TRUE(platform::SetFolderPickerHandler(previousPicker));
    // With the originals back, the default nullopt answer returns.
    EXPECT_EQ(platform::BrowseForFolder(nullptr, ""), std::nullopt);
}

}  // namespace
