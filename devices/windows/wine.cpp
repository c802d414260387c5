#include "devices/windows/wine.h"

#include <windows.h>

namespace ostavel::devices {

// Wine's ntdll exports its version; Windows' has no such function.
bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace ostavel::devices
