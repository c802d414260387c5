#pragma once

namespace ostavel::devices {

// A Windows HANDLE, so that the headers which name one need not bring in <windows.h>.
using NativeHandle = void*;

} // namespace ostavel::devices
