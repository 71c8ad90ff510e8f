/*
 * Checks the message box in its two modes. With no handler set, it prints the caption and text to
 * standard error and returns the affirmative answer at once. With a handler installed, every call
 * goes to that handler.
 */
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageBoxTest, WithoutAWindowTheBoxGoesToStandardErrorAndAnswersAtOnce) {
    ASSERT_FALSE(platform::MessageBoxIsInteractive());
    testing::internal::CaptureStderr();
    int ok = platform::MessageBox("first\rsecond\r\nthird", "Caption",
                                  platform::kMbOk | platform::kMbIconError);
    int yes = platform::MessageBox("Continue?", "Q", platform::kMbYesNo);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, platform::kIdOk);
    EXPECT_EQ(yes, platform::kIdYes);
    // Carriage returns and CRLF pairs in the text both become single newlines, and each box ends
    // with one newline.
    EXPECT_EQ(printed, "Caption: first\nsecond\nthird\nQ: Continue?\n");
}

TEST(MessageBoxTest, AHandlerTakesOverUntilItIsRemoved) {
    std::string seen;
    auto previous = platform::SetMessageBoxHandler(
        [&](const std::string& text, const std::string& caption, unsigned flags) {
            seen = caption + "|" + text + "|" + std::to_string(flags);
            return int(platform::kIdNo);
        });
    EXPECT_FALSE(previous);
    EXPECT_TRUE(platform::MessageBoxIsInteractive());
    EXPECT_EQ(
        platform::MessageBox("Sure?", "Setup", platform::kMbYesNo | platform::kMbIconQuestion),
        platform::kIdNo);
    // 36 is kMbYesNo and kMbIconQuestion ORed together; the handler receives the flags unchanged.
    EXPECT_EQ(seen, "Setup|Sure?|36");
    // Passing nullptr restores the standard-error mode; the handler is process-wide, so leaving it
    // set would change the later tests.
    platform::SetMessageBoxHandler(nullptr);
    EXPECT_FALSE(platform::MessageBoxIsInteractive());
}

}  // namespace
