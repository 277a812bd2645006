/*
 * Writes one value under HKEY_LOCAL_MACHINE, as REG_SZ when a text is given and as REG_DWORD
 * otherwise, and closes the key whether or not the write worked.
 */
#include "demo/MachineValue.h"

#include "platform/registry/Registry.h"
#include "platform/text/Cp1252.h"

bool setMachineValue(const char* keyPath, const char* name, const std::string* text, DWORD number)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    LONG status = 0;
    if (text) {
        const std::u16string data = platform::utf8ToUtf16(*text);
        // The size is in bytes and counts the terminating null: "AB" is written as (2 + 1) * 2 = 6
        // bytes.
        status = RegSetValueExW(key, platform::utf8ToUtf16(name).c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(data.c_str()),
                                static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
    } else {
        status = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}
