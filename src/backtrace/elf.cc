// The ELF reader: the executable and every loaded object, their section
// tables and symbol tables, separate debug files, compressed debug
// sections and the compressed symbol-table image of .gnu_debugdata, handed
// to the DWARF reader with each object's load bias.  It reads the 64-bit
// class of this host, in the host's byte order.

#include "backtrace/internal.h"

#include <cerrno>
#include <initializer_list>
#include <link.h>
#include <sys/stat.h>

namespace {

const uint16_t et_dyn = 3;
const uint32_t sht_symtab = 2;
const uint32_t sht_nobits = 8;
const uint32_t sht_dynsym = 11;
const uint64_t shf_compressed = 0x800;
const uint32_t elfcompress_zlib = 1;
const uint32_t elfcompress_zstd = 2;
const uint16_t shn_xindex = 0xffff;

const char *const dwarf_section_names[DEBUG_MAX] = {
  ".debug_info",   ".debug_line",        ".debug_abbrev",
  ".debug_ranges", ".debug_str",         ".debug_addr",
  ".debug_str_offsets", ".debug_line_str", ".debug_rnglists",
};

// Extents of debug sections up to this size are mapped as one view.
const uint64_t single_view_limit = 0x20000000;

struct elf_object_view
{
  backtrace_file_view view;
  // The bytes asked for, from view.data (the mapping is whole pages).
  size_t size;
  // 1: a mapping to release; 0: a pointer into an in-memory image, or
  // nothing held.
  int release;
};

struct elf_debug_section
{
  int64_t offset;
  size_t size;
  const unsigned char *data;
  int compressed;
  bool present;
};

// Where the object's bytes come from, for range checks and mappings.
struct object_source
{
  int descriptor;
  const unsigned char *memory;
  uint64_t size;
};

// Maps SIZE bytes at OFFSET of the object, after checking they lie inside.
int
elf_map_range (backtrace_context *state, const object_source &src,
               uint64_t offset, uint64_t size,
               backtrace_report_callback error_callback, void *data,
               elf_object_view *view)
{
  view->release = 0;
  view->size = 0;
  if (offset > src.size || size > src.size - offset)
    {
      error_callback (data,
                      src.memory ? "out of range for in-memory file"
                                 : "out of range for file",
                      0);
      return 0;
    }
  if (src.memory)
    {
      view->view.data = src.memory + offset;
      view->view.base = nullptr;
      view->view.length = static_cast<size_t> (size);
      view->size = static_cast<size_t> (size);
      return 1;
    }
  if (!backtrace_get_view (state, src.descriptor, static_cast<off_t> (offset),
                           size, error_callback, data, &view->view))
    return 0;
  view->release = 1;
  view->size = static_cast<size_t> (size);
  return 1;
}

void
elf_release_view (backtrace_context *state, elf_object_view *view,
                  backtrace_report_callback error_callback, void *data)
{
  if (view->release)
    backtrace_release_view (state, &view->view, error_callback, data);
  view->release = 0;
}

const unsigned char *
view_bytes (const elf_object_view &view)
{
  return static_cast<const unsigned char *> (view.view.data);
}

// The mappings one object read holds, released together on every exit.
struct held_views
{
  elf_object_view shdrs{}, names{}, symtab{}, strtab{}, buildid{},
    debuglink{}, altlink{}, debugdata{};

