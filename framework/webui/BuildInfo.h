#pragma once

// Fixed when the program is built: the source branch, the short commit hash, a text that is
// null unless the sources had uncommitted changes, and the compiler's build date.
extern const char* const git_branch_str;
extern const char* const git_short_hash_str;
extern const char* const git_dirty_str;
extern const char* const build_date_str;
