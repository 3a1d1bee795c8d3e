// Replacing a whole file so that a reader never sees it half written.
#pragma once
#include <string>
#include <string_view>

namespace platform {

// The file that a write through `path` changes: the final target of a symbolic link,
// else `path` itself. False when the link cannot be resolved (a dangling link).
bool ResolveWriteTarget(const std::string& path, std::string* target);

// Replaces the file at `path` with `bytes`: they are written to a new file in the same
// folder, which is then renamed over the old one, so that a reader sees the old or the
// new file, never a partial one, and a failed write leaves the old file as it was. A
// symbolic link at `path` is followed (its target is replaced and the link stays). The
// file keeps its mode (and its owner, where that is permitted); a new file gets 0666
// less the umask. The folder is not created. True when the new file is in place.
bool ReplaceFileContents(const std::string& path, std::string_view bytes);

}  // namespace platform
