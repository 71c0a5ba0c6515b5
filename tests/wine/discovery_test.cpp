// Port discovery under Wine: each case seeds USB device entries in the
// prefix's device registry, lists the ports, and removes the entries again.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "evkora232.h"

namespace {

constexpr char kEnumUsb[] = "System\\CurrentControlSet\\Enum\\USB";
constexpr char kPortsClass[] = "{4d36e978-e325-11ce-bfc1-08002be10318}";
constexpr char kModemClass[] = "{4d36e96d-e325-11ce-bfc1-08002be10318}";

struct Device {
    const char* portName;       // nullptr: the device has no such value
    bool hasParameters = true;  // the "Device Parameters" (hardware) key
    const char* classGuid = kPortsClass;
};

struct DiscoveryCase {
    const char* name;
    std::vector<Device> devices;  // in the order the device set lists them
    PortNameList expected;
};

void PrintTo(const DiscoveryCase& c, std::ostream* out) { *out << c.name; }

bool SetString(HKEY key, const char* name, const std::string& value) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

// Device i gets the key VID_F1F1&PID_<i+1>\SN<i+1>: keys are listed in name
// order, so the devices come back in the order given. (Paths are made by
// formatting and appending: GCC 12 warns of an overflow that is none in a
// chain of std::string sums.)
std::string DeviceKey(std::size_t index) {
    char key[128];
    std::snprintf(key, sizeof key, "%s\\VID_F1F1&PID_%04zu", kEnumUsb, index + 1);
    return key;
}

class ListComPortsTest : public ::testing::TestWithParam<DiscoveryCase> {
  protected:
    void SetUp() override {
        const auto& devices = GetParam().devices;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            ASSERT_TRUE(Seed(i, devices[i])) << "device " << i;
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < GetParam().devices.size(); ++i) {
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, DeviceKey(i).c_str());
        }
    }

    static bool Seed(std::size_t index, const Device& device) {
        std::string path = DeviceKey(index);
        path.append("\\SN").append(std::to_string(index + 1));
        HKEY instance = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &instance, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        bool ok = SetString(instance, "ClassGUID", device.classGuid) &&
                  SetString(instance, "Class", device.classGuid == kPortsClass ? "Ports" : "Modem");
        if (ok && device.hasParameters) {
            HKEY parameters = nullptr;
            ok = RegCreateKeyExA(instance, "Device Parameters", 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &parameters, nullptr) == ERROR_SUCCESS;
            if (ok && device.portName != nullptr)
                ok = SetString(parameters, "PortName", device.portName);
            if (parameters != nullptr) RegCloseKey(parameters);
        }
        RegCloseKey(instance);
        return ok;
    }
};

TEST_P(ListComPortsTest, ListsTheAcceptedNamesInDeviceOrder) {
    EXPECT_EQ(ListComPorts(), GetParam().expected);
}

const DiscoveryCase kCases[] = {
    {"NoSerialDevice", {}, {}},
    {"PrinterPortSkipped", {{"LPT1"}, {"COM4"}, {"COM7"}}, {"COM4", "COM7"}},
    {"AnyLetterCaseKeptAsWritten", {{"com5"}, {"CoM6"}}, {"com5", "CoM6"}},
    {"NumberReadLikeAtol",
     {{"COM 3"}, {"COM12abc"}, {"COM+7"}, {"COM1"}, {"COM256"}, {"COM19xxxxxxxxxxxxxxxxxxx"}},
     {"COM 3", "COM12abc", "COM+7", "COM1", "COM256", "COM19xxxxxxxxxxxxxxxxxxx"}},
    // A device out of range, or one that cannot be read, hides none of the
    // devices listed after it.
    {"NumberOutOfRangeSkipped", {{"COM0"}, {"COM257"}, {"COMX"}, {"COM-3"}, {"COM9"}}, {"COM9"}},
    {"UnreadableEntriesSkipped",
     {{nullptr}, {"COM4"}, {"COM1xxxxxxxxxxxxxxxxxxxxx"}, {"COM5", false}, {"COM7"}},
     {"COM4", "COM7"}},
    {"OtherDeviceClassIgnored", {{"COM3", true, kModemClass}, {"COM8"}}, {"COM8"}},
};

INSTANTIATE_TEST_SUITE_P(Registry, ListComPortsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
