#include "app/allocator.h"

#include <cstdlib>  // defines __GLIBC__ where glibc it is

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tilvana {

void keep_large_blocks_out_of_the_heap() {
#if defined(__GLIBC__)
    // Setting the limits at all turns glibc's moving limits off; these are its defaults. The
    // second one is how much free memory at the top of the heap is kept rather than returned.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}

void give_back_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace tilvana
