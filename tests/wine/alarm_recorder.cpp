// A program for --on-alarm under Wine: appends to the file that
// YKT_ALARM_RECORD names the event it was given and the process that started
// it.
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <cstdio>
#include <string>

int main() {
    char record[MAX_PATH];
    if (GetEnvironmentVariableA("YKT_ALARM_RECORD", record, sizeof record) == 0) return 2;
    std::string text;
    for (const char* name :
         {"YKT7410_PORT", "YKT7410_EVENT", "YKT7410_SIDE", "YKT7410_LIMIT", "YKT7410_VALUE"}) {
        char value[256] = "";
        GetEnvironmentVariableA(name, value, sizeof value);
        text += std::string(name) + "=" + value + "\n";
    }
    DWORD parent = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
    CloseHandle(snapshot);
    text += "parent: " + std::to_string(parent) + "\n";
    std::FILE* file = std::fopen(record, "ab");
    if (file == nullptr) return 3;
    std::fputs(text.c_str(), file);
    std::fclose(file);
    return 0;
}
