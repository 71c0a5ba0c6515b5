// The board's end of the null-modem cable, opened with the plain Windows
// serial interface: the test reads what the link wrote and answers with its
// own bytes and its own timing.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class BoardEnd {
  public:
    explicit BoardEnd(const char* name) {
        const std::string path = std::string("\\\\.\\") + name;
        handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) return;
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        GetCommState(handle_, &dcb);
        dcb.BaudRate = 19200;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        SetCommState(handle_, &dcb);
        // Each read waits at most 20 ms, so Read() can watch its own deadline.
        COMMTIMEOUTS timeouts{};
        timeouts.ReadTotalTimeoutConstant = 20;
        timeouts.WriteTotalTimeoutConstant = 1000;
        SetCommTimeouts(handle_, &timeouts);
        PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR);
    }
    ~BoardEnd() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    BoardEnd(const BoardEnd&) = delete;
    BoardEnd& operator=(const BoardEnd&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

    // The bytes that arrive until `count` have come or `timeout` has passed.
    std::vector<std::uint8_t> Read(std::size_t count, std::chrono::milliseconds timeout) {
        std::vector<std::uint8_t> bytes;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::uint8_t buffer[4096];
            DWORD got = 0;
            const DWORD want =
                static_cast<DWORD>(std::min<std::size_t>(count - bytes.size(), sizeof buffer));
            if (!ReadFile(handle_, buffer, want, &got, nullptr)) break;
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    }

    // What has arrived, after waiting at most 20 ms for the first byte.
    std::vector<std::uint8_t> ReadSome() {
        std::uint8_t buffer[512];
        DWORD got = 0;
        if (!ReadFile(handle_, buffer, sizeof buffer, &got, nullptr)) got = 0;
        return {buffer, buffer + got};
    }

    bool Write(const std::vector<std::uint8_t>& bytes) {
        DWORD written = 0;
        return WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr) &&
               written == bytes.size();
    }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};
