// Zstandard frames (RFC 8878) as compressed debug sections hold them: one
// frame without a dictionary, with its content size, decoded into one
// buffer of exactly that size.  All tables live in the caller's work table;
// nothing is allocated and every failure is silent.

#include "backtrace/internal.h"

#include <cstring>
#include <type_traits>

namespace {

// The largest block, compressed or not.
const size_t block_max = 128 * 1024;

// One row of a sequence decoding table: the value's baseline and extra
// bits, then the FSE state bits and next state base.
struct seq_entry
{
  uint32_t baseline;
  uint8_t extra;
  uint8_t nbits;
  uint16_t next;
};
static_assert (sizeof (seq_entry) == 8, "sequence entry size");

// One row of the FSE table of the Huffman weights.
struct fse_cell
{
  uint8_t symbol;
  uint8_t nbits;
  uint16_t base;
};

// The work table.
const size_t ll_offset = 0;
const size_t ml_offset = 4096;
const size_t of_offset = 8192;
const size_t huf_offset = 10240;
const size_t norm_offset = 14336;
const size_t next_offset = 14336 + 512;
const size_t weight_table_offset = 15360;

const int ll_max_log = 9, ml_max_log = 9, of_max_log = 8, weight_max_log = 6;
const int ll_max_code = 35, ml_max_code = 52, of_max_code = 31;
const int weight_max = 11;

const uint32_t ll_extra_table[20]
  = { 0x01000010, 0x01000012, 0x01000014, 0x01000016, 0x02000018,
      0x0200001c, 0x03000020, 0x03000028, 0x04000030, 0x06000040,
      0x07000080, 0x08000100, 0x09000200, 0x0a000400, 0x0b000800,
      0x0c001000, 0x0d002000, 0x0e004000, 0x0f008000, 0x10010000 };
const uint32_t ml_extra_table[21]
  = { 0x01000023, 0x01000025, 0x01000027, 0x01000029, 0x0200002b,
      0x0200002f, 0x03000033, 0x0300003b, 0x04000043, 0x04000053,
      0x05000063, 0x07000083, 0x08000103, 0x09000203, 0x0a000403,
      0x0b000803, 0x0c001003, 0x0d002003, 0x0e004003, 0x0f008003,
      0x10010003 };

// The default distributions.
const int16_t ll_default[36]
  = { 4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2,
      2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1 };
const int16_t ml_default[53]
  = { 1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1,  1,  1,
      1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,
      1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1 };
const int16_t of_default[29]
  = { 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1,
      1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1 };

enum symbol_kind
{
  literal_lengths,
  match_lengths,
  offsets
};

inline int
high_bit (uint32_t v)
{
  return 31 - __builtin_clz (v);
}

// A bit stream read backwards, the next value of N bits being the N highest
// unread bits (the stream's bit I is bit I % 8 of byte I / 8).  The
// container holds the 64 bits at PTR, of which the top CONSUMED are read;
// a stream shorter than the container is read from a copy behind zero
// bytes in the caller's PAD.  Reading past the start gives unspecified
// bits and leaves pos () below zero.
struct backward_reader
{
  const unsigned char *ptr;
  // The lowest address the container is loaded from, and the stream start.
  const unsigned char *lowest;
  const unsigned char *start;
  uint64_t container;
  unsigned consumed;

  // False when the stream is empty or its last byte is 0.
  inline __attribute__ ((always_inline)) bool
  init (const unsigned char *s, size_t n, unsigned char *pad)
  {
    if (n == 0 || s[n - 1] == 0)
      return false;
    if (n >= 8)
      {
        start = lowest = s;
        ptr = s + n - 8;
      }
    else
      {
        memset (pad, 0, 8);
        memcpy (pad + 8 - n, s, n);
        lowest = ptr = pad;
        start = pad + 8 - n;
      }
    container = backtrace_load_le64 (ptr);
    // The padding: the zero bits above the last byte's highest set bit,
    // and that bit.
    consumed = 8 - static_cast<unsigned> (high_bit (s[n - 1]));
    return true;
  }

  // The number of bits left unread.
  inline __attribute__ ((always_inline)) int64_t
  pos () const
  {
    return 8 * (ptr - start) + 64 - static_cast<int64_t> (consumed);
  }

  // Afterwards at least 57 bits are readable from the container, or all
  // that remain.
  inline __attribute__ ((always_inline)) void
  refill ()
  {
    size_t bytes = consumed >> 3;
    if (__builtin_expect (static_cast<size_t> (ptr - lowest) >= bytes, 1))
      {
        ptr -= bytes;
        consumed &= 7;
      }
    else
      {
        consumed -= static_cast<unsigned> (8 * (ptr - lowest));
        ptr = lowest;
      }
    container = backtrace_load_le64 (ptr);
  }

  // N bits, 0 to 32, that refill made readable.
  inline __attribute__ ((always_inline)) uint32_t
  bits (unsigned n)
  {
    // Two shifts, so that N of 0 gives 0.
    uint64_t v = ((container << (consumed & 63)) >> 1) >> (63 - n);
    consumed += n;
    return static_cast<uint32_t> (v);
  }

