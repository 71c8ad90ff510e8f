/*
 * Drives the home page from the engine's automation objects. OnInitialUpdate attaches five drivers
 * to the document's engine objects, then starts a one-second timer that asks the page's script to
 * request status while the main window is active and the view focused. The page's requests arrive
 * as commands dispatched through kCommands. List and cache requests are answered from
 * m_GnutellaNodes, m_G2Nodes, m_KnownNodes and m_CacheInfo, which only Refresh rebuilds. Node
 * details, connecting and dropping go to the engine at once.
 */
#include "client/pages/CViewConnect.h"

#include <algorithm>

#include "client/app/Cwynp2pDoc.h"
#include "client/pages/PageCommand.h"
#include "platform/Format.h"
#include "platform/automation/Date.h"

using platform::DispId;

namespace {

constexpr uint32_t kStatusTimer = 1;
constexpr uint32_t kStatusPeriod = 1000;

constexpr DispId kNodeIds = 1, kNodeStatus = 2, kEngineMode = 3, kNodeMode = 4, kNodeAddress = 5,
                 kNodePort = 6, kNodeBytesIn = 9, kNodeBytesOut = 10, kConnectHost = 13,
                 kDropNode = 14, kNodeConnectedAt = 17, kNodeEfficiency = 30, kSecondNodeIds = 38,
                 kNodeAgent = 41, kKnownNodeText = 43;
constexpr DispId kCacheCount = 8, kCacheTotal = 9, kCacheStart = 16;
constexpr DispId kConnect = 24, kDisconnect = 25;

constexpr int32_t kConnected = 2;
// When the engine answers this mode, its second list holds no connected nodes.
constexpr int32_t kSecondListUnused = 3;

// Modes 1 to 3 are the ones RebuildConnectedLists files as Gnutella and 4 to 5 as G2. Any other
// mode gives an empty <Mode>.
const char* ModeName(int32_t mode) {
    switch (mode) {
        case 1:
            return "Node";
        case 2:
            return "UltraPeer";
        case 3:
            return "Leaf";
        case 4:
            return "Hub";
        case 5:
            return "Child";
        default:
            return "";
    }
}

}  // namespace

CViewConnect::CViewConnect(Cwynp2pDoc& doc, platform::BrowserControl& browser)
    : CHtmlView(doc, browser, PageKind::Home) {}

void CViewConnect::OnInitialUpdate() {
    // Attached first, so the drivers are in place before the template that the base update
    // navigates to can send any command.
    m_Core.Attach(Document().Core());
    m_Network.Attach(Document().Network());
    m_Prefs.Attach(Document().Prefs());
    m_Share.Attach(Document().Share());
    m_Cache.Attach(Document().Cache());
    CHtmlView::OnInitialUpdate();
    // StartTimer records the id, so the base OnDestroy stops this timer too.
    StartTimer(kStatusTimer, kStatusPeriod);
}

void CViewConnect::OnTimer(uint32_t) {
    // The page asks for what it shows through its own commands.
    if (MainWindowActive() && m_Focus) CallPage("GetNetworkStatusFunction", {});
}

void CViewConnect::OnSetFocus() {
    // m_Focus starts at 1, so the timer acts before any focus event arrives.
    m_Focus = 1;
}

void CViewConnect::OnKillFocus() {
    m_Focus = 0;
}

std::string CViewConnect::NodeAddress(int32_t id) {
    // The port comes back as int32_t and is cast to unsigned for printing after the colon.
    const uint32_t address = m_Network.Call<uint32_t>(kNodeAddress, id);
    const int32_t port = m_Network.Call<int32_t>(kNodePort, id);
    return platform::FormatIPv4(address) + ":" +
           platform::FormatUnsigned(static_cast<uint32_t>(port));
}

void CViewConnect::Refresh() {
    RebuildConnectedLists();
    RebuildKnownListAndCacheInfo();
}

