#pragma once

namespace kelvast {

// Whether `text` matches the shell wildcard `pattern` as fnmatch matches
// it (`*`, `?`, `[...]` with `!` or `^` and ranges, `\` quoting the next
// character), a UTF-8 sequence being one character. With `pathname`, a `/`
// is matched only by a `/` in the pattern (FNM_PATHNAME). For systems
// without fnmatch.
bool ShellPatternMatches(const char* pattern, const char* text, bool pathname);

}  // namespace kelvast
