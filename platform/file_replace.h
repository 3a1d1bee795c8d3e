// Replacing a whole file so that a reader never sees it half written.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The file that a write through `path` changes: the final target of a symbolic link,
// else `path` itself. False when the link cannot be resolved (a dangling link).
bool ResolveWriteTarget(const std::string& path, std::string* target);

// A new file written in pieces beside the file it is to become: Open makes a temporary
// file in the target's folder, Write appends to it, and Commit syncs it to the disk,
// renames it over the target (or, with `noReplace`, gives it the target's name only when
// no such file exists) and syncs the folder, so that a power cut leaves the old or the new
// file, never an empty one. Until Commit the old file is untouched; a failed write or
// sync, a refused Commit or the object going without Commit removes the temporary file
// and leaves the old one as it was. A symbolic link at the path is followed (its target is
// replaced and the link stays). An existing file without write permission for us (or
// without any write permission bit, the read-only attribute, even for root) is not
// replaced: Open fails with EACCES, and so does Commit when the file was made read-only
// after Open. A replaced file keeps the mode (and the owner, where that is permitted) it
// has at Commit; a new file gets 0666 less the umask. The folder is not created.
// `Error()` is the errno of the first failure.
//
// Temporary files are named "." + name + "." + pid + "." + n + ".ostrevo-tmp", and their
// writer holds an exclusive flock on its temporary file from its creation until it has
// the target's name. A writer that was killed leaves its temporary file behind, and the
// kernel drops its lock: Open removes such files from the folder it writes to (at its
// first write there and then at most every few seconds) by RemoveLeftTemporaries.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  bool Open(const std::string& path);
  bool Write(const void* bytes, size_t count);
  // True when the new file is in place. With `noReplace` an existing file is kept and
  // Commit fails with EEXIST in Error().
  bool Commit(bool noReplace = false);
  // Removes the temporary file (also done by the destructor).
  void Discard();
  int Error() const { return m_nError; }

 private:
  bool Fail();
  std::string m_Target, m_Tmp;
  int m_Fd = -1;
  bool m_bExisted = false, m_bWritten = false;
  struct stat m_Old {};
  int m_nError = 0;
};

// The function that syncs a file or a folder to the disk (fsync unless changed; tests
// stand in a failing disk). Returns the previous one.
using SyncFunction = int (*)(int fd);
SyncFunction SetSyncFunction(SyncFunction sync);

// Removes from `folder` the temporary files of ReplacingFile writers that are gone: only
// files named as ours that belong to this user and whose lock can be taken. A live writer
// keeps its file wherever it runs (another pid namespace, another host on a network
// folder); a file that another program or user made is never touched.
void RemoveLeftTemporaries(const std::string& folder);

// What a failed replace of `path` with the errno `error` means to the operator, naming the
// path ("... is read-only", "the disk is full", ...).
std::string ReplaceErrorText(const std::string& path, int error);

// Replaces the file at `path` with `bytes` through a ReplacingFile, so that a reader sees
// the old or the new file, never a partial one, and a failed write leaves the old file as
// it was. True when the new file is in place.
bool ReplaceFileContents(const std::string& path, std::string_view bytes);

}  // namespace platform
