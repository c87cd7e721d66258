/*
 * Stands in for the platform's scheduler so that a test can set the answers first, run the code
 * under test, then check what was asked of it. Queries and requests share one log, which keeps
 * their relative order, while the full details of each schedule call go to a second list. No
 * request changes an answer or is refused, even when present is false.
 */
#pragma once
// A notification scheduler that records every call, queries included, in the order made, and
// answers the queries as a test sets them.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "platform/notification_scheduler.h"

namespace tilvana {

class FakeNotificationScheduler final : public NotificationScheduler {
public:
    struct Scheduled {
        int id = 0;
        QString channel_id;
        QString title;
        QString content;
        qint64 delay_secs = 0;
    };

    // What the scheduler answers.
    bool present = true;
    // Left empty unless a test sets them, so by default these three queries return no answer
    // rather than yes or no.
    std::optional<bool> may_post_answer;
    std::optional<bool> exact_alarms_answer;
    std::optional<bool> battery_exempt_answer;
    bool settings_offered = false;

    // Every call as "name" or "name(args)", e.g. "cancel(1003)".
    mutable QStringList calls;
    // A history, not the pending set: cancel leaves its entries here, and scheduling the same id
    // twice gives two.
    QList<Scheduled> scheduled;

    // The calls other than the queries, which say what the scheduler was asked to do.
    QStringList actions() const {
        // Queries are told apart only by a trailing question mark, so a new query must log its
        // name that way. Calls with arguments end in a bracket, whatever their text.
        QStringList out;
        for (const QString& c : calls)
            if (!c.endsWith(u'?')) out.append(c);
        return out;
    }
    // Forgets the recorded calls but keeps the answers, so a test can clear after its setup and
    // check only what follows.
    void clear() {
        calls.clear();
        scheduled.clear();
    }

    bool available() const override {
        calls.append(QStringLiteral("available?"));
        return present;
    }
    void initialise() override { calls.append(QStringLiteral("initialise")); }
    void create_channel(const QString& id, const QString& name) override {
        calls.append(QStringLiteral("create_channel(%1, %2)").arg(id, name));
    }
    std::optional<bool> may_post() const override {
        calls.append(QStringLiteral("may_post?"));
        return may_post_answer;
    }
    void ask_to_post() override { calls.append(QStringLiteral("ask_to_post")); }
    void cancel(int id) override { calls.append(QStringLiteral("cancel(%1)").arg(id)); }
    void schedule(int id, const QString& channel_id, const QString& title, const QString& content,
                  qint64 delay_secs) override {
        // The log gets the id alone; title, content and delay must be checked in scheduled.
        calls.append(QStringLiteral("schedule(%1)").arg(id));
        scheduled.append({id, channel_id, title, content, delay_secs});
    }
    std::optional<bool> exact_alarms_allowed() const override {
        calls.append(QStringLiteral("exact_alarms_allowed?"));
        return exact_alarms_answer;
    }
    void ask_exact_alarms() override { calls.append(QStringLiteral("ask_exact_alarms")); }
    std::optional<bool> battery_exempt() const override {
        calls.append(QStringLiteral("battery_exempt?"));
        return battery_exempt_answer;
    }
    void ask_battery_exemption() override {
        calls.append(QStringLiteral("ask_battery_exemption"));
    }
    bool offers_app_settings() const override {
        calls.append(QStringLiteral("offers_app_settings?"));
        return settings_offered;
    }
    void open_app_settings() override { calls.append(QStringLiteral("open_app_settings")); }
};

}  // namespace tilvana
