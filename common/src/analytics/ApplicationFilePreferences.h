#pragma once

#include "analytics/IApplicationPreferences.h"

#include <memory>

class wxFileConfig;

namespace analytics {

// The analytics preferences as an ini file (entries at the root, no escape
// characters). When the file's folder does not exist there is no file object: reads
// give their defaults and writes do nothing.
class ApplicationFilePreferences : public IApplicationPreferences
{
public:
    explicit ApplicationFilePreferences(const wxString& path);
    ~ApplicationFilePreferences() override;

    void WriteString(const wxString& key, const wxString& value) override;
    void WriteLong(const wxString& key, long value) override;
    wxString ReadString(const wxString& key, const wxString& defaultValue) override;
    wxString ReadString(const wxString& key) override;
    long ReadLong(const wxString& key, long defaultValue) override;
    void Flush() override;
    bool Reload() override;

    const wxString& GetPath() const { return m_path; }
    bool GetLastResult() const { return m_lastResult; }

private:
    std::unique_ptr<wxFileConfig> m_config;
    wxString m_path;
    bool m_lastResult;
};

} // namespace analytics
