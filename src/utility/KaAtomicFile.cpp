#include "utility/KaAtomicFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

int KaAtomicFile::fail(const char* step) {
  error_ = errno;
  step_ = step;
  return 0;
}

int KaAtomicFile::open(const char* path) {
  abandon();
  error_ = 0;
  step_ = "";
  if (path == nullptr || path[0] == 0) {
    errno = ENOENT;
    return fail("open");
  }
  // Through a symbolic link the file it names is replaced, not the link.
  path_ = path;
  char* real = realpath(path, nullptr);
  if (real != nullptr) {
    path_ = real;
    free(real);
  }
  // A hidden name beside the final one: ".<name>.XXXXXX" in the same
  // directory.
  std::string::size_type slash = path_.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  struct stat existing;
  const int exists = stat(path_.c_str(), &existing) == 0;
  if (base.empty() || (exists && S_ISDIR(existing.st_mode))) {
    errno = EISDIR;
    return fail("open");
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device, a pipe or a socket would be replaced by a plain file.
    errno = EINVAL;
    return fail("open");
  }
  std::string pattern = dir + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return fail("open");
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) {
    // Keep the safe 0600 of the temporary file; not worth failing for.
  }
  stream_ = fdopen(fd, "w");
  if (stream_ == nullptr) {
    int e = errno;
    ::close(fd);
    unlink(name.data());
    errno = e;
    return fail("open");
  }
  temporary_ = name.data();
  return 1;
}

int KaAtomicFile::commit() {
  if (stream_ == nullptr) {
    errno = EBADF;
    return fail("write");
  }
  int ok = 1;
  if (ferror(stream_)) {
    // fwrite set errno when it failed; a later call may have changed it.
    errno = errno ? errno : EIO;
    ok = fail("write");
  }
  if (ok && fflush(stream_) != 0) ok = fail("flush");
  if (ok && fsync(fileno(stream_)) != 0) ok = fail("sync");
  FILE* f = stream_;
  stream_ = nullptr;
  if (fclose(f) != 0 && ok) ok = fail("close");
  if (ok && rename(temporary_.c_str(), path_.c_str()) != 0) ok = fail("rename");
  if (!ok) unlink(temporary_.c_str());
  temporary_.clear();
  return ok;
}

void KaAtomicFile::abandon() {
  if (stream_ == nullptr) return;
  fclose(stream_);
  stream_ = nullptr;
  unlink(temporary_.c_str());
  temporary_.clear();
}