  // The next N bits, 1 to 32, without reading them.
  inline __attribute__ ((always_inline)) uint32_t
  peek (unsigned n) const
  {
    return static_cast<uint32_t> ((container << (consumed & 63)) >> (64 - n));
  }

  inline __attribute__ ((always_inline)) uint32_t
  read (unsigned n)
  {
    refill ();
    return bits (n);
  }
};

// The sequences' reader: the same stream, counted by the bits left unread
// at the bottom of the word at PTR, so that a read is one shift and one
// mask (single instructions where the processor has BMI2).  AVAIL drops
// below zero only when the stream is read past its start.
struct sequence_reader
{
  const unsigned char *ptr;
  const unsigned char *lowest;
  const unsigned char *start;
  uint64_t word;
  int64_t avail;

  explicit sequence_reader (const backward_reader &br)
    : ptr (br.ptr), lowest (br.lowest), start (br.start), word (br.container),
      avail (64 - static_cast<int64_t> (br.consumed))
  {
  }

  void
  store (backward_reader &br) const
  {
    br.ptr = ptr;
    br.container = word;
    br.consumed = static_cast<unsigned> (64 - avail);
  }

  // Afterwards at least 56 bits are readable, or all that remain.  FAR
  // when the word lies at least 8 bytes past the stream start.
  template <bool far>
  inline __attribute__ ((always_inline)) void
  refill ()
  {
    if (far)
      {
        ptr -= 7 - (avail >> 3);
        avail |= 56;
      }
    else
      {
        int64_t bytes = 7 - (avail >> 3);
        if (bytes > ptr - lowest)
          bytes = ptr - lowest;
        ptr -= bytes;
        avail += 8 * bytes;
      }
    word = backtrace_load_le64 (ptr);
  }

  // N bits, 0 to 32, that refill made readable.
  inline __attribute__ ((always_inline)) uint32_t
  bits (unsigned n)
  {
    avail -= n;
    return static_cast<uint32_t> ((word >> (avail & 63))
                                  & ((uint64_t (1) << n) - 1));
  }

  // The number of bits left unread.
  inline __attribute__ ((always_inline)) int64_t
  pos () const
  {
    return 8 * (ptr - start) + avail;
  }
};

// A bit stream read forwards, little-endian, from a bounded area; bits past
// its end read as zero and are noticed afterwards.
struct forward_reader
{
  const unsigned char *p;
  size_t len;
  size_t bitpos;

  uint32_t
  read (int n)
  {
    size_t byte = bitpos >> 3;
    uint32_t w = 0;
    for (int i = 0; i < 4 && byte + i < len; i++)
      w |= static_cast<uint32_t> (p[byte + i]) << (8 * i);
    uint32_t v = (w >> (bitpos & 7)) & ((1u << n) - 1);
    bitpos += n;
    return v;
  }

