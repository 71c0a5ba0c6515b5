// The Windows service as the service manager runs it, in the parts that a
// test drives without the manager: the stop request, the control handler
// with the states it reports, and the Event Log as the service's standard
// error. RunAsService (service.h) hands them to the dispatcher.
#pragma once

#include "service_win32.h"
// After service_win32.h, which brings windows.h in the right order.
#include <atomic>
#include <functional>
#include <string>

#include "run.h"
#include "streams.h"

namespace cli::service {

// The service's stop (and the system's shutdown) as the run sees Ctrl+C:
// an event set once, which ends a wait at once.
class EventStop final : public StopRequest {
  public:
    EventStop();
    ~EventStop() override;
    EventStop(const EventStop&) = delete;
    EventStop& operator=(const EventStop&) = delete;
    void Request();
    bool Requested() override { return requested_; }
    bool WaitUntil(Schedule::Clock::time_point due) override;

  private:
    HANDLE event_;
    std::atomic<bool> requested_{false};
};

// What the service tells the service manager: its state, and at the end the
// run's exit status.
using StatusReport = std::function<void(DWORD state, int exitStatus)>;

// The handler of the service manager's controls.
class ControlHandler {
  public:
    ControlHandler(EventStop& stop, StatusReport report)
        : stop_(stop), report_(std::move(report)) {}
    // One control; the handler's answer to the service manager.
    DWORD Handle(DWORD control);
    void Running() { report_(SERVICE_RUNNING, kExitOk); }
    void Stopped(int exitStatus) { report_(SERVICE_STOPPED, exitStatus); }

  private:
    EventStop& stop_;
    StatusReport report_;
};

// The fields of SERVICE_STATUS for a state and the run's exit status.
SERVICE_STATUS StatusFor(DWORD state, int exitStatus);

// Standard error of the service: each line an event of the program's own
// source, its words in the program's message table. `report` is
// ReportEventW's part: the event type, its number and its one string. A
// line is a warning, a notice (an alarm's clear) an information event.
class EventLogSink final : public LineSink {
  public:
    using Report = std::function<bool(WORD type, DWORD id, const std::wstring& text)>;
    explicit EventLogSink(Report report) : report_(std::move(report)) {}
    WriteResult WriteLine(const std::string& line) override;
    WriteResult WriteWeighed(Weight weight, const std::string& line) override;

  private:
    WriteResult Write(WORD type, DWORD id, const std::string& line);
    Report report_;
};

}  // namespace cli::service