  void
  release_all (backtrace_context *state,
               backtrace_report_callback error_callback, void *data)
  {
    for (elf_object_view *v : { &shdrs, &names, &symtab, &strtab, &buildid,
                                &debuglink, &altlink, &debugdata })
      elf_release_view (state, v, error_callback, data);
  }
};

// The reads that enclose an object's read: each debug, alternate or
// image read is nested in the read of the object that names it.
struct read_chain
{
  // The file read, when it is one (an image in memory is not).
  bool is_file;
  dev_t device;
  ino_t inode;
  // 0 for the object itself, one more for each nested read.
  int depth;
  const read_chain *outer;
};

// Links are followed from objects read this deep at most, so that a chain
// of distinct files cannot nest without end either.
const int max_link_depth = 4;

struct read_request
{
  backtrace_context *state;
  const char *filename;
  uintptr_t base_address;
  backtrace_report_callback error_callback;
  void *data;
  backtrace_fileline_fn *fileline_fn;
  int *found_sym;
  int *found_dwarf;
  // Null for an object that no other read encloses.
  const read_chain *chain;
};

int elf_read_object (const read_request &req, int descriptor,
                     const unsigned char *memory, size_t memory_size,
                     dwarf_module **fileline_entry, int exe, int debuginfo,
                     const unsigned char *with_buildid_data,
                     uint32_t with_buildid_size);

// A file named by a link, open on DESCRIPTOR, or -1 when it is missing or
// is one of the files being read already (it is closed then): a link back
// to one of them would nest without end.
int
unread_file (const read_request &req, int descriptor)
{
  if (descriptor < 0)
    return -1;
  struct stat st;
  // A file that cannot be told apart from the others is not read.
  bool seen = fstat (descriptor, &st) < 0;
  for (const read_chain *c = req.chain; c && !seen; c = c->outer)
    seen = c->is_file && c->device == st.st_dev && c->inode == st.st_ino;
  if (!seen)
    return descriptor;
  backtrace_close (descriptor, req.error_callback, req.data);
  return -1;
}

// Reads the debug file open on DEBUG_DESCRIPTOR in place of the object,
// whose own descriptor is closed when that read succeeds.  0 when the
// debug file was unusable: the object is still to be read itself.
int
read_in_place (const read_request &req, int debug_descriptor,
               int own_descriptor)
{
  read_request debug_req = req;
  debug_req.filename = "";
  int ret = elf_read_object (debug_req, debug_descriptor, nullptr, 0, nullptr,
                             0, 1, nullptr, 0);
  if (ret < 0)
    backtrace_close (debug_descriptor, req.error_callback, req.data);
  else if (ret > 0 && own_descriptor >= 0)
    backtrace_close (own_descriptor, req.error_callback, req.data);
  return ret;
}

// Decompresses the SHF_COMPRESSED section SEC in place: on success its
// data is a pool block of the uncompressed size; on any failure it is
// empty.  0 only when the work area cannot be had.
void
decompress_section (backtrace_context *state, elf_debug_section *sec,
                    unsigned char *work,
                    backtrace_report_callback error_callback, void *data)
{
  const unsigned char *in = sec->data;
  size_t in_len = sec->size;
  sec->data = nullptr;
  sec->size = 0;
  elf_compression_header ch;
  if (in_len < sizeof ch)
    return;
  memcpy (&ch, in, sizeof ch);
  // ch.reserved is left as the writer left it.
  const unsigned char *stream = in + sizeof ch;
  size_t stream_len = in_len - sizeof ch;
  if (ch.type != elfcompress_zlib && ch.type != elfcompress_zstd)
    return;
  // DEFLATE produces at most 1032 bytes per byte; a size the stream
  // cannot hold is refused before the pool is asked for it.
  if (ch.size > SIZE_MAX
      || (ch.type == elfcompress_zlib
          && (stream_len < 4 || ch.size / 1032 > stream_len)))
    return;
  size_t out_len = static_cast<size_t> (ch.size);
  unsigned char *out = static_cast<unsigned char *> (
    backtrace_alloc (state, out_len, error_callback, data));
  if (!out)
    return;
  int ok;
  if (ch.type == elfcompress_zlib)
    ok = inflate_to_buffer (stream, stream_len,
                            reinterpret_cast<uint16_t *> (work), out, out_len)
         && adler32_matches (stream + stream_len - 4, out, out_len);
  else
    ok = zstd_frame_to_buffer (stream, stream_len, work, out, out_len);
  if (!ok)
    {
      backtrace_free (state, out, out_len, error_callback, data);
      return;
    }
  sec->data = out;
  sec->size = out_len;
  sec->compressed = 0;
}

// A NUL-terminated name at the start of a section, with what follows it.
struct link_name
{
  const char *name = nullptr;
  const unsigned char *after = nullptr;
  size_t after_len = 0;
};

// The name is the section's bytes up to the first NUL; a section without
// a NUL has no usable name.
link_name
read_link_name (const elf_object_view &view)
{
  link_name ln;
  const unsigned char *p = view_bytes (view);
  size_t len = view.size;
  const unsigned char *nul = static_cast<const unsigned char *> (
    memchr (p, 0, len));
  if (!nul)
    return ln;
  ln.name = reinterpret_cast<const char *> (p);
  ln.after = nul + 1;
  ln.after_len = len - static_cast<size_t> (nul + 1 - p);
  return ln;
}

// The links an object's sections name, found while its section table is
// read and followed once its symbol table is in.
struct object_links
{
  const unsigned char *buildid_data = nullptr;
  uint32_t buildid_size = 0;
  const char *debuglink_name = nullptr;
  uint32_t debuglink_crc = 0;
  const char *altlink_name = nullptr;
  const unsigned char *altlink_buildid = nullptr;
  uint32_t altlink_buildid_size = 0;
  bool have_buildid_section = false;
  bool have_debuglink = false;
  bool have_altlink = false;
  bool have_debugdata = false;
};

// One object being read: where its bytes come from, what it holds mapped,
// and what its sections have shown so far.
struct object_read
{
  const read_request &req;
  backtrace_context *state;
  backtrace_report_callback error_callback;
  void *data;
  int descriptor;
  object_source src;
  // Nonzero when reading a debug file in place of an object, or an
  // alternate file.
  int debuginfo;
  const unsigned char *with_buildid_data;
  uint32_t with_buildid_size;

