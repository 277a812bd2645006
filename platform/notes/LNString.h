#pragma once
// The text type of the Notes library stand-in: text in the platform's native
// character set (UTF-8 here), built from C text and appended to.

#include <string>

class LNString
{
public:
    LNString() = default;
    LNString(const char* text) : m_text(text ? text : "") {}
    LNString(std::string text) : m_text(std::move(text)) {}

    void Append(const LNString& more) { m_text += more.m_text; }
    // The text as a NUL-ended string, valid while this object lives unchanged.
    const char* GetPlatformTextPtr() const { return m_text.c_str(); }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};
