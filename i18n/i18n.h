#pragma once
// Texts and digits for the player: the text table (English and Persian for every key), the
// interface language, and numbers written in Persian digits when the language is Persian.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace tilvana {

class I18n {
public:
    struct Entry {
        const char* key;
        const char* en;  // UTF-8
        const char* fa;  // UTF-8
    };

    // "fa" (the default) or "en". Set once from the save file before the first screen.
    QString locale = QStringLiteral("fa");

    // Takes "fa" or "en"; anything else is ignored and the locale stays as it was.
    // Returns whether the value was taken.
    bool set_locale(const QString& value);

    // The text of `key` in the current locale; the key itself when the table lacks it.
    QString t(QStringView key) const;
    // t(key) with each "%s" replaced, left to right, by the next of `values`.
    QString t(QStringView key, const QStringList& values) const;
    // n in decimal, "-" before a negative number, no separator; Persian digits in "fa".
    QString digits(qint64 n) const;
    // A gain: "+" and digits(n), kept together left to right so that the sign stands before the
    // number inside a Persian line as well as an English one.
    QString signed_digits(qint64 n) const;

    bool has(QStringView key) const;

    // Each "%s" of `text` replaced, left to right, by the next of `values`; placeholders beyond
    // the values stay as they are, values beyond the placeholders are dropped.
    static QString fill(const QString& text, const QStringList& values);
    static QString persian_digits(const QString& ascii);

    // The whole table, for tests and tools.
    static const Entry* table();
    static int table_size();
};

}  // namespace tilvana
