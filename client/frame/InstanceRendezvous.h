#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Dde.h"

// One client per desktop session. The main window class name (Name +
// "WYNClass") names a per-user rendezvous: the first client claims it, and a
// second start asks the holder to bring its window forward and then ends
// without showing anything. Nothing of the second start's command line is
// passed on; links reach a running client only through its DDE server.
//
// The rendezvous is a DDE service of its own (so only the same user's
// programs reach it), claimed atomically: of two clients starting at once
// exactly one wins.
class InstanceRendezvous {
  public:
    enum class Decision { First, AlreadyRunning };

    // The two moves of the decision, and the pause between rounds.
    struct Moves {
        // Claims the name; true when this process holds it now.
        std::function<bool()> claim;
        // Asks the holder to show its window; true when it did.
        std::function<bool()> askHolderToShow;
        std::function<void(std::chrono::milliseconds)> pause;
    };

    // Claim, else ask the holder; a holder that neither answers nor lets go
    // (it is ending, or a crashed client's restart is under way) is given a
    // few rounds. When nobody ever answers this process runs as the first.
    static Decision Decide(const Moves& moves, int rounds = 20,
                           std::chrono::milliseconds pauseBetween = std::chrono::milliseconds(250));

    // showWindow runs on the user-interface thread whenever a later start
    // asks this (first) client to show itself.
    InstanceRendezvous(std::string windowClassName, std::function<void()> showWindow);
    ~InstanceRendezvous();
    InstanceRendezvous(const InstanceRendezvous&) = delete;
    InstanceRendezvous& operator=(const InstanceRendezvous&) = delete;

    // Decides over the real rendezvous.
    Decision Join();

    // The conversation topic and command of a second start's request.
    static constexpr char kTopic[] = "Activate";
    static constexpr char kShowCommand[] = "Show";

  private:
    bool Claim();
    bool AskHolderToShow();
    uint32_t OnTransaction(const platform::DdeTransaction& transaction);

    std::string m_Name;
    std::function<void()> m_ShowWindow;
    std::unique_ptr<platform::DdeInstance> m_Instance;
};
