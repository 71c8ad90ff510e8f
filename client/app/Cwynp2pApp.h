#pragma once

#include <string>

#include "client/app/GuiSettings.h"

class Cwynp2pDoc;
class IMainWindow;

// The application object: the one object that lives for the whole process
// and holds what every other part reads through it — the program folder, the
// look settings, the engine host and the main window. The latest one
// constructed is the process's current application until it is destroyed.
class Cwynp2pApp {
  public:
    Cwynp2pApp();
    ~Cwynp2pApp();
    Cwynp2pApp(const Cwynp2pApp&) = delete;
    Cwynp2pApp& operator=(const Cwynp2pApp&) = delete;

    // The process's application object, or null before there is one.
    static Cwynp2pApp* Current();

    // Host path of the program's folder, ending in a separator; every data
    // path of the client is this folder followed by a relative path.
    const std::string& ProgramFolder() const { return m_ProgramFolder; }
    void SetProgramFolder(std::string folder) { m_ProgramFolder = std::move(folder); }

    const GuiSettings& Settings() const { return m_Settings; }
    void SetSettings(GuiSettings settings) { m_Settings = std::move(settings); }

    // Null while the engine host or the main window does not exist (before
    // start-up has made them, after they are gone, and in tests without one).
    Cwynp2pDoc* Document() const { return m_pDoc; }
    void SetDocument(Cwynp2pDoc* doc) { m_pDoc = doc; }
    IMainWindow* MainWindow() const { return m_pMainWnd; }
    void SetMainWindow(IMainWindow* window) { m_pMainWnd = window; }

  private:
    std::string m_ProgramFolder;
    GuiSettings m_Settings;
    Cwynp2pDoc* m_pDoc = nullptr;
    IMainWindow* m_pMainWnd = nullptr;
};
