// Files past 2 GiB: a joined picture and a slicer's piece each larger than
// one write of Windows' C runtime can carry (its count is an int there),
// read back whole and compared byte for byte. The pictures are cheap to
// make: a canvas that is white but for a few rows and one column, a source
// whose rows are a hole in a sparse file but for its first and last one.
// Each test removes its files before the next one starts (the tests hold a
// lock of their own, so only one such file exists at a time). Beside them,
// the shared picture writer's own requests, on a small picture.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "image_write.h"
#include "mosarel.h"
#include "support/bmp_fixture.h"
#include "support/test_env.h"
#include "tessivo.h"

namespace {

using namespace fixture;

// 36500 pixels of 24 bits make a row of 109500 bytes (no padding), and
// 19612 such rows are 2147514000 bytes: just past 2^31.
constexpr int kWidth = 36500;
constexpr int kRows = 19612;
constexpr std::uint64_t kStride = std::uint64_t(kWidth) * 3;
constexpr std::uint64_t kPixelBytes = kStride * kRows;
static_assert(kPixelBytes > (std::uint64_t(1) << 31), "the picture must pass 2^31 bytes");
static_assert(kStride % 4 == 0, "rows without padding keep the expected rows simple");

std::string piecePath(const std::string& dir, int r, int c) {
    return dir + "/piece_" + std::to_string(r) + "_" + std::to_string(c) + ".bmp";
}

// Reads a written picture row by row and compares each with the row that
// `expected` gives for its stored row index; the headers too.
void expectPicture(const std::string& path, const std::function<const Bytes&(int)>& expected) {
    ASSERT_EQ(std::filesystem::file_size(std::filesystem::u8path(path)), 54 + kPixelBytes);
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    ASSERT_TRUE(in);
    Bytes headers(54);
    in.read(reinterpret_cast<char*>(headers.data()), 54);
    ASSERT_TRUE(in);
    EXPECT_EQ(le16(headers, 0), 0x4D42u);
    EXPECT_EQ(le32(headers, 2), 54 + kPixelBytes);
    EXPECT_EQ(le32(headers, 10), 54u);
    EXPECT_EQ(le32s(headers, 18), kWidth);
    EXPECT_EQ(le32s(headers, 22), kRows);
    EXPECT_EQ(le16(headers, 28), 24u);
    EXPECT_EQ(le32(headers, 34), kPixelBytes);
    Bytes row(kStride);
    for (int y = 0; y < kRows; ++y) {
        in.read(reinterpret_cast<char*>(row.data()), std::streamsize(kStride));
        ASSERT_TRUE(in) << "the file ends in stored row " << y;
        const Bytes& want = expected(y);
        if (row == want) continue;
        std::size_t i = 0;
        while (row[i] == want[i]) ++i;
        FAIL() << "stored row " << y << ", pixel " << i / 3 << ", channel " << i % 3 << ": "
               << int(row[i]) << " where " << int(want[i]) << " was expected";
    }
}

// One row of a piece made by makeBmp, as it lies in the file.
Bytes pieceRow(int width, int y, int tag) {
    Bytes row(std::size_t(width) * 3);
    for (int x = 0; x < width; ++x)
        for (int ch = 0; ch < 3; ++ch) row[std::size_t(x) * 3 + ch] = pixelByte(x, y, ch, tag);
    return row;
}

TEST(LargeFiles, StraightJoinPast2GiBIsWrittenWhole) {
    // Columns 1 and 36499 wide, rows 1, 19610 and 1 high: the canvas is
    // white but for the top and bottom rows, the first column and one pixel.
    const int broad = kWidth - 1, tall = kRows - 2;
    ScratchDir dir;
    writeFile(piecePath(dir.path, 0, 0), makeBmp({1, 1, 24, false, 40, 0, 1}));
    writeFile(piecePath(dir.path, 0, 1), makeBmp({broad, 1, 24, false, 40, 0, 2}));
    writeFile(piecePath(dir.path, 1, 0), makeBmp({1, tall, 24, false, 40, 0, 3}));
    writeFile(piecePath(dir.path, 1, 1), makeBmp({1, 1, 24, false, 40, 0, 4}));
    writeFile(piecePath(dir.path, 2, 0), makeBmp({1, 1, 24, false, 40, 0, 5}));
    writeFile(piecePath(dir.path, 2, 1), makeBmp({broad, 1, 24, false, 40, 0, 6}));
    const std::string output = dir / "joined.bmp";

    int result = 0;
    const Printed printed = capture([&] {
        result = BMPJoin(fixture::wide(dir.path + "/").c_str(), 2, 3, fixture::wide(output).c_str(), 0);
    });
    ASSERT_EQ(result, 999) << printed.err;
    EXPECT_EQ(printed.err, "");

    // The rows as the pieces lay them: a piece smaller than its cell sits
    // at the cell's first stored row and first pixel.
    auto join = [](const Bytes& first, const Bytes& rest) {
        Bytes row(first);
        row.insert(row.end(), rest.begin(), rest.end());
        row.resize(kStride, 255);
        return row;
    };
    const Bytes bottom = join(pieceRow(1, 0, 1), pieceRow(broad, 0, 2));
    const Bytes top = join(pieceRow(1, 0, 5), pieceRow(broad, 0, 6));
    const Bytes firstOfTheMiddle = join(pieceRow(1, 0, 3), pieceRow(1, 0, 4));
    Bytes middle(kStride, 255);  // only its first pixel changes from row to row
    expectPicture(output, [&](int y) -> const Bytes& {
        if (y == 0) return bottom;
        if (y == kRows - 1) return top;
        if (y == 1) return firstOfTheMiddle;
        const Bytes pixel = pieceRow(1, y - 1, 3);
        std::memcpy(middle.data(), pixel.data(), 3);
        return middle;
    });
}

TEST(LargeFiles, SliceOfASourcePast2GiBWritesAPiecePast2GiB) {
    // The source's rows between its first and last are never written: a
    // hole in the file, read back as zeros (black).
    ScratchDir dir;
    const std::string source = dir / "source.bmp";
    Bytes headers = makeBmp({1, 1, 24});
    headers.resize(54);
    put32(headers, 2, std::uint32_t(54 + kPixelBytes));
    put32(headers, 18, kWidth);
    put32(headers, 22, kRows);
    put32(headers, 34, std::uint32_t(kPixelBytes));
    const Bytes first = pieceRow(kWidth, 0, 7);
    const Bytes last = pieceRow(kWidth, kRows - 1, 8);
    {
        std::ofstream out(std::filesystem::u8path(source), std::ios::binary);
        out.write(reinterpret_cast<const char*>(headers.data()), 54);
        out.write(reinterpret_cast<const char*>(first.data()), std::streamsize(kStride));
        out.seekp(std::streamoff(54 + kStride * (kRows - 1)));
        out.write(reinterpret_cast<const char*>(last.data()), std::streamsize(kStride));
        ASSERT_TRUE(out.good());
    }
    makeDir(dir / "pieces");

    int result = 0;
    const Printed printed = capture([&] {
        result = Parvex(fixture::wide(source).c_str(), 1, 1, fixture::wide(dir / "pieces").c_str());
    });
    ASSERT_EQ(result, 999) << printed.err;
    std::filesystem::remove(std::filesystem::u8path(source));

    const Bytes black(kStride, 0);
    expectPicture(piecePath(dir / "pieces", 0, 0), [&](int y) -> const Bytes& {
        if (y == 0) return first;
        if (y == kRows - 1) return last;
        return black;
    });
}

// writeImage, which the tool writes decoded sources with, sends a picture's
// rows in requests of a few MiB: 6 MB of rows take two, the second one
// short, and must come back whole and in order.
TEST(PictureWrite, RowsSentInSeveralRequestsComeBackInOrder) {
    const Shape shape{1500, 1000, 32, false, 40, 0, 9};
    const Bytes source = makeBmp(shape);
    bmpgrid::BmpInfoHeader tmpl;
    tmpl.biSize = 40;
    tmpl.biPlanes = 1;
    tmpl.biBitCount = 32;
    tmpl.biHeight = 1;
    ScratchDir dir;
    const std::string path = dir / "written.bmp";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const bool written = bmpgrid::writeImage(file, tmpl, shape.width, shape.height, source.data() + 54);
    ASSERT_EQ(std::fclose(file), 0);
    ASSERT_TRUE(written);
    const Bytes back = readFile(path);
    ASSERT_EQ(back.size(), source.size());
    const Decoded d = decode(back);
    ASSERT_EQ(d.width, shape.width);
    ASSERT_EQ(d.rows, shape.height);
    EXPECT_TRUE(std::equal(back.begin() + 54, back.end(), source.begin() + 54)) << "the rows differ";
}

}  // namespace
