#include "platform/qt/WindowMessage.h"

#include <QCoreApplication>

namespace platform {

WindowMessageEvent::WindowMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
    : QEvent(EventType()), message_(message), wParam_(wParam), lParam_(lParam) {}

QEvent::Type WindowMessageEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

WindowMessageEvent* WindowMessageEvent::From(QEvent* event) {
    return event && event->type() == EventType() ? static_cast<WindowMessageEvent*>(event)
                                                 : nullptr;
}

bool PostWindowMessage(QObject* target, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return PostWindowMessage(target, std::make_unique<WindowMessageEvent>(message, wParam, lParam));
}

bool PostWindowMessage(QObject* target, std::unique_ptr<WindowMessageEvent> message) {
    if (!target) return false;
    // Qt owns the event from here and deletes it, payload and all, even when
    // the target goes away first.
    QCoreApplication::postEvent(target, message.release());
    return true;
}

}  // namespace platform
