#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/PageWindow.h"
#include "platform/automation/Dispatch.h"
#include "platform/automation/DispatchDriver.h"
#include "platform/automation/HResult.h"

class CAutDownloadSink;
class CAutNetworkSink;
class CAutSearchSink;
class CAutShareSink;
class CAutUploadSink;
class CLocalSettings;
class Cwynp2pApp;

// The engine host: creates the network engine and owns it, its eight
// sub-objects, the five event sinks and the live client preferences for the
// whole run; tells the engine where its files are; answers the pages'
// connection-status questions; and keeps the open page views so that events
// and commands can find them. Destroying it saves everything and releases
// the engine. User-interface thread only.
class Cwynp2pDoc {
  public:
    // How the engine is made: by default the platform's creation by
    // programmatic id; tests hand in their fake engine instead.
    using EngineCreator =
        std::function<platform::HResult(const std::string& progId, platform::DispatchPtr& out)>;

    // The whole start-up. Afterwards look at EngineFailed(): when set the
    // user has been told why, and nothing else was done.
    explicit Cwynp2pDoc(Cwynp2pApp* app, EngineCreator createEngine = DefaultEngineCreator());
    ~Cwynp2pDoc();
    Cwynp2pDoc(const Cwynp2pDoc&) = delete;
    Cwynp2pDoc& operator=(const Cwynp2pDoc&) = delete;

    static EngineCreator DefaultEngineCreator();

    // The version rule: every "." removed from both texts, each read as a
    // decimal prefix; the engine's number must be at least the required one.
    static bool EngineVersionAccepted(std::string_view engineVersion);

    // The program's own product version ("9.9.9.9" when the build names none).
    static std::string ProductVersion();

    bool EngineFailed() const { return m_EngineFailed != 0; }

    // 2: not connecting at all; 1: at least one connected node; 0: connecting
    // without nodes yet. Overall, or for one network (1 Gnutella, 2 Gnutella2).
    int32_t ConnectionStatus();
    int32_t ConnectionStatus(int32_t network);

    const platform::DispatchPtr& Core() const { return m_Core; }
    const platform::DispatchPtr& Prefs() const { return m_Prefs; }
    const platform::DispatchPtr& Network() const { return m_Network; }
    const platform::DispatchPtr& Cache() const { return m_Cache; }
    const platform::DispatchPtr& Meta() const { return m_Meta; }
    const platform::DispatchPtr& Share() const { return m_Share; }
    const platform::DispatchPtr& Search() const { return m_Search; }
    const platform::DispatchPtr& Download() const { return m_Download; }
    const platform::DispatchPtr& Upload() const { return m_Upload; }

    // The live preferences (null only when the engine failed).
    CLocalSettings* LocalSettings() const { return m_pLocalSettings.get(); }
    // As the engine reports it, ending in a separator.
    const std::string& EngineFolder() const { return m_EngineFolder; }
    Cwynp2pApp* App() const { return m_pApp; }
    const std::string& ClientVersion() const { return m_ClientVersion; }

    // The open page view of each kind, or null. Each view sets its slot at
    // its first update and clears it when destroyed.
    PageWindow* GetPageWindow(PageSlot slot) const;
    void SetPageWindow(PageSlot slot, PageWindow* window);
    // Every open search page, in the order they were opened.
    std::vector<PageWindow*>& SearchPages() { return m_SearchPages; }
    const std::vector<PageWindow*>& SearchPages() const { return m_SearchPages; }

  private:
    bool CreateEngine(const EngineCreator& createEngine);
    void AttachSinks();
    void DetachSinks();

    uint8_t m_EngineFailed = 0;
    std::string m_EngineFolder;

    platform::DispatchPtr m_Core, m_Prefs, m_Network, m_Cache, m_Meta, m_Share, m_Search,
        m_Download, m_Upload;

    std::unique_ptr<CAutNetworkSink> m_pNetworkSink;
    std::unique_ptr<CAutShareSink> m_pShareSink;
    std::unique_ptr<CAutSearchSink> m_pSearchSink;
    std::unique_ptr<CAutDownloadSink> m_pDownloadSink;
    std::unique_ptr<CAutUploadSink> m_pUploadSink;
    uint32_t m_NetworkCookie = 0, m_ShareCookie = 0, m_SearchCookie = 0, m_DownloadCookie = 0,
             m_UploadCookie = 0;

    std::unique_ptr<CLocalSettings> m_pLocalSettings;
    Cwynp2pApp* m_pApp = nullptr;

    std::array<PageWindow*, 5> m_PageWindows{};
    std::vector<PageWindow*> m_SearchPages;

    std::string m_ClientVersion;
};
