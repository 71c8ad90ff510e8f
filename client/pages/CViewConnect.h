#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/pages/CHtmlView.h"
#include "platform/automation/DispatchDriver.h"

// The home page: network status, connecting and disconnecting each network,
// the host caches, the connected and known nodes and one node's details. It
// is opened at start and never closed. The node lists and the cache text
// change only when the engine reports a network change; the page's requests
// are answered from the last refresh.
class CViewConnect : public CHtmlView {
  public:
    CViewConnect(Cwynp2pDoc& doc, platform::BrowserControl& browser);

    void OnInitialUpdate() override;
    void OnTimer(uint32_t id) override;
    void OnSetFocus() override;
    void OnKillFocus() override;

    // Rebuilds the connected lists, then the known list and the cache text.
    void Refresh();
    void OnNetworkChange() override { Refresh(); }

  protected:
    void OnCommand(const std::vector<std::string>& tokens) override;

  private:
    struct Node {
        std::string text;  // address:port
        int32_t id;
    };

    void RebuildConnectedLists();
    void RebuildKnownListAndCacheInfo();
    std::string NodeAddress(int32_t id);
    static std::string NodeRows(const std::string& rowTemplate, const std::vector<Node>& nodes);

    void ConnectG1(const std::vector<std::string>& tokens);
    void ConnectG2(const std::vector<std::string>& tokens);
    void DisconnectG1(const std::vector<std::string>& tokens);
    void DisconnectG2(const std::vector<std::string>& tokens);
    void RefreshCache(const std::vector<std::string>& tokens);
    void IsConnected(const std::vector<std::string>& tokens);
    void IsConnectedG1(const std::vector<std::string>& tokens);
    void IsConnectedG2(const std::vector<std::string>& tokens);
    void GetCacheInfo(const std::vector<std::string>& tokens);
    void RemoveNode(const std::vector<std::string>& tokens);
    void ConnectNode(const std::vector<std::string>& tokens);
    void GetKnownNodes(const std::vector<std::string>& tokens);
    void GetConnectedNodes(const std::vector<std::string>& tokens);
    void GetConnectedG1Nodes(const std::vector<std::string>& tokens);
    void GetConnectedG2Nodes(const std::vector<std::string>& tokens);
    void GetNodeInfo(const std::vector<std::string>& tokens);

    platform::DispatchDriver m_Core, m_Network, m_Prefs, m_Share, m_Cache;
    uint8_t m_Focus = 1;
    std::vector<std::string> m_KnownNodes;  // address:port, a space, the engine's text
    std::vector<Node> m_GnutellaNodes, m_G2Nodes;
    int32_t m_CacheTotal = 0;
    int32_t m_CacheCount = 0;
    std::string m_CacheInfo = "0%";
};