  size_t
  bytes_used () const
  {
    return (bitpos + 7) >> 3;
  }
};

// Reads an FSE distribution into NORM: the number of bytes it takes, or 0
// when it is malformed (its log above MAX_LOG, a symbol above MAX_SYMBOL,
// counts that do not sum to the table size, or bytes past END).
size_t
read_distribution (const unsigned char *p, size_t len, int max_log,
                   int max_symbol, int16_t *norm, int *log_out,
                   int *symbols_out)
{
  if (len == 0)
    return 0;
  forward_reader br = { p, len, 0 };
  int log = static_cast<int> (br.read (4)) + 5;
  if (log > max_log)
    return 0;
  int remaining = (1 << log) + 1;
  int threshold = 1 << log;
  int nbits = log + 1;
  int symbol = 0;
  bool previous_zero = false;
  while (remaining > 1)
    {
      if (previous_zero)
        {
          uint32_t repeat;
          do
            {
              repeat = br.read (2);
              for (uint32_t i = 0; i < repeat; i++)
                {
                  if (symbol > max_symbol)
                    return 0;
                  norm[symbol++] = 0;
                }
              if (br.bytes_used () > len)
                return 0;
            }
          while (repeat == 3);
        }
      if (symbol > max_symbol)
        return 0;
      int max = 2 * threshold - 1 - remaining;
      int count;
      uint32_t low = br.read (nbits - 1);
      if (static_cast<int> (low) < max)
        count = static_cast<int> (low);
      else
        {
          // One bit more.
          count = static_cast<int> (low | (br.read (1) << (nbits - 1)));
          if (count >= threshold)
            count -= max;
        }
      count--;
      remaining -= count < 0 ? -count : count;
      if (remaining < 1)
        return 0;
      norm[symbol++] = static_cast<int16_t> (count);
      previous_zero = count == 0;
      while (remaining < threshold)
        {
          nbits--;
          threshold >>= 1;
        }
      if (br.bytes_used () > len)
        return 0;
    }
  if (remaining != 1)
    return 0;
  *log_out = log;
  *symbols_out = symbol;
  return br.bytes_used ();
}

// Spreads the distribution NORM of SYMBOLS symbols over 1 << LOG states;
// calls EMIT (state, symbol, nbits, next) for each.  NEXT is scratch for
// one counter per symbol.
template <typename emit_fn>
void
spread_distribution (const int16_t *norm, int symbols, int log,
                     uint16_t *next, unsigned char *symbol_of, emit_fn emit)
{
  int size = 1 << log;
  int high = size - 1;
  for (int s = 0; s < symbols; s++)
    if (norm[s] == -1)
      {
        symbol_of[high--] = static_cast<unsigned char> (s);
        next[s] = 1;
      }
    else
      next[s] = static_cast<uint16_t> (norm[s]);
  int step = (size >> 1) + (size >> 3) + 3;
  int mask = size - 1;
  int pos = 0;
  for (int s = 0; s < symbols; s++)
    for (int i = 0; i < norm[s]; i++)
      {
        symbol_of[pos] = static_cast<unsigned char> (s);
        do
          pos = (pos + step) & mask;
        while (pos > high);
      }
  for (int state = 0; state < size; state++)
    {
      int s = symbol_of[state];
      int x = next[s]++;
      int nbits = log - high_bit (static_cast<uint32_t> (x));
      emit (state, s, nbits, static_cast<uint16_t> ((x << nbits) - size));
    }
}

// The baseline and extra bits of CODE of KIND.
inline void
convert_code (symbol_kind kind, int code, seq_entry &e)
{
  if (kind == literal_lengths)
    {
      if (code < 16)
        e.baseline = static_cast<uint32_t> (code), e.extra = 0;
      else
        {
          uint32_t w = ll_extra_table[code - 16];
          e.baseline = w & 0xffffff;
          e.extra = static_cast<uint8_t> (w >> 24);
        }
    }
  else if (kind == match_lengths)
    {
      if (code < 32)
        e.baseline = static_cast<uint32_t> (code + 3), e.extra = 0;
      else
        {
          uint32_t w = ml_extra_table[code - 32];
          e.baseline = w & 0xffffff;
          e.extra = static_cast<uint8_t> (w >> 24);
        }
    }
  else
    {
      // The offset value: 1 to 3 select repeat offsets, larger values are
      // offsets plus 3.
      e.baseline = uint32_t (1) << code;
      e.extra = static_cast<uint8_t> (code);
    }
}

struct frame_state
{
  unsigned char *work;
  unsigned char *out_start;
  unsigned char *op;
  unsigned char *out_end;
  uint32_t rep[3];
  // Logs of the sequence tables in the work table, -1 before one is built.
  int ll_log, ml_log, of_log;
  // The depth of the literal Huffman table, 0 before one is built.
  int huf_bits;
  // The most extra bits of a code in the literal-length table.
  int ll_extra_max;
  // Whether the sequences take the loop built for BMI2.
  bool bmi2;

  seq_entry *
  table (symbol_kind kind)
  {
    size_t off = kind == literal_lengths ? ll_offset
                 : kind == match_lengths ? ml_offset
                                         : of_offset;
    return reinterpret_cast<seq_entry *> (work + off);
  }

