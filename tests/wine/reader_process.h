// ykt7410-read.exe started as a user starts it, for the Wine tests: its
// standard output and error in pipes (UTF-8 there) and its exit status.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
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
    // Standard output read and dropped from now on, for a run whose lines
    // no one looks at: a pipe that no one reads holds the reader up.
    void DropOutput() {
        outReader_ = std::thread([this] {
            std::string dropped;
            while (ReadSome(out_, dropped)) dropped.clear();
        });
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
};
