// Stand-ins for file systems the development machine does not have, for the tests and for
// LD_PRELOAD under a real `wvhost`. Linked into a test program, its functions take the place of
// the C library's; each acts only while its environment variable is set:
//   WV_SHIM_NO_RENAME_FLAGS=1  renameat2 answers EINVAL to any flag, as FUSE file systems (bindfs),
//                              NFS and CIFS do; a plain rename still works.
//   WV_SHIM_FULL=a.png,b.wav   files of those names, once created, write to /dev/full: every
//                              write that reaches the disk fails with ENOSPC, as on a full disk.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using OpenFunction = int (*)(const char*, int, ...);

OpenFunction RealOpen() {
  static const auto real = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, "open"));
  return real;
}

bool MeantFull(const char* path) {
  const char* names = std::getenv("WV_SHIM_FULL");
  if (names == nullptr || path == nullptr) {
    return false;
  }
  const char* slash = std::strrchr(path, '/');
  const std::string_view name = slash == nullptr ? path : slash + 1;
  std::string_view list = names;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == name) {
      return true;
    }
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return false;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  if (flags != 0 && std::getenv("WV_SHIM_NO_RENAME_FLAGS") != nullptr) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
}

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  const int fd = RealOpen()(path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT) != 0 && MeantFull(path)) {
    // The file is made where it was asked for; what is written to it goes to /dev/full.
    const int full = RealOpen()("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
      ::dup3(full, fd, (flags & O_CLOEXEC) != 0 ? O_CLOEXEC : 0);
      ::close(full);
    }
  }
  return fd;
}
