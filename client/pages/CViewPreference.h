#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/pages/CHtmlView.h"
#include "platform/automation/DispatchDriver.h"

class ILinkRegistration;

// The preferences page: every setting of the client and of the engine, the
// engine's four lists (permanent hosts, host filters, search-word filters,
// blocked ranges) and the shared folders. The page asks for each field with
// a Get command and sends a Save command when the user changes it; client
// preferences change in the engine host's live copy, engine preferences and
// lists in the engine, the start-with-Windows value in the registry at once.
class CViewPreference : public CHtmlView {
  public:
    // `linkRegistration` (may be null) is run again whenever the user changes
    // which link schemes the client handles.
    CViewPreference(Cwynp2pDoc& doc, platform::BrowserControl& browser,
                    ILinkRegistration* linkRegistration);

    void OnInitialUpdate() override;

    // Where the start-with-Windows value lives, under HKEY_CURRENT_USER.
    static constexpr char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

    // Files in a folder as the shared-folder entry counts them: every entry
    // that is not a folder; subfolders' files too when `recursive`.
    static uint64_t CountFiles(const std::string& folder, bool recursive);

  protected:
    void OnCommand(const std::vector<std::string>& tokens) override;

  private:
    struct Setting;
    // The setting a command "<prefix><setting>" names, or null.
    static const Setting* FindSetting(std::string_view command, std::string_view prefix);
    void GetSetting(const Setting& setting, const std::string& field);
    void SaveSetting(const Setting& setting, const std::string* value);
    void AfterFlagChange(const Setting& setting, uint8_t flag);
    void WriteStartWithWindows(bool start);

    void ShowBrowseDialog(const std::vector<std::string>& tokens);
    void AddSharedDir(const std::vector<std::string>& tokens);
    void RemoveSharedDir(const std::vector<std::string>& tokens);
    void LoadSharedDirs(const std::vector<std::string>& tokens);
    void LoadPermHost(const std::vector<std::string>& tokens);
    void LoadFilterHost(const std::vector<std::string>& tokens);
    void LoadFilterSearchWordList(const std::vector<std::string>& tokens);
    void LoadBlockedHosts(const std::vector<std::string>& tokens);
    void AddPermHost(const std::vector<std::string>& tokens);
    void RemovePermHost(const std::vector<std::string>& tokens);
    void AddFilterHost(const std::vector<std::string>& tokens);
    void RemoveFilterHost(const std::vector<std::string>& tokens);
    void AddFilterSearchWord(const std::vector<std::string>& tokens);
    void RemoveFilterSearchWord(const std::vector<std::string>& tokens);
    void AddBlockedHost(const std::vector<std::string>& tokens);
    void RemoveBlockedHost(const std::vector<std::string>& tokens);

    // The shared folders as method 20 takes them back: each path, with
    // ", Recursive" for those shared with their subfolders, except the ones
    // `drop` picks.
    std::vector<std::string> SharedFolderEntries(
        const std::function<bool(const std::string& path)>& drop);
    void SetSharedFolders(std::vector<std::string> entries);

    std::vector<std::string> ReadList(platform::DispId readMethod);
    void WriteList(platform::DispId writeMethod, const std::vector<std::string>& entries);
    void SendList(const std::string& function, const std::vector<std::string>& entries);
    void* OwnerWindow() const;

    ILinkRegistration* m_pLinkRegistration;
    platform::DispatchDriver m_Prefs;
    platform::DispatchDriver m_Network;
    platform::DispatchDriver m_Share;
};
