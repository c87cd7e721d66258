#include "services/fal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <numeric>
#include <vector>

#include "core/civil_date.h"
#include "core/jalali.h"
#include "core/random.h"
#include "core/text_hash.h"

namespace tilvana {

Q_LOGGING_CATEGORY(lc_fal, "tilvana.fal")

namespace {

// Fixed for good: changing this text reshuffles every player's daily fal.
constexpr std::uint32_t FAL_SEED = text_hash("tilvana-fal");

QString text_field(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

// Ids in code-point order. Comparing UTF-8 bytes gives it directly, where QString's own
// comparison of UTF-16 units would put characters beyond U+FFFF before U+E000..U+FFFF.
void sort_by_code_points(QStringList& ids) {
    std::vector<std::pair<QByteArray, QString>> keyed;
    keyed.reserve(std::size_t(ids.size()));
    for (const QString& id : ids) keyed.emplace_back(id.toUtf8(), id);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (qsizetype i = 0; i < ids.size(); ++i) ids[i] = keyed[std::size_t(i)].second;
}

}  // namespace

std::int64_t fal_stride(std::int64_t n) {
    if (n <= 2) return 1;
    for (std::int64_t k = n / 2; k < n; ++k)
        if (std::gcd(k, n) == 1) return k;
    return n - 1;  // not reached: n - 1 and n never share a divisor
}

std::int64_t fal_day_number(const QString& day_key) {
    if (day_key.size() != 8) return 0;
    int parts[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    qsizetype pos = 0;
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < widths[p]; ++i, ++pos) {
            const char16_t c = day_key[pos].unicode();
            if (c < u'0' || c > u'9') return 0;
            parts[p] = parts[p] * 10 + (c - u'0');
        }
    }
    return Jalali::day_number(CivilDate{parts[0], parts[1], parts[2]});
}

Fal::Fal(Store& store, const Clock& clock, const QString& catalogue_path, QObject* parent)
    : QObject(parent), _store(store), _clock(clock) {
    load(catalogue_path);
}

void Fal::load(const QString& path) {
    // The game goes on without poems, but whoever ships a broken catalogue must hear of it.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qCWarning(lc_fal) << "poem catalogue" << path << "cannot be opened:" << f.errorString();
        return;
    }
    const QByteArray bytes = f.read(MAX_CATALOGUE_BYTES + 1);
    if (bytes.size() > MAX_CATALOGUE_BYTES || f.error() != QFileDevice::NoError) {
        qCWarning(lc_fal) << "poem catalogue" << path << "is larger than" << MAX_CATALOGUE_BYTES
                          << "bytes or cannot be read; no poems loaded";
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        qCWarning(lc_fal) << "poem catalogue" << path << "is not a JSON array"
                          << (error.error != QJsonParseError::NoError ? error.errorString() : QString())
                          << "; no poems loaded";
        return;
    }

    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) continue;
        const QJsonObject o = v.toObject();
        Poem poem{text_field(o, QLatin1StringView("id")), text_field(o, QLatin1StringView("poet")),
                  text_field(o, QLatin1StringView("verse")),
                  text_field(o, QLatin1StringView("interp"))};
        // A record the treasury could not store or find again is of no use.
        if (poem.id.isEmpty()) continue;
        by_id.insert(poem.id, poem);
        poems.append(std::move(poem));
    }
}

QStringList Fal::hafez_ids() const {
    QStringList ids;
    for (const Poem& p : poems)
        if (p.poet == HAFEZ) ids.append(p.id);
    return ids;
}

QString Fal::daily_id(const QString& day_key) const {
    QStringList ids = hafez_ids();
    if (ids.isEmpty()) return {};
    sort_by_code_points(ids);
    const std::int64_t n = ids.size();

    // A fresh generator on every call: the Hafez poems always fall into the same order.
    Rng rng(FAL_SEED);
    for (std::int64_t i = n - 1; i >= 1; --i) {
        const auto j = std::int64_t(rng.next_u32() % std::uint64_t(i + 1));
        ids.swapItemsAt(i, j);
    }

    // Day numbers are at most a few million and the stride is below n, so this cannot
    // overflow; days before 1970 give negative products, hence the shift into 0..n-1.
    std::int64_t index = (fal_day_number(day_key) * fal_stride(n)) % n;
    if (index < 0) index += n;
    return ids[qsizetype(index)];
}

Poem Fal::grant_daily(const QString& day_key) {
    // Only a day after the last one granted: moving the clock back and forth grants nothing
    // again (day keys of eight digits compare as dates).
    if (!_store.fal_last_date.isEmpty() && day_key <= _store.fal_last_date) return {};
    const QString id = daily_id(day_key);
    if (id.isEmpty()) return {};
    _store.fal_last_date = day_key;
    // collect_fal writes only when the poem is new; the date must reach the disk either way.
    if (!_store.collect_fal(id)) _store.save();
    return by_id.value(id);
}

Poem Fal::next_locked() const {
    const QSet<QString> collected(_store.fal_collected.cbegin(), _store.fal_collected.cend());
    for (const Poem& p : poems)
        if (!collected.contains(p.id)) return p;
    return {};
}

Poem Fal::grant_milestone() {
    Poem poem = next_locked();
    if (!poem.is_empty()) _store.collect_fal(poem.id);
    return poem;
}

QStringList Fal::previous_dates(const QString& poem_id) const {
    const QString today = _clock.today_iso();
    QStringList dates;
    for (const FalLogRecord& r : _store.fal_log)
        if (r.id == poem_id && r.d != today) dates.append(r.d);
    return dates;
}

qint64 Fal::collected_count() const { return _store.fal_collected.size(); }

}  // namespace tilvana
