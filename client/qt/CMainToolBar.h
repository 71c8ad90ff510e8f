#pragma once

#include <QList>
#include <QPixmap>
#include <QToolBar>

#include <string>

#include "client/app/GuiSettings.h"

// The main window's toolbar: one button per page command (home, search,
// transfers, shared files, preferences, help), pictures cut from the
// Toolbar_Enabled.bmp strip and, under the pointer, from Toolbar_Hot.bmp.
// Buttons are (Size + 7) x (Size + 6) around Size x Size pictures. Tooltips
// and status prompts are the look settings'.
class CMainToolBar : public QToolBar {
    Q_OBJECT
  public:
    CMainToolBar(const GuiSettings& settings, const std::string& programFolder,
                 QWidget* parent = nullptr);

    // A strip cut into `size`-wide pictures, its first stored pixel's colour
    // made transparent (white when it has none). Empty when the file cannot
    // be read.
    static QList<QPixmap> CutStrip(const QString& file, int size);

  Q_SIGNALS:
    void PageCommand(uint32_t commandId);
};
