// Following the symbolic links on the way to an output ourselves, as the
// system would when opening it, so that its temporary file can be made
// beside the file that is finally replaced (POSIX; output_links_posix.cpp).
#ifndef BMPGRID_SHARED_OUTPUT_LINKS_H
#define BMPGRID_SHARED_OUTPUT_LINKS_H

#include <string>

namespace bmpgrid {

struct ResolvedPath {
    std::string target;        // `path` with every link replaced by what it leads to
    bool metLink = false;      // a symbolic link was on the way
    bool refusedLink = false;  // one of them is not to be followed (see below)
};

// Resolves every symbolic link in `path`, the last name's included, and
// returns 0, or the errno value that opening `path` would fail with on the
// way (a missing or unsearchable folder, ELOOP after 40 links). A last name
// that does not exist is fine: it is the file to create. A link in a
// sticky folder that others may write, owned neither by us nor by the
// folder's owner, is marked refused whatever the system's own setting for
// following such links, since the output is then replaced by rename at the
// resolved name, which no such setting sees.
int resolvePath(const char* path, ResolvedPath* resolved);

}  // namespace bmpgrid

#endif
