#pragma once

// Path helpers of the host program. Texts are 8-bit strings in the local code
// page. Stateless: any thread may call them.

#include <string>

// Full path of the running program, normalised; empty when unknown.
std::string GetExeFilePath();
// Folder of the running program, normalised, without a trailing "/".
std::string GetExeDir();
// "\" becomes "/" (except in the server part of a "\\server\" path), doubled
// separators and "/./" collapse, a leading "./" and a trailing "/." or "/"
// go, but "/" alone and a drive root keep their separator. Null gives "".
std::string NormalizePath(const char* path);
// True when the path can be accessed.
bool IsFileExist(const char* path);
