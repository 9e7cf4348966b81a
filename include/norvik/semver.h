/* Semantic versions, such as "1.2.3-beta.2+build.7". None of these needs a reader, keeps any state
 * or prints anything. A null pointer gives -1, or 0 from the yes-or-no tests. */
#ifndef NORVIK_SEMVER_H
#define NORVIK_SEMVER_H

#include "api.h"

NVK_BEGIN_DECLS

/** Clear it before a parse, which writes only the numbers that the text has. */
typedef struct semver_version {
  int major;
  int minor;
  int patch;
  char* metadata;   /**< What follows the first '+', or null. */
  char* prerelease; /**< What follows the first '-' before that, or null. */
} semver_version;

/** 1 for a text of up to 255 letters, digits, '.', '-' and '+', else 0. */
NVK_API int semver_is_valid(const char* text);

/** Removes all other characters, in place. Returns 0, or -1 for a longer text, which is left as it
 * is. */
NVK_API int semver_clean(char* text);

/** Returns 0, or -1 for a text that is not valid or whose numbers semver_parse_version refuses. In
 * the second case too the record has its two texts: release them with semver_free. */
NVK_API int semver_parse(const char* text, semver_version* version);

/** Parses the dotted numbers alone. An empty one is 0; a fourth is checked and dropped, and any
 * further ones are ignored. Returns 0, or -1 for one with anything but digits or with more than 50,
 * and for a major, minor or patch number above INT32_MAX. */
NVK_API int semver_parse_version(const char* text, semver_version* version);

/** Releases the two texts and sets them to null. */
NVK_API void semver_free(semver_version* version);

/** -1, 0 or 1 as `x` comes before, with or after `y`: by the numbers, by the pre-release texts, or
 * by the first and then the second. Metadata never count.
 *
 * A pre-release comes before its release. Two are compared identifier by identifier: numbers by
 * their value and before any other, others by their bytes; the one that ends first comes first. */
NVK_API int semver_compare_version(semver_version x, semver_version y);
NVK_API int semver_compare_prerelease(semver_version x, semver_version y);
NVK_API int semver_compare(semver_version x, semver_version y);

/** 1 when that relation holds by semver_compare, else 0. */
NVK_API int semver_gt(semver_version x, semver_version y);
NVK_API int semver_lt(semver_version x, semver_version y);
NVK_API int semver_eq(semver_version x, semver_version y);
NVK_API int semver_neq(semver_version x, semver_version y);
NVK_API int semver_gte(semver_version x, semver_version y);
NVK_API int semver_lte(semver_version x, semver_version y);

/** 1 when the major numbers are equal and, if they are 0, the minor of `x` is not the lower. */
NVK_API int semver_satisfies_caret(semver_version x, semver_version y);

/** 1 when the major and the minor numbers are equal. */
NVK_API int semver_satisfies_patch(semver_version x, semver_version y);

/** The test that `op` begins with: "^" (caret), "~" (patch), "=", ">", ">=", "<" or "<="; else 0.
 */
NVK_API int semver_satisfies(semver_version x, semver_version y, const char* op);

/** Appends the version to the text that `text` holds already. The caller provides the room: up to
 * 35 characters for the numbers, each of the two texts with its sign, and a NUL. */
NVK_API void semver_render(const semver_version* version, char* text);

/** Add 1 to the major, the minor or the patch number, up to INT32_MAX. The others stay. */
NVK_API void semver_bump(semver_version* version);
NVK_API void semver_bump_minor(semver_version* version);
NVK_API void semver_bump_patch(semver_version* version);

/** The numbers that are not 0 written in a row (1.0.3 gives 13), plus the codes of the valid
 * characters of the two texts. -1 when a number is negative or the result is above INT32_MAX. */
NVK_API int semver_numeric(const semver_version* version);

NVK_END_DECLS

#endif