  held_views views;
  elf_object_view debug_view{};
  elf_debug_section sections[DEBUG_MAX] = {};
  elf_debug_section zsections[DEBUG_MAX] = {};
  elf_object_view separate_views[DEBUG_MAX] = {};

  read_chain self{};
  // The reads of the files this object names.
  read_request inner;
  bool follow_links = false;

  int is_bigendian = 0;
  uint64_t shnum = 0;
  uint64_t shstrndx = 0;
  const char *names = nullptr;
  size_t names_size = 0;
  uint64_t symtab_shndx = 0;
  uint64_t dynsym_shndx = 0;
  object_links links;
  dwarf_module *altlink_module = nullptr;

  // Where the debug sections were mapped: one view for all, or one each.
  bool single = false;
  uint64_t min_offset = 0;
  // Sections still reading from the single view.
  int view_users = 0;

  object_read (const read_request &r, int d, const unsigned char *memory,
               size_t memory_size, int di, const unsigned char *bid,
               uint32_t bid_size)
    : req (r), state (r.state), error_callback (r.error_callback),
      data (r.data), descriptor (d), src{ d, memory, memory_size },
      debuginfo (di), with_buildid_data (bid), with_buildid_size (bid_size),
      inner (r)
  {
  }

  // Every failure releases what is held and closes the descriptor.
  int
  fail ()
  {
    views.release_all (state, error_callback, data);
    elf_release_view (state, &debug_view, error_callback, data);
    for (elf_object_view &v : separate_views)
      elf_release_view (state, &v, error_callback, data);
    if (descriptor >= 0)
      backtrace_close (descriptor, error_callback, data);
    return 0;
  }

  bool
  map (uint64_t offset, uint64_t size, elf_object_view *view)
  {
    return elf_map_range (state, src, offset, size, error_callback, data,
                          view);
  }

  elf_section_header
  section_header (uint64_t i) const
  {
    elf_section_header sh;
    memcpy (&sh, view_bytes (views.shdrs) + (i - 1) * sizeof sh, sizeof sh);
    return sh;
  }

