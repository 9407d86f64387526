#pragma once

// Stand-in for the translation helper; the configuration and translations work
// replaces it.
class LocTranslationHelper
{
};
