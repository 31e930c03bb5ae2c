#pragma once
// Folder-private pieces of the GL loader, exposed for the platform code and its tests.

namespace velko {

// The answer rule shared by getGlProc and the EGL extension lookups: `primary` is asked
// first; when its answer, read as an integer, is 0, 1, 2, 3 or -1 (what some drivers return
// for names they do not serve themselves) `fallback` is asked instead (null when absent).
void* resolveGlProc(const char* name, void* (*primary)(const char*), void* (*fallback)(const char*));

}  // namespace velko
