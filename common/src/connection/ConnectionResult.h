#pragma once

// Result of every network operation and status of listener events.
enum ConnectionResult
{
    CM_OK = 0,
    CM_FAILED = 1,
    CM_NOT_INITIALIZED = 2,
    CM_ALREADY_INITIALIZED = 3,
    CM_TIMED_OUT = 5,
    CM_STREAM_ERROR = 6,
    CM_NETWORK_DOWN = 7,
    CM_BUSY = 8,
    CM_INTERNAL_ERROR = 9,
    CM_BAD_URL = 10,
    CM_CANCELLED = 11,
    CM_NOT_SUPPORTED = 12
};

// What a listener is told.
enum ConnectionEventType
{
    CONNECT_STATUS = 0,
    DOWNLOAD_STARTED = 2,
    DOWNLOAD_PROGRESS = 3,
    DOWNLOAD_PROGRESS_NO_TOTAL = 4,
    DOWNLOAD_FINISHED = 5
};
