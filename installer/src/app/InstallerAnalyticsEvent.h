#pragma once

#include "analytics/EventRequestType.h"

// The installer's analytics events. The texts come from /analytics/operations/ (the
// category) and its "https" or "http" group (the action, by key: download_ok,
// download_failed, install_ok, install_failed), with built-in defaults when a key is
// missing; the label is the installer's version.
analytics::EventRequestType MakeInstallerAnalyticsEvent(bool https, const wxString& actionKey);

// The group the action is read from.
wxString InstallerAnalyticsActionGroup(bool https);
// The built-in text of an action; empty for an unknown key.
wxString DefaultInstallerAnalyticsAction(bool https, const wxString& actionKey);
