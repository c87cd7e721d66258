#include "platform/vibration.h"

#ifdef Q_OS_ANDROID
#include <QCoreApplication>
#include <QJniObject>
#else
#include "platform/app_id.h"
#include "platform/feedback_vibration.h"
#include "platform/session_bus.h"
#endif

namespace tilvana {

#ifdef Q_OS_ANDROID

namespace {

// The system's Vibrator, or an invalid object when there is no context or no motor. Vibrating
// needs android.permission.VIBRATE in the manifest; without it the call is refused by Android
// and QJniObject clears the exception.
QJniObject vibrator() {
    const QJniObject context = QNativeInterface::QAndroidApplication::context();
    if (!context.isValid()) return {};
    const QJniObject vibrator = context.callObjectMethod(
        "getSystemService", "(Ljava/lang/String;)Ljava/lang/Object;",
        QJniObject::fromString(QStringLiteral("vibrator")).object<jstring>());
    if (!vibrator.isValid() || !vibrator.callMethod<jboolean>("hasVibrator")) return {};
    return vibrator;
}

}  // namespace

SystemVibration::SystemVibration() = default;
SystemVibration::~SystemVibration() = default;

bool SystemVibration::available() const { return vibrator().isValid(); }

void SystemVibration::vibrate(int ms) {
    if (ms < 1) return;
    const QJniObject motor = vibrator();
    if (!motor.isValid()) return;
    // VibrationEffect exists from API 26; older phones take the plain length.
    if (QNativeInterface::QAndroidApplication::sdkVersion() >= 26) {
        const jint default_amplitude = -1;
        const QJniObject effect = QJniObject::callStaticObjectMethod(
            "android/os/VibrationEffect", "createOneShot", "(JI)Landroid/os/VibrationEffect;",
            jlong(ms), default_amplitude);
        if (effect.isValid())
            motor.callMethod<void>("vibrate", "(Landroid/os/VibrationEffect;)V", effect.object());
    } else {
        motor.callMethod<void>("vibrate", "(J)V", jlong(ms));
    }
}

#else

SystemVibration::SystemVibration()
    : _feedback(std::make_unique<FeedbackVibration>(session_bus(), QString::fromLatin1(APP_ID))) {}
SystemVibration::~SystemVibration() = default;

bool SystemVibration::available() const { return _feedback->available(); }
void SystemVibration::vibrate(int ms) { _feedback->vibrate(ms); }

#endif

}  // namespace tilvana
