/*
 * Base that owns the HTTP message by value; derived classes fill it through the protected member.
 */
#pragma once

#include "platform/HttpMessage.h"

// Holds a request's HTTP message.
class MacHttpHandle
{
public:
    virtual ~MacHttpHandle() = default;

    platform::HttpMessage& GetMessage() { return m_message; }
    const platform::HttpMessage& GetMessage() const { return m_message; }

protected:
    platform::HttpMessage m_message;
};