void CViewConnect::RebuildConnectedLists() {
    const std::vector<int32_t> first = m_Network.Call<std::vector<int32_t>>(kNodeIds);
    const std::vector<int32_t> second = m_Network.Call<std::vector<int32_t>>(kSecondNodeIds);

    std::vector<Node> gnutella, g2;
    auto walk = [&](const std::vector<int32_t>& ids) {
        for (int32_t id : ids) {
            // Only nodes in state kConnected are listed here. The known list takes the others.
            if (m_Network.Call<int32_t>(kNodeStatus, id) != kConnected) continue;
            const int32_t mode = m_Network.Call<int32_t>(kNodeMode, id);
            // Modes 1..3 go to the Gnutella list and 4..5 to G2. Any other mode drops the node.
            std::vector<Node>* list = mode >= 1 && mode <= 3   ? &gnutella
                                      : mode >= 4 && mode <= 5 ? &g2
                                                               : nullptr;
            if (list) list->push_back({NodeAddress(id), id});
        }
    };
    walk(first);
    // Both walks append to the same two snapshots, so a node in both arrays lands twice until the
    // pass below.
    if (m_Network.Call<int32_t>(kEngineMode) != kSecondListUnused) walk(second);

    // A node the engine lists twice is shown once.
    auto keepFirstOfEachId = [](std::vector<Node>& snapshot, std::vector<Node>& list) {
        // Moves nodes out of the snapshot into the member list, keeping the first entry per id in
        // engine order: ids 7, 9, 7 give 7, 9. The check scans the list built so far for each
        // node.
        list.clear();
        for (Node& node : snapshot) {
            const bool listed = std::any_of(list.begin(), list.end(),
                                            [&](const Node& n) { return n.id == node.id; });
            if (!listed) list.push_back(std::move(node));
        }
    };
    keepFirstOfEachId(gnutella, m_GnutellaNodes);
    keepFirstOfEachId(g2, m_G2Nodes);
}

void CViewConnect::RebuildKnownListAndCacheInfo() {
    std::vector<int32_t> ids = m_Network.Call<std::vector<int32_t>>(kNodeIds);
    const std::vector<int32_t> second = m_Network.Call<std::vector<int32_t>>(kSecondNodeIds);
    // Both arrays are joined regardless of engine mode and taken in that order.
    ids.insert(ids.end(), second.begin(), second.end());

    m_KnownNodes.clear();
    for (int32_t id : ids) {
        if (m_Network.Call<int32_t>(kNodeStatus, id) == kConnected) continue;
        std::string entry = NodeAddress(id);
        // The engine's text comes from other peers: never let it be markup.
        entry += " " + platform::HtmlEscape(m_Network.Call<std::string>(kKnownNodeText, id));
        m_KnownNodes.push_back(std::move(entry));
    }

    m_CacheTotal = m_Cache.Call<int32_t>(kCacheTotal);
    m_CacheCount = m_Cache.Call<int32_t>(kCacheCount);
    // A count reaching the total reads as full, which includes an empty cache: count 0, total 0
    // gives "100%", not "0%".
    if (m_CacheCount >= m_CacheTotal)
        m_CacheInfo = "100%";
    else if (m_CacheCount == 0)
        m_CacheInfo = "0%";
    else
        m_CacheInfo = PercentageText(static_cast<uint32_t>(m_CacheCount),
                                     static_cast<uint32_t>(m_CacheTotal));
}

void CViewConnect::OnCommand(const std::vector<std::string>& tokens) {
    // Handlers marked 0 read no tokens. For the rest, the number is one more than the highest
    // token index read: GetNodeInfo reads tokens[1] to tokens[3] and carries 4.
    static constexpr PageCommandEntry<CViewConnect> kCommands[] = {
        {"ConnectG1", 0, &CViewConnect::ConnectG1},
        {"ConnectG2", 0, &CViewConnect::ConnectG2},
        {"DisconnectG1", 0, &CViewConnect::DisconnectG1},
        {"DisconnectG2", 0, &CViewConnect::DisconnectG2},
        {"RefreshCache", 0, &CViewConnect::RefreshCache},
        {"IsConnected", 2, &CViewConnect::IsConnected},
        {"IsConnectedG1", 2, &CViewConnect::IsConnectedG1},
        {"IsConnectedG2", 2, &CViewConnect::IsConnectedG2},
        {"GetCacheInfo", 2, &CViewConnect::GetCacheInfo},
        {"RemoveNode", 2, &CViewConnect::RemoveNode},
        {"ConnectNode", 3, &CViewConnect::ConnectNode},
        {"GetKnownNodes", 3, &CViewConnect::GetKnownNodes},
        {"GetConnectedNodes", 3, &CViewConnect::GetConnectedNodes},
        {"GetConnectedG1Nodes", 3, &CViewConnect::GetConnectedG1Nodes},
        {"GetConnectedG2Nodes", 3, &CViewConnect::GetConnectedG2Nodes},
        {"GetNodeInfo", 4, &CViewConnect::GetNodeInfo},
    };
    RunPageCommand(*this, kCommands, tokens);
}

void CViewConnect::ConnectG1(const std::vector<std::string>&) {
    // Connecting network 1 also starts the "gnutella" cache, and ConnectG2 pairs 2 with
    // "gnutella2". Disconnecting leaves the caches alone.
    m_Core.Call(kConnect, 1);
    m_Cache.Call(kCacheStart, "gnutella");
}

void CViewConnect::ConnectG2(const std::vector<std::string>&) {
    m_Core.Call(kConnect, 2);
    m_Cache.Call(kCacheStart, "gnutella2");
}

void CViewConnect::DisconnectG1(const std::vector<std::string>&) {
    m_Core.Call(kDisconnect, 1);
}

