// Notifications on Linux: the freedesktop notification service on the
// session bus, called without waiting for its answer.
#pragma once

#include <string>

#include "notifier.h"

class DesktopNotifier final : public Notifier {
  public:
    void Notify(const std::string& summary, const std::string& body) override;
};
