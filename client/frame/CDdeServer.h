#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Dde.h"

// The DDE server through which the shell (our link opener) hands the client
// the links it was registered for: the service is named after the program
// (the Name setting), the topic is "URL" and each execute transaction
// carries one link, which goes to the submit-link operation. The link itself
// is handled later, from the main window's message queue, so the answer
// (DDE_FACK: recognised, 0: not) is sent first.
//
// One per process: the DDE callback reaches it through a process-wide
// pointer, and while there is none every transaction is answered with 0.
class CDdeServer {
  public:
    // Hands link text to the link code; true when the link was recognised.
    using LinkSubmitter = std::function<bool(std::string_view link)>;

    // Submits links with SubmitLink (to the application's main window) unless
    // told otherwise.
    explicit CDdeServer(LinkSubmitter submitLink = {});
    virtual ~CDdeServer();
    CDdeServer(const CDdeServer&) = delete;
    CDdeServer& operator=(const CDdeServer&) = delete;

    // The process's server, or null.
    static CDdeServer* Current();

    // Starts the DDE layer and registers the service. False when the DDE
    // layer cannot be started or the name cannot be served; the client goes
    // on without receiving links then.
    bool Start(std::string_view serviceName);
    // Unregisters the service and ends the DDE layer, when started.
    void Stop();
    bool IsStarted() const { return m_Instance != nullptr; }
    const std::string& ServiceName() const { return m_ServiceName; }

    // A conversation on this topic is accepted: "URL" in any case.
    virtual bool AcceptConnection(std::string_view topic);
    // An execute on the conversation's topic. Only the topic "URL" exactly
    // (case counts) takes links; true when the link was recognised.
    virtual bool Execute(std::string_view topic, std::string_view command);
    // The command bytes as a text.
    virtual bool ExecuteBytes(std::string_view topic, const char* data, size_t length);
    // The transaction's data up to its first zero byte; DDE_FACK when
    // handled, else 0.
    virtual uint32_t ExecuteData(std::string_view topic, std::string_view data);

    // The DDE layer's callback: routes each transaction to the process's server.
    static uint32_t Callback(const platform::DdeTransaction& transaction);

  private:
    LinkSubmitter m_SubmitLink;
    std::string m_ServiceName;
    std::unique_ptr<platform::DdeInstance> m_Instance;
};
