// Spelling distance between texts and the choice of the closest candidate,
// used to propose a correction for a misspelt option or option argument.

#ifndef ZAF_SPELLCHECK_H
#define ZAF_SPELLCHECK_H

#include "vec.h"

#include <climits>
#include <cstddef>

// Distances count in half units: a case-only substitution costs 1, every
// other edit 2.
typedef unsigned int edit_distance_t;
const edit_distance_t MAX_EDIT_DISTANCE = UINT_MAX;

// The restricted Damerau-Levenshtein distance (optimal string alignment)
// between S of LEN_S bytes and T of LEN_T bytes.
edit_distance_t get_edit_distance (const char *s, int len_s,
                                   const char *t, int len_t);
edit_distance_t get_edit_distance (const char *s, const char *t);

// The largest distance worth suggesting between a goal of GOAL_LEN bytes
// and a candidate of CANDIDATE_LEN bytes.
edit_distance_t get_edit_distance_cutoff (size_t goal_len,
                                          size_t candidate_len);

// The candidate closest to TARGET within the cut-off, or null when none is
// close enough or TARGET is itself a candidate.  On a tie the earlier
// candidate wins, unless a later one ends in "=" and TARGET does not.
const char *find_closest_string (const char *target,
                                 const vec<const char *> *candidates);
const char *find_closest_string (const char *target,
                                 const vec<char *> *candidates);

// Stores in *STR a new heap text of CANDIDATES joined by single blanks
// (the caller frees it) and returns the candidate closest to ARG.
const char *candidates_list_and_hint (const char *arg, char *&str,
                                      const vec<const char *> &candidates);

#endif
