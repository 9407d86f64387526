#pragma once

#include "record/InstallerLogWriter.h"
#include "record/LoggerPathSort.h"

#include <wx/sharedptr.h>
#include <wx/string.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class wxFileConfig;

// The open Install.log behind the writer: an ini file kept by the toolkit's file
// configuration, plus the folders waiting for the next flush. The files and folders
// groups, which hold one entry per extracted item, are kept apart as plain UTF-8 keys
// (a configuration entry costs about 2 KiB); the configuration keeps an empty group in
// their place, so the groups stay where it would put them.
class InstallerLogImpl
{
public:
    InstallerLogImpl();
    ~InstallerLogImpl();

    InstallerLogImpl(const InstallerLogImpl&) = delete;
    InstallerLogImpl& operator=(const InstallerLogImpl&) = delete;

    int InitInstallLog(const wxString& path, bool readOnly);

    int AddFile(const wxString& path);
    int AddFileUtf8(const std::string& path);
    int AddFolder(const wxString& path);
    int AddFolderUtf8(const std::string& path);
    int AddRegistry(const wxString& keyOrPath);
    int AddProcess(const wxString& name);
    int AddPort(const wxString& port);
    int WriteEntry(const wxString& group, const wxString& key, const wxString& value);
    int Flush();

    InstallerLogWriter* GetWriter() const { return m_writer.get(); }
    const wxString& GetFilePath() const { return m_filePath; }

private:
    // One of the large groups: keys in the order first written, without repeats.
    struct BulkGroup
    {
        const char* name;
        std::unordered_set<std::string> keys;
        std::vector<const std::string*> order;
    };

    int CheckWritable() const;
    int DoWrite(const wxString& group, const wxString& key, const wxString& value);
    BulkGroup* FindBulk(const wxString& group);
    int AddBulk(BulkGroup& bulk, std::string key);
    // The file's text: the configuration's, with the large groups filled in.
    std::string Render();

    wxString m_filePath;
    std::unique_ptr<InstallerLogWriter> m_writer;
    bool m_readOnly;
    wxSharedPtr<wxFileConfig> m_config;
    wxSharedPtr<log_private::loggerPathSort> m_folders;
    BulkGroup m_files;
    BulkGroup m_folderEntries;
};
