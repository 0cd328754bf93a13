// ELF symbol tables: the sorted table of function and object symbols of
// each object, searched when no DWARF data names a frame, and the
// fallbacks installed when an object has no symbols or no debug data.

#include "backtrace/internal.h"

namespace {

// Builds sorted symbol tables from raw ELF symbols and searches them by address. Each added table
// is filtered, sorted and then appended to the list at the state's symbol_data, which a lookup
// walks table by table with a binary search. The remaining functions serve frames without debug
// data: they turn a symbol into a frame where they can and report an error where they cannot.
const int stt_object = 1;
const int stt_func = 2;
const uint16_t shn_undef = 0;

bool
symbol_kept (const elf_symbol &sym)
{
  // The low four bits hold the type: an info of 0x12 gives 2, a function.
  int type = sym.info & 0xf;
  return (type == stt_func || type == stt_object) && sym.shndx != shn_undef;
}

// A symbol of size 0 never covers an address, and in the sorted table a
// search that met it at or inside a sized symbol would go on past that
// one: it is left out.
bool
symbol_searched (const elf_symbol &sym)
{
  return symbol_kept (sym) && sym.size != 0;
}

elf_symbol
symbol_at (const unsigned char *symbols, size_t i)
{
  // Copied out because the table's bytes need not be aligned for an elf_symbol.
  elf_symbol sym;
  memcpy (&sym, symbols + i * sizeof sym, sizeof sym);
  return sym;
}

} // namespace

// The order of entries: by address, unsigned.
static int
elf_symbol_order (const void *a, const void *b)
{
  const elf_symbol_entry *x = static_cast<const elf_symbol_entry *> (a);
  const elf_symbol_entry *y = static_cast<const elf_symbol_entry *> (b);
  // Compared, not subtracted: the difference of two addresses need not fit an int.
  if (x->address < y->address)
    return -1;
  return x->address > y->address ? 1 : 0;
}

int
elf_add_symbol_table (backtrace_context *state, const unsigned char *symbols,
                      size_t count, const char *strings, size_t strings_size,
                      uintptr_t base_address,
                      backtrace_report_callback error_callback, void *data)
{
  elf_symbol_table *table = static_cast<elf_symbol_table *> (
    backtrace_alloc (state, sizeof *table, error_callback, data));
  if (!table)
    return 0;
  size_t kept = 0;
  // Counts first, for one exact allocation; the filling loop must keep the same symbols, or it
  // would write past the end.
  for (size_t i = 0; i < count; i++)
    if (symbol_searched (symbol_at (symbols, i)))
      kept++;
  size_t entries_size = kept * sizeof (elf_symbol_entry);
  elf_symbol_entry *entries = static_cast<elf_symbol_entry *> (
    backtrace_alloc (state, entries_size, error_callback, data));
  if (!entries)
    {
      backtrace_free (state, table, sizeof *table, error_callback, data);
      return 0;
    }
  size_t j = 0;
  for (size_t i = 0; i < count; i++)
    {
      elf_symbol sym = symbol_at (symbols, i);
      // Symbols of size 0 pass this test, so a bad name in one of them still rejects the whole
      // table.
      if (!symbol_kept (sym))
        continue;
      // The name must end inside the string table.
      if (sym.name >= strings_size
          || !memchr (strings + sym.name, 0, strings_size - sym.name))
        {
          error_callback (data, "symbol string index out of range", 0);
          backtrace_free (state, entries, entries_size, error_callback, data);
          backtrace_free (state, table, sizeof *table, error_callback, data);
          return 0;
        }
      if (!symbol_searched (sym))
        continue;
      // The name points into the string table, which must therefore outlive this table.
      entries[j].name = strings + sym.name;
      entries[j].address = static_cast<uintptr_t> (sym.value) + base_address;
      entries[j].size = static_cast<size_t> (sym.size);
      j++;
    }
  backtrace_qsort (entries, kept, sizeof *entries, elf_symbol_order);
  table->next = nullptr;
  table->symbols = entries;
  table->count = kept;
  // Appended only when complete, since lookups reach the table through this list.
  backtrace_list_append (
    state, reinterpret_cast<elf_symbol_table **> (&state->symbol_data), table);
  return 1;
}

void
elf_lookup_symbol (backtrace_context *state, uintptr_t addr,
                   backtrace_symbol_callback callback,
                   backtrace_report_callback error_callback, void *data)
{
  elf_symbol_table *table = backtrace_load_acquire (
    state, reinterpret_cast<elf_symbol_table **> (&state->symbol_data));
  for (; table; table = backtrace_load_acquire (state, &table->next))
    {
      size_t lo = 0, hi = table->count;
      while (lo < hi)
        {
          size_t mid = lo + (hi - lo) / 2;
          const elf_symbol_entry &e = table->symbols[mid];
          // An entry at 0x1000 of size 0x20 matches 0x101f, as 0x1f is below 0x20, while 0x1020
          // moves lo past it. Subtracting avoids the overflow that address plus size could have.
          if (addr < e.address)
            hi = mid;
          else if (addr - e.address >= e.size)
            lo = mid + 1;
          else
            {
              callback (data, addr, e.name, e.address, e.size);
              return;
            }
        }
    }
  // A miss still calls back, with a null name.
  callback (data, addr, nullptr, 0, 0);
}

// Its address also serves as a mark: elf_frame_from_symbols compares against it to see that there
// are no symbols.
void
elf_report_no_symbols (backtrace_context *state, uintptr_t addr,
                       backtrace_symbol_callback callback,
                       backtrace_report_callback error_callback, void *data)
{
  error_callback (data, "no symbol table in ELF executable", -1);
}

int
elf_frame_from_symbols (backtrace_context *state, uintptr_t pc,
                        backtrace_frame_callback callback,
                        backtrace_report_callback error_callback, void *data,
                        int *result)
{
  backtrace_symbol_fn symbol_fn = state->symbol_fn;
  // The result is left unset here, so a caller may read it only after a return of 1.
  if (!symbol_fn || symbol_fn == elf_report_no_symbols)
    return 0;
  // The bridge lives in this stack frame, so the symbol function must call back before it returns.
  // Its result stays 0 if only an error is reported.
  backtrace_symbol_bridge bridge = { callback, error_callback, data, 0 };
  symbol_fn (state, pc, backtrace_syminfo_to_full_callback,
             backtrace_syminfo_to_full_error_callback, &bridge);
  *result = bridge.result;
  return 1;
}

int
elf_report_no_debug_info (backtrace_context *state, uintptr_t pc,
                          backtrace_frame_callback callback,
                          backtrace_report_callback error_callback,
                          void *data)
{
  int result;
  if (elf_frame_from_symbols (state, pc, callback, error_callback, data,
                              &result))
    return result;
  error_callback (data, "no debug info in ELF executable", -1);
  return 0;
}
