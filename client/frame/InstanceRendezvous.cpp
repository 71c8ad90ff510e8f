/*
 * Decides at start-up whether this process is the first client. Join sets up a DDE instance whose
 * callback answers Show requests. Decide then alternates between registering the shared service
 * name and asking its holder, over an Activate conversation, to show its window. The holder's
 * OnTransaction accepts connections on that topic and, for exactly "Show", calls the show callback
 * and answers DDE_FACK.
 */
#include "client/frame/InstanceRendezvous.h"

#include <thread>

namespace {

// A first client that is still starting answers once its message loop runs.
constexpr std::chrono::milliseconds kAnswerTimeout(10000);

}  // namespace

InstanceRendezvous::Decision InstanceRendezvous::Decide(const Moves& moves, int rounds,
                                                        std::chrono::milliseconds pauseBetween) {
    for (int round = 0; round < rounds; ++round) {
        // Each round claims first, so a holder that has just ended is replaced at once.
        if (moves.claim()) return Decision::First;
        if (moves.askHolderToShow()) return Decision::AlreadyRunning;
        // No pause follows the last round; with the defaults that is 19 pauses of 250 ms, 4750 ms,
        // plus the time the asks take.
        if (round + 1 < rounds) moves.pause(pauseBetween);
    }
    return Decision::First;
}

InstanceRendezvous::InstanceRendezvous(std::string windowClassName,
                                       std::function<void()> showWindow)
    : m_Name(std::move(windowClassName)), m_ShowWindow(std::move(showWindow)) {}

InstanceRendezvous::~InstanceRendezvous() = default;

InstanceRendezvous::Decision InstanceRendezvous::Join() {
    // Without a private runtime folder there is no rendezvous to hold.
    if (platform::DdeServiceSocket(m_Name, true).empty()) return Decision::First;
    // The instance is kept as a member because it holds the registered service for as long as this
    // client runs.
    m_Instance = platform::DdeInstance::Initialize(
        [this](const platform::DdeTransaction& transaction) { return OnTransaction(transaction); });
    if (!m_Instance) return Decision::First;
    return Decide({[this] { return Claim(); }, [this] { return AskHolderToShow(); },
                   [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }});
}

bool InstanceRendezvous::Claim() {
    return m_Instance->RegisterService(m_Name);
}

bool InstanceRendezvous::AskHolderToShow() {
    std::unique_ptr<platform::DdeConversation> conversation;
    if (platform::DdeConversation::Connect(m_Name, kTopic, kAnswerTimeout, conversation) !=
        platform::DdeStatus::Ok)
        return false;
    uint32_t answer = 0;
    return conversation->Execute(kShowCommand, kAnswerTimeout, answer) == platform::DdeStatus::Ok &&
           answer == platform::DDE_FACK;
}

uint32_t InstanceRendezvous::OnTransaction(const platform::DdeTransaction& transaction) {
    if (transaction.topic != kTopic) return 0;
    if (transaction.type == platform::DdeTransactionType::Connect) return 1;
    if (transaction.data != kShowCommand) return 0;
    if (m_ShowWindow) m_ShowWindow();
    return platform::DDE_FACK;
}
