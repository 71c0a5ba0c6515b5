// How the window tells the desktop of an alarm: one notification per event,
// by the system's own service (the freedesktop notification service on
// Linux, a balloon of the notification area on Windows). A notifier never
// waits for the service: what it sends is sent later or not at all.
#pragma once

#include <string>

class Notifier {
  public:
    virtual ~Notifier() = default;
    // `summary` is one short line; `body` says the rest.
    virtual void Notify(const std::string& summary, const std::string& body) = 0;
};
