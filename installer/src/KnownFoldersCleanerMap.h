#pragma once

// Stand-in for the cleaner of registered temporary files and folders; the engine
// services work replaces it.
class KnownFoldersCleanerMap
{
};
