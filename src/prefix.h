// Installation-relative paths: a directory inside the configured
// installation root is re-expressed through a key (such as "ZAF") whose
// value may come from the environment, so a moved installation is still
// found, and "dir/../" is folded where dir does not exist.

#ifndef ZAF_PREFIX_H
#define ZAF_PREFIX_H

// ---- Process-wide state of installation-relative paths --------------------
// std_prefix: the installation root.  "/usr/lib" until command processing
// learns where the driver lives (set_std_prefix); kept until exit.
extern const char *std_prefix;

// The root that an unresolvable key stands for.
static const char configured_root[] = "/usr/lib";

// A key that still needs resolving after this many rounds is a loop.
static const int path_key_depth_limit = 16;

// STD_PREFIX becomes a copy of the first LEN characters of PREFIX.
void set_std_prefix (const char *prefix, int len);
// STD_PREFIX becomes the configured root again.
void reset_std_prefix ();

// PATH rewritten relative to KEY (or unchanged when it is not inside the
// installation root, or KEY is null), with "dir/../" folded where dir is not
// a searchable directory.  The caller frees the result.  Keys that resolve
// in a loop are an error.
char *update_path (const char *path, const char *key);

// TEXT, which begins with '@' (KEY_ROOT or std_prefix) or '$' (the variable
// KEY), with its leading keys replaced by their values until none is left.
// Takes and returns ownership.  A key still unresolved after
// path_key_depth_limit rounds stands for configured_root and sets *LOOPED.
char *resolve_path_key (char *text, bool *looped = nullptr);

// Adds the system directory DIR (placed under the system root when there is
// one) to the start-file prefixes with KEY.  A relative DIR is fatal.
void add_system_prefix (const char *dir, const char *key);

#endif
