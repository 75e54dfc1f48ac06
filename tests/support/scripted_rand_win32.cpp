// On Windows every DLL calls rand() through its own import table, which the
// loader fills with msvcrt.dll's address: the joiner DLL's entry for rand is
// pointed at the scripted one instead.
#include <windows.h>

#include <cstring>

#include "scripted_rand.h"

namespace fixture {

namespace {

// Fixes the calling convention that callers of the C runtime's rand() use, whatever this program's
// default is.
int __cdecl scriptedRandEntry() { return scriptedRand(); }

}  // namespace

// The DLL has to be loaded first. A repeated call is harmless: the entry is found by its name and
// gets the same address again.
bool installScriptedRand(std::string* why) {
    auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleW(L"mosarel.dll"));
    if (!base) {
        *why = "mosarel.dll is not loaded";
        return false;
    }
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // A module handle is the address the image is mapped at, and the offsets in its headers count
    // from there.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* imports = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    for (; imports->Name != 0; ++imports) {
        if (_stricmp(reinterpret_cast<const char*>(base + imports->Name), "msvcrt.dll") != 0) continue;
        // Two parallel arrays: the first still holds the names, the second the addresses the
        // loader filled in, so both advance together.
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + imports->OriginalFirstThunk);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imports->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            // An import by ordinal has no name to compare, and its value is not an offset to one.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "rand") != 0) continue;
            DWORD protection = 0;
            // The table may be read-only after loading, so it is opened for this one write and its
            // old protection put back.
            if (!VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, PAGE_READWRITE, &protection)) {
                *why = "the import table cannot be written";
                return false;
            }
            addresses->u1.Function = reinterpret_cast<ULONG_PTR>(&scriptedRandEntry);
            VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, protection, &protection);
            return true;
        }
    }
    *why = "mosarel.dll imports no rand from msvcrt.dll";
    return false;
}

}  // namespace fixture
