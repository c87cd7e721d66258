/*
 * Finds player texts by key in a hash built from the static table, then picks the language by
 * locale. t() with values hands the text it found to fill(), and the digit methods read the same
 * locale, so a change of language shows from the next call on.
 */
#include "i18n/i18n.h"

#include <QHash>

namespace tilvana {

namespace {

const QHash<QString, std::pair<QString, QString>>& index() {
    // Built once, on the first lookup, and shared by all instances. If a key occurs twice in the
    // table, the later entry replaces the earlier.
    static const QHash<QString, std::pair<QString, QString>> map = [] {
        QHash<QString, std::pair<QString, QString>> m;
        const I18n::Entry* e = I18n::table();
        for (int i = 0; i < I18n::table_size(); ++i)
            m.insert(QString::fromUtf8(e[i].key),
                     {QString::fromUtf8(e[i].en), QString::fromUtf8(e[i].fa)});
        return m;
    }();
    return map;
}

}  // namespace

bool I18n::set_locale(const QString& value) {
    if (value != QLatin1String("fa") && value != QLatin1String("en")) return false;
    locale = value;
    return true;
}

bool I18n::has(QStringView key) const { return index().contains(key.toString()); }

QString I18n::t(QStringView key) const {
    const auto& m = index();
    const auto it = m.constFind(key.toString());
    if (it == m.constEnd()) return key.toString();
    return locale == QLatin1String("en") ? it->first : it->second;
}

QString I18n::t(QStringView key, const QStringList& values) const { return fill(t(key), values); }

QString I18n::fill(const QString& text, const QStringList& values) {
    QString out;
    out.reserve(text.size() + 16);
    qsizetype from = 0;
    // The search runs over text, not out, so a "%s" inside a value is not filled: "%s/%s" with
    // "%s" and "5" gives "%s/5".
    for (const QString& v : values) {
        const qsizetype at = text.indexOf(QLatin1String("%s"), from);
        if (at < 0) break;
        out += QStringView(text).mid(from, at - from);
        out += v;
        from = at + 2;
    }
    out += QStringView(text).mid(from);
    return out;
}

QString I18n::persian_digits(const QString& ascii) {
    QString out = ascii;
    for (QChar& c : out)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QChar(char16_t(0x06F0 + (c.unicode() - u'0')));
    return out;
}

QString I18n::digits(qint64 n) const {
    const QString plain = QString::number(n);
    return locale == QLatin1String("fa") ? persian_digits(plain) : plain;
}

QString I18n::signed_digits(qint64 n) const {
    // Zero counts as a gain and gives "+0"; a negative number brings its own minus from digits().
    const QString number = n < 0 ? digits(n) : QStringLiteral("+") + digits(n);
    if (locale != QLatin1String("fa")) return number;
    // A left-to-right isolate and its closing mark keep the sign before the digits in
    // right-to-left text.
    return QChar(0x2066) + number + QChar(0x2069);
}

}  // namespace tilvana