  void
  report_out_of_range () const
  {
    error_callback (data,
                    src.memory ? "out of range for in-memory file"
                               : "out of range for file",
                    0);
  }
};

// The object's size and, for a file, its identity in the chain of reads,
// so that a link back to it is not followed.
bool
place_in_read_chain (object_read &r)
{
  const read_chain *outer = r.req.chain;
  r.self = { false, 0, 0, outer ? outer->depth + 1 : 0, outer };
  if (!r.src.memory)
    {
      struct stat st;
      if (fstat (r.descriptor, &st) < 0)
        {
          r.error_callback (r.data, "fstat", errno);
          return false;
        }
      r.src.size = st.st_size > 0 ? static_cast<uint64_t> (st.st_size) : 0;
      r.self.is_file = true;
      r.self.device = st.st_dev;
      r.self.inode = st.st_ino;
    }
  r.inner.chain = &r.self;
  r.follow_links = r.self.depth < max_link_depth;
  return true;
}

// The file header's identification and, through the first section header
// where the counts overflow, the section count and name-table index.
// 1 to go on, 0 on failure, -1 for a position-independent executable,
// which the loaded-object walk reads again with its bias.
int
read_file_header (object_read &r, int exe)
{
  elf_file_header ehdr;
  {
    elf_object_view hv;
    if (!r.map (0, sizeof ehdr, &hv))
      return 0;
    memcpy (&ehdr, hv.view.data, sizeof ehdr);
    elf_release_view (r.state, &hv, r.error_callback, r.data);
  }
  const char *problem = nullptr;
  if (memcmp (ehdr.ident, "\x7f" "ELF", 4) != 0)
    problem = "executable file is not ELF";
  else if (ehdr.ident[6] != 1)
    problem = "executable file is unrecognized ELF version";
  else if (ehdr.ident[4] != 2)
    problem = "executable file is unexpected ELF class";
  else if (ehdr.ident[5] != 1 && ehdr.ident[5] != 2)
    problem = "executable file has unknown endianness";
  if (problem)
    {
      r.error_callback (r.data, problem, 0);
      return 0;
    }
  r.is_bigendian = ehdr.ident[5] == 2;

  if (exe && ehdr.type == et_dyn)
    return -1;

  r.shnum = ehdr.shnum;
  r.shstrndx = ehdr.shstrndx;
  if (ehdr.shoff == 0 || ehdr.shentsize != sizeof (elf_section_header))
    return 0;
  if (r.shnum == 0 || r.shstrndx == shn_xindex)
    {
      elf_object_view first;
      if (!r.map (ehdr.shoff, sizeof (elf_section_header), &first))
        return 0;
      elf_section_header sh;
      memcpy (&sh, first.view.data, sizeof sh);
      elf_release_view (r.state, &first, r.error_callback, r.data);
      if (r.shnum == 0)
        r.shnum = sh.size;
      if (r.shstrndx == shn_xindex)
        {
          r.shstrndx = sh.link;
          if (r.shstrndx >= r.shnum && r.shstrndx >= 0x10000)
            r.shstrndx -= 0x100;
        }
    }
  // No sections, or a name table outside them: nothing to read.
  if (r.shnum < 2 || r.shstrndx == 0 || r.shstrndx >= r.shnum
      || r.shnum > r.src.size / sizeof (elf_section_header))
    return 0;

  if (!r.map (ehdr.shoff + sizeof (elf_section_header),
              (r.shnum - 1) * sizeof (elf_section_header), &r.views.shdrs))
    return 0;
  elf_section_header names_sh = r.section_header (r.shstrndx);
  if (!r.map (names_sh.offset, names_sh.size, &r.views.names))
    return 0;
  r.names = reinterpret_cast<const char *> (view_bytes (r.views.names));
  r.names_size = static_cast<size_t> (names_sh.size);
  return 1;
}

// A .debug_ or .zdebug_ section of the table: true when NAME is one.
bool
note_debug_section (object_read &r, const elf_section_header &sh,
                    const char *name)
{
  if (sh.type == sht_nobits)
    return false;
  if (strncmp (name, ".debug_", 7) == 0)
    for (int j = 0; j < DEBUG_MAX; j++)
      if (strcmp (name, dwarf_section_names[j]) == 0)
        {
          r.sections[j].offset = static_cast<int64_t> (sh.offset);
          r.sections[j].size = static_cast<size_t> (sh.size);
          r.sections[j].compressed = (sh.flags & shf_compressed) != 0;
          r.sections[j].present = sh.offset <= INT64_MAX;
          return true;
        }
  if (name[0] != '.' || name[1] != 'z')
    return false;
  for (int j = 0; j < DEBUG_MAX; j++)
    if (strcmp (name + 2, dwarf_section_names[j] + 1) == 0)
      {
        r.zsections[j].offset = static_cast<int64_t> (sh.offset);
        r.zsections[j].size = static_cast<size_t> (sh.size);
        r.zsections[j].present = sh.offset <= INT64_MAX;
        break;
      }
  return true;
}

// The debug link's file name, and its checksum at the next multiple of 4
// from the start.
void
read_debuglink (object_read &r)
{
  const elf_object_view &view = r.views.debuglink;
  link_name ln = read_link_name (view);
  if (!ln.name)
    return;
  size_t name_end = static_cast<size_t> (ln.after - view_bytes (view));
  size_t crc_at = (name_end + 3) & ~static_cast<size_t> (3);
  if (crc_at + 4 > view.size)
    return;
  r.links.debuglink_name = ln.name;
  memcpy (&r.links.debuglink_crc, view_bytes (view) + crc_at, 4);
}

// The first build-id note, debug link, alternate link and mini-debug image
// of the table are mapped.  False when one cannot be.
bool
note_link_section (object_read &r, const elf_section_header &sh,
                   const char *name)
{
  object_links &l = r.links;
  if (!l.have_buildid_section && strcmp (name, ".note.gnu.build-id") == 0
      && (!r.debuginfo || r.with_buildid_data))
    {
      l.have_buildid_section = true;
      if (!r.map (sh.offset, sh.size, &r.views.buildid))
        return false;
      elf_parse_build_id (view_bytes (r.views.buildid), r.views.buildid.size,
                          &l.buildid_data, &l.buildid_size);
    }
  else if (!l.have_debuglink && !r.debuginfo
           && strcmp (name, ".gnu_debuglink") == 0)
    {
      l.have_debuglink = true;
      if (!r.map (sh.offset, sh.size, &r.views.debuglink))
        return false;
      read_debuglink (r);
    }
  else if (!l.have_altlink && strcmp (name, ".gnu_debugaltlink") == 0)
    {
      l.have_altlink = true;
      if (!r.map (sh.offset, sh.size, &r.views.altlink))
        return false;
      link_name ln = read_link_name (r.views.altlink);
      l.altlink_name = ln.name;
      l.altlink_buildid = ln.after;
      l.altlink_buildid_size = static_cast<uint32_t> (ln.after_len);
    }
  // An image read from memory came from such a section: its own is not
  // followed, so a crafted image cannot nest without end.
  else if (!l.have_debugdata && !r.src.memory
           && strcmp (name, ".gnu_debugdata") == 0)
    {
      l.have_debugdata = true;
      if (!r.map (sh.offset, sh.size, &r.views.debugdata))
        return false;
    }
  return true;
}

// Every section of the table: the symbol tables, the debug sections and
// the links.  False on failure.
bool
scan_section_table (object_read &r)
{
  for (uint64_t i = 1; i < r.shnum; i++)
    {
      elf_section_header sh = r.section_header (i);
      if (sh.type == sht_symtab)
        r.symtab_shndx = i;
      else if (sh.type == sht_dynsym)
        r.dynsym_shndx = i;
      if (sh.name >= r.names_size
          || !memchr (r.names + sh.name, 0, r.names_size - sh.name))
        {
          r.error_callback (r.data, "ELF section name out of range", 0);
          return false;
        }
      const char *name = r.names + sh.name;
      if (!note_debug_section (r, sh, name)
          && !note_link_section (r, sh, name))
        return false;
    }
  // A file read for the build id it must have.
  const object_links &l = r.links;
  return !r.with_buildid_data
         || (l.buildid_data && l.buildid_size == r.with_buildid_size
             && memcmp (l.buildid_data, r.with_buildid_data, l.buildid_size)
                  == 0);
}

// The static symbol table, or else the dynamic one, added to the state.
bool
add_object_symbols (object_read &r)
{
  uint64_t symtab_index = r.symtab_shndx ? r.symtab_shndx : r.dynsym_shndx;
  if (!symtab_index)
    return true;
  elf_section_header symtab_sh = r.section_header (symtab_index);
  if (symtab_sh.link == 0 || symtab_sh.link >= r.shnum)
    {
      r.error_callback (r.data, "ELF symbol table strtab link out of range",
                        0);
      return false;
    }
  elf_section_header strtab_sh = r.section_header (symtab_sh.link);
  if (!r.map (symtab_sh.offset, symtab_sh.size, &r.views.symtab)
      || !r.map (strtab_sh.offset, strtab_sh.size, &r.views.strtab))
    return false;
  if (!elf_add_symbol_table (
        r.state, view_bytes (r.views.symtab),
        static_cast<size_t> (symtab_sh.size / sizeof (elf_symbol)),
        reinterpret_cast<const char *> (view_bytes (r.views.strtab)),
        static_cast<size_t> (strtab_sh.size), r.req.base_address,
        r.error_callback, r.data))
    return false;
  elf_release_view (r.state, &r.views.symtab, r.error_callback, r.data);
  // The names point into the string table: it stays mapped for good.
  r.views.strtab.release = 0;
  *r.req.found_sym = 1;
  return true;
}

// A debug file found by build id is read in place of any object, an
// alternate file too (whose record then stays empty); then the one the
// debug link names.  A debug file that turns out unusable leaves the
// object to its own sections.  0 to go on; otherwise the read's result.
int
read_separate_debug_file (object_read &r)
{
  const object_links &l = r.links;
  if (l.buildid_data && r.follow_links)
    {
      int d = unread_file (r.inner,
                           elf_open_debugfile_by_buildid (
                             r.state, l.buildid_data, l.buildid_size,
                             r.error_callback, r.data));
      int ret = d >= 0 ? read_in_place (r.inner, d, r.descriptor) : 0;
      if (ret != 0)
        return ret;
    }
  if (l.debuglink_name && r.follow_links)
    {
      int d = unread_file (r.inner,
                           elf_find_debuglink_file (r.state, r.req.filename,
                                                    l.debuglink_name,
                                                    r.error_callback, r.data));
      if (d >= 0 && l.debuglink_crc != 0
          && !elf_debugfile_crc_matches (r.state, d, l.debuglink_crc,
                                         r.error_callback, r.data))
        {
          backtrace_close (d, r.error_callback, r.data);
          d = -1;
        }
      int ret = d >= 0 ? read_in_place (r.inner, d, r.descriptor) : 0;
      if (ret != 0)
        return ret;
    }
  return 0;
}

// The alternate file the link names, read into a module of its own that
// this object's DWARF refers to.  Negative when that read says so.
int
read_alternate_file (object_read &r)
{
  const object_links &l = r.links;
  if (!l.altlink_name || !r.follow_links)
    return 0;
  int d = unread_file (r.inner,
                       elf_find_debuglink_file (r.state, r.req.filename,
                                                l.altlink_name,
                                                r.error_callback, r.data));
  if (d < 0)
    return 0;
  int ret = elf_read_object (r.inner, d, nullptr, 0, &r.altlink_module, 0, 1,
                             l.altlink_buildid_size ? l.altlink_buildid
                                                    : nullptr,
                             l.altlink_buildid_size);
  elf_release_view (r.state, &r.views.altlink, r.error_callback, r.data);
  if (ret < 0)
    backtrace_close (d, r.error_callback, r.data);
  return ret < 0 ? ret : 0;
}

// The compressed symbol-table image of .gnu_debugdata, read in memory.
// 0 to go on; otherwise the image's read decided the object's result.
int
read_minidebug_image (object_read &r)
{
  if (!r.links.have_debugdata || !r.follow_links)
    return 0;
  unsigned char *image = nullptr;
  size_t image_size = 0;
  int ok = unpack_xz_minidebug (r.state, view_bytes (r.views.debugdata),
                                r.views.debugdata.size, r.error_callback,
                                r.data, &image, &image_size);
  elf_release_view (r.state, &r.views.debugdata, r.error_callback, r.data);
  // Nothing decoded is no image, and an image that cannot be read is none
  // either: the object's own sections serve.
  if (!ok || !image || image_size == 0)
    return 0;
  int had_sym = *r.req.found_sym, had_dwarf = *r.req.found_dwarf;
  int ret = elf_read_object (r.inner, -1, image, image_size, nullptr, 0, 0,
                             nullptr, 0);
  if (ret != 0)
    {
      if (r.descriptor >= 0)
        backtrace_close (r.descriptor, r.error_callback, r.data);
      return ret;
    }
  // The image's read cleared what this object had found.
  *r.req.found_sym |= had_sym;
  *r.req.found_dwarf |= had_dwarf;
  return 0;
}

// Maps the debug sections, each checked against the file, as one view or
// one each, and closes the descriptor.  1 when mapped, 0 on failure, -1
// when there is no debug data (the object is done).
int
map_debug_sections (object_read &r)
{
  uint64_t min_offset = 0, max_end = 0, total = 0;
  bool any = false;
  for (elf_debug_section *table : { r.sections, r.zsections })
    for (int i = 0; i < DEBUG_MAX; i++)
      {
        elf_debug_section &s = table[i];
        if (!s.present)
          continue;
        uint64_t off = static_cast<uint64_t> (s.offset);
        if (off > r.src.size || s.size > r.src.size - off)
          {
            r.report_out_of_range ();
            return 0;
          }
        if (!any || off < min_offset)
          min_offset = off;
        if (!any || off + s.size > max_end)
          max_end = off + s.size;
        total += s.size;
        any = true;
      }
  if (!any || max_end == min_offset)
    return -1;

  r.min_offset = min_offset;
  r.single = max_end - min_offset < single_view_limit
             || max_end - min_offset < total + 0x10000;
  if (r.single)
    {
      if (!r.map (min_offset, max_end - min_offset, &r.debug_view))
        return 0;
    }
  else
    for (int i = 0; i < DEBUG_MAX; i++)
      {
        elf_debug_section *s = r.sections[i].present ? &r.sections[i]
                                                     : &r.zsections[i];
        if (!s->present || s->size == 0)
          continue;
        if (!r.map (static_cast<uint64_t> (s->offset), s->size,
                    &r.separate_views[i]))
          return 0;
        s->data = view_bytes (r.separate_views[i]);
      }

  if (r.descriptor >= 0)
    {
      int closed = backtrace_close (r.descriptor, r.error_callback, r.data);
      r.descriptor = -1;
      if (!closed)
        return 0;
    }

  if (r.single)
    for (elf_debug_section *table : { r.sections, r.zsections })
      for (int i = 0; i < DEBUG_MAX; i++)
        if (table[i].present)
          {
            table[i].data = view_bytes (r.debug_view)
                            + (static_cast<uint64_t> (table[i].offset)
                               - min_offset);
            if (table == r.sections)
              r.view_users++;
          }
  return 1;
}

// The .zdebug_ sections that have no plain counterpart, unpacked.
bool
unpack_zdebug_sections (object_read &r)
{
  uint16_t *zwork = nullptr;
  bool ok = true;
  for (int i = 0; i < DEBUG_MAX && ok; i++)
    {
      elf_debug_section &z = r.zsections[i];
      if (r.sections[i].present || !z.present || !z.data)
        continue;
      if (!zwork)
        {
          zwork = static_cast<uint16_t *> (backtrace_alloc (
            r.state, zlib_work_table_size, r.error_callback, r.data));
          if (!zwork)
            return false;
        }
      unsigned char *out;
      size_t out_len;
      ok = unpack_zdebug_section (r.state, z.data, z.size, zwork,
                                  r.error_callback, r.data, &out, &out_len);
      if (!ok)
        break;
      if (!r.single)
        elf_release_view (r.state, &r.separate_views[i], r.error_callback,
                          r.data);
      if (out)
        {
          r.sections[i].data = out;
          r.sections[i].size = out_len;
          r.sections[i].present = true;
        }
    }
  if (zwork)
    backtrace_free (r.state, zwork, zlib_work_table_size, r.error_callback,
                    r.data);
  return ok;
}

// The SHF_COMPRESSED sections, decompressed; the single view is released
// once no section reads from it.
bool
decompress_debug_sections (object_read &r)
{
  unsigned char *cwork = nullptr;
  for (int i = 0; i < DEBUG_MAX; i++)
    {
      elf_debug_section &s = r.sections[i];
      if (!s.present || !s.compressed || !s.data)
        continue;
      if (!cwork)
        {
          cwork = static_cast<unsigned char *> (backtrace_alloc (
            r.state, zstd_work_table_size, r.error_callback, r.data));
          if (!cwork)
            return false;
        }
      decompress_section (r.state, &s, cwork, r.error_callback, r.data);
      if (r.single)
        r.view_users--;
      else
        elf_release_view (r.state, &r.separate_views[i], r.error_callback,
                          r.data);
    }
  if (cwork)
    backtrace_free (r.state, cwork, zstd_work_table_size, r.error_callback,
                    r.data);
  if (r.single && r.view_users == 0)
    elf_release_view (r.state, &r.debug_view, r.error_callback, r.data);
  return true;
}

// The debug sections handed to the DWARF reader with the object's bias.
bool
add_object_dwarf (object_read &r, dwarf_module **fileline_entry)
{
  dwarf_section_table table;
  for (int i = 0; i < DEBUG_MAX; i++)
    {
      table.data[i] = r.sections[i].present ? r.sections[i].data : nullptr;
      table.size[i] = table.data[i] ? r.sections[i].size : 0;
    }
  if (!backtrace_dwarf_add (r.state, r.req.base_address, &table,
                            r.is_bigendian, r.altlink_module,
                            r.error_callback, r.data, r.req.fileline_fn,
                            fileline_entry))
    return false;
  *r.req.found_dwarf = 1;
  return true;
}

int
elf_read_object (const read_request &req, int descriptor,
                 const unsigned char *memory, size_t memory_size,
                 dwarf_module **fileline_entry, int exe, int debuginfo,
                 const unsigned char *with_buildid_data,
                 uint32_t with_buildid_size)
{
  if (!debuginfo)
    {
      *req.found_sym = 0;
      *req.found_dwarf = 0;
    }
  object_read r (req, descriptor, memory, memory_size, debuginfo,
                 with_buildid_data, with_buildid_size);
  if (!place_in_read_chain (r))
    return r.fail ();
  int header = read_file_header (r, exe);
  if (header <= 0)
    return header < 0 ? -1 : r.fail ();
  if (!scan_section_table (r) || !add_object_symbols (r))
    return r.fail ();
  elf_release_view (r.state, &r.views.shdrs, r.error_callback, r.data);
  elf_release_view (r.state, &r.views.names, r.error_callback, r.data);

  int ret = read_separate_debug_file (r);
  if (ret == 0)
    ret = read_alternate_file (r);
  if (ret == 0)
    ret = read_minidebug_image (r);
  r.views.release_all (r.state, r.error_callback, r.data);
  if (ret != 0)
    return ret;

  switch (map_debug_sections (r))
    {
    case 0:
      return r.fail ();
    case -1:
      if (r.descriptor >= 0
          && !backtrace_close (r.descriptor, r.error_callback, r.data))
        return 0;
      return 1;
    default:
      break;
    }
  if (!unpack_zdebug_sections (r) || !decompress_debug_sections (r))
    return r.fail ();
  if (!add_object_dwarf (r, fileline_entry))
    {
      // A file read for an object (its debug file, alternate file or
      // .gnu_debugdata image) whose DWARF data cannot be read leaves the
      // object its own sections; an object's own leaves it its symbols,
      // which name its frames.
      if (r.req.chain)
        return r.fail ();
      elf_release_view (r.state, &r.debug_view, r.error_callback, r.data);
      for (elf_object_view &v : r.separate_views)
        elf_release_view (r.state, &v, r.error_callback, r.data);
    }
  return 1;
}

struct elf_loaded_object_data
{
  backtrace_context *state;
  backtrace_report_callback error_callback;
  void *data;
  backtrace_fileline_fn *fileline_fn;
  int *found_sym;
  int *found_dwarf;
  const char *exe_filename;
  int exe_descriptor;
};

int
elf_loaded_object_visitor (dl_phdr_info *info, size_t size, void *walk_data)
{
  elf_loaded_object_data *sd = static_cast<elf_loaded_object_data *> (
    walk_data);
  const char *filename;
  int descriptor;
  if (!info->dlpi_name || info->dlpi_name[0] == '\0')
    {
      // The executable itself.
      if (sd->exe_descriptor < 0)
        return 0;
      filename = sd->exe_filename;
      descriptor = sd->exe_descriptor;
      sd->exe_descriptor = -1;
    }
  else
    {
      if (sd->exe_descriptor >= 0)
        {
          backtrace_close (sd->exe_descriptor, sd->error_callback, sd->data);
          sd->exe_descriptor = -1;
        }
      filename = info->dlpi_name;
      // A name without a directory is no file (the vDSO): it is not
      // looked for in the working directory.
      if (!strchr (filename, '/'))
        return 0;
      int does_not_exist;
      descriptor = backtrace_open (filename, sd->error_callback, sd->data,
                                   &does_not_exist);
      if (descriptor < 0)
        return 0;
    }

  // Each object has flags of its own, so that one without symbols does not
  // clear what an earlier one found.
  backtrace_fileline_fn elf_fileline_fn = elf_report_no_debug_info;
  int found_sym = 0, found_dwarf = 0;
  read_request req = { sd->state,          filename,         info->dlpi_addr,
                       sd->error_callback, sd->data,         &elf_fileline_fn,
                       &found_sym,         &found_dwarf,     nullptr };
  int ret = elf_read_object (req, descriptor, nullptr, 0, nullptr, 0, 0,
                             nullptr, 0);
  if (found_sym)
    *sd->found_sym = 1;
  if (ret && found_dwarf)
    {
      *sd->found_dwarf = 1;
      *sd->fileline_fn = elf_fileline_fn;
    }
  return 0;
}

} // namespace

