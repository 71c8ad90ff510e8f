#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <memory>
#include <typeindex>

// Posted window messages: a message number with two parameters, queued for a
// window (any QObject of the UI thread) and delivered by the message loop in
// posting order together with timers, engine events and DDE callbacks.
//
// A message may carry an owned payload (the link message carries its link
// record): the receiver takes it with TakePayload; a payload nobody took —
// the window went away before the message arrived — is freed with the
// message, so it never leaks.
//
// Receivers pick the messages out in QObject::customEvent:
//
//   void CMainFrame::customEvent(QEvent* event) {
//       auto* message = platform::WindowMessageEvent::From(event);
//       if (message && message->Message() == kLinkMessage)
//           OnLinkMessage(message->TakePayload<LinkRecord>());
//   }

namespace platform {

class WindowMessageEvent : public QEvent {
  public:
    WindowMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam);
    template <class T>
    WindowMessageEvent(uint32_t message, std::unique_ptr<T> payload)
        : WindowMessageEvent(message, 0, 0) {
        payload_ = Payload(payload.release(), [](void* p) { delete static_cast<T*>(p); });
        payloadType_ = typeid(T);
    }

    // The event type every window message has.
    static QEvent::Type EventType();
    // The event as a window message, or null for any other event.
    static WindowMessageEvent* From(QEvent* event);

    uint32_t Message() const { return message_; }
    uintptr_t WParam() const { return wParam_; }
    intptr_t LParam() const { return lParam_; }

    // The payload, now owned by the caller; null when there is none, it was
    // taken already or it is not a T.
    template <class T>
    std::unique_ptr<T> TakePayload() {
        if (!payload_ || payloadType_ != typeid(T)) return nullptr;
        return std::unique_ptr<T>(static_cast<T*>(payload_.release()));
    }

  private:
    using Payload = std::unique_ptr<void, void (*)(void*)>;

    uint32_t message_;
    uintptr_t wParam_;
    intptr_t lParam_;
    Payload payload_{nullptr, [](void*) {}};
    std::type_index payloadType_ = typeid(void);
};

// Queues a message for target. Safe from any thread. False when there is no
// target (a payload is freed then).
bool PostWindowMessage(QObject* target, uint32_t message, uintptr_t wParam = 0,
                       intptr_t lParam = 0);

template <class T>
bool PostWindowMessage(QObject* target, uint32_t message, std::unique_ptr<T> payload) {
    if (!target) return false;
    return PostWindowMessage(target,
                             std::make_unique<WindowMessageEvent>(message, std::move(payload)));
}

// Queues a message built by the caller.
bool PostWindowMessage(QObject* target, std::unique_ptr<WindowMessageEvent> message);

}  // namespace platform
