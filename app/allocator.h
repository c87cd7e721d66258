#pragma once
// The C library's allocator, set up for a game that makes and drops large pictures and sound
// buffers (a window-sized backdrop, a decoded sound file) but otherwise allocates small things.

namespace tilvana {

// Large blocks (from 128 KB) get pages of their own that go back to the system when freed, and
// free memory at the top of the heap is returned. glibc otherwise raises both limits to the
// largest block freed so far, after which the window-sized pictures and decoded sounds that
// come and go at start-up stay resident for good. Does nothing elsewhere.
void keep_large_blocks_out_of_the_heap();

// Returns the free memory inside the heap (not only at its top) to the system, after something
// large made of many middle-sized blocks (a game's pictures) has gone. Does nothing elsewhere.
void give_back_free_memory();

}  // namespace tilvana
