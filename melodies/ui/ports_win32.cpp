/*
 * Maps the COM number of each present device of the Ports setup class to that device's friendly
 * name. The device's own registry key gives PortName, portFromName turns it into a number, and
 * SPDRP_FRIENDLYNAME gives the name. A device is skipped when its key, value, number or name
 * cannot be read; a later device with the same number overwrites an earlier one. The map is empty
 * when the device set cannot be opened.
 */
#include "ui/ports_win32.hpp"

#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>

#include "uimodel/portlist.hpp"

namespace ui {

std::map<int, std::string> friendlyPortNames() {
    std::map<int, std::string> names;
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return names;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        // The device's own key names its port ("PortName" = "COM12").
        HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        char port[32] = "";
        DWORD size = sizeof port - 1, type = 0;
        const LONG rc = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(port), &size);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
        // The value may lack its terminator; the byte held back from the buffer keeps room for
        // one.
        port[size < sizeof port ? size : sizeof port - 1] = 0;
        const auto number = portFromName(port);
        if (!number) continue;
        char name[256] = "";
        if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_FRIENDLYNAME, &type, reinterpret_cast<BYTE*>(name),
                                               sizeof name - 1, nullptr) ||
            type != REG_SZ)
            continue;
        names[*number] = name;
    }
    SetupDiDestroyDeviceInfoList(set);
    return names;
}

}  // namespace ui
