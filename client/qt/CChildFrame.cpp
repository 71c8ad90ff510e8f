/*
 * Builds a page frame around its browser control and its view. It runs the view's first update
 * once, and the view's teardown at most once before the frame is deleted.
 */
#include "client/qt/CChildFrame.h"

#include <QIcon>

#include "client/app/Cwynp2pApp.h"
#include "client/app/Cwynp2pDoc.h"
#include "client/frame/PageCommands.h"
#include "client/qt/PageViews.h"
#include "platform/Paths.h"
#include "platform/qt/QtBrowserControl.h"

CChildFrame::CChildFrame(PageKind kind, Cwynp2pDoc& doc, QWidget* parent)
    : QMdiSubWindow(parent), m_Kind(kind), m_pBrowser(new platform::QtBrowserControl(this)) {
    // Pages fill the workspace; the tab bar switches and closes them.
    setWindowFlags(Qt::FramelessWindowHint);
    // Closing deletes the frame, and its destructor then tells the view through DestroyView.
    setAttribute(Qt::WA_DeleteOnClose);
    setWidget(m_pBrowser);
    if (Cwynp2pApp* app = doc.App()) {
        const std::string icon =
            app->ProgramFolder() + "Gui\\TabIcons\\" + PageCommandOf(kind).icon;
        setWindowIcon(QIcon(QString::fromStdString(platform::ToHostPath(icon).string())));
    }
    m_pView = CreatePageView(kind, doc, *m_pBrowser);
    connect(m_pBrowser, &QWidget::windowTitleChanged, this, [this] { Q_EMIT TitleChanged(); });
}

CChildFrame::~CChildFrame() {
    DestroyView();
}

void CChildFrame::InitialUpdate() {
    // m_Updated turns every later call into a no-op, so the page loads only once.
    if (m_Updated || !m_pView) return;
    m_Updated = true;
    m_pView->OnInitialUpdate();
}

void CChildFrame::DestroyView() {
    // The view is reset after it is told, so an explicit call followed by the destructor's call
    // tells it only once.
    if (!m_pView) return;
    m_pView->OnDestroy();
    m_pView.reset();
}
