/*
 * Gives the interface's virtual destructor its one out-of-line definition.
 */
#include "client/app/IMainWindow.h"

IMainWindow::~IMainWindow() = default;
