#pragma once

#include <wx/string.h>

// Removes the folder's empty sub-folders from the bottom up, then the folder itself
// when nothing is left in it. Files are never deleted.
void wxRmDirIfEmpty(const wxString& folder, bool recursive);

// Splits name="value": the key is the text before the first separator, the value the
// text between the first quote after it and the last quote of the text.
void SplitKeyValue(const wxString& text, wxUniChar separator, wxUniChar quote, wxString& key,
                   wxString& value);

// MD5 of the file as 32 lower-case hexadecimal digits; empty when it cannot be read.
wxString GetFileMd5(const wxString& path);

// Number of '/' and '\\' in a path: its depth, for deepest-first orderings.
size_t PathSeparatorCount(const wxString& path);

// The file's lines joined without separators; empty when it cannot be read or is
// larger than ReadTextFileLimit (the files come from servers).
wxString ReadTextFile(const wxString& path);

constexpr long long ReadTextFileLimit = 1024 * 1024;
