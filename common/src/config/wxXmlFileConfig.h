#pragma once

#include <wx/confbase.h>
#include <wx/convauto.h>
#include <wx/string.h>

#include <memory>

class wxXmlDocument;
class wxXmlNode;

// The toolkit's configuration interface over an XML file: groups and entries are
// elements. An element is an entry when its first child is text, or when it has no
// children but attributes; anything else is a group. The root element stands for
// "/". New entries and groups go in as the first child of the current group.
//
// Values read from the file are not expanded from environment variables: the files
// this store reads come from outside.
class wxXmlFileConfig : public wxConfigBase
{
public:
    // The text encoding is the one the XML declaration names; conv is accepted for
    // the toolkit's usual constructor shape.
    wxXmlFileConfig(const wxString& appName, const wxString& vendorName,
                    const wxString& localFilename, const wxString& globalFilename, long style,
                    const wxMBConv& conv = wxConvAuto());
    ~wxXmlFileConfig() override;

    wxXmlFileConfig(const wxXmlFileConfig&) = delete;
    wxXmlFileConfig& operator=(const wxXmlFileConfig&) = delete;

    bool IsOk() const { return m_isValid; }

    static wxString GetLocalFileName(const wxString& appName);
    static wxString GetGlobalFileName(const wxString& appName);

    void SetPath(const wxString& strPath) override;
    const wxString& GetPath() const override;

    bool GetFirstGroup(wxString& str, long& lIndex) const override;
    bool GetNextGroup(wxString& str, long& lIndex) const override;
    bool GetFirstEntry(wxString& str, long& lIndex) const override;
    bool GetNextEntry(wxString& str, long& lIndex) const override;

    size_t GetNumberOfEntries(bool bRecursive = false) const override;
    size_t GetNumberOfGroups(bool bRecursive = false) const override;

    bool HasGroup(const wxString& strName) const override;
    bool HasEntry(const wxString& strName) const override;

    bool Flush(bool bCurrentOnly = false) override;

    bool RenameEntry(const wxString& oldName, const wxString& newName) override;
    bool RenameGroup(const wxString& oldName, const wxString& newName) override;

    bool DeleteEntry(const wxString& key, bool bDeleteGroupIfEmpty = true) override;
    bool DeleteGroup(const wxString& key) override;
    bool DeleteAll() override;

protected:
    bool DoReadString(const wxString& key, wxString* pStr) const override;
    bool DoReadLong(const wxString& key, long* pl) const override;
    bool DoReadBinary(const wxString& key, wxMemoryBuffer* buf) const override;

    bool DoWriteString(const wxString& key, const wxString& szValue) override;
    bool DoWriteLong(const wxString& key, long lValue) override;
    bool DoWriteBinary(const wxString& key, const wxMemoryBuffer& buf) override;

private:
    void Init();
    void SetRootPath();
    bool DoSetPath(const wxString& strPath, bool createMissingComponents);
    bool CheckCurrentGroup() const;

    wxXmlNode* FindEntry(const wxString& name) const;
    wxXmlNode* FindSubgroup(const wxString& name) const;
    wxXmlNode* AddEntry(const wxString& name);
    wxXmlNode* AddSubgroup(const wxString& name);

    std::unique_ptr<wxXmlDocument> m_doc;
    wxXmlNode* m_pCurrentGroup;
    wxString m_strLocalFile;
    wxString m_strGlobalFile;
    wxString m_strPath;
    bool m_isValid;
    bool m_isDirty;

    wxDECLARE_ABSTRACT_CLASS(wxXmlFileConfig);
};
