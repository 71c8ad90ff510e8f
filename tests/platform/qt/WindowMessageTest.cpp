#include "platform/qt/WindowMessage.h"

#include <gtest/gtest.h>

#include <QObject>

#include <string>
#include <thread>
#include <vector>

#include "QtTestSupport.h"
#include "platform/automation/UiPoster.h"

namespace {

using platform::PostWindowMessage;
using platform::WindowMessageEvent;

constexpr uint32_t kLinkMessage = 0x0400 + 105;

// Counts its own destruction, like a link record the receiver must free.
struct Record {
    explicit Record(int* freed, std::string name) : freed(freed), name(std::move(name)) {}
    ~Record() { ++*freed; }
    int* freed;
    std::string name;
};

class Window : public QObject {
  public:
    explicit Window(std::vector<std::string>* log) : log_(log) {}

    std::unique_ptr<Record> taken;

  protected:
    void customEvent(QEvent* event) override {
        WindowMessageEvent* message = WindowMessageEvent::From(event);
        if (!message) return;
        if (message->Message() == kLinkMessage) {
            EXPECT_FALSE(message->TakePayload<int>());  // another type: not handed out
            taken = message->TakePayload<Record>();
            EXPECT_FALSE(message->TakePayload<Record>());  // only once
        }
        log_->push_back("message " + std::to_string(message->Message()) + " " +
                        std::to_string(message->WParam()) + " " +
                        std::to_string(message->LParam()));
    }

  private:
    std::vector<std::string>* log_;
};

// Engine events (PostToUi) and window messages posted from any thread run in
// the loop in the order they were posted.
TEST(WindowMessageTest, MessagesAndPostedWorkRunInPostingOrder) {
    std::vector<std::string> log;
    Window window(&log);
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i) {
            platform::PostToUi([&log, i] { log.push_back("work " + std::to_string(i)); });
            PostWindowMessage(&window, 0x0400 + 20, i, -i);
        }
    });
    poster.join();
    ASSERT_TRUE(qt_test::RunUntil([&] { return log.size() == 100; }));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(log[2 * i], "work " + std::to_string(i));
        EXPECT_EQ(log[2 * i + 1], "message 1044 " + std::to_string(i) + " " + std::to_string(-i));
    }
}

TEST(WindowMessageTest, APayloadBelongsToWhoeverTakesItAndIsFreedOtherwise) {
    std::vector<std::string> log;
    int freed = 0;

    auto window = std::make_unique<Window>(&log);
    EXPECT_TRUE(
        PostWindowMessage(window.get(), kLinkMessage, std::make_unique<Record>(&freed, "taken")));
    ASSERT_TRUE(qt_test::RunUntil([&] { return !log.empty(); }));
    ASSERT_TRUE(window->taken);
    EXPECT_EQ(window->taken->name, "taken");
    EXPECT_EQ(freed, 0);
    window->taken.reset();
    EXPECT_EQ(freed, 1);

    // The window goes before its message arrives: the message and its
    // record go with it.
    EXPECT_TRUE(
        PostWindowMessage(window.get(), kLinkMessage, std::make_unique<Record>(&freed, "orphan")));
    window.reset();
    EXPECT_EQ(freed, 2);

    // Nothing to post to.
    EXPECT_FALSE(PostWindowMessage(nullptr, kLinkMessage, std::make_unique<Record>(&freed, "x")));
    EXPECT_EQ(freed, 3);
    EXPECT_EQ(log.size(), 1u);
}

}  // namespace
