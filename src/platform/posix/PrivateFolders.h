#pragma once

// Where a session's own files go (the instance lock, the capture requests'
// socket): only in folders that this user alone can write. One in the user's
// own home ($XDG_STATE_HOME/vorn, by default ~/.local/state/vorn, created
// private), named for this machine since homes may be shared between
// machines, and one in $XDG_RUNTIME_DIR where that is set and safe. Nothing
// under a shared folder such as /tmp is used: another user could take the
// name first. A folder that is a symlink, belongs to someone else or is open
// to others is refused, so nobody else can put or swap a file there.
#include <string>
#include <vector>

namespace posix {

// The places for a file named stem + extension: the runtime folder's first,
// then the home's (stem.host + extension; its folder made when create says
// so, for whoever puts a file there). Empty, with problem saying why, when
// there is neither.
std::vector<std::string> SessionFiles(const std::string& stem, const std::string& extension, std::string& problem,
                                      bool create = true);

}  // namespace posix
