#pragma once

// Makes the registry's link-handler entries for the magnet, gnutella and
// gnet schemes follow the HandleMagnetLinks and HandleGnutellaLinks flags of
// the live client preferences. The application runs it at start-up; the
// preferences page runs it again as soon as the user changes either flag.
// The windowed application implements it (registry entries and the
// desktop's side); tests use a fake that counts the calls.
class ILinkRegistration {
  public:
    virtual ~ILinkRegistration() = default;
    virtual void RegisterLinkHandlers() = 0;
};
