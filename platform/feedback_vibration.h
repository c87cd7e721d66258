#pragma once
// Haptics on Linux phones: feedbackd (the D-Bus service org.sigxcpu.Feedback) plays the events of
// the phone's feedback theme on its motor. The game asks for buzzes by length; each becomes the
// theme event whose buzz is nearest in length, asked for at the "quiet" level, which only buzzes:
// the game makes its own sounds. Where feedbackd is not on the session bus, or there is no
// session bus, it is absent and a request does nothing.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

#include "platform/vibration.h"

namespace tilvana {

class FeedbackVibration final : public QObject, public Vibration {
    Q_OBJECT

public:
    static constexpr const char* SERVICE = "org.sigxcpu.Feedback";
    static constexpr const char* PATH = "/org/sigxcpu/Feedback";
    static constexpr const char* INTERFACE = "org.sigxcpu.Feedback";

    struct Event {
        int ms;  // the buzz of the event in feedbackd's default theme
        const char* name;
    };
    // The events of the default theme whose haptic part is one short buzz, shortest first.
    static constexpr Event EVENTS[] = {
        {15, "button-pressed"},
        {25, "window-close"},
        {100, "bell-terminal"},
    };
    // The event for a buzz of `ms`: the nearest in length, the shorter one on a tie.
    static QString event_for(int ms);

    // `bus` none: absent. `app_id` names the game to feedbackd (its per-application settings).
    FeedbackVibration(std::optional<QDBusConnection> bus, QString app_id);

    // feedbackd is running on the bus or the bus can start it.
    bool available() const override { return _present; }
    // Asks without waiting; the answer comes later as triggered(). A failure is not reported.
    void vibrate(int ms) override;

signals:
    // feedbackd took `event` and numbered it `id`.
    void triggered(const QString& event, quint32 id);

private:
    std::optional<QDBusConnection> _bus;
    QString _app_id;
    bool _present = false;
};

}  // namespace tilvana
