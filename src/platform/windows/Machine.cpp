#include "platform/Machine.h"

#include "platform/windows/Errors.h"

#include <algorithm>
#include <bit>
#include <thread>
#include <windows.h>

namespace platform {

unsigned usableProcessors()
{
    // A process starts in one processor group and its threads stay there unless moved one by
    // one, so the processors of its mask are those it may use.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::string hostName()
{
    wchar_t name[256];
    DWORD size = sizeof name / sizeof name[0];
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return {};
    return windows::utf8Of(name, size);
}

std::string programFile()
{
    // GetModuleFileNameW cuts the name to the buffer without saying how long it is.
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0)
            return {};
        if (n < name.size()) {
            name.resize(n);
            return windows::utf8Of(name);
        }
        if (name.size() >= 32768)
            return {};
        name.resize(name.size() * 2);
    }
}

} // namespace platform
