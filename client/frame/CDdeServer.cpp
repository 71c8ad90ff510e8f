/*
 * Receives links over DDE. Start registers a service whose static callback has no object, so the
 * callback finds the server through a process-wide pointer that the constructor sets. Connect
 * transactions are accepted by topic, in any case. Execute data is cut at its first zero byte and
 * passed down through ExecuteBytes and Execute to the submit-link function, and its result becomes
 * DDE_FACK or 0.
 */
#include "client/frame/CDdeServer.h"

#include "client/frame/LinkSubmit.h"
#include "platform/Format.h"

namespace {

constexpr char kLinkTopic[] = "URL";

CDdeServer* g_server = nullptr;

}  // namespace

CDdeServer::CDdeServer(LinkSubmitter submitLink) : m_SubmitLink(std::move(submitLink)) {
    if (!m_SubmitLink) m_SubmitLink = [](std::string_view link) { return SubmitLink(link); };
    // The newest server takes the pointer. The destructor clears it only while it still points at
    // that server, so destroying an older server leaves a newer one reachable.
    g_server = this;
}

CDdeServer::~CDdeServer() {
    Stop();
    if (g_server == this) g_server = nullptr;
}

CDdeServer* CDdeServer::Current() {
    return g_server;
}

bool CDdeServer::Start(std::string_view serviceName) {
    Stop();
    m_ServiceName = serviceName;
    m_Instance = platform::DdeInstance::Initialize(&CDdeServer::Callback);
    if (!m_Instance) return false;
    return m_Instance->RegisterService(m_ServiceName);
}

void CDdeServer::Stop() {
    if (!m_Instance) return;
    m_Instance->UnregisterService(m_ServiceName);
    m_Instance.reset();
}

bool CDdeServer::AcceptConnection(std::string_view topic) {
    return platform::ToLowerAscii(topic) == platform::ToLowerAscii(kLinkTopic);
}

bool CDdeServer::Execute(std::string_view topic, std::string_view command) {
    if (topic != kLinkTopic) return false;
    return m_SubmitLink(command);
}

bool CDdeServer::ExecuteBytes(std::string_view topic, const char* data, size_t length) {
    return Execute(topic, std::string(data, length));
}

uint32_t CDdeServer::ExecuteData(std::string_view topic, std::string_view data) {
    // find returns npos when there is no zero byte, and substr(0, npos) then keeps all of the
    // data.
    const std::string_view text = data.substr(0, data.find('\0'));
    return ExecuteBytes(topic, text.data(), text.size()) ? platform::DDE_FACK : 0;
}

uint32_t CDdeServer::Callback(const platform::DdeTransaction& transaction) {
    CDdeServer* server = Current();
    if (!server) return 0;
    switch (transaction.type) {
        case platform::DdeTransactionType::Connect:
            return server->AcceptConnection(transaction.topic) ? 1 : 0;
        case platform::DdeTransactionType::Execute:
            return server->ExecuteData(transaction.topic, transaction.data);
    }
    return 0;
}
