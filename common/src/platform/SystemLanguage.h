#pragma once

namespace platform {

// The user's language as a toolkit language id (wxLanguage), read from the
// environment the way gettext reads it: the locale from LC_ALL, LC_MESSAGES or LANG
// (first one set), and for a locale other than C/POSIX the first known entry of
// LANGUAGE ahead of it. Unlike the toolkit's own answer this does not depend on the
// locale being generated on the system. wxLANGUAGE_UNKNOWN when nothing is known;
// the toolkit's answer for C/POSIX or no setting at all.
int GetSystemLanguage();

} // namespace platform