void CViewConnect::DisconnectG2(const std::vector<std::string>&) {
    m_Core.Call(kDisconnect, 2);
}

void CViewConnect::RefreshCache(const std::vector<std::string>&) {
    m_Cache.Call(kCacheStart, "gnutella");
    m_Cache.Call(kCacheStart, "gnutella2");
}

void CViewConnect::IsConnected(const std::vector<std::string>& tokens) {
    Reply(tokens[1], Document().ConnectionStatus());
}

void CViewConnect::IsConnectedG1(const std::vector<std::string>& tokens) {
    Reply(tokens[1], Document().ConnectionStatus(1));
}

void CViewConnect::IsConnectedG2(const std::vector<std::string>& tokens) {
    Reply(tokens[1], Document().ConnectionStatus(2));
}

void CViewConnect::GetCacheInfo(const std::vector<std::string>& tokens) {
    Reply(tokens[1], m_CacheInfo);
}

void CViewConnect::RemoveNode(const std::vector<std::string>& tokens) {
    m_Network.Call(kDropNode, platform::ParseDecimalPrefix(tokens[1]));
}

void CViewConnect::ConnectNode(const std::vector<std::string>& tokens) {
    m_Network.Call(kConnectHost, tokens[1], platform::ParseDecimalPrefix(tokens[2]));
}

void CViewConnect::GetKnownNodes(const std::vector<std::string>& tokens) {
    std::string rows;
    // tokens[1] is the page's row template. Each known-node entry fills <NodeIP>, and the joined
    // rows go back under target tokens[2].
    for (const std::string& node : m_KnownNodes) rows += FillRow(tokens[1], {{"<NodeIP>", node}});
    Reply(tokens[2], rows);
}

std::string CViewConnect::NodeRows(const std::string& rowTemplate, const std::vector<Node>& nodes) {
    std::string rows;
    for (const Node& node : nodes)
        rows += FillRow(rowTemplate,
                        {{"<NodeIP>", node.text}, {"<NodeID>", platform::FormatSigned(node.id)}});
    return rows;
}

void CViewConnect::GetConnectedNodes(const std::vector<std::string>& tokens) {
    Reply(tokens[2], NodeRows(tokens[1], m_GnutellaNodes) + NodeRows(tokens[1], m_G2Nodes));
}

void CViewConnect::GetConnectedG1Nodes(const std::vector<std::string>& tokens) {
    Reply(tokens[2], NodeRows(tokens[1], m_GnutellaNodes));
}

void CViewConnect::GetConnectedG2Nodes(const std::vector<std::string>& tokens) {
    Reply(tokens[2], NodeRows(tokens[1], m_G2Nodes));
}

void CViewConnect::GetNodeInfo(const std::vector<std::string>& tokens) {
    const int32_t id = platform::ParseDecimalPrefix(tokens[1]);
    // tokens[2] is the page's template. Each placeholder below is replaced in this copy, and the
    // result goes back under tokens[3].
    std::string info = tokens[2];

    ReplaceAll(info, "<IP>", NodeAddress(id));

    const platform::Date connectedAt = m_Network.Call<platform::Date>(kNodeConnectedAt, id);
    const time_t when = platform::FromAutomationDate(connectedAt.days);
    // The code treats (time_t)-1 as no time and leaves <TimeConnected> empty. Otherwise the text
    // is upper-cased, so a lower-case "pm" reads "PM".
    const std::string time = when == static_cast<time_t>(-1)
                                 ? std::string()
                                 : platform::FormatTime(when, "%I:%M%p %d%b");
    ReplaceAll(info, "<TimeConnected>", platform::ToUpperAscii(time));

    // Summed in 64 bits so two large int32 rates cannot overflow. 1536 in plus 512 out gives 2048,
    // which is 2.0 before FormatTwoDecimals.
    const int64_t bytesPerSecond = int64_t{m_Network.Call<int32_t>(kNodeBytesIn, id)} +
                                   m_Network.Call<int32_t>(kNodeBytesOut, id);
    ReplaceAll(info, "<BandWidth>",
               platform::FormatTwoDecimals(static_cast<double>(bytesPerSecond) / 1024.0));

    int32_t useful = 0, all = 0;
    // The useful and total counts come back through the two ByRef arguments, which start at 0.
    m_Network.Call(kNodeEfficiency, id, platform::ByRef(useful), platform::ByRef(all));
    ReplaceAll(info, "<Efficiency>",
               PercentageText(static_cast<uint32_t>(useful), static_cast<uint32_t>(all)));

    // The agent string comes from the remote peer, so it is escaped like the known-node text.
    ReplaceAll(info, "<Agent>", platform::HtmlEscape(m_Network.Call<std::string>(kNodeAgent, id)));
    ReplaceAll(info, "<Mode>", ModeName(m_Network.Call<int32_t>(kNodeMode, id)));

    Reply(tokens[3], info);
}
