// What the tool checks before it writes, so that a failure a user can mend
// is named at once, with the system's reason or both sizes, instead of by a
// library part-way through the work.
#ifndef BMPGRID_CLI_ROOM_H
#define BMPGRID_CLI_ROOM_H

#include <cstdint>
#include <string>

namespace cli {

// The nearest of `path` and its parents that exists ("." for a bare name).
std::string nearestExisting(const std::string& path);

// Whether files can be created in the folder `dir`, or, when it does not
// exist yet, whether it can be made: its nearest existing parent must be a
// folder this user may write. Prints "bmpgrid: cannot <what> '<dir>':
// <reason>" and returns false when not.
bool canCreateIn(const std::string& dir, const char* what);

// Whether `bytes` more fit on the file system that holds (or will hold)
// `path`. Prints "bmpgrid: cannot write <what> into '<path>': <N> bytes
// needed, <M> free on its file system" and returns false when not; true
// also when the system cannot tell, so that the writing itself decides.
bool roomFor(const std::string& what, const std::string& path, std::uint64_t bytes);

// roomFor() the folder that private files named from `stem` (a
// temporaryStem()) go into.
bool roomForPrivateCopy(const std::string& what, const std::string& stem, std::uint64_t bytes);

}  // namespace cli

#endif
