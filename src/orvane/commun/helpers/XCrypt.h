#pragma once

#include <QString>

// Light scrambling of a short ASCII text: exclusive or with a repeated key, then Base64.
// It keeps a saved text from being read at a glance; it is not encryption.
class XCrypt
{
public:
    XCrypt() = delete;

    // The key in use; the application sets it from its build setting before each use.
    static inline QString KEY;

    // Each 16-bit character xor the key character at the same position (key repeated),
    // each result taken as one byte, then Base64.
    static QString encode(const QString &text);
    // The reverse. Line breaks and spaces in the Base64 text are skipped; text that is not
    // Base64 gives an empty result.
    static QString decode(const QString &base64);

private:
    static QString combine(const QString &text);
};
