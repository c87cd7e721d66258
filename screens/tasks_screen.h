#pragma once
// The missions screen: today's three missions with their progress (and a swap on each one still
// open), then every archived day, newest first. It reads the mission engine on every build and
// changes nothing but what the player asks for with a swap.

#include <QList>
#include <QPointer>
#include <QString>

#include "app/shell.h"

namespace tilvana {

class I18n;
class ScrollList;
class Toast;

class TasksScreen : public Screen {
    Q_OBJECT

public:
    explicit TasksScreen(Services& s);

    void start() override;
    void relayout() override;

    // The heading of an archived day: its day key as a Jalali day and month in Persian, as an ISO
    // date in English; anything that is not a day key comes back as it is.
    static QString day_heading(const QString& d, const I18n& i18n);
    static constexpr int TOAST_MS = 1800;

private:
    struct Row {
        QString id;
        QString text;
        qint64 progress = 0;
        qint64 target = 0;
        bool done = false;
    };

    void build();
    // Lays out one day card at `y` in the list; returns its height.
    qreal add_card(qreal y, const QString& heading, bool today, qint64 done, qint64 total,
                   const QList<Row>& rows);
    void swap(int index);
    void show_toast(const QString& text);
    // Builds again, keeping the list where the player had scrolled it.
    void rebuild();

    ScrollList* _list = nullptr;
    // The day key of the missions the last build showed.
    QString _day;
    QPointer<Toast> _toast;
};

}  // namespace tilvana