  int &
  log_of (symbol_kind kind)
  {
    return kind == literal_lengths ? ll_log
           : kind == match_lengths ? ml_log
                                   : of_log;
  }
};

void
build_sequence_table (frame_state &fs, symbol_kind kind, const int16_t *norm,
                      int symbols, int log)
{
  seq_entry *t = fs.table (kind);
  uint16_t *next = reinterpret_cast<uint16_t *> (fs.work + next_offset);
  // The symbol of each state, in the table's own rows until they are
  // converted.
  unsigned char symbol_of[512];
  // Each code's value once, so that the states take it without a test.
  seq_entry rows[ml_max_code + 1];
  int extra_max = 0;
  for (int code = 0; code < symbols; code++)
    {
      convert_code (kind, code, rows[code]);
      if (norm[code] != 0 && rows[code].extra > extra_max)
        extra_max = rows[code].extra;
    }
  if (kind == literal_lengths)
    fs.ll_extra_max = extra_max;
  spread_distribution (norm, symbols, log, next, symbol_of,
                       [&] (int state, int s, int nbits, uint16_t base) {
                         seq_entry &e = t[state];
                         e = rows[s];
                         e.nbits = static_cast<uint8_t> (nbits);
                         e.next = base;
                       });
  fs.log_of (kind) = log;
}

// Reads the table of KIND in MODE from [P, END); advances P.
bool
read_sequence_table (frame_state &fs, symbol_kind kind, int mode,
                     const unsigned char *&p, const unsigned char *end)
{
  static const int max_logs[] = { ll_max_log, ml_max_log, of_max_log };
  static const int max_codes[] = { ll_max_code, ml_max_code, of_max_code };
  int16_t *norm = reinterpret_cast<int16_t *> (fs.work + norm_offset);
  switch (mode)
    {
    case 0:
      {
        const int16_t *def = kind == literal_lengths ? ll_default
                             : kind == match_lengths ? ml_default
                                                     : of_default;
        int n = kind == literal_lengths ? 36 : kind == match_lengths ? 53 : 29;
        int log = kind == offsets ? 5 : 6;
        build_sequence_table (fs, kind, def, n, log);
        return true;
      }
    case 1:
      {
        if (p >= end || *p > max_codes[kind])
          return false;
        seq_entry &e = fs.table (kind)[0];
        convert_code (kind, *p++, e);
        e.nbits = 0;
        e.next = 0;
        if (kind == literal_lengths)
          fs.ll_extra_max = e.extra;
        fs.log_of (kind) = 0;
        return true;
      }
    case 2:
      {
        int log, symbols;
        size_t used = read_distribution (p, static_cast<size_t> (end - p),
                                         max_logs[kind], max_codes[kind],
                                         norm, &log, &symbols);
        if (used == 0)
          return false;
        p += used;
        build_sequence_table (fs, kind, norm, symbols, log);
        return true;
      }
    default:
      return fs.log_of (kind) >= 0;
    }
}

// Reads a Huffman tree description from [P, END) and builds the literal
// table; the number of bytes it takes, or 0.
size_t
read_huffman_tree (frame_state &fs, const unsigned char *p,
                   const unsigned char *end)
{
  if (p >= end)
    return 0;
  unsigned char weights[256];
  int n = 0;
  size_t used;
  unsigned header = *p;
  if (header >= 128)
    {
      n = static_cast<int> (header) - 127;
      used = 1 + static_cast<size_t> ((n + 1) / 2);
      if (used > static_cast<size_t> (end - p))
        return 0;
      for (int i = 0; i < n; i++)
        weights[i] = i % 2 == 0 ? p[1 + i / 2] >> 4 : p[1 + i / 2] & 15;
    }
  else
    {
      used = 1 + header;
      if (used > static_cast<size_t> (end - p))
        return 0;
      int16_t *norm = reinterpret_cast<int16_t *> (fs.work + norm_offset);
      int log, symbols;
      size_t desc = read_distribution (p + 1, header, weight_max_log,
                                       weight_max, norm, &log, &symbols);
      if (desc == 0 || desc >= header)
        return 0;
      fse_cell *cells = reinterpret_cast<fse_cell *> (fs.work
                                                      + weight_table_offset);
      uint16_t *next = reinterpret_cast<uint16_t *> (fs.work + next_offset);
      unsigned char symbol_of[1 << weight_max_log];
      spread_distribution (norm, symbols, log, next, symbol_of,
                           [&] (int state, int s, int nbits, uint16_t base) {
                             cells[state] = { static_cast<uint8_t> (s),
                                              static_cast<uint8_t> (nbits),
                                              base };
                           });
      backward_reader br;
      unsigned char pad[8];
      if (!br.init (p + 1 + desc, header - desc, pad))
        return 0;
      uint32_t s1 = br.read (log);
      uint32_t s2 = br.read (log);
      if (br.pos () < 0)
        return 0;
      // Two states take turns; the stream ends when an update would read
      // past its start, and the other state's symbol is the last.
      for (;;)
        {
          if (n > 253)
            return 0;
          weights[n++] = cells[s1].symbol;
          s1 = cells[s1].base + br.read (cells[s1].nbits);
          if (br.pos () < 0)
            {
              weights[n++] = cells[s2].symbol;
              break;
            }
          weights[n++] = cells[s2].symbol;
          s2 = cells[s2].base + br.read (cells[s2].nbits);
          if (br.pos () < 0)
            {
              weights[n++] = cells[s1].symbol;
              break;
            }
        }
    }

  // The last weight completes the sum of 2^(weight - 1) to a power of 2.
  uint32_t sum = 0;
  int count_of_one = 0;
  for (int i = 0; i < n; i++)
    {
      if (weights[i] > weight_max)
        return 0;
      if (weights[i] > 0)
        sum += uint32_t (1) << (weights[i] - 1);
      count_of_one += weights[i] == 1;
    }
  if (sum == 0 || n > 255)
    return 0;
  int max_bits = high_bit (sum) + 1;
  if (max_bits > weight_max)
    return 0;
  uint32_t rest = (uint32_t (1) << max_bits) - sum;
  if (rest & (rest - 1))
    return 0;
  weights[n++] = static_cast<unsigned char> (high_bit (rest) + 1);
  count_of_one += weights[n - 1] == 1;
  if (count_of_one == 0)
    return 0;

  // Symbols of weight 1 take the lowest rows, each weight W 2^(W - 1) rows.
  uint32_t start[weight_max + 2] = {};
  uint32_t counts[weight_max + 1] = {};
  for (int i = 0; i < n; i++)
    counts[weights[i]]++;
  start[1] = 0;
  for (int w = 1; w <= weight_max; w++)
    start[w + 1] = start[w] + (counts[w] << (w - 1));
  uint16_t *huf = reinterpret_cast<uint16_t *> (fs.work + huf_offset);
  for (int s = 0; s < n; s++)
    {
      int w = weights[s];
      if (w == 0)
        continue;
      uint16_t e = static_cast<uint16_t> (s | ((max_bits + 1 - w) << 8));
      for (uint32_t k = 0; k < (uint32_t (1) << (w - 1)); k++)
        huf[start[w] + k] = e;
      start[w] += uint32_t (1) << (w - 1);
    }
  fs.huf_bits = max_bits;
  return used;
}

// Decodes literals FROM to TO of the Huffman stream BR into DST.
inline __attribute__ ((always_inline)) void
huffman_symbols (backward_reader &br, const uint16_t *huf, unsigned bits,
                 unsigned char *dst, size_t from, size_t to)
{
  for (size_t i = from; i < to; i++)
    {
      br.refill ();
      uint16_t e = huf[br.peek (bits)];
      br.consumed += e >> 8;
      dst[i] = static_cast<unsigned char> (e);
    }
}

// Decodes the literals of COUNT Huffman streams, stream I of LENS[I] bytes
// at STREAMS[I] giving NS[I] literals at DSTS[I]; every stream must be used
// up exactly.
template <int count>
bool
decode_huffman_streams (const frame_state &fs,
                        const unsigned char *const *streams,
                        const size_t *lens, unsigned char *const *dsts,
                        const size_t *ns)
{
  backward_reader br[count];
  unsigned char pads[count][8];
  size_t common = ns[0];
  for (int k = 0; k < count; k++)
    {
      if (!br[k].init (streams[k], lens[k], pads[k]))
        return false;
      common = ns[k] < common ? ns[k] : common;
    }
  const uint16_t *huf
    = reinterpret_cast<const uint16_t *> (fs.work + huf_offset);
  unsigned bits = static_cast<unsigned> (fs.huf_bits);
  // The streams take turns, five literals of at most 11 bits each after a
  // refill; a refill near a stream's start keeps all it has left.
  size_t i = 0;
  for (; i + 5 <= common; i += 5)
    {
      for (int k = 0; k < count; k++)
        br[k].refill ();
      for (int j = 0; j < 5; j++)
        for (int k = 0; k < count; k++)
          {
            uint16_t e = huf[br[k].peek (bits)];
            br[k].consumed += e >> 8;
            dsts[k][i + j] = static_cast<unsigned char> (e);
          }
    }
  bool ok = true;
  for (int k = 0; k < count; k++)
    {
      huffman_symbols (br[k], huf, bits, dsts[k], i, ns[k]);
      ok &= br[k].pos () == 0;
    }
  return ok;
}

// Decodes the literals section at P in the block ending at END.  Sets LITS
// and LIT_COUNT; Huffman and RLE literals go to the tail of the output.
bool
read_literals (frame_state &fs, const unsigned char *&p,
               const unsigned char *end, const unsigned char *&lits,
               size_t &lit_count)
{
  if (p >= end)
    return false;
  unsigned type = p[0] & 3;
  unsigned format = (p[0] >> 2) & 3;
  size_t room = static_cast<size_t> (fs.out_end - fs.op);
  size_t avail = static_cast<size_t> (end - p);

  if (type < 2)
    {
      size_t header = format == 1 ? 2 : format == 3 ? 3 : 1;
      if (avail < header)
        return false;
      size_t regen = format == 1   ? (p[0] >> 4) | (p[1] << 4)
                     : format == 3 ? (p[0] >> 4) | (p[1] << 4) | (p[2] << 12)
                                   : p[0] >> 3;
      p += header;
      if (regen > block_max)
        return false;
      if (type == 0)
        {
          if (regen > avail - header)
            return false;
          lits = p;
          p += regen;
        }
      else
        {
          if (avail - header < 1 || regen > room)
            return false;
          unsigned char *dst = fs.out_end - regen;
          memset (dst, *p++, regen);
          lits = dst;
        }
      lit_count = regen;
      return true;
    }

  size_t header = format < 2 ? 3 : format == 2 ? 4 : 5;
  int size_bits = format < 2 ? 10 : format == 2 ? 14 : 18;
  if (avail < header)
    return false;
  uint64_t v = 0;
  for (size_t i = 0; i < header; i++)
    v |= static_cast<uint64_t> (p[i]) << (8 * i);
  v >>= 4;
  size_t regen = static_cast<size_t> (v & ((1u << size_bits) - 1));
  size_t comp = static_cast<size_t> (v >> size_bits);
  bool four = format != 0;
  p += header;
  if (regen > block_max || regen > room || comp > avail - header)
    return false;
  const unsigned char *streams = p;
  const unsigned char *streams_end = p + comp;
  if (type == 2)
    {
      size_t tree = read_huffman_tree (fs, p, streams_end);
      if (tree == 0)
        return false;
      streams += tree;
    }
  else if (fs.huf_bits == 0)
    return false;

  unsigned char *dst = fs.out_end - regen;
  size_t total = static_cast<size_t> (streams_end - streams);
  if (!four)
    {
      if (!decode_huffman_streams<1> (fs, &streams, &total, &dst, &regen))
        return false;
    }
  else
    {
      if (total < 6)
        return false;
      size_t sizes[4] = { static_cast<size_t> (streams[0] | (streams[1] << 8)),
                          static_cast<size_t> (streams[2] | (streams[3] << 8)),
                          static_cast<size_t> (streams[4] | (streams[5] << 8)),
                          0 };
      size_t used = 6 + sizes[0] + sizes[1] + sizes[2];
      if (used > total)
        return false;
      sizes[3] = total - used;
      // Four streams hold 6 literals or more (RFC 8878 3.1.1.3.1.1); from 6
      // on, three streams of (REGEN + 3) / 4 leave the fourth none or more.
      if (regen < 6)
        return false;
      size_t segment = (regen + 3) / 4;
      const unsigned char *starts[4];
      unsigned char *dsts[4];
      size_t ns[4];
      const unsigned char *s = streams + 6;
      for (int i = 0; i < 4; i++)
        {
          starts[i] = s;
          dsts[i] = dst + i * segment;
          ns[i] = i < 3 ? segment : regen - 3 * segment;
          s += sizes[i];
        }
      if (!decode_huffman_streams<4> (fs, starts, sizes, dsts, ns))
        return false;
    }
  p = streams_end;
  lits = dst;
  lit_count = regen;
  return true;
}

// The rarer matches, out of the sequence loop.
__attribute__ ((noinline)) unsigned char *
copy_match_apart (unsigned char *op, const unsigned char *limit, size_t dist,
                  size_t len)
{
  return backtrace_copy_match (op, limit, dist, len);
}

// Decodes and executes the NSEQ sequences of the bit stream BR, taking
// their literals from LITS, which lie in the output's tail when IN_OUTPUT.
template <bool in_output>
inline __attribute__ ((always_inline)) bool
run_sequences (frame_state &fs, backward_reader &br_ref, size_t nseq,
               const unsigned char *&lits_ref, size_t &lit_count_ref)
{
  // Locals that the output's stores cannot reach.
  sequence_reader br (br_ref);
  const seq_entry *ll = fs.table (literal_lengths);
  const seq_entry *ml = fs.table (match_lengths);
  const seq_entry *of = fs.table (offsets);
  // The three initial states take at most 26 bits after the padding's 8.
  uint32_t ll_state = br.bits (static_cast<unsigned> (fs.ll_log));
  uint32_t of_state = br.bits (static_cast<unsigned> (fs.of_log));
  uint32_t ml_state = br.bits (static_cast<unsigned> (fs.ml_log));
  uint32_t rep0 = fs.rep[0], rep1 = fs.rep[1], rep2 = fs.rep[2];
  // The most bits a sequence reads after its offset and match length: the
  // literal length's extra bits and three states of at most a log each.
  const int64_t rest_max = fs.ll_extra_max + fs.ll_log + fs.ml_log + fs.of_log;
  const unsigned char *lits = lits_ref;
  const unsigned char *const lit_end = lits + lit_count_ref;
  unsigned char *op = fs.op;
  unsigned char *const out_start = fs.out_start;
  unsigned char *const out_end = fs.out_end;

  // One sequence.  FAST when it is not the last and the stream has 16 bytes
  // before the word: no refill then reaches the start, and no more than
  // the word's bits are read, so none past the start.
  auto step = [&] (auto fast) __attribute__ ((always_inline)) {
    constexpr bool far = decltype (fast)::value;
    const seq_entry oe = of[of_state];
    const seq_entry me = ml[ml_state];
    const seq_entry le = ll[ll_state];
    // 56 bits: enough for the offset's 31 and the match length's 16, and
    // mostly for all of a sequence.
    br.refill<far> ();
    uint32_t offset_value = oe.baseline + br.bits (oe.extra);
    size_t match_len = me.baseline + br.bits (me.extra);
    if (__builtin_expect (br.avail < rest_max, 0))
      br.refill<far> ();
    size_t lit_len = le.baseline + br.bits (le.extra);
    if (far || nseq > 1)
      {
        ll_state = le.next + br.bits (le.nbits);
        ml_state = me.next + br.bits (me.nbits);
        of_state = oe.next + br.bits (oe.nbits);
        // The new states in registers here, before the copies: else the
        // compiler moves their sums past the copies and keeps the fields
        // in spills.
        if (far)
          __asm__ ("" : "+r"(ll_state), "+r"(ml_state), "+r"(of_state));
      }
    if (!far && br.pos () < 0)
      return false;

    size_t offset;
    if (__builtin_expect (offset_value > 3, 1))
      {
        offset = offset_value - 3;
        rep2 = rep1;
        rep1 = rep0;
        rep0 = static_cast<uint32_t> (offset);
      }
    else
      {
        unsigned idx = offset_value - 1 + (lit_len == 0);
        if (idx == 0)
          offset = rep0;
        else
          {
            offset = idx == 1 ? rep1 : idx == 2 ? rep2 : rep0 - 1;
            if (offset == 0)
              return false;
            if (idx != 1)
              rep2 = rep1;
            rep1 = rep0;
            rep0 = static_cast<uint32_t> (offset);
          }
      }

    if (__builtin_expect (offset > static_cast<size_t> (op + lit_len - out_start),
                          0))
      return false;
    // What the match may take: the output less the literals still to come
    // (HELD), or below the literals when they lie in the output's tail.
    size_t lits_left = static_cast<size_t> (lit_end - lits);
    size_t room = static_cast<size_t> ((in_output ? lits : out_end) - op);
    size_t held = in_output ? 0 : lits_left;
    if (__builtin_expect (lits_left >= lit_len + 16 && room >= match_len + 16 + held,
                          1))
      {
        // Whole 16-byte moves: those past the literals land in the room,
        // and those past the match stay 16 bytes short of the literals
        // still to come or of the output's end.
        memcpy (op, lits, 16);
        for (size_t k = 16; k < lit_len; k += 16)
          memcpy (op + k, lits + k, 16);
        op += lit_len;
        lits += lit_len;
        if (__builtin_expect (offset >= 16, 1))
          {
            // Moves of 16 never overlap their source.
            const unsigned char *src = op - offset;
            unsigned char *stop = op + match_len;
            do
              {
                memcpy (op, src, 16);
                op += 16;
                src += 16;
              }
            while (op < stop);
            op = stop;
          }
        else
          op = copy_match_apart (op, in_output ? lits : out_end, offset,
                                 match_len);
        return true;
      }
    if (lit_len > lits_left || match_len + held > room)
      return false;
    memmove (op, lits, lit_len);
    op += lit_len;
    lits += lit_len;
    op = copy_match_apart (op, in_output ? lits : out_end, offset, match_len);
    return true;
  };

  for (; nseq > 1 && br.ptr - br.lowest >= 16; nseq--)
    if (!step (std::true_type ()))
      return false;
  for (; nseq > 0; nseq--)
    if (!step (std::false_type ()))
      return false;
  fs.op = op;
  fs.rep[0] = rep0;
  fs.rep[1] = rep1;
  fs.rep[2] = rep2;
  lits_ref = lits;
  lit_count_ref = static_cast<size_t> (lit_end - lits);
  br.store (br_ref);
  return true;
}

template <bool in_output>
bool
execute_sequences (frame_state &fs, backward_reader &br, size_t nseq,
                   const unsigned char *&lits, size_t &lit_count)
{
  return run_sequences<in_output> (fs, br, nseq, lits, lit_count);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__BMI2__)
// The same, where the processor has BMI2: its shifts and masks by a count
// in any register take about a third of the loop's instructions away.
#define ZSTD_BMI2_SEQUENCES 1
template <bool in_output>
__attribute__ ((target ("bmi2"))) bool
execute_sequences_bmi2 (frame_state &fs, backward_reader &br, size_t nseq,
                        const unsigned char *&lits, size_t &lit_count)
{
  return run_sequences<in_output> (fs, br, nseq, lits, lit_count);
}
#endif

// Decodes one compressed block [P, END).
bool
decode_compressed_block (frame_state &fs, const unsigned char *p,
                         const unsigned char *end)
{
  const unsigned char *lits;
  size_t lit_count;
  if (!read_literals (fs, p, end, lits, lit_count))
    return false;
  unsigned char *block_start = fs.op;

  if (p >= end)
    return false;
  size_t nseq = p[0];
  if (nseq < 128)
    p += 1;
  else if (nseq < 255)
    {
      if (end - p < 2)
        return false;
      nseq = ((nseq - 128) << 8) + p[1];
      p += 2;
    }
  else
    {
      if (end - p < 3)
        return false;
      nseq = p[1] + (p[2] << 8) + 0x7f00;
      p += 3;
    }

  if (nseq != 0)
    {
      if (p >= end)
        return false;
      unsigned modes = *p++;
      if ((modes & 3)
          || !read_sequence_table (fs, literal_lengths, modes >> 6, p, end)
          || !read_sequence_table (fs, offsets, (modes >> 4) & 3, p, end)
          || !read_sequence_table (fs, match_lengths, (modes >> 2) & 3, p,
                                   end))
        return false;

      backward_reader br;
      unsigned char pad[8];
      if (!br.init (p, static_cast<size_t> (end - p), pad))
        return false;
      bool in_output = lits >= fs.out_start && lits < fs.out_end;
      bool ok;
#ifdef ZSTD_BMI2_SEQUENCES
      if (fs.bmi2)
        ok = in_output ? execute_sequences_bmi2<true> (fs, br, nseq, lits,
                                                      lit_count)
                       : execute_sequences_bmi2<false> (fs, br, nseq, lits,
                                                       lit_count);
      else
#endif
        ok = in_output ? execute_sequences<true> (fs, br, nseq, lits, lit_count)
                       : execute_sequences<false> (fs, br, nseq, lits,
                                                   lit_count);
      if (!ok)
        return false;
      if (br.pos () != 0)
        return false;
    }
  else if (p != end)
    return false;

  if (lit_count > static_cast<size_t> (fs.out_end - fs.op))
    return false;
  memmove (fs.op, lits, lit_count);
  fs.op += lit_count;
  return static_cast<size_t> (fs.op - block_start) <= block_max;
}

// XXH64 with seed 0, for the content checksum.
uint64_t
xxh64 (const unsigned char *p, size_t len)
{
  const uint64_t p1 = 0x9E3779B185EBCA87ull, p2 = 0xC2B2AE3D27D4EB4Full,
                 p3 = 0x165667B19E3779F9ull, p4 = 0x85EBCA77C2B2AE63ull,
                 p5 = 0x27D4EB2F165667C5ull;
  auto rotl = [] (uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
  auto round = [&] (uint64_t acc, uint64_t in) {
    return rotl (acc + in * p2, 31) * p1;
  };
  const unsigned char *end = p + len;
  uint64_t h;
  if (len >= 32)
    {
      uint64_t v1 = p1 + p2, v2 = p2, v3 = 0, v4 = 0 - p1;
      do
        {
          v1 = round (v1, backtrace_load_le64 (p));
          v2 = round (v2, backtrace_load_le64 (p + 8));
          v3 = round (v3, backtrace_load_le64 (p + 16));
          v4 = round (v4, backtrace_load_le64 (p + 24));
          p += 32;
        }
      while (end - p >= 32);
      h = rotl (v1, 1) + rotl (v2, 7) + rotl (v3, 12) + rotl (v4, 18);
      const uint64_t lanes[4] = { v1, v2, v3, v4 };
      for (uint64_t v : lanes)
        h = (h ^ round (0, v)) * p1 + p4;
    }
  else
    h = p5;
  h += len;
  for (; end - p >= 8; p += 8)
    h = rotl (h ^ round (0, backtrace_load_le64 (p)), 27) * p1 + p4;
  if (end - p >= 4)
    {
      h = rotl (h ^ (static_cast<uint64_t> (backtrace_load_le32 (p)) * p1), 23) * p2
          + p3;
      p += 4;
    }
  for (; p < end; p++)
    h = rotl (h ^ (*p * p5), 11) * p1;
  h ^= h >> 33;
  h *= p2;
  h ^= h >> 29;
  h *= p3;
  h ^= h >> 32;
  return h;
}

} // namespace

int
zstd_frame_to_buffer (const unsigned char *in, size_t in_len,
                      unsigned char *work_table, unsigned char *out,
                      size_t out_len)
{
  if (in_len < 5 || backtrace_load_le32 (in) != 0xFD2FB528)
    return 0;
  unsigned fhd = in[4];
  // Frames with a dictionary or the reserved bit are refused.
  if ((fhd & 3) || (fhd & 8))
    return 0;
  bool single = fhd & 0x20;
  static const size_t fcs_sizes[4] = { 0, 2, 4, 8 };
  size_t fcs_size = fcs_sizes[fhd >> 6];
  if (single && fcs_size == 0)
    fcs_size = 1;
  // Without a content size the output size is unknown.
  if (fcs_size == 0)
    return 0;
  size_t pos = 5 + (single ? 0 : 1);
  if (in_len < pos + fcs_size)
    return 0;
  uint64_t content = 0;
  for (size_t i = 0; i < fcs_size; i++)
    content |= static_cast<uint64_t> (in[pos + i]) << (8 * i);
  if (fcs_size == 2)
    content += 256;
  pos += fcs_size;
  if (content != out_len)
    return 0;

  frame_state fs = { work_table, out, out, out + out_len, { 1, 4, 8 },
                     -1,         -1,  -1,  0, 0, false };
#ifdef ZSTD_BMI2_SEQUENCES
  fs.bmi2 = __builtin_cpu_supports ("bmi2");
#endif
  const unsigned char *p = in + pos;
  const unsigned char *end = in + in_len;
  for (bool last = false; !last;)
    {
      if (end - p < 3)
        return 0;
      uint32_t header = p[0] | (p[1] << 8) | (p[2] << 16);
      p += 3;
      last = header & 1;
      unsigned type = (header >> 1) & 3;
      size_t size = header >> 3;
      size_t room = static_cast<size_t> (fs.out_end - fs.op);
      if (size > block_max)
        return 0;
      switch (type)
        {
        case 0:
          if (size > static_cast<size_t> (end - p) || size > room)
            return 0;
          memcpy (fs.op, p, size);
          fs.op += size;
          p += size;
          break;
        case 1:
          if (p >= end || size > room)
            return 0;
          memset (fs.op, *p++, size);
          fs.op += size;
          break;
        case 2:
          if (size > static_cast<size_t> (end - p)
              || !decode_compressed_block (fs, p, p + size))
            return 0;
          p += size;
          break;
        default:
          return 0;
        }
    }
  if (fs.op != fs.out_end)
    return 0;
  if (fhd & 4)
    {
      if (end - p < 4
          || backtrace_load_le32 (p) != static_cast<uint32_t> (xxh64 (out, out_len)))
        return 0;
      p += 4;
    }
  return p == end;
}

int
standalone_unpack_zstd (backtrace_context *state, const unsigned char *in,
                        size_t in_len,
                        backtrace_report_callback error_callback,
                        void *callback_data, unsigned char *out,
                        size_t out_len)
{
  void *work = backtrace_alloc (state, zstd_work_table_size, error_callback,
                                callback_data);
  if (!work)
    return 0;
  int ret = zstd_frame_to_buffer (in, in_len,
                                  static_cast<unsigned char *> (work), out,
                                  out_len);
  backtrace_free (state, work, zstd_work_table_size, error_callback,
                  callback_data);
  return ret;
}
