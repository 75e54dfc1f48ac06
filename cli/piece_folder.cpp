#include "piece_folder.h"

#include <climits>
#include <filesystem>
#include <algorithm>
#include <cstdint>
#include <set>

namespace cli {
namespace {

// Reads a decimal index at `at`, as the slicer prints it with %d.
bool readIndex(const std::string& name, std::size_t* at, int* value) {
    const std::size_t start = *at;
    long long number = 0;
    while (*at < name.size() && name[*at] >= '0' && name[*at] <= '9') {
        number = number * 10 + (name[*at] - '0');
        if (number > INT_MAX) return false;
        ++*at;
    }
    const std::size_t digits = *at - start;
    if (digits == 0 || (digits > 1 && name[start] == '0')) return false;
    *value = static_cast<int>(number);
    return true;
}

}  // namespace

bool parsePieceName(const std::string& name, const std::string& prefix, PieceIndex* index) {
    const std::string head = prefix + "piece_";
    if (name.compare(0, head.size(), head) != 0) return false;
    std::size_t at = head.size();
    PieceIndex found{};
    if (!readIndex(name, &at, &found.row) || at >= name.size() || name[at] != '_') return false;
    ++at;
    if (!readIndex(name, &at, &found.column)) return false;
    for (const char* ending : kPieceEndings)
        if (name.compare(at, std::string::npos, ending) == 0) {
            found.ending = ending;
            *index = found;
            return true;
        }
    return false;
}

std::string pieceFileName(const std::string& prefix, int row, int column) {
    return pieceFileName(prefix, PieceIndex{row, column});
}

std::string pieceFileName(const std::string& prefix, const PieceIndex& index) {
    return prefix + "piece_" + std::to_string(index.row) + "_" + std::to_string(index.column) + index.ending;
}

std::vector<PieceIndex> findPieces(const std::string& folder, const std::string& prefix) {
    std::vector<PieceIndex> pieces;
    std::error_code error;
    std::filesystem::directory_iterator entries(std::filesystem::u8path(folder.empty() ? "." : folder), error);
    if (error) return pieces;
    for (const auto& entry : entries) {
        PieceIndex index{};
        std::error_code ignored;
        if (!entry.is_directory(ignored) && parsePieceName(entry.path().filename().u8string(), prefix, &index))
            pieces.push_back(index);
    }
    return pieces;
}

std::size_t countOutside(const std::vector<PieceIndex>& pieces, int columns, int rows) {
    std::size_t outside = 0;
    for (const PieceIndex& p : pieces)
        if (p.row >= rows || p.column >= columns) ++outside;
    return outside;
}

InferredGrid inferGrid(const std::vector<PieceIndex>& pieces, const std::string& prefix) {
    InferredGrid grid;
    std::set<std::pair<int, int>> present;
    for (const PieceIndex& p : pieces) {
        present.insert({p.row, p.column});
        grid.rows = std::max(grid.rows, p.row + 1);
        grid.columns = std::max(grid.columns, p.column + 1);
    }
    if (present.empty()) return grid;
    grid.missingCount = std::uint64_t(grid.rows) * std::uint64_t(grid.columns) - present.size();
    // Each step meets a present piece or a missing one, so listing the first
    // few missing names costs at most the pieces found plus those few.
    for (int r = 0; r < grid.rows && grid.missing.size() < kMissingListed; ++r)
        for (int c = 0; c < grid.columns && grid.missing.size() < kMissingListed; ++c)
            if (!present.count({r, c})) grid.missing.push_back(pieceFileName(prefix, r, c));
    return grid;
}

}  // namespace cli
