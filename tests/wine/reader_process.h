// ykt7410-read.exe started as a user starts it, for the Wine tests: its
// standard output and error in pipes (UTF-8 there) and its exit status.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win32_text.h"

// Polls `done` until it holds or `limit` passes: what the reader writes
// gives no event to wait on, and the limit only keeps a broken run from
// hanging the suite.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The reader with its standard output and error in pipes.
class Reader {
  public:
    // Another program than the reader, given by its path, runs the same way.
    explicit Reader(const std::vector<std::string>& args,
                    const std::string& program = YKT_READ_EXE) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE outWrite = nullptr, errWrite = nullptr;
        if (!CreatePipe(&out_, &outWrite, &inherit, 0) ||
            !CreatePipe(&err_, &errWrite, &inherit, 0))
            return;
        SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(err_, HANDLE_FLAG_INHERIT, 0);
        std::wstring command = L"\"" + win32_text::Widen(program) + L"\"";
        for (const auto& a : args) command += L" \"" + win32_text::Widen(a) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                           nullptr, nullptr, &startup, &process)) {
            process_ = process.hProcess;
            CloseHandle(process.hThread);
        }
        CloseHandle(outWrite);
        CloseHandle(errWrite);
        // Standard error is drained all along, so that the reader never
        // blocks on it.
        errReader_ = std::thread([this] {
            std::string some;
            while (ReadSome(err_, some)) {
                std::lock_guard<std::mutex> lock(errMutex_);
                errText_ += some;
                some.clear();
            }
        });
    }
    ~Reader() {
        if (process_) {
            TerminateProcess(process_, 99);
            WaitForSingleObject(process_, INFINITE);
            CloseHandle(process_);
        }
        if (outReader_.joinable()) outReader_.join();
        if (out_) CloseHandle(out_);
        if (errReader_.joinable()) errReader_.join();
        if (err_) CloseHandle(err_);
    }
    bool Started() const { return process_ != nullptr; }
    // Whether the process still runs.
    bool Running() const {
        return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
    }
    DWORD Id() const { return GetProcessId(process_); }
    // Standard output read and dropped from now on, for a run whose lines
    // no one looks at: a pipe that no one reads holds the reader up.
    void DropOutput() {
        outReader_ = std::thread([this] {
            std::string dropped;
            while (ReadSome(out_, dropped)) {
                dropped.clear();
                wroteOutput_ = true;
            }
        });
    }
    // Whether Wine itself failed to start the reader: it ended with a
    // failing status before it wrote anything (its output dropped), as
    // tests/wine/wine-run.sh tells of a test program.
    bool NotStartedByWine() const {
        DWORD status = 0;
        return process_ != nullptr && !Running() && GetExitCodeProcess(process_, &status) &&
               status != 0 && !wroteOutput_ && Err().empty();
    }

    // Reads standard output until it holds `lines` lines or ends.
    const std::string& ReadLines(std::size_t lines) {
        while (static_cast<std::size_t>(std::count(outText_.begin(), outText_.end(), '\n')) <
               lines) {
            if (!ReadSome(out_, outText_)) break;
        }
        return outText_;
    }
    void CloseOutput() {
        CloseHandle(out_);
        out_ = nullptr;
    }
    // Reads to the end and returns the exit status.
    DWORD Finish() {
        if (out_) ReadLines(static_cast<std::size_t>(-1));
        // A run here takes a second or two; the limit only keeps a hung
        // reader from hanging the suite.
        if (WaitForSingleObject(process_, 60000) != WAIT_OBJECT_0) return 999;
        DWORD status = 0;
        GetExitCodeProcess(process_, &status);
        CloseHandle(process_);
        process_ = nullptr;
        errReader_.join();
        return status;
    }
    const std::string& Out() const { return outText_; }
    // Standard error so far; all of it once Finish() has returned.
    std::string Err() const {
        std::lock_guard<std::mutex> lock(errMutex_);
        return errText_;
    }

  private:
    static bool ReadSome(HANDLE from, std::string& into) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(from, buffer, sizeof buffer, &got, nullptr) || got == 0) return false;
        into.append(buffer, got);
        return true;
    }
    HANDLE process_ = nullptr;
    HANDLE out_ = nullptr, err_ = nullptr;
    std::string outText_, errText_;
    mutable std::mutex errMutex_;
    std::thread errReader_, outReader_;
    std::atomic<bool> wroteOutput_{false};
};

// A reader started with its output dropped, once it says it serves its
// metrics; null where it ends first. A reader that Wine did not start is
// started once more, and said so on standard output and in the file
// YKT_WINE_RESTARTS names (a Unix path), where the Wine stage counts it
// with wine-run.sh's restarts.
inline std::unique_ptr<Reader> StartServing(const std::vector<std::string>& args) {
    for (int run = 0; run < 2; ++run) {
        auto reader = std::make_unique<Reader>(args);
        if (!reader->Started()) return nullptr;
        reader->DropOutput();
        WaitFor([&] {
            return reader->Err().find("serving metrics on") != std::string::npos ||
                   !reader->Running();
        });
        if (reader->Running() || !reader->NotStartedByWine() || run > 0) return reader;
        std::string message =
            "wine-run: Wine ended the reader before it wrote anything; "
            "starting it once more (";
        for (const auto& a : args) message += (&a == &args.front() ? "" : " ") + a;
        message += ")\n";
        std::printf("%s", message.c_str());
        std::fflush(stdout);
        if (const char* restarts = std::getenv("YKT_WINE_RESTARTS")) {
            if (FILE* log = std::fopen((std::string("Z:") + restarts).c_str(), "ab")) {
                std::fputs(message.c_str(), log);
                std::fclose(log);
            }
        }
    }
    return nullptr;
}
