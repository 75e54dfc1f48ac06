// What Windows itself reads from the DLLs: the version resource, through
// the system's version API.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace {

// Reads the version resource out of each DLL file and checks its fixed numeric block and its
// strings. The size is asked first, then a buffer of that size is filled, and all later queries
// look into that buffer. A row's name serves both as the test's name and as the stem of the
// expected original file name.
struct VersionCase {
    const char* name;
    const char* path;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class VersionResource : public testing::TestWithParam<VersionCase> {};

std::wstring utf16(const std::string& utf8) {
    const fixture::WideString w = fixture::wide(utf8);
    return std::wstring(w.begin(), w.end());
}

// A string of the U.S. English, Unicode block.
std::wstring versionString(const std::vector<char>& data, const wchar_t* key) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
    // A missing string and an empty one both come back as L"", which fails the caller's comparison
    // instead of reading through a null pointer.
    if (!VerQueryValueW(data.data(), query.c_str(), &value, &length) || length == 0) return L"";
    // The value points into the buffer; the copy stays valid after the buffer is gone.
    return std::wstring(static_cast<const wchar_t*>(value));
}

TEST_P(VersionResource, FileAndProductVersionAre1_0_0_1) {
    const std::wstring path = utf16(GetParam().path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // Zero is the call's failure result, so nothing below could be read.
    ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root block "\\" holds the fixed numbers. The pointer leads into data, which must outlive
    // it.
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // 1.0.0.1: major.minor in the high double word, build.revision in the low.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    EXPECT_TRUE(versionString(data, L"FileVersion") == L"1.0.0.1");
    EXPECT_TRUE(versionString(data, L"ProductVersion") == L"1.0.0.1");
    // For the row "tessivo" this expects "tessivo.dll".
    EXPECT_TRUE(versionString(data, L"OriginalFilename") == utf16(std::string(GetParam().name) + ".dll"));
}

INSTANTIATE_TEST_SUITE_P(Dlls, VersionResource,
                         testing::Values(VersionCase{"tessivo", TESSIVO_PATH}, VersionCase{"mosarel", MOSAREL_PATH}),
                         [](const testing::TestParamInfo<VersionCase>& p) { return p.param.name; });

}  // namespace
