#pragma once

// Ids of the thread events between the HTTP manager, its download objects and their
// worker threads.
enum HttpThreadEventId
{
    ID_HTTP_REQUEST = 15999,
    ID_HTTP_REQUEST_COMPLETE = 16000,
    ID_DOWNLOAD_PROGRESS = 878675,
    ID_DOWNLOAD_PROGRESS_NO_TOTAL = 878676,
    ID_DOWNLOAD_STATUS = 878677,
    ID_DOWNLOAD_STARTED = 878678,
    ID_DOWNLOAD_FINISHED = 878679
};

// Kinds of ID_HTTP_REQUEST.
enum HttpRequestType
{
    REQUEST_DOWNLOAD = 0,
    REQUEST_CANCEL = 1,
    REQUEST_CONNECT = 2
};
