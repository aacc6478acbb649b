/* Counts heap allocation calls of a process it is preloaded into, and writes the count when the process ends.
 *   cc -O2 -shared -fPIC -o alloc_count.so bench/alloc_count.c
 *   BENCH_ALLOC_COUNTS=out.txt LD_PRELOAD=./alloc_count.so program ...   -> out.txt: "heap_allocations <n>"
 * Every call goes on to glibc's own allocator (its __libc_* entry points), so the allocator being measured is
 * the one the program uses without the counter; what is added is one relaxed atomic increment per call.
 * The benchmarker leaves through _Exit without running destructors, so _Exit is wrapped as well. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);
extern void* __libc_valloc(size_t);
extern void* __libc_pvalloc(size_t);

static uint64_t allocations;
static int written;

static void count(void) { __atomic_fetch_add(&allocations, 1, __ATOMIC_RELAXED); }

void* malloc(size_t n) {
  count();
  return __libc_malloc(n);
}

void* calloc(size_t n, size_t size) {
  count();
  return __libc_calloc(n, size);
}

void* realloc(void* p, size_t n) {
  count();
  return __libc_realloc(p, n);
}

void* reallocarray(void* p, size_t n, size_t size) {
  size_t total;
  if (__builtin_mul_overflow(n, size, &total)) {
    errno = ENOMEM;
    return NULL;
  }
  return realloc(p, total);
}

void* memalign(size_t alignment, size_t n) {
  count();
  return __libc_memalign(alignment, n);
}

void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }

int posix_memalign(void** out, size_t alignment, size_t n) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = memalign(alignment, n);
  if (p == NULL) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(size_t n) {
  count();
  return __libc_valloc(n);
}

void* pvalloc(size_t n) {
  count();
  return __libc_pvalloc(n);
}

/* Without stdio: it allocates, and other threads may still be running. */
static void writeCount(void) {
  if (__atomic_exchange_n(&written, 1, __ATOMIC_ACQ_REL)) return;
  const char* path = getenv("BENCH_ALLOC_COUNTS");
  if (path == NULL || *path == '\0') return;
  char line[64];
  const int len = snprintf(line, sizeof line, "heap_allocations %llu\n",
                           (unsigned long long)__atomic_load_n(&allocations, __ATOMIC_RELAXED));
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line, (size_t)len) < 0) { /* nothing to do about it */ }
  close(fd);
}

void _Exit(int status) {
  writeCount();
  _exit(status);
}

__attribute__((destructor)) static void atExit(void) { writeCount(); }
