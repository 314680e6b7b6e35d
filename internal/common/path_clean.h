// Lexical path cleaning: separators unified, "." and ".." resolved, doubled separators removed.
#pragma once

#include <string>
#include <string_view>

namespace brivel {

std::string CleanWindowsPath(std::string_view path);
std::string CleanPosixPath(std::string_view path);
// The form for the platform this program was built for.
std::string CleanPath(std::string_view path);
// Directory part of a path (cleaned); "." when there is none.
std::string DirName(std::string_view path);
// Last element of a path (cleaned); empty for a root.
std::string BaseName(std::string_view path);
// The program a service's registered command line (its ImagePath) names: the quoted part when it
// starts with a quote, else up to the first ".exe" that ends a word (the whole line without one);
// an NT path's \??\ prefix taken off. Empty when there is none.
std::string ProgramOfImagePath(std::string_view imagePath);
// Joins elements with the platform's separator, skipping empty ones, and cleans the result.
std::string JoinPath(std::initializer_list<std::string_view> elems);

#ifdef _WIN32
inline constexpr char kPathSep = '\\';
#else
inline constexpr char kPathSep = '/';
#endif

}  // namespace brivel
