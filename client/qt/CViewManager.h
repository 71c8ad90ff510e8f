#pragma once

#include <QIcon>
#include <QList>
#include <QToolBar>

#include <cstdint>
#include <string>

class CChildFrame;
class QTabBar;

// The tab bar ("Open File Tabs Bar"): one tab per open page in the order
// they were opened, showing the page's title cut to 20 characters and its
// kind's icon; the selected tab's text is blue, the others dark grey.
// Choosing a tab activates its page; right-clicking offers the window
// commands, which go to the main window. The tabs hide while no page is
// active. Docked at the top, or at the bottom with the tabs hanging down.
class CViewManager : public QToolBar {
    Q_OBJECT
  public:
    CViewManager(const std::string& programFolder, QWidget* parent = nullptr);

    void AddFrame(CChildFrame* frame);
    void RemoveFrame(CChildFrame* frame);
    // The active page (null: none, the tabs hide) and every tab's text.
    void Update(CChildFrame* active);

    // Tabs, or buttons (flat or raised).
    void SetTabLook(bool tabs, bool flatButtons);
    void SetShowIcons(bool show);
    bool ShowsIcons() const { return m_ShowIcons; }
    // At the bottom the tabs hang from the bottom edge.
    void SetAtBottom(bool bottom);

    QTabBar* Tabs() const { return m_Tabs; }
    CChildFrame* FrameAt(int index) const;
    int IndexOf(CChildFrame* frame) const;

  Q_SIGNALS:
    void FrameChosen(CChildFrame* frame);
    // A window command from the tab menus (close, close all, next, previous).
    void Command(uint32_t commandId);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void Recolour();

    QTabBar* m_Tabs;
    QList<QIcon> m_Icons;
    bool m_ShowIcons = true;
    bool m_Updating = false;
};
