// Each library is found and called the way a host loads it: by file name,
// then its one function by its plain, unmangled name.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#include "support/test_env.h"
#include "mosarel.h"
#include "tessivo.h"

namespace {

using namespace fixture;

struct Library {
    explicit Library(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle) dlclose(handle);
    }
    void* handle;
};

TEST(Exports, SlicerIsCalledThroughItsPlainName) {
    Library lib(TESSIVO_PATH);
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    auto parvex = reinterpret_cast<decltype(&Parvex)>(dlsym(lib.handle, "Parvex"));
    ASSERT_NE(parvex, nullptr) << dlerror();
    EXPECT_EQ(dlsym(lib.handle, "_ZN7bmpgrid9loadImageEPKcPNS_10PixelImageE"), nullptr)
        << "internal functions stay hidden";

    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({4, 2, 32, false}));
    int result = 0;
    capture([&] { result = parvex(wide(dir / "src.bmp").c_str(), 2, 1, wide(dir.path).c_str()); });
    EXPECT_EQ(result, 999);
    EXPECT_TRUE(fileExists(dir / "piece_0_1.bmp"));
}

TEST(Exports, JoinerIsCalledThroughItsPlainName) {
    Library lib(MOSAREL_PATH);
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    auto join = reinterpret_cast<decltype(&BMPJoin)>(dlsym(lib.handle, "BMPJoin"));
    ASSERT_NE(join, nullptr) << dlerror();
    EXPECT_EQ(dlsym(lib.handle, "Parvex"), nullptr) << "the joiner links no other deliverable";

    ScratchDir dir;
    writeFile(dir / "piece_0_0.bmp", makeBmp({4, 2, 32, false}));
    int result = 0;
    capture([&] { result = join(wide(dir.path + "/").c_str(), 1, 1, wide(dir / "out.bmp").c_str(), 0); });
    EXPECT_EQ(result, 999);
    EXPECT_EQ(readFile(dir / "out.bmp").size(), 54u + 16 * 2);
}

}  // namespace
