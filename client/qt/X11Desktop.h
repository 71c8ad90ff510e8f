#pragma once

// What the X11 display tells about the desktop, where Qt does not.

// The keyboard's lock lights: bit 0 Caps Lock, bit 1 Num Lock, bit 2 Scroll
// Lock; 0 where the display cannot tell.
unsigned KeyboardLockLights();

// False on an X11 display without a window manager (a bare server), where
// nobody maximises windows on request; true everywhere else.
bool WindowManagerRuns();
