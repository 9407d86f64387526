/*
 * Numbers the steps, the statuses they report and the platform kinds; a step's creator is
 * registered under its STATE value.
 */
#pragma once

enum StateType
{
    STATE_NONE = -1,
    STATE_REQS_CHECK = 1,
    STATE_PACKAGE_SELECT = 2,
    STATE_DOWNLOAD = 3,
    STATE_INSTALL = 4,
    STATE_VALIDATE_INSTALL = 5,
    STATE_INSTALL_SC = 6,
    STATE_FINALIZE = 7,
    STATE_LAUNCH_APP = 8
};

enum StateStatus
{
    STATUS_OK = 1,
    STATUS_ERROR = 2,
    STATUS_CANCELLED = 3,
    STATUS_DONE = 4
};

enum PlatformType
{
    PLATFORM_WINDOWS = 0,
    PLATFORM_MAC = 1,
    PLATFORM_UNSUPPORTED = 2
};