int
backtrace_read_elf_object (backtrace_context *state, const char *filename,
                           int descriptor, const unsigned char *image,
                           size_t size,
                           backtrace_report_callback error_callback,
                           void *data, backtrace_fileline_fn *fileline_fn)
{
  int found_sym = 0, found_dwarf = 0;
  read_request req = { state, filename,   0,          error_callback,
                       data,  fileline_fn, &found_sym, &found_dwarf,
                       nullptr };
  int ret = elf_read_object (req, descriptor, descriptor < 0 ? image : nullptr,
                             descriptor < 0 ? size : 0, nullptr, 0, 0,
                             nullptr, 0);
  if (found_sym)
    state->symbol_fn = elf_lookup_symbol;
  return ret > 0;
}

int
backtrace_initialize (backtrace_context *state, const char *filename,
                      int descriptor, backtrace_report_callback error_callback,
                      void *data, backtrace_fileline_fn *fileline_fn)
{
  backtrace_fileline_fn elf_fileline_fn = elf_report_no_debug_info;
  int found_sym = 0, found_dwarf = 0;
  read_request req = { state,    filename,         0,          error_callback,
                       data,     &elf_fileline_fn, &found_sym, &found_dwarf,
                       nullptr };
  int ret = elf_read_object (req, descriptor, nullptr, 0, nullptr, 1, 0,
                             nullptr, 0);
  if (!ret)
    return 0;

  // The walk's flags add to what the executable gave.
  int walk_found_sym = 0, walk_found_dwarf = 0;
  elf_loaded_object_data sd = { state,           error_callback,
                                data,            &elf_fileline_fn,
                                &walk_found_sym, &walk_found_dwarf,
                                filename,        ret < 0 ? descriptor : -1 };
  dl_iterate_phdr (elf_loaded_object_visitor, &sd);
  if (sd.exe_descriptor >= 0)
    backtrace_close (sd.exe_descriptor, error_callback, data);
  found_sym |= walk_found_sym;
  found_dwarf |= walk_found_dwarf;

  if (found_sym)
    state->symbol_fn = elf_lookup_symbol;
  else if (!state->symbol_fn)
    state->symbol_fn = elf_report_no_symbols;

  backtrace_fileline_fn installed;
  backtrace_installed_fileline (state, &installed);
  if (installed && installed != elf_report_no_debug_info)
    *fileline_fn = installed;
  else
    *fileline_fn = elf_fileline_fn;
  return 1;
}
