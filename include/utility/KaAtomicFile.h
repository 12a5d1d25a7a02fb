#ifndef KA_ATOMIC_FILE_H
#define KA_ATOMIC_FILE_H

#include <stdio.h>

#include <string>

// A file that appears under its name only once it is whole.
//
// Only a regular file (or a name not yet taken) can be written: a directory,
// device, pipe or socket under the name is refused at open(), never
// replaced. Through a symbolic link, the file it points to is replaced.
//
// open() creates a temporary file beside the final name (same directory, so
// the final rename never crosses a file system); the caller writes through
// stream(); commit() flushes it to the disk, closes it and renames it over
// the final name in one step. Until commit() succeeds, whatever was under
// the final name stays as it was: a request that fails, a full disk or a
// program killed halfway never leaves a truncated file under that name.
// abandon(), a failed commit() and the destructor remove the temporary
// file.
//
// Results are int 1 or 0; after a 0, error() holds the errno of the call
// that failed and step() names it ("open", "write", "flush", "sync",
// "close", "rename"). Nothing is printed here: the caller reports. A
// program that writes near a file-size limit should ignore SIGXFSZ, so a
// write past the limit fails with EFBIG instead of ending the program.
//
// One thread uses an object at a time. Not for the servo path: open and
// commit make system calls that may block on the disk.
class KaAtomicFile {
public:
  KaAtomicFile() = default;
  ~KaAtomicFile() { abandon(); }

  // Creates the temporary file for path (mode 0666 less the umask, as a
  // file opened for writing would get): 1, or 0 when the directory cannot
  // take it. A file still open is abandoned first.
  int open(const char* path);
  int isOpen() const { return stream_ != nullptr; }
  FILE* stream() const { return stream_; }  // null unless open
  const std::string& path() const { return path_; }

  // Makes the written file the one under the path: 1, or 0 (the temporary
  // file is then removed and the path keeps what it held). The write error
  // of any earlier fwrite on stream() is caught here as well.
  int commit();
  // Drops the file written so far; the path keeps what it held.
  void abandon();

  int error() const { return error_; }
  const char* step() const { return step_; }

private:
  KaAtomicFile(const KaAtomicFile&) = delete;
  KaAtomicFile& operator=(const KaAtomicFile&) = delete;

  int fail(const char* step);

  FILE* stream_ = nullptr;
  std::string path_;
  std::string temporary_;
  int error_ = 0;
  const char* step_ = "";
};

#endif
