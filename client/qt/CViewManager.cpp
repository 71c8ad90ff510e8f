/*
 * Keeps the tab bar that lists the open page frames. Each tab holds its frame pointer as tab data.
 * AddFrame and RemoveFrame add and drop tabs, Update refreshes titles, icons and the current tab
 * from the frames, and a user's tab choice emits FrameChosen. m_Updating stops the bar's own
 * changes of the current tab from being reported as choices, and Recolour repaints the text
 * colours after each change. The context menu emits Command ids for closing tabs and switching
 * windows.
 */
#include "client/qt/CViewManager.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QTabBar>
#include <QVariant>

#include "client/frame/PageCommands.h"
#include "client/frame/TabText.h"
#include "client/qt/CChildFrame.h"
#include "platform/Paths.h"
#include "platform/qt/QtBrowserControl.h"

namespace {

constexpr int kTabHeight = 26;

QColor Colour(uint32_t rgb) {
    return QColor::fromRgb(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}

// These style sheets apply only when tabs are drawn as buttons. In both, the selected button looks
// pressed in; the flat look shows a border only under the pointer or on the selected tab.
const char kRaisedButtons[] =
    "QTabBar::tab { border: 2px outset palette(mid); padding: 2px 10px; margin: 1px 2px;"
    " background: palette(button); }"
    "QTabBar::tab:selected { border-style: inset; background: palette(midlight); }";
const char kFlatButtons[] =
    "QTabBar::tab { border: 1px solid transparent; padding: 2px 10px; margin: 1px 2px;"
    " background: transparent; }"
    "QTabBar::tab:hover { border-color: palette(mid); }"
    "QTabBar::tab:selected { border: 1px inset palette(mid); background: palette(midlight); }";

}  // namespace

CViewManager::CViewManager(const std::string& programFolder, QWidget* parent)
    : QToolBar(QStringLiteral("Open File Tabs Bar"), parent), m_Tabs(new QTabBar(this)) {
    setObjectName(QStringLiteral("OpenFileTabsBar"));
    setMovable(false);
    setFloatable(false);
    toggleViewAction()->setText(QStringLiteral("Op&en File Tabs "));
    // The prompt comes from default-constructed settings, not from the user's.
    toggleViewAction()->setStatusTip(
        QString::fromLatin1(CommandPrompt(GuiSettings(), kCommandToggleTabBar).c_str()));

    for (size_t i = 0; i < kPageCommandCount; ++i) {
        // There is one icon per page command, in command order. A missing file gives a null icon,
        // not an error.
        const std::string file = programFolder + "Gui\\TabIcons\\" + PageCommandAt(i).icon;
        m_Icons.push_back(QIcon(QString::fromStdString(platform::ToHostPath(file).string())));
    }
    m_Tabs->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    m_Tabs->setIconSize(QSize(16, 16));
    m_Tabs->setFixedHeight(kTabHeight);
    m_Tabs->setExpanding(false);
    m_Tabs->setUsesScrollButtons(true);
    // Titles are never shortened; tabs that do not fit are reached with the scroll buttons.
    m_Tabs->setElideMode(Qt::ElideNone);
    setContentsMargins(10, 3, 5, 0);
    addWidget(m_Tabs);

    connect(m_Tabs, &QTabBar::currentChanged, this, [this](int index) {
        // Recolouring runs even during the bar's own changes, so the current tab's colour stays
        // right.
        Recolour();
        if (m_Updating) return;
        if (CChildFrame* frame = FrameAt(index)) Q_EMIT FrameChosen(frame);
    });
}

CChildFrame* CViewManager::FrameAt(int index) const {
    if (index < 0 || index >= m_Tabs->count()) return nullptr;
    // The pointer was stored as a QObject* and is cast back to a frame here.
    return static_cast<CChildFrame*>(m_Tabs->tabData(index).value<QObject*>());
}

int CViewManager::IndexOf(CChildFrame* frame) const {
    // Compared as plain objects: this also runs while a frame is being
    // destroyed, when it may no longer be cast to its own class.
    const QObject* wanted = frame;
    for (int i = 0; i < m_Tabs->count(); ++i)
        if (m_Tabs->tabData(i).value<QObject*>() == wanted) return i;
    return -1;
}

void CViewManager::AddFrame(CChildFrame* frame) {
    // Adding a tab to an empty bar makes it current and fires currentChanged; the flag keeps that
    // from counting as a choice.
    m_Updating = true;
    const int index = m_Tabs->addTab(QString());
    m_Tabs->setTabData(index, QVariant::fromValue(static_cast<QObject*>(frame)));
    m_Updating = false;
}

void CViewManager::RemoveFrame(CChildFrame* frame) {
    const int index = IndexOf(frame);
    // Removing a frame that has no tab does nothing.
    if (index < 0) return;
    m_Updating = true;
    m_Tabs->removeTab(index);
    m_Updating = false;
}

void CViewManager::Update(CChildFrame* active) {
    m_Updating = true;
    // With no active frame, the whole tab bar is hidden.
    m_Tabs->setVisible(active != nullptr);
    for (int i = 0; i < m_Tabs->count(); ++i) {
        CChildFrame* frame = FrameAt(i);
        // Frames without a view keep their previous text.
        if (!frame || !frame->View()) continue;
        const QString text = QString::fromStdString(TabTitleText(frame->View()->TitleText()));
        // The cut title is also the page's window text, the tab's tooltip.
        frame->View()->Browser().SetWindowText(text.toStdString());
        m_Tabs->setTabText(i, text);
        m_Tabs->setTabToolTip(i, text);
        const int kind = static_cast<int>(frame->Kind());
        // TabIconIndex picks an index into the icon list for the page kind, and value() gives a
        // null icon when that index is out of range.
        m_Tabs->setTabIcon(
            i, m_ShowIcons ? m_Icons.value(TabIconIndex(kind, m_Icons.size())) : QIcon());
        // Setting the current tab while m_Updating is set keeps it from emitting FrameChosen back
        // to the caller.
        if (frame == active) m_Tabs->setCurrentIndex(i);
    }
    m_Updating = false;
    // Recolour also runs after the loop, because currentChanged does not fire when the current tab
    // stays the same.
    Recolour();
}

void CViewManager::Recolour() {
    for (int i = 0; i < m_Tabs->count(); ++i)
        m_Tabs->setTabTextColor(i, Colour(TabTextColour(false, i == m_Tabs->currentIndex())));
}

void CViewManager::SetTabLook(bool tabs, bool flatButtons) {
    // Real tabs draw their base line and use the default style. The button looks replace the style
    // with one of the sheets above.
    m_Tabs->setDrawBase(tabs);
    m_Tabs->setStyleSheet(tabs ? QString()
                               : QString::fromLatin1(flatButtons ? kFlatButtons : kRaisedButtons));
}

void CViewManager::SetShowIcons(bool show) {
    // The change shows at the next Update.
    m_ShowIcons = show;
}

void CViewManager::SetAtBottom(bool bottom) {
    m_Tabs->setShape(bottom ? QTabBar::RoundedSouth : QTabBar::RoundedNorth);
}

void CViewManager::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // The event position is in the toolbar's coordinates, so it is mapped into the tab bar's
    // before the hit test; -1 means the click was not on a tab.
    const int index = m_Tabs->tabAt(m_Tabs->mapFrom(this, event->pos()));
    const auto add = [&](const char* text, uint32_t id) {
        QAction* action = menu.addAction(QString::fromLatin1(text));
        connect(action, &QAction::triggered, this, [this, id] { Q_EMIT Command(id); });
    };
    QAction* title;
    if (index >= 0) {
        // Right-clicking a tab first makes it current and emits FrameChosen, so Close acts on that
        // tab.
        m_Tabs->setCurrentIndex(index);
        if (CChildFrame* frame = FrameAt(index)) Q_EMIT FrameChosen(frame);
        title = menu.addAction(QStringLiteral("Active Tab"));
        menu.addSeparator();
        add("&Close", kCommandCloseTab);
    } else {
        title = menu.addAction(QStringLiteral("Open File Tabs Bar"));
        menu.addSeparator();
        add("C&lose All", kCommandCloseAll);
        menu.addSeparator();
        add("Ne&xt Window", kCommandNextWindow);
        add("P&revious Window", kCommandPreviousWindow);
    }
    // The disabled title serves as the menu's heading. exec blocks until the menu closes, and the
    // menu is destroyed when this method returns.
    title->setEnabled(false);
    menu.setDefaultAction(title);
    menu.exec(event->globalPos());
}
