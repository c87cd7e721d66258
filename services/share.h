#pragma once
// The two texts a player sends to friends, the day's challenge board as emoji squares and a fal
// with its interpretation, and the hand-off of a text to the phone: the clipboard first, then
// the share sheet where there is one. Both texts are Persian in either interface language; only
// the digits and the closing store line follow the language.

#include <QMap>
#include <QString>

#include "core/board.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/share_sheet.h"
#include "services/fal.h"
#include "i18n/i18n.h"

namespace tilvana {

// The name of the app store that every share text ends with, in the interface language.
class StoreBrand {
public:
    static inline const QString EN = QStringLiteral("the app store");
    static inline const QString FA = QStringLiteral("فروشگاه اپلیکیشن");

    explicit StoreBrand(const I18n& i18n) : _i18n(i18n) {}

    QString name_for_locale() const;

private:
    const I18n& _i18n;
};

class Share {
public:
    // Tile value -> square. Values of 128 and above, and any value missing here, are "🟨".
    static inline const QMap<qint64, QString> TIER = {
        {0, QStringLiteral("⬜")},  {Board::STONE, QStringLiteral("⬛")}, {2, QStringLiteral("🟦")},
        {4, QStringLiteral("🟧")},  {8, QStringLiteral("🟥")},  {16, QStringLiteral("🟪")},
        {32, QStringLiteral("🟩")}, {64, QStringLiteral("🟫")}, {128, QStringLiteral("🟨")},
    };
    static inline const QString CHOOSER_TITLE = QStringLiteral("ارسال");

    Share(const I18n& i18n, const Clock& clock, const StoreBrand& brand, Clipboard& clipboard,
          ShareSheet& share_sheet);

    static QString square(qint64 value);

    // "Get "Tilvana" on <store>" in the interface language.
    QString store_line() const;
    // The fal share text of a poem: its poet's fal of today's date, the verse, its poet and its
    // interpretation.
    QString fal_text(const Poem& poem) const;
    // The day's challenge board, top row first, with the score and (above 1) the streak.
    QString daily_text(const Board::Grid& grid, qint64 score, qint64 streak) const;
    // Copies `text` and offers the share sheet. True when the clipboard holds exactly `text`
    // afterwards; without a clipboard the share sheet is still offered and the answer is false.
    bool share_text(const QString& text);

private:
    void _offer_share_sheet(const QString& text);

    const I18n& _i18n;
    const Clock& _clock;
    const StoreBrand& _brand;
    Clipboard& _clipboard;
    ShareSheet& _share_sheet;
};

}  // namespace tilvana
