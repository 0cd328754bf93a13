// Growing objects on a stack of chunks.  The C library's obstacks sit
// behind these functions so that their pointer arithmetic (which aligns
// from a null base) stays in one file; users never see <obstack.h>.
//
// An xobstack is zero-initialised until xobstack_begin; objects are grown
// byte by byte or in runs, finished into a stable address, and freed
// together with everything allocated after them.

#ifndef ZAF_XOBSTACK_H
#define ZAF_XOBSTACK_H

#include <cstddef>

struct obstack;

struct xobstack
{
  // The C library's state, on the heap; null until begun.
  struct obstack *state;
};

// Begins X with chunks of CHUNK_SIZE bytes (0: the library's default),
// taken from the memory-block pool when they are of its block size.
// Objects start at multiples of ALIGNMENT (0: the library's default; 1
// packs them without gaps).
void xobstack_begin (xobstack *x, size_t chunk_size = 0,
                     size_t alignment = 0);
// Whether X was begun and not released since.
bool xobstack_begun (const xobstack *x);
// Frees every object and chunk of X; X may be begun again.
void xobstack_release (xobstack *x);

// Allocates SIZE bytes (or a copy of DATA; with a NUL after it for copy0)
// as a finished object.
void *xobstack_alloc (xobstack *x, size_t size);
void *xobstack_copy (xobstack *x, const void *data, size_t size);
char *xobstack_copy0 (xobstack *x, const void *data, size_t size);

// Appends to the object being grown.
void xobstack_grow (xobstack *x, const void *data, size_t size);
// As xobstack_grow, but an object that outgrows its chunk moves to one of
// at least twice its size, so that a long object is copied a bounded
// number of times in all.
void xobstack_grow_doubling (xobstack *x, const void *data, size_t size);
void xobstack_1grow (xobstack *x, char c);
void xobstack_ptr_grow (xobstack *x, const void *pointer);
// Adds N uninitialised bytes to the object being grown, or with N < 0
// takes -N bytes off its end (never more than it holds).
void xobstack_blank (xobstack *x, ptrdiff_t n);

// The object being grown: its start, one past its end and its size.  The
// start moves while the object grows.
void *xobstack_base (const xobstack *x);
void *xobstack_next_free (const xobstack *x);
size_t xobstack_size (const xobstack *x);

// Ends the object being grown and returns its final address.
void *xobstack_finish (xobstack *x);
// Frees OBJECT, which X returned, and everything allocated after it.
void xobstack_free (xobstack *x, void *object);

// Bytes held in X's chunks.
size_t xobstack_memory_used (xobstack *x);

#endif
