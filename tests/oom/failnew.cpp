// An allocator laid under a program with LD_PRELOAD, for tests of memory
// that runs out: every `operator new` of the program counts, and the one
// named by the environment fails as an exhausted heap makes it fail
// (std::bad_alloc, or null for the nothrow forms).
//
//   KV_FAIL_NEW_SIZE=n   the first allocation of exactly n bytes fails;
//   KV_FAIL_NEW_AT=k     the k-th allocation (counting from 1) fails;
//   KV_FAIL_NEW_ALL=1    and every allocation after it fails too;
//   KV_FAIL_NEW_COUNT=f  at exit, the number of allocations goes to file f.
// Counting starts with the program's own code: the filter's main sets up
// its heap with mallopt first thing, and the first mallopt call starts it.
// What the libraries allocate while they load, before main, never fails:
// no program can answer for that. Nor do FreeImage's own allocations:
// FreeImage 3.18 keeps a bitmap whose metadata map it could not allocate
// and crashes when it unloads it, a fault of the library that no caller can
// mend. Memory itself comes from malloc and goes back to free.
#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct Plan {
    long size = -1;
    long at = -1;
    bool all = false;
    const char* countFile = nullptr;

    Plan()
    {
        if (const char* v = getenv("KV_FAIL_NEW_SIZE")) size = atol(v);
        if (const char* v = getenv("KV_FAIL_NEW_AT")) at = atol(v);
        if (const char* v = getenv("KV_FAIL_NEW_ALL")) all = v[0] == '1';
        countFile = getenv("KV_FAIL_NEW_COUNT");
    }
};

std::atomic<long> g_count{0};
std::atomic<bool> g_failed{false};
std::atomic<bool> g_started{false};

const Plan& ThePlan()
{
    static const Plan plan;
    return plan;
}

// Whether this allocation fails.
// Whether the allocation at return address `caller` is made by FreeImage.
bool ByFreeImage(const void* caller)
{
    Dl_info info;
    return dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
           strstr(info.dli_fname, "libfreeimage") != nullptr;
}

bool Fails(size_t size, const void* caller)
{
    if (!g_started || ByFreeImage(caller)) return false;
    const Plan& plan = ThePlan();
    const long n = ++g_count;
    if (plan.all && g_failed) return true;
    bool fail = false;
    if (!g_failed && plan.size >= 0 && static_cast<long>(size) == plan.size) fail = true;
    if (!g_failed && plan.at > 0 && n == plan.at) fail = true;
    if (fail) g_failed = true;
    return fail;
}

void* Allocate(size_t size, size_t alignment, const void* caller)
{
    if (Fails(size, caller)) return nullptr;
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return malloc(size);
    void* p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

void* AllocateOrThrow(size_t size, size_t alignment, const void* caller)
{
    void* p = Allocate(size, alignment, caller);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

struct CountAtExit {
    ~CountAtExit()
    {
        const char* file = ThePlan().countFile;
        if (file == nullptr) return;
        if (FILE* f = fopen(file, "w")) {
            fprintf(f, "%ld\n", g_count.load());
            fclose(f);
        }
    }
} g_countAtExit;

}  // namespace

extern "C" int mallopt(int param, int value)
{
    using Real = int (*)(int, int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mallopt"));
    g_started = true;
    return real != nullptr ? real(param, value) : 0;
}

#define KV_CALLER __builtin_return_address(0)

void* operator new(size_t size) { return AllocateOrThrow(size, 0, KV_CALLER); }
void* operator new[](size_t size) { return AllocateOrThrow(size, 0, KV_CALLER); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0, KV_CALLER); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0, KV_CALLER); }
void* operator new(size_t size, std::align_val_t a)
{
    return AllocateOrThrow(size, static_cast<size_t>(a), KV_CALLER);
}
void* operator new[](size_t size, std::align_val_t a)
{
    return AllocateOrThrow(size, static_cast<size_t>(a), KV_CALLER);
}
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<size_t>(a), KV_CALLER);
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<size_t>(a), KV_CALLER);
}

void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
