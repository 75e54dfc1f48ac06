#include "piece_folder.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>

namespace cli {
namespace {

namespace fs = std::filesystem;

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

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Where kPieceEndings holds `ending` in any case, or -1.
int pieceEndingRank(const std::string& ending) {
    for (std::size_t i = 0; i < std::size(kPieceEndings); ++i) {
        const std::string known = kPieceEndings[i];
        if (known.size() == ending.size() &&
            std::equal(known.begin(), known.end(), ending.begin(), [](char a, char b) { return a == lower(b); }))
            return int(i);
    }
    return -1;
}

// `prefix` + piece_<row>_<column>, and what follows it in `name`.
bool parseStem(const std::string& name, const std::string& prefix, PieceIndex* index, std::string* rest) {
    const std::string head = prefix + "piece_";
    if (name.compare(0, head.size(), head) != 0) return false;
    std::size_t at = head.size();
    if (!readIndex(name, &at, &index->row) || at >= name.size() || name[at] != '_') return false;
    ++at;
    if (!readIndex(name, &at, &index->column)) return false;
    *rest = name.substr(at);
    return true;
}

// One ending of letters and digits (".tif", ".webp"), as a picture of
// another format has; ".bmp.bak" or ".png~" is a copy, not a picture.
bool isSingleEnding(const std::string& rest) {
    return rest.size() > 1 && rest[0] == '.' && std::all_of(rest.begin() + 1, rest.end(), [](char c) {
               return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'z');
           });
}

using Cell = std::pair<int, int>;

// What one folder holds at piece names, by cell: a join looks up every cell
// of its grid, and listing the folder for each would take time growing with
// the square of the pieces. Listed again when the folder changes.
struct Listing {
    bool valid = false;
    std::string folder, namePrefix;
    fs::file_time_type stamp;
    std::map<Cell, std::vector<std::string>> pieces;  // names of kPieceEndings, in their order
    std::map<Cell, std::vector<std::string>> others;  // names of one other ending
};

const Listing& listingOf(const std::string& folder, const std::string& namePrefix) {
    static Listing listing;
    std::error_code error;
    const fs::path path = fs::u8path(folder.empty() ? "." : folder);
    const fs::file_time_type stamp = fs::last_write_time(path, error);
    if (listing.valid && !error && listing.folder == folder && listing.namePrefix == namePrefix &&
        listing.stamp == stamp)
        return listing;
    listing = Listing();
    listing.valid = !error;
    listing.folder = folder;
    listing.namePrefix = namePrefix;
    listing.stamp = stamp;
    fs::directory_iterator entries(path, error);
    if (error) return listing;
    for (const auto& entry : entries) {
        std::error_code ignored;
        if (entry.is_directory(ignored)) continue;
        const std::string name = entry.path().filename().u8string();
        PieceIndex index{};
        std::string rest;
        if (!parseStem(name, namePrefix, &index, &rest)) continue;
        const Cell cell{index.row, index.column};
        if (pieceEndingRank(rest) >= 0)
            listing.pieces[cell].push_back(name);
        else if (isSingleEnding(rest))
            listing.others[cell].push_back(name);
    }
    const auto byEnding = [](const std::string& a, const std::string& b) {
        const int rankA = pieceEndingRank(a.substr(a.rfind('.'))), rankB = pieceEndingRank(b.substr(b.rfind('.')));
        return rankA != rankB ? rankA < rankB : a < b;
    };
    for (auto& cell : listing.pieces) std::sort(cell.second.begin(), cell.second.end(), byEnding);
    for (auto& cell : listing.others) std::sort(cell.second.begin(), cell.second.end());
    return listing;
}

}  // namespace

bool parsePieceName(const std::string& name, const std::string& prefix, PieceIndex* index) {
    PieceIndex found{};
    std::string rest;
    if (!parseStem(name, prefix, &found, &rest) || pieceEndingRank(rest) < 0) return false;
    found.ending = rest;
    *index = found;
    return true;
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

std::vector<std::string> pieceFilesAt(const std::string& prefix, int row, int column) {
    // The folder and the start of the names, as a join's prefix gives them.
    std::string folder = prefix, namePrefix;
    if (prefix.empty() || (prefix.back() != '/' && prefix.back() != '\\')) {
        const fs::path path = fs::u8path(prefix);
        folder = path.has_parent_path() ? path.parent_path().u8string() : ".";
        namePrefix = path.filename().u8string();
    }
    const Listing& listing = listingOf(folder, namePrefix);
    std::vector<std::string> found;
    for (const auto* files : {&listing.pieces, &listing.others}) {
        const auto cell = files->find({row, column});
        if (cell == files->end()) continue;
        for (const std::string& name : cell->second) found.push_back(prefix + name.substr(namePrefix.size()));
        break;
    }
    return found;
}

std::size_t countOutside(const std::vector<PieceIndex>& pieces, int columns, int rows) {
    std::size_t outside = 0;
    for (const PieceIndex& p : pieces)
        if (p.row >= rows || p.column >= columns) ++outside;
    return outside;
}

InferredGrid inferGrid(const std::vector<PieceIndex>& pieces, const std::string& folder, const std::string& prefix) {
    InferredGrid grid;
    std::set<Cell> present;
    for (const PieceIndex& p : pieces) {
        present.insert({p.row, p.column});
        grid.rows = std::max(grid.rows, p.row + 1);
        grid.columns = std::max(grid.columns, p.column + 1);
    }
    if (present.empty()) return grid;
    // Files of another ending fill the cells they are in, so that the join
    // names them; they do not make the grid larger.
    for (const auto& cell : listingOf(folder, prefix).others)
        if (cell.first.first < grid.rows && cell.first.second < grid.columns) present.insert(cell.first);
    grid.missingCount = std::uint64_t(grid.rows) * std::uint64_t(grid.columns) - present.size();
    // Each step meets a present piece or a missing one, so listing the first
    // few missing names costs at most the pieces found plus those few.
    for (int r = 0; r < grid.rows && grid.missing.size() < kMissingListed; ++r)
        for (int c = 0; c < grid.columns && grid.missing.size() < kMissingListed; ++c)
            if (!present.count({r, c})) grid.missing.push_back(pieceFileName(prefix, r, c));
    return grid;
}

}  // namespace cli
