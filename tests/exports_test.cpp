// Each library is found and called the way a host loads it: by file name,
// then its one function by its plain, unmangled name.
#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#include "support/dynamic_library.h"
#include "support/test_env.h"
#include "mosarel.h"
#include "tessivo.h"

namespace {

using namespace fixture;

TEST(Exports, SlicerIsCalledThroughItsPlainName) {
    DynamicLibrary lib(TESSIVO_PATH);
    ASSERT_TRUE(lib.loaded()) << DynamicLibrary::lastError();
    // decltype takes the function's type from the header without using the function itself, so the
    // pointer matches the declared signature while the address comes from the loaded library.
    auto parvex = reinterpret_cast<decltype(&Parvex)>(lib.find("Parvex"));
    ASSERT_NE(parvex, nullptr) << DynamicLibrary::lastError();
    // This is the mangled form of bmpgrid::loadImage(char const*, bmpgrid::PixelImage*); finding
    // it would mean that an internal function is exported.
    EXPECT_EQ(lib.find("_ZN7bmpgrid9loadImageEPKcPNS_10PixelImageE"), nullptr) << "internal functions stay hidden";

    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({4, 2, 32, false}));
    int result = 0;
    capture([&] { result = parvex(wide(dir / "src.bmp").c_str(), 2, 1, wide(dir.path).c_str()); });
    EXPECT_EQ(result, 999);
    // The file name has the row first: two columns and one row give piece_0_0 and piece_0_1.
    EXPECT_TRUE(fileExists(dir / "piece_0_1.bmp"));
}

TEST(Exports, JoinerIsCalledThroughItsPlainName) {
    DynamicLibrary lib(MOSAREL_PATH);
    ASSERT_TRUE(lib.loaded()) << DynamicLibrary::lastError();
    auto join = reinterpret_cast<decltype(&BMPJoin)>(lib.find("BMPJoin"));
    ASSERT_NE(join, nullptr) << DynamicLibrary::lastError();
    // A null result is the right one here, so the joiner must not export the slicer's function.
    EXPECT_EQ(lib.find("Parvex"), nullptr) << "the joiner links no other deliverable";

    ScratchDir dir;
    writeFile(dir / "piece_0_0.bmp", makeBmp({4, 2, 32, false}));
    int result = 0;
    capture([&] { result = join(wide(dir.path + "/").c_str(), 1, 1, wide(dir / "out.bmp").c_str(), 0); });
    EXPECT_EQ(result, 999);
    // Rows of 4 pixels x 4 bytes take 16 bytes, so two of them behind the 54 header bytes make 86.
    EXPECT_EQ(readFile(dir / "out.bmp").size(), 54u + 16 * 2);
}

}  // namespace
