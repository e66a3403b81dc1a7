#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A file written under a temporary name in the folder of its final path
// and renamed into place once it is complete, so that the final name only
// ever holds a whole file. The temporary name is short and of its own
// (TemporaryFileName), so it fits wherever the final name fits, and it
// carries the writing process's id, so that a temporary file left by a
// process that has died can be told from one being written. The first
// temporary file of a process in a folder removes such leftovers there. A
// temporary file not committed is removed when the object goes.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& finalPath);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // The temporary file was created and is open for reading and writing.
  bool IsOpen() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }
  const std::filesystem::path& TemporaryPath() const { return m_tmp; }
  // Writes all of `data`; false on a short or failed write.
  bool Write(std::string_view data);
  // Flushes the file to disk, closes it and renames it over the final
  // path, then makes the rename durable. False on any failure (a failed
  // flush or close counts), with the temporary file removed and the final
  // path as it was.
  bool Commit();
  // The errno of the last failure of the open, a write or the commit; 0
  // when none failed.
  int Error() const { return m_errno; }

 private:
  void Discard();

  std::filesystem::path m_final;
  std::filesystem::path m_tmp;
  std::string m_tmpName;
  // The folder, opened once: the temporary and the final name are both
  // taken relative to it, so the length of the folder's path counts once.
  int m_dirFd = -1;
  int m_fd = -1;
  bool m_committed = false;
  int m_errno = 0;
};

// Replaces `path` with `data`: writes a temporary file in the same folder,
// checks every write, fsyncs and renames it over the original. On any
// failure the old file is left as it was and false is returned.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data);

// ".corvane-tmp-<pid>-<n>": at most 31 bytes whatever the final name, it
// starts with "." and ends in a number, so listings of images or projects
// never take it for one.
std::string TemporaryFileName(pid_t pid, unsigned n);
// The process that wrote a temporary file of that name (the form above, or
// ".<final name>.<pid>-<n>" of earlier versions); 0 for any other name.
pid_t TemporaryFileWriter(std::string_view name);
// The process exists (of any user).
bool ProcessIsRunning(pid_t pid);
// Told (on the writing thread) of each folder in which this process makes
// its first temporary file, so that a later start can sweep the folders of
// a process that died (an hour's image folder is not written again). None
// when empty.
void SetTemporaryFolderObserver(std::function<void(const std::filesystem::path&)> observer);
// Removes the temporary files in `folder` whose writing process no longer
// runs; returns the paths removed. Other files, and temporary files of
// running processes, stay.
std::vector<std::filesystem::path> RemoveStaleTemporaryFiles(const std::filesystem::path& folder);

}  // namespace platform
