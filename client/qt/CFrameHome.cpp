/*
 * Keeps the home frame alive by minimising it on close.
 */
#include "client/qt/CFrameHome.h"

#include <QCloseEvent>

void CFrameHome::closeEvent(QCloseEvent* event) {
    event->ignore();
    showMinimized();
}
