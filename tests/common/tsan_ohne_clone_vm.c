// Test aid for ThreadSanitizer runs: a child started with clone(CLONE_VM | CLONE_VFORK), as Qt's
// process start does, shares the parent's memory and with it the race detector's state, which its
// calls before exec corrupt. Without CLONE_VM the child works on its own copy.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/types.h>
int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
  va_list ap;
  va_start(ap, arg);
  pid_t *ptid = va_arg(ap, pid_t *);
  void *tls = va_arg(ap, void *);
  pid_t *ctid = va_arg(ap, pid_t *);
  va_end(ap);
  static int (*echt)(int (*)(void *), void *, int, void *, ...);
  if (!echt)
    echt = (int (*)(int (*)(void *), void *, int, void *, ...))dlsym(RTLD_NEXT, "clone");
  if ((flags & CLONE_VFORK) && (flags & CLONE_VM))
    flags &= ~CLONE_VM;
  return echt(fn, stack, flags, arg, ptid, tls, ctid);
}
